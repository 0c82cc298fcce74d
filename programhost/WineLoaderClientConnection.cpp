#include "WineLoaderClientConnection.h"

#include "WineLoader.h"

#include "log/SystemLog.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <thread>
#include <dlfcn.h>
#include <fcntl.h>
#include <new>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const char kHandle[] = "WineLoaderClientConnection::handleConnection";
const char kReadBuffer[] = "WineLoaderClientConnection::readLengthPrefixedBuffer";
// Lengths from here on are refused as buffers that cannot be allocated.
constexpr uint64_t kLengthLimit = uint64_t(1) << 32;
// Room for one descriptor more than a request may carry, so that too many are seen (and closed).
constexpr size_t kControlSize = CMSG_SPACE(sizeof(int) * 6);

void closeAll(std::vector<int> &fds)
{
    for (int &fd : fds)
        if (fd >= 0)
            ::close(fd);
    fds.clear();
}

} // namespace

std::shared_ptr<WineLoaderClientConnection> WineLoaderClientConnection::initWithLoaderSocket(
    const std::weak_ptr<WineLoader> &loader, int sock)
{
    if (sock == -1)
        return nullptr;
    return std::shared_ptr<WineLoaderClientConnection>(new (std::nothrow) WineLoaderClientConnection(loader, sock));
}

WineLoaderClientConnection::~WineLoaderClientConnection()
{
    if (m_sock != -1)
        ::close(m_sock);
}

bool WineLoaderClientConnection::handleConnectionInBackground(const std::shared_ptr<WineLoaderClientConnection> &self)
{
    try {
        std::thread([self] { self->handleConnection(); }).detach();
        return true;
    } catch (const std::system_error &e) {
        TQSystemLog("Failed to create thread to handle connection: error %d, %s\n", e.code().value(),
                    strerror(e.code().value()));
        ::close(m_sock);
        m_sock = -1;
        return false;
    }
}

bool WineLoaderClientConnection::readDataLength(void *buffer, uint64_t length)
{
    char *p = static_cast<char *>(buffer);
    m_readError = 0;
    while (length > 0) {
        const ssize_t n = ::read(m_sock, p, length > (1u << 30) ? (1u << 30) : size_t(length));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            m_readError = n < 0 ? errno : 0;
            return false;
        }
        p += n;
        length -= uint64_t(n);
    }
    return true;
}

bool WineLoaderClientConnection::readLengthPrefixedBuffer(Buffer *buffer)
{
    uint64_t length = 0;
    if (!readDataLength(&length, sizeof length)) {
        TQSystemLog("%s: reading length failed; errno %d\n", kReadBuffer, m_readError);
        return false;
    }
    char *data = length < kLengthLimit ? new (std::nothrow) char[length ? length : 1] : nullptr;
    if (!data) {
        TQSystemLog("%s: failed to allocate buffer of length %llu\n", kReadBuffer, (unsigned long long)length);
        return false;
    }
    buffer->data.reset(data);
    buffer->length = length;
    if (!readDataLength(data, length)) {
        TQSystemLog("%s: reading buffer failed; errno %d\n", kReadBuffer, m_readError);
        return false;
    }
    return true;
}

bool WineLoaderClientConnection::receiveDescriptors(std::vector<int> *fds)
{
    char byte = 0;
    iovec data{&byte, 1};
    alignas(cmsghdr) char control[kControlSize];
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t n;
    do {
        // Close-on-exec at once: Program Host starts tasks from other threads meanwhile.
        n = ::recvmsg(m_sock, &message, MSG_CMSG_CLOEXEC | MSG_WAITALL);
    } while (n < 0 && errno == EINTR);
    if (n != 1) {
        TQSystemLog("%s: failed to receive file descriptors; errno %d\n", kHandle, n < 0 ? errno : 0);
        return false;
    }
    bool wellFormed = !(message.msg_flags & MSG_CTRUNC);
    int messages = 0;
    for (cmsghdr *c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        ++messages;
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) {
            wellFormed = false;
            continue;
        }
        const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
            int fd;
            memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
            fds->push_back(fd);
        }
    }
    if (!wellFormed || messages != 1 || (fds->size() != 4 && fds->size() != 5)) {
        TQSystemLog("%s: failed to receive file descriptors\n", kHandle);
        closeAll(*fds);
        return false;
    }
    return true;
}

bool WineLoaderClientConnection::sendReply()
{
    const uint32_t response = WineLoader::kReplyType;
    const char *p = reinterpret_cast<const char *>(&response);
    size_t left = sizeof response;
    while (left > 0) {
        const ssize_t n = ::send(m_sock, p, left, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            TQSystemLog("%s: failed to send response; errno %d; p %p; &response %p; sizeof(response) %lu\n", kHandle,
                        errno, static_cast<const void *>(p), static_cast<const void *>(&response),
                        (unsigned long)sizeof response);
            return false;
        }
        p += n;
        left -= size_t(n);
    }
    return true;
}

void WineLoaderClientConnection::handleConnection()
{
    Buffer directory, environment, arguments;
    std::vector<int> fds;
    void *library = nullptr;
    auto cleanUp = [&] {
        closeAll(fds);
        if (library)
            ::dlclose(library);
    };

    const int flags = ::fcntl(m_sock, F_GETFL);
    if (flags < 0) {
        TQSystemLog("%s: fcntl(F_GETFL) failed; errno %d\n", kHandle, errno);
        return cleanUp();
    }
    if (::fcntl(m_sock, F_SETFL, flags & ~O_NONBLOCK) < 0) {
        TQSystemLog("%s: fcntl(F_SETFL) failed; errno %d\n", kHandle, errno);
        return cleanUp();
    }
    uint32_t type = 0;
    if (!readDataLength(&type, sizeof type)) {
        TQSystemLog("%s: reading request type failed; errno %d\n", kHandle, m_readError);
        return cleanUp();
    }
    if (type != WineLoader::kRequestType) {
        TQSystemLog("%s: unknown request type 0x%08x\n", kHandle, type);
        return cleanUp();
    }
    if (!readLengthPrefixedBuffer(&directory)) {
        TQSystemLog("%s: reading working directory failed\n", kHandle);
        return cleanUp();
    }
    if (directory.length > 0 && (directory.data[directory.length - 1] != '\0' ||
                                  strlen(directory.data.get()) + 1 != directory.length)) {
        TQSystemLog("%s: working directory is not a single null-terminated string\n", kHandle);
        return cleanUp();
    }
    if (!readLengthPrefixedBuffer(&environment)) {
        TQSystemLog("%s: reading environment failed\n", kHandle);
        return cleanUp();
    }
    if (environment.length > 0 && environment.data[environment.length - 1] != '\0') {
        TQSystemLog("%s: environment is not null-terminated\n", kHandle);
        return cleanUp();
    }
    if (!readLengthPrefixedBuffer(&arguments)) {
        TQSystemLog("%s: reading args failed\n", kHandle);
        return cleanUp();
    }
    if (arguments.length == 0) {
        TQSystemLog("%s: args list is empty\n", kHandle);
        return cleanUp();
    }
    if (arguments.data[arguments.length - 1] != '\0') {
        TQSystemLog("%s: args is not null-terminated\n", kHandle);
        return cleanUp();
    }
    if (!receiveDescriptors(&fds))
        return cleanUp();
    char extra;
    ssize_t n;
    do {
        n = ::read(m_sock, &extra, 1);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        TQSystemLog("%s: failed to read EOF; errno %d\n", kHandle, errno);
        return cleanUp();
    }
    if (n > 0) {
        TQSystemLog("%s: got extraneous data instead of EOF\n", kHandle);
        return cleanUp();
    }

    std::shared_ptr<WineLoader> loader = m_loader.lock();
    if (!loader)
        return cleanUp();
    const QString libraryPath = loader->wineLibraryPath();
    library = ::dlopen(QFile::encodeName(libraryPath).constData(), RTLD_NOW);
    if (!library) {
        TQSystemLog("Failed to load %s: %s\n", qPrintable(libraryPath), dlerror());
        return cleanUp();
    }
    if (!::dlsym(library, WineLoader::wineEntryPoint())) {
        TQSystemLog("Failed to find symbol '%s' in %s: %s\n", WineLoader::wineEntryPoint(), qPrintable(libraryPath),
                    dlerror());
        return cleanUp();
    }
    const bool claimed = loader->shouldConnectionProceedWithRequest(this);
    loader.reset();
    if (!claimed)
        return cleanUp();
    const bool replied = sendReply();
    ::close(m_sock);
    m_sock = -1;
    if (!replied)
        return cleanUp();
    handOver(library, libraryPath, directory, environment, arguments, fds);
    cleanUp();
}
