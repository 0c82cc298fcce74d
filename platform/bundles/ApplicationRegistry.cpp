#include "bundles/ApplicationRegistry.h"
#include "process/ChildProcess.h"

#include "darwinChild.h"

#include "bundles/DesktopEntry.h"
#include "environment/Environment.h"
#include "plist/PropertyList.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>

#include <atomic>

#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tq {

namespace {

const QString kIdKey = QStringLiteral("X-Tamarack-BundleID");
const QString kPathKey = QStringLiteral("X-Tamarack-BundlePath");
// An entry of the registry was written or removed since the desktop database was last rebuilt.
std::atomic<bool> entriesChanged{false};

QString cleanBundlePath(const QString &path)
{
    QString p = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    return p;
}

QStringList applicationFolders()
{
    QStringList folders;
    folders << QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                   QStringLiteral("/applications");
    QString dirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dirs.isEmpty())
        dirs = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString &d : dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        folders << d + QStringLiteral("/applications");
    folders.removeDuplicates();
    return folders;
}

struct Registered
{
    QString bundlePath;
    QString bundleId;
    QStringList schemes;
};

// Every registered bundle, in folder order; the first entry for a bundle path wins.
QList<Registered> registeredBundles()
{
    QList<Registered> out;
    QSet<QString> seen;
    for (const QString &folder : applicationFolders()) {
        QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        QStringList files;
        while (it.hasNext())
            files << it.next();
        files.sort();
        for (const QString &file : std::as_const(files)) {
            const auto values = DesktopEntry::read(file);
            const QString path = values.value(kPathKey), id = values.value(kIdKey);
            if (path.isEmpty() || id.isEmpty() || seen.contains(path))
                continue;
            seen.insert(path);
            Registered r{path, id, {}};
            for (const QString &mime : DesktopEntry::splitList(values.value(QStringLiteral("MimeType"))))
                if (mime.startsWith(QLatin1String("x-scheme-handler/"), Qt::CaseInsensitive))
                    r.schemes << mime.mid(17);
            out << r;
        }
    }
    return out;
}

// The entry is only a hint: the bundle must still be there with the identifier it names.
bool stillMatches(const Registered &r)
{
    const QString id = ApplicationRegistry::infoDictionary(r.bundlePath)
                           .value(QStringLiteral("CFBundleIdentifier"))
                           .toString();
    return !id.isEmpty() && id.compare(r.bundleId, Qt::CaseInsensitive) == 0;
}

QStringList schemesOf(const QVariantMap &info)
{
    QStringList schemes;
    for (const QVariant &t : info.value(QStringLiteral("CFBundleURLTypes")).toList())
        for (const QVariant &s : t.toMap().value(QStringLiteral("CFBundleURLSchemes")).toList())
            if (!s.toString().isEmpty())
                schemes << s.toString();
    schemes.removeDuplicates();
    return schemes;
}

QString entryFileName(const QString &bundlePath, const QString &id)
{
    // No "-" in the name: a desktop-file id "tamarack-<name>" then splits at its one dash into
    // folder and file, as xdg-mime resolves ids.
    QString safeId;
    for (QChar c : id)
        safeId += (c.isLetterOrNumber() && c.unicode() < 128) || c == QLatin1Char('.') ? c : QLatin1Char('_');
    const QByteArray hash =
        QCryptographicHash::hash(bundlePath.toUtf8(), QCryptographicHash::Sha1).toHex().left(12);
    return safeId + QLatin1Char('.') + QString::fromLatin1(hash) + QStringLiteral(".desktop");
}

} // namespace

QVariantMap ApplicationRegistry::infoDictionary(const QString &bundlePath)
{
    const QString plist = bundlePath + QStringLiteral("/Contents/Info.plist");
    if (!QFileInfo(plist).isFile())
        return {};
    auto v = PropertyList::readFile(plist);
    return v && v->typeId() == QMetaType::QVariantMap ? v->toMap() : QVariantMap();
}

QString ApplicationRegistry::executablePath(const QString &bundlePath)
{
    const QString exe = infoDictionary(bundlePath).value(QStringLiteral("CFBundleExecutable")).toString();
    if (exe.isEmpty() || exe.contains(QLatin1Char('/')) || exe == QLatin1String("..") || exe == QLatin1String("."))
        return {};
    return bundlePath + QStringLiteral("/Contents/MacOS/") + exe;
}

QString ApplicationRegistry::registryFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/applications/tamarack");
}

bool ApplicationRegistry::registerBundle(const QString &bundlePath, QString *error)
{
    return registerBundle(bundlePath, RegistrationOptions(), error);
}

bool ApplicationRegistry::registerBundle(const QString &bundlePathIn, const RegistrationOptions &options,
                                         QString *error)
{
    const QString bundlePath = cleanBundlePath(bundlePathIn);
    const QVariantMap info = infoDictionary(bundlePath);
    const QString id = info.value(QStringLiteral("CFBundleIdentifier")).toString();
    if (id.isEmpty()) {
        if (error)
            *error = bundlePath + QStringLiteral(": no readable Info.plist with a bundle identifier");
        return false;
    }
    unregisterBundle(bundlePath);
    QString name = info.value(QStringLiteral("CFBundleDisplayName")).toString();
    if (name.isEmpty())
        name = info.value(QStringLiteral("CFBundleName")).toString();
    if (name.isEmpty())
        name = QFileInfo(bundlePath).completeBaseName();
    QStringList mimes;
    for (const QString &s : schemesOf(info))
        mimes << QStringLiteral("x-scheme-handler/") + s.toLower();
    mimes << options.mimeTypes;
    mimes.removeDuplicates();
    QMap<QString, QString> values{
        {QStringLiteral("Type"), QStringLiteral("Application")},
        {QStringLiteral("Name"), name},
        {kIdKey, id},
        {kPathKey, bundlePath},
    };
    if (!options.showInMenus)
        values.insert(QStringLiteral("NoDisplay"), QStringLiteral("true"));
    if (!options.iconPath.isEmpty())
        values.insert(QStringLiteral("Icon"), options.iconPath);
    if (options.startupNotify)
        values.insert(QStringLiteral("StartupNotify"), QStringLiteral("true"));
    const QString exe = executablePath(bundlePath);
    if (!exe.isEmpty())
        values.insert(QStringLiteral("Exec"), DesktopEntry::execLine(exe, options.environment));
    if (!mimes.isEmpty())
        values.insert(QStringLiteral("MimeType"), mimes.join(QLatin1Char(';')) + QLatin1Char(';'));
    QDir().mkpath(registryFolder());
    const QString file = registryFolder() + QLatin1Char('/') + entryFileName(bundlePath, id);
    if (!DesktopEntry::write(file, values)) {
        if (error)
            *error = file + QStringLiteral(": cannot write the desktop entry");
        return false;
    }
    entriesChanged = true;
    return true;
}

void ApplicationRegistry::updateDesktopDatabase(bool changed)
{
    if (!entriesChanged.exchange(false) && !changed)
        return;
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                           QStringLiteral("/applications");
    if (!QFileInfo(folder).isDir())
        return;
    QProcess update;
    tq::prepareChildProcess(update);
    update.start(QStringLiteral("update-desktop-database"), {QStringLiteral("-q"), folder});
    if (!update.waitForStarted(10000))
        return; // not installed: desktops that read the entries themselves still find them
    if (!update.waitForFinished(60000)) {
        update.kill();
        update.waitForFinished();
    }
}

void ApplicationRegistry::unregisterBundle(const QString &bundlePathIn)
{
    const QString bundlePath = cleanBundlePath(bundlePathIn);
    // Entry names end with a hash of the bundle's path: only those can name it.
    const QString suffix = entryFileName(bundlePath, QString()).mid(1);
    QDirIterator it(registryFolder(), {QStringLiteral("*") + suffix}, QDir::Files);
    while (it.hasNext()) {
        const QString file = it.next();
        const auto values = DesktopEntry::read(file);
        if (values.value(kPathKey) == bundlePath && QFile::remove(file)) {
            entriesChanged = true;
            DesktopEntry::removeStartFileIfUnused(DesktopEntry::startFileOf(values.value(QStringLiteral("Exec"))));
        }
    }
}

QStringList ApplicationRegistry::applicationsForURLScheme(const QString &scheme)
{
    QStringList out;
    if (scheme.isEmpty())
        return out;
    for (const Registered &r : registeredBundles())
        if (r.schemes.contains(scheme, Qt::CaseInsensitive) && stillMatches(r))
            out << r.bundlePath;
    return out;
}

QStringList ApplicationRegistry::applicationsWithBundleIdentifier(const QString &bundleIdentifier)
{
    QStringList out;
    if (bundleIdentifier.isEmpty())
        return out;
    for (const Registered &r : registeredBundles())
        if (r.bundleId.compare(bundleIdentifier, Qt::CaseInsensitive) == 0 && stillMatches(r))
            out << r.bundlePath;
    return out;
}

QString ApplicationRegistry::applicationPathForBundleIdentifier(const QString &bundleIdentifier)
{
    const QStringList all = applicationsWithBundleIdentifier(bundleIdentifier);
    return all.isEmpty() ? QString() : all.first();
}

QStringList ApplicationRegistry::runningApplicationBundles(const QString &bundleIdentifier)
{
    QStringList out;
    if (bundleIdentifier.isEmpty())
        return out;
    const uid_t me = ::getuid();
    QHash<QString, QString> idOfBundle;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pid : pids) {
        bool numeric = false;
        pid.toLongLong(&numeric);
        if (!numeric)
            continue;
        struct stat st {};
        const QString procDir = QStringLiteral("/proc/") + pid;
        if (::stat(QFile::encodeName(procDir).constData(), &st) != 0 || st.st_uid != me)
            continue;
        const QString exe = QFile::symLinkTarget(procDir + QStringLiteral("/exe"));
        const int at = exe.lastIndexOf(QLatin1String("/Contents/MacOS/"));
        if (exe.isEmpty() || at <= 0 || exe.endsWith(QLatin1String(" (deleted)")))
            continue;
        const QString bundle = exe.left(at);
        if (!idOfBundle.contains(bundle))
            idOfBundle.insert(bundle, infoDictionary(bundle).value(QStringLiteral("CFBundleIdentifier")).toString());
        if (idOfBundle.value(bundle) == bundleIdentifier && !out.contains(bundle))
            out << bundle;
    }
    return out;
}

namespace {

// Starts the program in a session of its own, not as a child of this process, with standard
// input and output on /dev/null and none of this process's descriptors (the X server's
// listening sockets and the pipes of whoever started this process among them, which an
// application that outlives this process would otherwise hold; its messages go to the system
// log).
// Answers the program's process id, or 0.
qint64 spawnDetached(const QString &program, const QStringList &arguments, const QString &workingFolder)
{
    QList<QByteArray> storage{QFile::encodeName(program)};
    for (const QString &a : arguments)
        storage << a.toLocal8Bit();
    std::vector<char *> argv;
    for (QByteArray &a : storage)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    QList<QByteArray> envStorage;
    for (const QString &e : env::childEnvironment())
        envStorage << e.toLocal8Bit();
    std::vector<char *> envp;
    for (QByteArray &e : envStorage)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    const QByteArray folder = QFile::encodeName(workingFolder);

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        return 0;
    const pid_t child = ::fork();
    if (child == 0) {
        // Only async-signal-safe calls from here on. This process's threads block the
        // termination signals: the program starts with every signal unblocked and at its
        // default, or it could not be ended with SIGTERM.
        DarwinResetChildSignals();
        ::setsid();
        const pid_t grandchild = ::fork();
        if (grandchild != 0) {
            (void)!::write(report[1], &grandchild, sizeof grandchild);
            ::_exit(0);
        }
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        if (!folder.isEmpty())
            (void)!::chdir(folder.constData());
        ::close_range(3, ~0U, 0);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(report[1]);
    pid_t grandchild = 0;
    if (child > 0) {
        if (::read(report[0], &grandchild, sizeof grandchild) != sizeof grandchild)
            grandchild = 0;
        ::waitpid(child, nullptr, 0);
    }
    ::close(report[0]);
    return grandchild > 0 ? qint64(grandchild) : 0;
}

} // namespace

bool ApplicationRegistry::openApplication(const QString &bundlePath, const QList<QUrl> &urls,
                                          qint64 *pid, QString *error)
{
    const QString exe = executablePath(bundlePath);
    const QFileInfo fi(exe);
    if (exe.isEmpty() || !fi.isFile() || !fi.isExecutable()) {
        if (error)
            *error = bundlePath + QStringLiteral(": the bundle has no executable");
        return false;
    }
    QStringList args;
    for (const QUrl &u : urls)
        args << (u.isLocalFile() ? u.toLocalFile() : u.toString(QUrl::FullyEncoded));
    const qint64 started = spawnDetached(exe, args, QDir::homePath());
    if (started <= 0) {
        if (error)
            *error = exe + QStringLiteral(": it could not be started");
        return false;
    }
    if (pid)
        *pid = started;
    return true;
}

} // namespace tq
