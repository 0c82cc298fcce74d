#include "TrellisLauncher.h"

#include <QDir>
#include <QFileInfo>

TrellisApplicationDelegate *TrellisLauncher::s_delegate = nullptr;

TrellisLauncher::TrellisLauncher(int &argc, char **argv) : QApplication(argc, argv)
{
    setApplicationName(QStringLiteral("Tamarack Trellis Launcher"));
    setQuitOnLastWindowClosed(false);
}

QString TrellisLauncher::bundlePath()
{
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return QDir::cleanPath(QFileInfo(exe).path() + QStringLiteral("/../.."));
}

QString TrellisLauncher::containingBundlePath()
{
    QString path = bundlePath();
    for (int i = 0; i < 3; ++i)
        path = QFileInfo(path).path();
    return path;
}

QString TrellisLauncher::tamarackRoot()
{
    return containingBundlePath() + QStringLiteral("/Contents/SharedSupport/Tamarack");
}

QString TrellisLauncher::pathForResource(const QString &name)
{
    return bundlePath() + QStringLiteral("/Contents/Resources/") + name;
}
