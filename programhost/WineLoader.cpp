#include "WineLoader.h"

#include "WineLoaderClientConnection.h"

#include "log/SystemLog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Wine's unix-side library, under the product root's "lib/systemwine" (a link to Wine's own folder).
const char kWineLibrary[] = "/lib/systemwine/x86_64-unix/ntdll.so";
// Wine finds its data (wine.inf, fonts, code pages) this way from the running executable's folder.
const char kWineDataFromExecutable[] = "/../../share/wine";

void closeFd(int &fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

std::shared_ptr<WineLoader> WineLoader::initWithTamarackRoot(const QString &root)
{
    std::shared_ptr<WineLoader> loader(new WineLoader);
    loader->m_self = loader;
    loader->m_tamarackRoot = root;
    privatesockets::Failure failure;
    int error = 0;
    loader->m_listener = privatesockets::listenInPrivateFolder("wineloader", 5, true, &failure, &error);
    if (loader->m_listener.fd < 0) {
        TQSystemLog("WineLoader: cannot make the loader socket (%s); errno %d\n",
                    failure == privatesockets::Failure::Listen ? "listen" : "bind", error);
        return nullptr;
    }
    loader->m_bound = true;
    if (::pipe2(loader->m_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        TQSystemLog("WineLoader: cannot make the loader's wake-up pipe; errno %d\n", errno);
        return nullptr; // the destructor closes the socket and removes its file
    }
    try {
        loader->m_acceptThread = std::thread([raw = loader.get()] { raw->acceptConnections(); });
    } catch (const std::system_error &e) {
        TQSystemLog("WineLoader: cannot start accepting connections: %s\n", e.what());
        return nullptr;
    }
    loader->m_source = true;
    loader->m_sourceEverExisted = true;
    return loader;
}

WineLoader::~WineLoader()
{
    std::vector<std::shared_ptr<WineLoaderClientConnection>> dropped;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        dropped.swap(m_connections);
        stopListening();
    }
    if (m_acceptThread.joinable()) {
        if (m_acceptThread.get_id() == std::this_thread::get_id())
            m_acceptThread.detach();
        else
            m_acceptThread.join();
    }
    if (!m_sourceEverExisted)
        closeFd(m_listener.fd);
    if (m_bound)
        privatesockets::removeSocketFiles(m_listener);
    closeFd(m_wake[0]);
    closeFd(m_wake[1]);
}

void WineLoader::stopListening()
{
    m_source = false;
    if (m_wake[1] >= 0) {
        const char byte = 1;
        (void)!::write(m_wake[1], &byte, 1);
    }
}

QString WineLoader::socketPath() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_bound ? m_listener.path : QString();
}

QString WineLoader::wineLibraryPath() const
{
    return m_tamarackRoot + QLatin1String(kWineLibrary);
}

size_t WineLoader::connectionCount() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_connections.size();
}

bool WineLoader::canHostWine(const QString &root, QString *reason)
{
    const QString executable = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    const QString data = QFileInfo(executable).path() + QLatin1String(kWineDataFromExecutable);
    if (!QFileInfo::exists(data + QStringLiteral("/wine.inf"))) {
        *reason = QStringLiteral("Wine's data folder is not at %1").arg(QDir::cleanPath(data));
        return false;
    }
    const QString folder = QFileInfo(executable).path();
    if (!QFileInfo(folder + QStringLiteral("/wine64")).isExecutable() &&
        !QFileInfo(folder + QStringLiteral("/wine")).isExecutable()) {
        *reason = QStringLiteral("Wine's loader is not in %1").arg(folder);
        return false;
    }
    const QByteArray library = QFile::encodeName(root + QLatin1String(kWineLibrary));
    void *handle = ::dlopen(library.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        *reason = QStringLiteral("Failed to load %1: %2").arg(QFile::decodeName(library), QString::fromLocal8Bit(dlerror()));
        return false;
    }
    const bool found = ::dlsym(handle, wineEntryPoint()) != nullptr;
    if (!found)
        *reason = QStringLiteral("Failed to find symbol '%1' in %2").arg(QLatin1String(wineEntryPoint()),
                                                                      QFile::decodeName(library));
    ::dlclose(handle);
    return found;
}

// ----------------------------------------------------------------------------- accepting

void WineLoader::acceptConnections()
{
    const int listening = m_listener.fd;
    for (;;) {
        pollfd fds[2] = {{listening, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            TQSystemLog("WineLoader: waiting for connections failed; errno %d\n", errno);
            break;
        }
        if (fds[1].revents)
            break;
        const int fd = ::accept4(listening, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == ECONNABORTED || errno == EINTR || errno == EAGAIN)
                continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM) {
                // Out of descriptors or memory for now (a flood of connections): taking the
                // next one later keeps the loader for the request that is still to come.
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                continue;
            }
            TQSystemLog("WineLoader: accepting a connection failed; errno %d; the loader takes no more\n", errno);
            break;
        }
        if (!privatesockets::peerIsThisUser(fd)) {
            TQSystemLog("WineLoader: refusing a connection from another user's process\n");
            ::close(fd);
            continue;
        }
        addConnection(fd);
    }
    ::close(listening);
}

void WineLoader::addConnection(int fd)
{
    auto connection = WineLoaderClientConnection::initWithLoaderSocket(m_self, fd);
    if (!connection) {
        TQSystemLog("%s: failed to create WineLoaderClientConnection for connection socket %d\n",
                    "WineLoader::acceptConnections", fd);
        ::close(fd);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (!m_source)
            return; // claimed meanwhile: the connection closes unanswered
        m_connections.push_back(connection);
    }
    if (!connection->handleConnectionInBackground(connection))
        removeConnection(connection.get());
}

void WineLoader::removeConnection(WineLoaderClientConnection *connection)
{
    std::shared_ptr<WineLoaderClientConnection> dropped;
    std::lock_guard<std::mutex> lock(m_mutex);
    auto it = std::find_if(m_connections.begin(), m_connections.end(),
                           [connection](const auto &c) { return c.get() == connection; });
    if (it != m_connections.end()) {
        dropped = *it;
        m_connections.erase(it);
    }
}

// ----------------------------------------------------------------------------- the claim

bool WineLoader::shouldConnectionProceedWithRequest(WineLoaderClientConnection *)
{
    std::vector<std::shared_ptr<WineLoaderClientConnection>> dropped;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_source)
        return false;
    stopListening();
    dropped.swap(m_connections);
    if (m_bound) {
        privatesockets::removeSocketFiles(m_listener);
        m_bound = false;
    }
    return true;
}
