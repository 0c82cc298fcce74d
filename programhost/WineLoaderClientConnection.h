// One connection to the alternate Wine loader: its own thread reads the request, checks it,
// and when the request claims the loader hands the process over to Wine (WineLoader.h).
#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class WineLoader;

class WineLoaderClientConnection
{
public:
    // nullptr when the descriptor is -1.
    static std::shared_ptr<WineLoaderClientConnection> initWithLoaderSocket(const std::weak_ptr<WineLoader> &loader,
                                                                           int sock);
    ~WineLoaderClientConnection();

    // Starts a detached thread that keeps the connection alive while it runs handleConnection;
    // false when no thread could be made (logged).
    bool handleConnectionInBackground(const std::shared_ptr<WineLoaderClientConnection> &self);
    void handleConnection();

    int sock() const { return m_sock; }

private:
    struct Buffer {
        std::unique_ptr<char[]> data;
        uint64_t length = 0;
    };

    WineLoaderClientConnection(const std::weak_ptr<WineLoader> &loader, int sock) : m_loader(loader), m_sock(sock) {}
    // Exactly length bytes; false at the end of the stream or on an error (its errno in
    // m_readError, 0 at the end), interrupted reads retried.
    bool readDataLength(void *buffer, uint64_t length);
    bool readLengthPrefixedBuffer(Buffer *buffer);
    bool receiveDescriptors(std::vector<int> *fds);
    bool sendReply();
    // Takes the request's folder, environment and descriptors and calls Wine's entry point;
    // returns only when the hand-over failed.
    void handOver(void *library, const QString &libraryPath, Buffer &directory, Buffer &environment,
                  Buffer &arguments, std::vector<int> &fds);

    std::weak_ptr<WineLoader> m_loader;
    int m_sock;
    int m_readError = 0;
};
