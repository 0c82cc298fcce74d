// The alternate Wine loader: Wine's side (the product's `wine` tool) connects to a socket of
// Program Host's and asks it to run a Windows program inside the Program Host process. The
// first request that passes every check and for which Wine's library loads claims the loader:
// it gets the reply, the loader stops listening, and the request's working folder,
// environment and descriptors become the process's own before Wine's entry point is called on
// the request's thread (which Wine then keeps).
//
// The request, one per connection, integers in this machine's byte order: the type 0x52C17355
// (4 bytes); three length-prefixed buffers (8-byte length, then the bytes): the working
// folder (empty, or exactly one NUL-terminated string), the environment (NAME=value strings,
// each NUL-terminated) and the arguments (at least one NUL-terminated string; an empty first
// one stands for Wine's own loader); then one data byte carrying 4 or 5 descriptors (standard
// input, output and error, the Wine server socket, optionally the wait-child pipe); then the
// end of the stream. The reply is 0x52C17356 (4 bytes); refused requests get no byte.
//
// The socket lives in a folder of this user's only (0700), and connections of processes of
// other users are closed unread. Wine here is Wine 8's: its library is ntdll.so (entry point
// `__wine_main`), found in the product root's "lib/systemwine" folder; the address ranges it needs
// are reserved when the process starts (WineReservations.cpp).
#pragma once

#include "PrivateSockets.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class WineLoaderClientConnection;

class WineLoader
{
public:
    static constexpr uint32_t kRequestType = 0x52C17355;
    static constexpr uint32_t kReplyType = 0x52C17356;

    // A listening loader, or nullptr when its socket cannot be made (logged).
    static std::shared_ptr<WineLoader> initWithTamarackRoot(const QString &root);
    ~WineLoader();

    // The socket's path while the loader still takes a request, else empty.
    QString socketPath() const;
    QString tamarackRoot() const { return m_tamarackRoot; }
    // Wine's library that the loader hands the process to, and its entry point.
    QString wineLibraryPath() const;
    static const char *wineEntryPoint() { return "__wine_main"; }

    // Whether Wine can run inside this process at all: its library loads and has its entry
    // point, and Wine finds what it looks for from this executable's folder: its data folder
    // ("../../share/wine") and its loader ("wine64" or "wine"), from which it starts its own
    // processes. *reason says why not.
    static bool canHostWine(const QString &root, QString *reason);

    // Called by a connection that has read a complete, valid request: the first call while
    // the loader listens claims it and answers true; every later call answers false. Safe
    // from any thread; the claim is atomic.
    bool shouldConnectionProceedWithRequest(WineLoaderClientConnection *connection);

    // Accepted connections so far (refused ones stay open here until the claim).
    size_t connectionCount() const;

private:
    WineLoader() = default;
    void acceptConnections();
    void addConnection(int fd);
    void removeConnection(WineLoaderClientConnection *connection);
    void stopListening(); // with m_mutex held

    QString m_tamarackRoot;
    std::weak_ptr<WineLoader> m_self;
    privatesockets::Listener m_listener;
    bool m_bound = false;
    bool m_source = false;            // takes connections and can be claimed
    bool m_sourceEverExisted = false; // the accept thread owns closing the socket
    std::vector<std::shared_ptr<WineLoaderClientConnection>> m_connections;
    int m_wake[2] = {-1, -1};
    std::thread m_acceptThread;
    mutable std::mutex m_mutex;
};
