#include "DownloadProgressController.h"

#include "alerts/AlertPresenter.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QNetworkRequest>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

#include <climits>

namespace {

// The size that the recipe engine reads at most from a recipe file.
constexpr qint64 kMaxRecipeBytes = 32 * 1024 * 1024;

// A plain file name from what the server suggests (which may name folders, start with dots or
// hold control characters), ending in an extension that the product opens as a recipe.
QString recipeFileName(const QString &suggested)
{
    QString name = suggested.section(QLatin1Char('/'), -1).section(QLatin1Char('\\'), -1);
    QString clean;
    for (QChar c : std::as_const(name))
        if (c.unicode() >= 0x20 && c != QChar(0x7f))
            clean += c;
    while (clean.startsWith(QLatin1Char('.')) || clean.startsWith(QLatin1Char(' ')))
        clean.remove(0, 1);
    clean = clean.left(200).trimmed();
    if (clean.isEmpty())
        clean = QStringLiteral("recipe.trl");
    static const QStringList recipeSuffixes{QStringLiteral("trl"), QStringLiteral("q9p"),
                                            QStringLiteral("trl-tamarack"), QStringLiteral("trl-tamarackgames")};
    if (!recipeSuffixes.contains(QFileInfo(clean).suffix().toLower()))
        clean += QStringLiteral(".trl");
    return clean;
}

} // namespace

DownloadProgressController::DownloadProgressController(const QUrl &url) : m_url(url)
{
    setObjectName(QStringLiteral("DownloadProgress"));
    window();
    m_download = new tq::WebDownload(QNetworkRequest(url), this, this);
}

DownloadProgressController::~DownloadProgressController()
{
    if (m_download)
        m_download->cancel();
}

qint64 DownloadProgressController::maxDownloadSize()
{
    return kMaxRecipeBytes;
}

QString DownloadProgressController::downloadFolder()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                           QStringLiteral("/Tamarack/Trellis Downloads");
    QDir().mkpath(folder);
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return folder;
}

QString DownloadProgressController::formattedSize(double size)
{
    const qint64 bytes = size <= 0 ? 0 : size >= double(LLONG_MAX) ? LLONG_MAX : qint64(size);
    return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

QWidget *DownloadProgressController::loadWindow()
{
    auto *dialog = new QDialog;
    dialog->setObjectName(QStringLiteral("DownloadProgress"));
    dialog->setWindowTitle(tr("Downloading Trellis File"));
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(20, 18, 20, 14);
    m_caption = new QLabel(tr("Downloading the Trellis file from %1"), dialog);
    m_caption->setObjectName(QStringLiteral("caption"));
    m_caption->setTextFormat(Qt::PlainText);
    m_caption->setWordWrap(true);
    m_progressBar = new QProgressBar(dialog);
    m_progressBar->setObjectName(QStringLiteral("progressBar"));
    m_progressBar->setTextVisible(false);
    m_progressBar->setMinimumWidth(360);
    m_progressText = new QLabel(tr("%1 of %2"), dialog);
    m_progressText->setObjectName(QStringLiteral("progressText"));
    m_progressText->setTextFormat(Qt::PlainText);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_progressText);
    buttons->addStretch(1);
    auto *cancelButton = new QPushButton(tr("Cancel"), dialog);
    cancelButton->setObjectName(QStringLiteral("cancel"));
    connect(cancelButton, &QPushButton::clicked, this, &DownloadProgressController::cancel);
    buttons->addWidget(cancelButton);
    layout->addWidget(m_caption);
    layout->addWidget(m_progressBar);
    layout->addLayout(buttons);
    // Escape and the close box cancel, as the button does.
    connect(dialog, &QDialog::rejected, this, [this] {
        if (!m_closed && !m_orderingOut)
            cancel();
    });
    return dialog;
}

void DownloadProgressController::windowDidLoad()
{
    TQWindowController::windowDidLoad();
    m_captionFormat = m_caption->text();
    m_caption->setText(m_captionFormat.arg(m_url.toDisplayString()));
    m_progressBar->setRange(0, 0); // animating until the length is known
    m_progressFormat = m_progressText->text();
    m_progressText->setVisible(false);
    QPalette palette = window()->palette();
    palette.setColor(QPalette::Window, Qt::white);
    window()->setPalette(palette);
    window()->setAutoFillBackground(true);
}

void DownloadProgressController::updateProgressText()
{
    if (m_expected < 0)
        m_progressText->setText(formattedSize(double(m_received)));
    else
        m_progressText->setText(m_progressFormat.arg(formattedSize(double(m_received)),
                                                     formattedSize(double(m_expected))));
    m_progressText->setVisible(true);
}

QString DownloadProgressController::downloadDecideDestinationWithSuggestedFilename(tq::WebDownload *,
                                                                                   const QString &suggested)
{
    return downloadFolder() + QLatin1Char('/') + recipeFileName(suggested);
}

void DownloadProgressController::downloadDidCreateDestination(tq::WebDownload *, const QString &path)
{
    m_path = path;
}

void DownloadProgressController::downloadDidReceiveResponse(tq::WebDownload *, qint64 expectedLength)
{
    window();
    m_expected = expectedLength < 0 ? -1 : expectedLength;
    m_received = 0;
    if (m_expected > maxDownloadSize()) {
        m_download->cancel();
        presentError(tr("The Trellis file is larger than %1 and was not downloaded.")
                         .arg(formattedSize(double(maxDownloadSize()))));
        return;
    }
    if (m_expected < 0) {
        m_progressBar->setRange(0, 0);
    } else {
        m_progressBar->setRange(0, int(m_expected));
        m_progressBar->setValue(0);
    }
    updateProgressText();
}

void DownloadProgressController::downloadDidReceiveDataOfLength(tq::WebDownload *, qint64 length)
{
    m_received += qMax<qint64>(0, length);
    if (m_received > maxDownloadSize()) {
        m_download->cancel();
        presentError(tr("The Trellis file is larger than %1 and was not downloaded.")
                         .arg(formattedSize(double(maxDownloadSize()))));
        return;
    }
    if (m_expected >= 0)
        m_progressBar->setValue(int(qMin(m_received, m_expected)));
    updateProgressText();
}

void DownloadProgressController::downloadDidFinish(tq::WebDownload *)
{
    orderOutAndClose();
}

void DownloadProgressController::downloadDidFailWithError(tq::WebDownload *, const QString &description)
{
    presentError(description);
}

QWidget *DownloadProgressController::downloadWindowForAuthenticationSheet(tq::WebDownload *)
{
    return window();
}

void DownloadProgressController::presentError(const QString &description)
{
    // Whatever was written is gone with the download; nothing is to be opened.
    m_path.clear();
    tq::Alert alert;
    alert.messageText = tr("The Trellis file could not be downloaded.");
    alert.informativeText = description;
    alert.style = tq::AlertStyle::Critical;
    QPointer<DownloadProgressController> self(this);
    tq::AlertPresenter::current().beginSheet(alert, window(), [self](const tq::AlertResponse &) {
        if (self) {
            self->m_path.clear();
            self->orderOutAndClose();
        }
    });
}

void DownloadProgressController::cancel()
{
    if (m_download)
        m_download->cancel();
    m_path.clear();
    orderOutAndClose();
}

void DownloadProgressController::orderOutAndClose()
{
    if (m_closed || m_orderingOut)
        return;
    m_orderingOut = true;
    close();
    if (!m_closed) {
        // A window that was never shown closes without telling its delegate.
        m_closed = true;
        emit windowWillCloseNotification();
    }
}

void DownloadProgressController::windowWillClose(QWidget *closingWindow)
{
    if (closingWindow == window() && !m_closed) {
        m_closed = true;
        emit windowWillCloseNotification();
    }
    TQWindowController::windowWillClose(closingWindow);
}
