// A delegate whose state tests can set, which records the events it sends and the alerts and
// client interruptions of the quit decision.
#pragma once

#include "XServer.h"
#include "delegate_probe.h"

#include <vector>

class TestServer : public XServer
{
public:
    using XServer::m_quitWithoutQuery;
    using XServer::m_sendServerEvents;
    using XServer::m_serverState;
    using XServer::m_serverVisible;
    using XServer::m_x11Active;

    bool clientRunning = false;
    int interrupts = 0;
    std::vector<DarwinEventRecord> sent;

    bool isClientRunning() override { return clientRunning; }
    void interruptClient() override { interrupts++; }
    void sendXEvent(DarwinEventRecord event) override { sent.push_back(event); }
    static void setMenuBarBox(const QRect &box, int height) { XServer::setMenuBarBox(box, height); }
};

// The application-defined events queued on the ring since the last call.
inline std::vector<int> queuedTypes()
{
    DarwinEventRecord records[256];
    int n = probe_take_records(records, 256);
    std::vector<int> types;
    for (int i = 0; i < n; i++)
        types.push_back(records[i].bytes[0]);
    return types;
}
