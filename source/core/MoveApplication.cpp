#include "MoveApplication.h"
#include "process/ChildProcess.h"

#include "NSFileManager+TamarackAdditions.h"
#include "NSString+TamarackAdditions.h"
#include "TQApplication.h"
#include "TQLog.h"

#include "alerts/AlertPresenter.h"
#include "bundles/ApplicationRegistry.h"
#include "defaults/UserDefaults.h"
#include "log/SystemLog.h"
#include "trash/Trash.h"
#include "volumes/VolumeMonitor.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

#ifndef TQ_INSTALL_PREFIX
#define TQ_INSTALL_PREFIX "/usr/local"
#endif

namespace {

const QString kSuppressKey = QStringLiteral("moveToApplicationsFolderAlertSuppress");

QString tr(const char *text)
{
    return QCoreApplication::translate("MoveApplication", text);
}

class RealFileSystem : public MoveFileSystem
{
public:
    bool isSameFile(const QString &a, const QString &b) override
    {
        return TamarackAdditions::tq_fileManager().isSameFileAsFile(a, b);
    }
    bool exists(const QString &path) override { return QFileInfo::exists(path); }
    bool isDirectory(const QString &path) override { return QFileInfo(path).isDir(); }
    bool isWritable(const QString &path) override { return ::access(QFile::encodeName(path).constData(), W_OK) == 0; }
    bool holdsApplication(const QString &folder) override
    {
        for (const QFileInfo &entry : QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
            const QFileInfo real(entry.canonicalFilePath());
            if (real.isDir() && real.fileName().endsWith(QLatin1String(".app")) &&
                QFileInfo::exists(real.filePath() + QStringLiteral("/Contents/Info.plist")))
                return true;
            // An application image (AppImage) is one executable file.
            if (real.isFile() && real.isExecutable())
                return true;
        }
        return false;
    }
    QString resolve(const QString &path) override
    {
        const QString real = QFileInfo(path).canonicalFilePath();
        return real.isEmpty() ? path : real;
    }
};

// The first process of this user, other than this one, whose program lies within folder.
bool isRunningFrom(const QString &folder)
{
    const QString prefix = QDir::cleanPath(folder) + QLatin1Char('/');
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool numeric = false;
        const qint64 n = pid.toLongLong(&numeric);
        if (!numeric || n == QCoreApplication::applicationPid())
            continue;
        if (QFile::symLinkTarget(QStringLiteral("/proc/") + pid + QStringLiteral("/exe")).startsWith(prefix))
            return true;
    }
    return false;
}

// The command that starts the bundle's program with this process's arguments.
QString launchCommand(const QString &bundle)
{
    QString exe = tq::ApplicationRegistry::executablePath(bundle);
    if (exe.isEmpty())
        exe = bundle + QStringLiteral("/Contents/MacOS/") + QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    QString command = TamarackAdditions::stringQuotedForBash(exe);
    const QStringList args = QCoreApplication::arguments();
    for (int i = 1; i < args.size(); i++)
        command += QLatin1Char(' ') + TamarackAdditions::stringQuotedForBash(args[i]);
    return command;
}

// Ends the process at start-up, before anything of the application runs that would need
// tearing down.
[[noreturn]] void endProcess()
{
    std::fflush(nullptr);
    ::_exit(0);
}

void failed()
{
    tq::Alert alert;
    alert.messageText = tr("Could not move to Applications folder");
    tq::AlertPresenter::current().runModal(alert);
}

} // namespace

MoveFileSystem &realMoveFileSystem()
{
    static RealFileSystem fs;
    return fs;
}

MoveFolders defaultMoveFolders()
{
    MoveFolders folders;
    folders.homeApplications = QDir::homePath() + QStringLiteral("/Applications");
    folders.localApplications = QDir::cleanPath(QStringLiteral(TQ_INSTALL_PREFIX));
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (!downloads.isEmpty())
        folders.downloads << downloads;
    return folders;
}

bool PathIsWithinPath(const QString &path, const QString &folder, MoveFileSystem &fs)
{
    const QStringList p = QDir::cleanPath(path).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QStringList f = QDir::cleanPath(folder).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (p.size() < f.size())
        return false;
    return fs.isSameFile(QLatin1Char('/') + p.mid(0, f.size()).join(QLatin1Char('/')), folder);
}

bool IsLaunchedFromDMG(const QString &bundlePath, QString *mountPoint)
{
    // An AppImage runs from its own mount, which its runtime takes down when it ends.
    const QString appDir = qEnvironmentVariable("APPDIR");
    if (!qEnvironmentVariableIsEmpty("APPIMAGE") && !appDir.isEmpty() &&
        PathIsWithinPath(bundlePath, appDir, realMoveFileSystem())) {
        if (mountPoint)
            mountPoint->clear();
        return true;
    }
    const auto volume = tq::VolumeMonitor::volumeForPath(bundlePath);
    if (!volume || !volume->source.startsWith(QLatin1String("/dev/loop")))
        return false;
    if (mountPoint)
        *mountPoint = volume->mountPoint;
    return true;
}

bool Trash(const QString &path)
{
    if (tq::Trash::moveToTrash(path))
        return true;
    TQSystemLog("ERROR -- Could not trash '%s'", qPrintable(path));
    return false;
}

MoveDecision decideMoveToApplicationsFolder(const QString &bundlePath, bool suppressed, const MoveFolders &folders,
                                            MoveFileSystem &fs)
{
    MoveDecision d;
    if (suppressed)
        return d;
    for (const QString &apps : {folders.homeApplications, folders.localApplications})
        if (!apps.isEmpty() && fs.exists(apps) && PathIsWithinPath(bundlePath, apps, fs))
            return d;
    const QStringList components = QDir::cleanPath(bundlePath).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (components.contains(QStringLiteral("Applications")))
        return d;
    for (const QString &c : components)
        if (c.compare(QLatin1String("SteamApps"), Qt::CaseInsensitive) == 0)
            return d;

    const QString home = folders.homeApplications;
    d.inHomeFolder = !home.isEmpty() && fs.isDirectory(home) && fs.holdsApplication(home);
    d.destinationFolder = fs.resolve(d.inHomeFolder ? home : folders.localApplications);
    d.destination = QDir::cleanPath(d.destinationFolder + QLatin1Char('/') + components.value(components.size() - 1));
    // The install prefix is the system's: what goes there is the package manager's to place,
    // whoever may write it.
    const bool systemFolder = !d.inHomeFolder && !(fs.exists(QDir::homePath()) &&
                                                   PathIsWithinPath(d.destinationFolder, QDir::homePath(), fs));
    d.needsRights = systemFolder || !fs.isWritable(d.destinationFolder) ||
                    (fs.isDirectory(d.destination) && !fs.isWritable(d.destination));
    d.title = d.inHomeFolder ? tr("Move to Applications folder in your Home folder?") : tr("Move to Applications folder?");
    d.text = tr("I can move myself to the Applications folder if you'd like.");
    if (d.needsRights) {
        d.text += QLatin1Char(' ') + tr("Note that this will require an administrator password.");
    } else {
        for (const QString &downloads : folders.downloads)
            if (fs.exists(downloads) && PathIsWithinPath(bundlePath, downloads, fs)) {
                d.text += QLatin1Char(' ') + tr("This will keep your Downloads folder uncluttered.");
                break;
            }
    }
    // Folders only an administrator may write are filled by the package manager, not by us.
    d.offer = !d.needsRights;
    return d;
}

void PFMoveToApplicationsFolderIfNecessary()
{
    tq::UserDefaults *defaults = tq::UserDefaults::standardUserDefaults();
    const QString bundle = TQApplication::mainBundlePath();
    if (!bundle.endsWith(QLatin1String(".app")))
        return; // not started from a bundle (a build tree's program)
    const MoveDecision d = decideMoveToApplicationsFolder(bundle, defaults->boolForKey(kSuppressKey),
                                                          defaultMoveFolders(), realMoveFileSystem());
    if (!d.offer) {
        if (d.needsRights)
            TQLog("INFO -- Not offering to move to %s: only an administrator may write there (the package "
                  "manager installs there)\n",
                  qPrintable(d.destinationFolder));
        return;
    }
    QString mountPoint;
    const bool fromImage = IsLaunchedFromDMG(bundle, &mountPoint);

    tq::Alert alert;
    alert.messageText = d.title;
    alert.informativeText = d.text;
    alert.buttons = QStringList{tr("Move to Applications Folder"), tr("Do Not Move")};
    alert.escapeButton = 1;
    alert.showsSuppressionButton = true;
    const tq::AlertResponse response = tq::AlertPresenter::current().runModal(alert);
    if (response.suppressed)
        defaults->setBoolForKey(true, kSuppressKey);
    if (response.code != tq::AlertFirstButtonReturn)
        return;

    TQLog("INFO -- Moving myself to the Applications folder\n");
    MoveFileSystem &fs = realMoveFileSystem();
    const QString destination = d.destination;
    if (fs.exists(destination)) {
        if (isRunningFrom(destination)) {
            TQLog("INFO -- Switching to an already running version\n");
            tq::startDetachedChild(QStringLiteral("/bin/sh"),
                                   {QStringLiteral("-c"), launchCommand(destination) + QStringLiteral(" &")});
            endProcess();
        }
        if (!Trash(destination))
            return failed();
    }
    bool moved = false;
    struct stat source {}, target {};
    if (::stat(QFile::encodeName(bundle).constData(), &source) == 0 &&
        ::stat(QFile::encodeName(d.destinationFolder).constData(), &target) == 0 && source.st_dev == target.st_dev) {
        moved = ::rename(QFile::encodeName(bundle).constData(), QFile::encodeName(destination).constData()) == 0;
        if (!moved)
            TQLog("WARNING -- Could not move '%s' to '%s' (%s)\n", qPrintable(bundle), qPrintable(destination),
                  strerror(errno));
    } else {
        TQLog("INFO -- Not moving '%s' to '%s' on different file system\n", qPrintable(bundle), qPrintable(destination));
    }
    if (!moved) {
        QProcess copy;
        tq::prepareChildProcess(copy);
        copy.start(QStringLiteral("/bin/cp"), {QStringLiteral("-a"), QStringLiteral("--"), bundle, destination});
        const bool copied = copy.waitForFinished(-1) && copy.exitStatus() == QProcess::NormalExit && copy.exitCode() == 0;
        if (!copied) {
            TQSystemLog("ERROR -- Could not copy '%s' to '%s' (%d)", qPrintable(bundle), qPrintable(destination),
                        copy.exitCode());
            TQSystemLog("ERROR -- Could not copy myself to %s", qPrintable(destination));
            return failed();
        }
    }
    TamarackAdditions::tq_fileManager().clearQuarantine(destination);

    if (!moved && !fromImage && !Trash(bundle))
        TQLog("WARNING -- Could not delete application after moving it to Applications folder\n");
    // The new copy starts once this process is gone (it would otherwise hand itself over to us).
    const QString relaunch = QStringLiteral("(while /bin/kill -0 %1 2>/dev/null; do sleep 0.1; done; %2) &")
                                 .arg(QCoreApplication::applicationPid())
                                 .arg(launchCommand(destination));
    tq::startDetachedChild(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), relaunch});
    if (fromImage && !mountPoint.isEmpty())
        tq::startDetachedChild(QStringLiteral("/bin/sh"),
                                {QStringLiteral("-c"), QStringLiteral("(sleep 5 && udisksctl unmount --no-user-interaction -b \"$(findmnt -no SOURCE -- %1)\") &")
                                                           .arg(TamarackAdditions::stringQuotedForBash(mountPoint))});
    endProcess();
}
