#include "AIEMacDownloadTask.h"

#include "log/SystemLog.h"
#include "thread/MainThread.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QMutexLocker>
#include <QNetworkRequest>
#include <QUrl>
#include <QWidget>

namespace {

QString engineString(const tq::EngineRef &object, const QString &key)
{
    try {
        return object.valueForKey(key).toString();
    } catch (const std::exception &e) {
        TQSystemLog("AIEMacDownloadTask %s: ignoring exception: %s\n", key.toUtf8().constData(), e.what());
        return QString();
    }
}

// A plain file name: the last part of any path, never "." or "..", never empty.
QString plainFileName(QString name)
{
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    name = name.section(QLatin1Char('/'), -1);
    name.remove(QChar(0));
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("installer");
    return name;
}

} // namespace

const char *AIEMacDownloadTask::userAgent()
{
    return "Mozilla/5.0 (like Gecko) Tamarack";
}

AIEMacDownloadTask::AIEMacDownloadTask(const tq::EngineRef &download, QWidget *window)
    : m_download(download), m_window(window)
{
    m_url = engineString(download, QStringLiteral("url"));
    m_downloadLocation = engineString(download, QStringLiteral("installers_dir"));
    try {
        m_maxSize = download.valueForKey(QStringLiteral("max_size")).toLongLong();
    } catch (const std::exception &) {
        m_maxSize = 0; // a subtask that sets no limit
    }
}

AIEMacDownloadTask::~AIEMacDownloadTask()
{
    delete m_downloader;
}

QString AIEMacDownloadTask::error() const
{
    QMutexLocker lock(&m_fieldsMutex);
    return m_error;
}

void AIEMacDownloadTask::setError(const QString &error)
{
    QMutexLocker lock(&m_fieldsMutex);
    m_error = error;
}

QString AIEMacDownloadTask::destFile() const
{
    QMutexLocker lock(&m_fieldsMutex);
    return m_destFile;
}

void AIEMacDownloadTask::setDestFile(const QString &path)
{
    QMutexLocker lock(&m_fieldsMutex);
    m_destFile = path;
}

bool AIEMacDownloadTask::main()
{
    if (m_cancelled)
        return true;
    if (!m_download.valueForKey(QStringLiteral("needs_download")).toBool())
        return true; // an installer file was picked instead
    m_success = false;
    tq::runOnMainThread([this] { beginDownload(); }, true);
    QMutexLocker lock(&m_downloadLock);
    while (m_condition != 1)
        m_downloadEnded.wait(&m_downloadLock);
    m_condition = 0; // a later run waits for its own download
    return m_success;
}

void AIEMacDownloadTask::signalEnded()
{
    QMutexLocker lock(&m_downloadLock);
    m_condition = 1;
    m_downloadEnded.wakeAll();
}

void AIEMacDownloadTask::beginDownload()
{
    TQ_ASSERT_MAIN_THREAD();
    if (m_cancelled) {
        signalEnded();
        return;
    }
    QNetworkRequest request{QUrl(m_url)};
    request.setRawHeader("User-Agent", userAgent());
    delete m_downloader;
    m_downloader = nullptr;
    m_downloader = new tq::WebDownload(request, this);
}

void AIEMacDownloadTask::done()
{
    m_download.call(QStringLiteral("done"));
}

void AIEMacDownloadTask::cancel()
{
    m_cancelled = true;
    if (m_downloader)
        m_downloader->cancel();
    try {
        m_download.call(QStringLiteral("cancel"));
    } catch (const std::exception &e) {
        TQSystemLog("AIEMacDownloadTask cancel: ignoring exception: %s\n", e.what());
    }
    signalEnded();
}

QVariant AIEMacDownloadTask::valueForKey(const QString &key) const
{
    if (key == QLatin1String("needs_download") || key == QLatin1String("label"))
        return m_download.valueForKey(key);
    if (key == QLatin1String("size"))
        return QVariant(qlonglong(m_size));
    if (key == QLatin1String("downloaded"))
        return QVariant(qlonglong(m_progress));
    if (key == QLatin1String("error")) {
        const QString e = error();
        return e.isNull() ? QVariant() : QVariant(e);
    }
    if (key == QLatin1String("AIEDownload"))
        return QVariant::fromValue(m_download);
    if (key.startsWith(QLatin1String("AIEDownload.")))
        return m_download.valueForKey(key.mid(12));
    throw tq::EngineException(QStringLiteral("AIEMacDownloadTask has no key %1").arg(key));
}

void AIEMacDownloadTask::setValueForKey(const QVariant &value, const QString &key)
{
    if (!key.startsWith(QLatin1String("AIEDownload.")))
        throw tq::EngineException(QStringLiteral("AIEMacDownloadTask cannot set the key %1").arg(key));
    m_download.setValueForKey(value, key.mid(12));
}

QString AIEMacDownloadTask::description() const
{
    return m_download.description();
}

// --- The download (main thread) ------------------------------------------------------------------

void AIEMacDownloadTask::downloadDidReceiveResponse(tq::WebDownload *, qint64 expectedLength)
{
    m_progress = 0;
    m_size = expectedLength;
    refuseTooLarge(expectedLength);
}

void AIEMacDownloadTask::downloadDidReceiveDataOfLength(tq::WebDownload *, qint64 length)
{
    m_progress += length;
    refuseTooLarge(m_progress);
}

// The engine's limit holds for what the server announces and for what it sends.
void AIEMacDownloadTask::refuseTooLarge(qint64 length)
{
    if (m_maxSize <= 0 || length <= m_maxSize || !m_downloader || !m_downloader->isRunning())
        return;
    m_downloader->cancel(); // removes the partial file
    failWith(tr("The installer is larger than %1, more than an installer may have.")
                 .arg(QLocale().formattedDataSize(m_maxSize, 1, QLocale::DataSizeSIFormat)));
}

QString AIEMacDownloadTask::downloadDecideDestinationWithSuggestedFilename(tq::WebDownload *,
                                                                          const QString &suggested)
{
    QString name;
    try {
        name = m_download.call(QStringLiteral("getSuggestedFilename:"), {suggested}).toString();
    } catch (const std::exception &e) {
        TQSystemLog("getSuggestedFilename:: ignoring exception: %s\n", e.what());
    }
    // Whatever the server sent and the engine made of it, the file stays in the folder.
    name = plainFileName(name.isEmpty() ? suggested : name);
    if (m_downloadLocation.isEmpty() || !QFileInfo(m_downloadLocation).isAbsolute())
        return QString();
    if (!QDir().mkpath(m_downloadLocation))
        return QString();
    QFile::setPermissions(m_downloadLocation, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString path = QDir(m_downloadLocation).filePath(name);
    setDestFile(path);
    return path;
}

void AIEMacDownloadTask::downloadDidCreateDestination(tq::WebDownload *, const QString &path)
{
    setDestFile(path);
}

void AIEMacDownloadTask::downloadDidFinish(tq::WebDownload *)
{
    const QString path = destFile();
    try {
        m_download.call(QStringLiteral("setInstallerFile:"), {path});
    } catch (const std::exception &e) {
        failWith(QString::fromUtf8(e.what()));
        return;
    }
    // The engine tests the file's checksum and refuses (removes) one that does not match: it
    // then still needs its download and says why in its "error".
    bool refused = false;
    QString reason;
    try {
        refused = m_download.valueForKey(QStringLiteral("needs_download")).toBool();
        if (refused)
            reason = m_download.valueForKey(QStringLiteral("error")).toString();
    } catch (const std::exception &e) {
        refused = true;
        reason = QString::fromUtf8(e.what());
    }
    if (refused) {
        failWith(reason);
        return;
    }
    m_success = true;
    signalEnded();
}

void AIEMacDownloadTask::downloadDidFailWithError(tq::WebDownload *, const QString &description)
{
    failWith(description);
}

void AIEMacDownloadTask::failWith(const QString &description)
{
    m_success = false;
    setError(tr("Could not download the %1 installer.\n\n%2")
                 .arg(engineString(m_download, QStringLiteral("aiecore.name")), description));
    signalEnded();
}

QWidget *AIEMacDownloadTask::downloadWindowForAuthenticationSheet(tq::WebDownload *)
{
    return m_window;
}
