#include "LauncherItems.h"

#include "BottleCollection.h"
#include "TQBundle.h"
#include "bundles/ApplicationRegistry.h"
#include "icons/IconFamily.h"

#include <QCoreApplication>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPixmap>
#include <QThreadPool>

namespace {
const QString kErrorDomain = QStringLiteral("com.pelbrook.Tamarack.LauncherItem");

QString yesNo(bool b)
{
    return b ? QStringLiteral("YES") : QStringLiteral("NO");
}

QIcon workspaceIcon(const QString &path, QFileIconProvider::IconType fallback)
{
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return QIcon();
    QFileIconProvider provider;
    const QIcon icon = provider.icon(QFileInfo(path));
    return icon.isNull() ? provider.icon(fallback) : icon;
}
} // namespace

LauncherRef LauncherItem::copy() const
{
    LauncherRef out = makeEmpty();
    copyFieldsTo(*out);
    return out;
}

QString LauncherItem::description() const
{
    return QStringLiteral("<%1: %2> name %3 leaf %4")
        .arg(QString::fromLatin1(metaObject()->className()))
        .arg(quintptr(this), 0, 16)
        .arg(m_name, yesNo(isLeaf()));
}

void LauncherFolder::setItems(const QList<LauncherRef> &items)
{
    m_items = items;
    emit itemsReset();
}

void LauncherFolder::insertObjectInItemsAtIndex(const LauncherRef &item, int index)
{
    index = std::clamp(index, 0, int(m_items.size()));
    m_items.insert(index, item);
    emit itemsInserted(index);
}

QString LauncherFolder::description() const
{
    return QStringLiteral("%1 item count %2").arg(LauncherItem::description()).arg(m_items.size());
}

std::shared_ptr<LauncherDiskFolder> LauncherDiskFolder::launcherWithFolderURL(const QUrl &url)
{
    auto folder = std::make_shared<LauncherDiskFolder>();
    folder->setName(QFileInfo(url.toLocalFile()).fileName());
    folder->setUrl(url);
    return folder;
}

QIcon LauncherDiskFolder::icon() const
{
    return workspaceIcon(m_url.toLocalFile(), QFileIconProvider::Folder);
}

QString LauncherDiskFolder::description() const
{
    return QStringLiteral("%1 url %2").arg(LauncherFolder::description(), m_url.toString());
}

void LauncherDiskFolder::copyFieldsTo(LauncherItem &copy) const
{
    LauncherFolder::copyFieldsTo(copy);
    static_cast<LauncherDiskFolder &>(copy).m_url = m_url;
}

QString LauncherIcon::description() const
{
    return QStringLiteral("%1 icon %2 bottle name %3")
        .arg(LauncherItem::description())
        .arg(quintptr(m_icon.cacheKey()), 0, 16)
        .arg(m_bottle ? m_bottle->name() : QStringLiteral("(null)"));
}

void LauncherIcon::copyFieldsTo(LauncherItem &copy) const
{
    LauncherItem::copyFieldsTo(copy);
    auto &c = static_cast<LauncherIcon &>(copy);
    c.m_icon = m_icon;
    c.m_bottle = m_bottle;
}

QIcon LauncherApp::bundleIcon(const QString &bundlePath)
{
    QString file = tq::ApplicationRegistry::infoDictionary(bundlePath).value(QStringLiteral("CFBundleIconFile")).toString();
    if (file.isEmpty() || file.contains(QLatin1Char('/')))
        file = QStringLiteral("TamarackHelper");
    if (!file.endsWith(QLatin1String(".icns")))
        file += QStringLiteral(".icns");
    if (const auto family = tq::IconFamily::fromFile(bundlePath + QStringLiteral("/Contents/Resources/") + file)) {
        QIcon icon;
        for (const auto &element : family->elements()) {
            QPixmap pixmap;
            if (pixmap.loadFromData(element.second))
                icon.addPixmap(pixmap);
        }
        if (!icon.isNull())
            return icon;
    }
    return workspaceIcon(bundlePath, QFileIconProvider::File);
}

std::shared_ptr<LauncherApp> LauncherApp::launcherWithURL(const QUrl &url,
                                                         const std::function<BottleRef(const QString &)> &bottleWithName)
{
    auto app = std::make_shared<LauncherApp>();
    const QString path = url.toLocalFile();
    QString fileName = QFileInfo(path).fileName();
    if (fileName.endsWith(QLatin1String(".app"), Qt::CaseInsensitive))
        fileName.chop(4);
    app->setUrl(url);
    app->setName(fileName);
    const auto bundle = TQBundle::bundleWithPath(path);
    if (bundle) {
        const QVariant original = bundle->objectForInfoDictionaryKey(QStringLiteral("TQOriginalMenuName"));
        if (bundle->objectForInfoDictionaryKey(QStringLiteral("CFBundleName")).toString() == fileName &&
            original.typeId() == QMetaType::QString)
            app->setName(original.toString());
        app->setBundleID(bundle->bundleIdentifier());
        const QString bottleName = bundle->objectForInfoDictionaryKey(QStringLiteral("TQHelperAppBottleName")).toString();
        if (!bottleName.isEmpty()) {
            if (bottleWithName)
                app->setBottle(bottleWithName(bottleName));
            else if (BottleCollection *c = BottleCollection::sharedCollection())
                app->setBottle(c->bottleWithName(bottleName));
        }
    }
    app->setIcon(bundleIcon(path));
    return app;
}

void LauncherApp::launchWithErrorHandler(const LauncherErrorHandler &handler)
{
    QString error;
    if (!tq::ApplicationRegistry::openApplication(m_url.toLocalFile(), {}, nullptr, &error) && handler)
        handler({QStringLiteral("NSCocoaErrorDomain"), 1, error});
}

QString LauncherApp::description() const
{
    return QStringLiteral("%1 url %2").arg(LauncherIcon::description(), m_url.toString());
}

void LauncherApp::copyFieldsTo(LauncherItem &copy) const
{
    LauncherIcon::copyFieldsTo(copy);
    auto &c = static_cast<LauncherApp &>(copy);
    c.m_url = m_url;
    c.m_bundleID = m_bundleID;
}

std::shared_ptr<LauncherControlPanel> LauncherControlPanel::launcherWithControlPanel(const QVariantMap &applet,
                                                                                   const BottleRef &bottle,
                                                                                   const QString &exeIconPath)
{
    auto launcher = std::make_shared<LauncherControlPanel>();
    launcher->m_controlPanel = applet;
    launcher->setName(applet.value(QStringLiteral("name")).toString());
    launcher->setBottle(bottle);
    const QString iconPath = applet.value(QStringLiteral("icon")).toString();
    QIcon icon;
    if (!iconPath.isEmpty() && qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        QPixmap pixmap(iconPath);
        if (!pixmap.isNull())
            icon = QIcon(pixmap);
    }
    if (icon.isNull() && !exeIconPath.isEmpty())
        icon = QIcon(exeIconPath);
    launcher->setIcon(icon);
    return launcher;
}

void LauncherControlPanel::launchWithErrorHandler(const LauncherErrorHandler &handler)
{
    const BottleRef b = bottle();
    if (b && b->canRunCommands()) {
        const QString exe = m_controlPanel.value(QStringLiteral("exe")).toString();
        // The engine call runs off the main thread; the task keeps the bottle alive.
        QThreadPool::globalInstance()->start([b, exe] { b->launchControlPanelApplet(exe); }, 1);
        return;
    }
    if (handler)
        handler({kErrorDomain, 1,
                 QCoreApplication::translate("LauncherItem", "The control panel “%1” can’t be launched because the "
                                                             "bottle “%2” is unable to run commands at this time.")
                     .arg(name(), b ? b->name() : QString())});
}

QString LauncherControlPanel::description() const
{
    QStringList parts;
    for (auto it = m_controlPanel.cbegin(); it != m_controlPanel.cend(); ++it)
        parts << it.key() + QStringLiteral(" = ") + it.value().toString();
    return QStringLiteral("%1 control panel {%2}").arg(LauncherIcon::description(), parts.join(QStringLiteral("; ")));
}

void LauncherControlPanel::copyFieldsTo(LauncherItem &copy) const
{
    LauncherIcon::copyFieldsTo(copy);
    static_cast<LauncherControlPanel &>(copy).m_controlPanel = m_controlPanel;
}
