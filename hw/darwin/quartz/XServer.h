// The application delegate of the X display front-end: starts the X server thread, owns the
// lock the thread holds while the server runs, handles the messages the server thread sends,
// and turns user-interface actions into events for the server.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QStringList>

#include <atomic>
#include <mutex>
#include <pthread.h>

#include "quartzCommon.h"

class XApplication;

class XServer : public QObject
{
    Q_OBJECT
public:
    enum ServerState { NotStarted = 0, Starting = 1, Running = 2, Quitting = 3, Ended = 4 };
    enum TerminateReply { TerminateCancel = 0, TerminateNow = 1, TerminateLater = 2 };

    XServer();
    ~XServer() override;

    // The one delegate of the process.
    static XServer *oneXServer;

    int serverState() const { return m_serverState.load(); }
    std::recursive_mutex &serverLock() { return m_serverLock; }
    bool sendServerEvents() const { return m_sendServerEvents; }
    bool quitWithoutQuery() const { return m_quitWithoutQuery; }
    bool pendingAppQuitReply() const { return m_pendingAppQuitReply; }
    bool serverVisible() const { return m_serverVisible; }

    // Life cycle, called by XApplication.
    virtual void applicationWillFinishLaunching();
    virtual void applicationDidFinishLaunching();
    virtual TerminateReply applicationShouldTerminate();
    virtual void applicationWillTerminate();

    // Loads the display mode; false makes the application terminate before the server starts.
    virtual bool loadDisplayBundle();
    void startX();
    virtual void finishStartX();
    virtual void startXClients();

    // The X server thread's body.
    void run();

    // Asks the server to terminate (event 42).
    void quitServer();

    // Stamps the record with the server's time and queues it for the server thread.
    virtual void sendXEvent(DarwinEventRecord event);

    // Handles one message from the server thread (main thread).
    void handlePortMessage(unsigned msgid, const QByteArray &data);

    // Blocks or unblocks one signal for the calling thread only (numbers above 32 change nothing).
    static void setSignalBlocked(int signal, bool blocked);

    virtual void setX11WindowList(const QList<QStringList> &list);
    virtual void setX11WindowCheck(int index);

    QList<QStringList> x11WindowList() const { return m_windowList; }
    int checkedWindowItem() const { return m_checkedWindowItem; }

    // Delivers the messages the server thread has queued (main thread).
    void drainPortMessages();

signals:
    void serverStarted();
    void serverEnded();

protected:
    std::atomic<int> m_serverState{NotStarted};
    std::recursive_mutex m_serverLock;
    bool m_serverVisible = false;
    bool m_quitWithoutQuery = false;
    bool m_pendingAppQuitReply = false;
    bool m_sendServerEvents = false;
    QList<QStringList> m_windowList;
    int m_checkedWindowItem = 0;
    pthread_t m_serverThread{};
    bool m_haveServerThread = false;

private:
    void watchTerminationSignals();
};
