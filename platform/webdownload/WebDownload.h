// A web download into a file, over Qt Network: the request as given (with its header fields),
// redirects followed only to web addresses (never from https to http) and at most ten times, the
// destination decided by the delegate once the server has answered, written without replacing
// an existing file, and removed again when the download fails or is cancelled. Every delegate
// call comes on the thread that made the download (the main thread), after start() returned.
#pragma once

#include <QFile>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class QAuthenticator;
class QNetworkAccessManager;
class QTimer;
class QWidget;

namespace tq {

class WebDownload;

class WebDownloadDelegate
{
public:
    virtual ~WebDownloadDelegate() = default;
    // The server accepted the request: the expected length in bytes, -1 when it does not say.
    virtual void downloadDidReceiveResponse(WebDownload *download, qint64 expectedLength)
    {
        Q_UNUSED(download); Q_UNUSED(expectedLength);
    }
    virtual void downloadDidReceiveDataOfLength(WebDownload *download, qint64 length)
    {
        Q_UNUSED(download); Q_UNUSED(length);
    }
    // The full path to write to, from the name the server suggests (its Content-Disposition
    // file name, else the last part of the address's path; possibly empty or hostile). An empty
    // answer fails the download.
    virtual QString downloadDecideDestinationWithSuggestedFilename(WebDownload *download,
                                                                   const QString &suggested) = 0;
    // The file actually created: the destination, or "name-1.ext", "name-2.ext"... beside it
    // when a file of that name existed.
    virtual void downloadDidCreateDestination(WebDownload *download, const QString &path)
    {
        Q_UNUSED(download); Q_UNUSED(path);
    }
    virtual void downloadDidFinish(WebDownload *download) { Q_UNUSED(download); }
    // The reason in the user's words.
    virtual void downloadDidFailWithError(WebDownload *download, const QString &description)
    {
        Q_UNUSED(download); Q_UNUSED(description);
    }
    // The window a credentials dialog for a server that asks for them belongs to (none: no
    // dialog, the download fails).
    virtual QWidget *downloadWindowForAuthenticationSheet(WebDownload *download)
    {
        Q_UNUSED(download);
        return nullptr;
    }
};

class WebDownload : public QObject
{
    Q_OBJECT
public:
    // Starts at once. The delegate must outlive the download or cancel it first.
    WebDownload(const QNetworkRequest &request, WebDownloadDelegate *delegate, QObject *parent = nullptr);
    ~WebDownload() override; // cancels a running download

    // Stops the download and removes its file; no delegate call follows.
    void cancel();
    bool isRunning() const { return m_reply != nullptr; }
    QUrl url() const { return m_request.url(); }

    // How long a download may go without receiving anything before it fails (default 60 s).
    static void setStallTimeout(int milliseconds);
    static int stallTimeout();

private:
    void start();
    void onRedirected(const QUrl &url);
    void onReadyRead();
    void onFinished();
    void onAuthenticationRequired(QNetworkReply *reply, QAuthenticator *authenticator);
    bool answered(); // the response has been handed over and the file created
    void fail(const QString &description);
    void finishReply();
    void removeFile(); // the file this download created, while it is unfinished
    QString suggestedFilename() const;

    QNetworkRequest m_request;
    WebDownloadDelegate *m_delegate;
    QNetworkAccessManager *m_manager = nullptr;
    QPointer<QNetworkReply> m_reply;
    QTimer *m_stallTimer = nullptr;
    QFile m_file;
    QUrl m_lastUrl;
    qint64 m_expected = -1;
    qint64 m_received = 0;
    bool m_responded = false;
    bool m_created = false;
    bool m_stalled = false;
    bool m_askedCredentials = false;
    QString m_refusal; // why a redirect was refused
};

} // namespace tq
