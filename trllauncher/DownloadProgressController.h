// The small window that shows a recipe being downloaded: a caption naming the address, a
// progress bar (indeterminate until the server gives a length) and the bytes received, with a
// Cancel button. The recipe goes into a private folder of the user's; `path` is the file written
// and stays set once the download finished, so that it is opened when the window closes. A
// failed download shows its error as a sheet of the window and then closes it without a path;
// so does Cancel. A recipe larger than maxDownloadSize() fails as too large.
// Main thread only.
#pragma once

#include "TQWindowController.h"

#include "webdownload/WebDownload.h"

#include <QPointer>
#include <QUrl>

class QLabel;
class QProgressBar;

class DownloadProgressController : public TQWindowController, public tq::WebDownloadDelegate
{
    Q_OBJECT
public:
    explicit DownloadProgressController(const QUrl &url);
    ~DownloadProgressController() override;

    QString path() const { return m_path; }
    QString progressFormat() const { return m_progressFormat; }
    tq::WebDownload *download() const { return m_download; }
    QUrl url() const { return m_url; }

    // A whole number of bytes in the user's words ("1.5 MB").
    static QString formattedSize(double size);
    // Where recipes are downloaded: a folder of the user's cache that only the user can enter.
    static QString downloadFolder();
    static qint64 maxDownloadSize();

    void cancel();

    // WebDownloadDelegate
    QString downloadDecideDestinationWithSuggestedFilename(tq::WebDownload *download,
                                                           const QString &suggested) override;
    void downloadDidCreateDestination(tq::WebDownload *download, const QString &path) override;
    void downloadDidReceiveResponse(tq::WebDownload *download, qint64 expectedLength) override;
    void downloadDidReceiveDataOfLength(tq::WebDownload *download, qint64 length) override;
    void downloadDidFinish(tq::WebDownload *download) override;
    void downloadDidFailWithError(tq::WebDownload *download, const QString &description) override;
    QWidget *downloadWindowForAuthenticationSheet(tq::WebDownload *download) override;

signals:
    // The window is closing (NSWindowWillCloseNotification of the Part's window).
    void windowWillCloseNotification();

protected:
    QWidget *loadWindow() override;
    void windowDidLoad() override;
    void windowWillClose(QWidget *closingWindow) override;

private:
    void updateProgressText();
    void presentError(const QString &description);
    void orderOutAndClose();

    QUrl m_url;
    QPointer<tq::WebDownload> m_download;
    QString m_path;
    QString m_progressFormat;
    QString m_captionFormat;
    QLabel *m_caption = nullptr;
    QProgressBar *m_progressBar = nullptr;
    QLabel *m_progressText = nullptr;
    qint64 m_expected = -1;
    qint64 m_received = 0;
    bool m_closed = false;
    bool m_orderingOut = false; // closing on purpose: the dialog's reject is no cancel
};
