#include "CDHelper.h"

#include "CDHelperDelegate.h"
#include "CDTools.h"
#include "NSWorkspace+TamarackAdditions.h"
#include "TQLog.h"

#include "log/SystemLog.h"

#include <QDir>
#include <QFileInfo>

CDHelper::CDHelper(int &argc, char **argv) : QApplication(argc, argv), m_delegate(new CDHelperDelegate(this))
{
    setApplicationName(QStringLiteral("Tamarack CD Helper"));
    setQuitOnLastWindowClosed(false);
}

CDHelper::~CDHelper() = default;

QString CDHelper::bundlePath()
{
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return QDir::cleanPath(QFileInfo(exe).path() + QStringLiteral("/../.."));
}

QVariantList CDHelper::findTamaracks()
{
    QVariantList apps;
    for (const QVariant &entry : CDTools::getListOfAppsHelpedByTheCDHelper()) {
        const QVariantMap helped = entry.toMap();
        const QString id = helped.value(QStringLiteral("BundleID")).toString();
        const QString scheme = helped.value(QStringLiteral("IdentifyingURLScheme")).toString();
        const QString path =
            TamarackAdditions::Workspace::TQ_absolutePathForAppBundleWithIdentifierOrIdentifyingURLScheme(id, scheme);
        if (path.isEmpty() || !QFileInfo(path + QStringLiteral("/Contents/Resources/libtqsetup-v3.py")).isFile())
            continue;
        apps << QVariantMap{
            {QStringLiteral("path"), path},
            {QStringLiteral("displayname"), QFileInfo(path).fileName()},
            {QStringLiteral("ID"), id},
            {QStringLiteral("IdentifyingURLScheme"), scheme},
            {QStringLiteral("ProductID"), helped.value(QStringLiteral("ProductID"))},
        };
    }
    if (apps.isEmpty()) {
        TQSystemLog("Unable to locate Tamarack or Tamarack games.  Exiting.\n");
        QMetaObject::invokeMethod(this, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
        return {};
    }
    return apps;
}

QVariantList CDHelper::tamarackAppList()
{
    if (!m_appListMade) {
        m_appList = findTamaracks();
        m_appListMade = !m_appList.isEmpty();
    }
    return m_appList;
}

QString CDHelper::tamarackRoot()
{
    if (m_rootMade)
        return m_root;
    m_rootMade = true;
    for (const QVariant &entry : tamarackAppList()) {
        const QVariantMap app = entry.toMap();
        const QString root = app.value(QStringLiteral("path")).toString() + QStringLiteral("/Contents/SharedSupport/") +
                             app.value(QStringLiteral("ProductID")).toString();
        if (QFileInfo(root).isDir()) {
            m_root = root;
            break;
        }
    }
    TQLog("TamarackRoot: %s\n", m_root.isEmpty() ? "(null)" : qPrintable(m_root));
    return m_root;
}
