#include "FileManager.h"

#include "trash/Trash.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QStringList>

namespace tq::FileManager {

namespace {

std::function<void(const QList<QUrl> &)> &revealHandler()
{
    static std::function<void(const QList<QUrl> &)> handler;
    return handler;
}

} // namespace

void setRevealHandler(std::function<void(const QList<QUrl> &)> handler)
{
    revealHandler() = std::move(handler);
}

void revealItems(const QList<QUrl> &urls)
{
    if (urls.isEmpty())
        return;
    if (revealHandler()) {
        revealHandler()(urls);
        return;
    }
    QStringList uris;
    for (const QUrl &url : urls)
        uris.append(url.toString(QUrl::FullyEncoded));
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << uris << QString();
    // A file manager that owns the name, or one the bus can start for it.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected() && bus.interface()) {
        const QString service = QStringLiteral("org.freedesktop.FileManager1");
        const bool registered = bus.interface()->isServiceRegistered(service);
        const bool activatable = bus.interface()->activatableServiceNames().value().contains(service);
        if ((registered || activatable) && bus.send(call))
            return;
    }
    // Otherwise the first item's folder opens.
    const QFileInfo first(urls.first().toLocalFile());
    QDesktopServices::openUrl(QUrl::fromLocalFile(first.absolutePath()));
}

RecycleResult recycle(const QList<QUrl> &urls)
{
    RecycleResult result;
    for (const QUrl &url : urls) {
        QString error;
        if (url.isLocalFile() && tq::Trash::moveToTrash(url.toLocalFile(), nullptr, &error)) {
            ++result.moved;
        } else if (result.failedPath.isEmpty()) {
            result.failedPath = url.isLocalFile() ? url.toLocalFile() : url.toString();
            result.error = url.isLocalFile() ? error : QStringLiteral("not a local file");
        }
    }
    return result;
}

} // namespace tq::FileManager
