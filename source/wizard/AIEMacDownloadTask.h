// The download of an installer that an engine subtask needs (it answers "needs_download"): the
// application downloads the file itself over the web, shows its progress, reports a failure in
// the user's words and hands the finished file to the engine subtask, which tests its checksum.
// To the install run it is one more subtask: its main() blocks the operation's thread until the
// download, which runs on the main thread, has ended.
//
// The file always lands in the engine's installer folder ("installers_dir"), under the name the
// engine makes of the one the server suggests, reduced to a plain file name, and never replaces
// a file there. A download that fails leaves no file behind; "Try Again" starts a new one.
#pragma once

#include "AIETask.h"
#include "EngineBridge.h"
#include "webdownload/WebDownload.h"

#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWaitCondition>

#include <atomic>

class QWidget;

class AIEMacDownloadTask : public QObject, public AIETask, public tq::WebDownloadDelegate
{
    Q_OBJECT
public:
    // initWithPythonDownloadTask:andWindow: (the window, for credentials dialogs, is not owned).
    // Made on the main thread.
    AIEMacDownloadTask(const tq::EngineRef &download, QWidget *window);
    ~AIEMacDownloadTask() override;

    tq::EngineRef AIEDownload() const { return m_download; }
    QString error() const;
    QString destFile() const;
    QString url() const { return m_url; }
    QString downloadLocation() const { return m_downloadLocation; }
    bool hasSizeAndProgress() const { return m_size != 0; }

    // The subtask protocol.
    bool main() override;
    void done() override;
    bool canCancel() override { return true; }
    void cancel() override; // main thread
    bool createsBottle() override { return false; }
    // "needs_download" and "label" are the engine subtask's, "size" and "downloaded" this
    // task's counts, "error" its text, "AIEDownload" the engine subtask, and "AIEDownload.<path>"
    // walks the engine subtask.
    QVariant valueForKey(const QString &key) const override;
    void setValueForKey(const QVariant &value, const QString &key) override;
    QString description() const override;

    // Main thread: starts the download (main() has it done there).
    void beginDownload();

    // The user agent of installer downloads.
    static const char *userAgent();

private:
    void downloadDidReceiveResponse(tq::WebDownload *, qint64 expectedLength) override;
    void downloadDidReceiveDataOfLength(tq::WebDownload *, qint64 length) override;
    QString downloadDecideDestinationWithSuggestedFilename(tq::WebDownload *, const QString &suggested) override;
    void downloadDidCreateDestination(tq::WebDownload *, const QString &path) override;
    void downloadDidFinish(tq::WebDownload *) override;
    void downloadDidFailWithError(tq::WebDownload *, const QString &description) override;
    QWidget *downloadWindowForAuthenticationSheet(tq::WebDownload *) override;

    void setError(const QString &error);
    void setDestFile(const QString &path);
    void failWith(const QString &description);
    void signalEnded(); // condition 1

    tq::EngineRef m_download;
    QString m_url;
    QString m_downloadLocation;
    QPointer<QWidget> m_window;

    mutable QMutex m_fieldsMutex; // error and destFile are read from any thread
    QString m_error;
    QString m_destFile;

    QMutex m_downloadLock; // with m_downloadEnded: condition 0 not ended, 1 ended
    QWaitCondition m_downloadEnded;
    int m_condition = 0;

    std::atomic<bool> m_cancelled{false};
    std::atomic<bool> m_success{false};
    std::atomic<qint64> m_size{0};
    std::atomic<qint64> m_progress{0};
    qint64 m_maxSize = 0; // the engine's limit on an installer's length; 0: none
    void refuseTooLarge(qint64 length);
    tq::WebDownload *m_downloader = nullptr;
};
