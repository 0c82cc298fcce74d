#include "webdownload/WebDownload.h"

#include <QAuthenticator>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTimer>
#include <QWidget>

#include <atomic>

namespace tq {

namespace {

std::atomic<int> g_stallTimeout{60000};
const int kMaxRedirects = 10;

bool isWebAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

// The file name of a Content-Disposition field: filename* (RFC 5987) first, then filename.
QString dispositionFilename(const QByteArray &field)
{
    const QString text = QString::fromLatin1(field);
    static const QRegularExpression extended(
        QStringLiteral("filename\\*\\s*=\\s*([^';\\s]*)'[^']*'([^;\\s]+)"),
        QRegularExpression::CaseInsensitiveOption);
    QRegularExpressionMatch m = extended.match(text);
    if (m.hasMatch() && m.captured(1).compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) == 0)
        return QString::fromUtf8(QByteArray::fromPercentEncoding(m.captured(2).toLatin1()));
    static const QRegularExpression quoted(QStringLiteral("filename\\s*=\\s*\"((?:[^\"\\\\]|\\\\.)*)\""),
                                           QRegularExpression::CaseInsensitiveOption);
    m = quoted.match(text);
    if (m.hasMatch()) {
        QString name = m.captured(1);
        // Only quotes and backslashes are escaped in practice; other backslashes are kept (names
        // such as "a\\b.exe" from Windows servers).
        name.replace(QStringLiteral("\\\""), QStringLiteral("\""));
        name.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
        return QString::fromUtf8(name.toLatin1());
    }
    static const QRegularExpression token(QStringLiteral("filename\\s*=\\s*([^;\\s]+)"),
                                          QRegularExpression::CaseInsensitiveOption);
    m = token.match(text);
    return m.hasMatch() ? QString::fromUtf8(m.captured(1).toLatin1()) : QString();
}

// Asks for a user name and password in a dialog of the window; false when cancelled.
bool askCredentials(QWidget *window, const QString &realm, const QUrl &url, QString *user,
                    QString *password)
{
    QDialog dialog(window);
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setWindowTitle(QObject::tr("Authentication Required"));
    auto *layout = new QFormLayout(&dialog);
    auto *message = new QLabel(QObject::tr("The server %1 asks for a name and password for “%2”.")
                                   .arg(url.host(), realm.toHtmlEscaped()));
    message->setWordWrap(true);
    layout->addRow(message);
    auto *name = new QLineEdit;
    auto *secret = new QLineEdit;
    secret->setEchoMode(QLineEdit::Password);
    layout->addRow(QObject::tr("Name:"), name);
    layout->addRow(QObject::tr("Password:"), secret);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addRow(buttons);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    *user = name->text();
    *password = secret->text();
    return true;
}

} // namespace

void WebDownload::setStallTimeout(int milliseconds) { g_stallTimeout = milliseconds; }
int WebDownload::stallTimeout() { return g_stallTimeout; }

WebDownload::WebDownload(const QNetworkRequest &request, WebDownloadDelegate *delegate, QObject *parent)
    : QObject(parent), m_request(request), m_delegate(delegate), m_lastUrl(request.url())
{
    start();
}

WebDownload::~WebDownload()
{
    cancel();
}

void WebDownload::start()
{
    m_stallTimer = new QTimer(this);
    m_stallTimer->setSingleShot(true);
    connect(m_stallTimer, &QTimer::timeout, this, [this] {
        m_stalled = true;
        if (m_reply)
            m_reply->abort(); // finished follows
    });
    if (!isWebAddress(m_request.url())) {
        const QString reason = tr("“%1” is not a web address.").arg(m_request.url().toDisplayString());
        QTimer::singleShot(0, this, [this, reason] { fail(reason); });
        return;
    }
    m_manager = new QNetworkAccessManager(this);
    connect(m_manager, &QNetworkAccessManager::authenticationRequired, this,
            &WebDownload::onAuthenticationRequired);
    QNetworkRequest request = m_request;
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(kMaxRedirects);
    m_reply = m_manager->get(request);
    connect(m_reply, &QNetworkReply::redirected, this, &WebDownload::onRedirected);
    connect(m_reply, &QNetworkReply::readyRead, this, &WebDownload::onReadyRead);
    connect(m_reply, &QNetworkReply::finished, this, &WebDownload::onFinished);
    connect(m_reply, &QNetworkReply::downloadProgress, m_stallTimer, [this] { m_stallTimer->start(); });
    m_stallTimer->start(g_stallTimeout);
}

void WebDownload::onRedirected(const QUrl &url)
{
    const QUrl target = m_lastUrl.resolved(url);
    if (!isWebAddress(target)) {
        m_refusal = tr("The server sent the download on to “%1”, which is not a web address.")
                        .arg(target.toDisplayString());
    } else if (m_lastUrl.scheme().toLower() == QLatin1String("https")
               && target.scheme().toLower() != QLatin1String("https")) {
        m_refusal = tr("The server sent the secure download on to “%1”, which is not secure.")
                        .arg(target.toDisplayString());
    }
    if (!m_refusal.isEmpty()) {
        m_reply->abort();
        return;
    }
    m_lastUrl = target;
    m_stallTimer->start();
}

bool WebDownload::answered()
{
    if (m_responded)
        return m_file.isOpen();
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && (status.toInt() < 200 || status.toInt() > 299))
        return false;
    m_responded = true;
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    m_expected = length.isValid() ? length.toLongLong() : -1;
    QPointer<WebDownload> self(this);
    m_delegate->downloadDidReceiveResponse(this, m_expected);
    if (!self || !m_reply)
        return false;
    const QString destination = m_delegate->downloadDecideDestinationWithSuggestedFilename(this, suggestedFilename());
    if (!self || !m_reply)
        return false;
    if (destination.isEmpty()) {
        fail(tr("There is no place to save the download."));
        return false;
    }
    const QFileInfo info(destination);
    const QString stem = info.fileName().contains(QLatin1Char('.'), Qt::CaseSensitive)
                                 && !info.fileName().startsWith(QLatin1Char('.'))
                             ? info.fileName().left(info.fileName().lastIndexOf(QLatin1Char('.')))
                             : info.fileName();
    const QString extension = info.fileName().mid(stem.size());
    QString path = destination;
    for (int n = 1; n <= 1000; ++n) {
        m_file.setFileName(path);
        if (m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            m_created = true;
            break;
        }
        if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
            break; // not a name clash
        path = info.dir().filePath(QStringLiteral("%1-%2%3").arg(stem).arg(n).arg(extension));
    }
    if (!m_file.isOpen()) {
        fail(tr("The file “%1” could not be created: %2").arg(destination, m_file.errorString()));
        return false;
    }
    m_delegate->downloadDidCreateDestination(this, path);
    return self && m_reply;
}

void WebDownload::onReadyRead()
{
    if (!m_reply)
        return;
    m_stallTimer->start();
    if (!answered()) {
        if (m_reply)
            m_reply->readAll(); // an error page, or no file: dropped
        return;
    }
    const QByteArray data = m_reply->readAll();
    if (data.isEmpty())
        return;
    if (m_file.write(data) != data.size()) {
        fail(tr("The download could not be written: %1").arg(m_file.errorString()));
        return;
    }
    m_received += data.size();
    m_delegate->downloadDidReceiveDataOfLength(this, data.size());
}

void WebDownload::onFinished()
{
    if (!m_reply)
        return; // cancelled
    m_stallTimer->stop();
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const bool redirect = status.toInt() >= 300 && status.toInt() <= 399;
    const QUrl location = m_lastUrl.resolved(QUrl::fromEncoded(m_reply->rawHeader("Location")));
    if (!m_refusal.isEmpty()) {
        fail(m_refusal);
    } else if (m_stalled) {
        fail(tr("The server stopped sending data."));
    } else if (m_reply->error() == QNetworkReply::TooManyRedirectsError) {
        fail(tr("The server sent the download on too many times."));
    } else if (redirect && (m_reply->error() == QNetworkReply::ProtocolUnknownError || !isWebAddress(location))) {
        fail(tr("The server sent the download on to “%1”, which is not a web address.")
                 .arg(location.toDisplayString()));
    } else if (redirect && m_reply->error() == QNetworkReply::InsecureRedirectError) {
        fail(tr("The server sent the secure download on to “%1”, which is not secure.")
                 .arg(location.toDisplayString()));
    } else if (status.isValid() && status.toInt() >= 300) {
        const QString reason = m_reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        fail(tr("The server answered “%1”.")
                 .arg(QStringLiteral("%1 %2").arg(status.toInt()).arg(reason).trimmed()));
    } else if (m_reply->error() != QNetworkReply::NoError) {
        fail(m_reply->errorString());
    } else {
        onReadyRead(); // also creates the file of an empty download
        if (!m_reply)
            return;
        if (m_expected >= 0 && m_received != m_expected) {
            fail(tr("The download ended after %1 of %2 bytes.").arg(m_received).arg(m_expected));
            return;
        }
        if (!m_file.flush()) {
            fail(tr("The download could not be written: %1").arg(m_file.errorString()));
            return;
        }
        m_file.close();
        m_created = false; // the delegate's file from now on
        finishReply();
        m_delegate->downloadDidFinish(this);
    }
}

void WebDownload::onAuthenticationRequired(QNetworkReply *reply, QAuthenticator *authenticator)
{
    if (reply != m_reply || m_askedCredentials)
        return; // refused once already: the download fails
    m_askedCredentials = true;
    m_stallTimer->stop();
    QWidget *window = m_delegate->downloadWindowForAuthenticationSheet(this);
    QString user, password;
    if (window && askCredentials(window, authenticator->realm(), m_lastUrl, &user, &password)) {
        authenticator->setUser(user);
        authenticator->setPassword(password);
    }
    if (m_reply)
        m_stallTimer->start();
}

void WebDownload::finishReply()
{
    if (m_stallTimer)
        m_stallTimer->stop();
    if (m_reply) {
        QNetworkReply *reply = m_reply;
        m_reply = nullptr;
        reply->disconnect(this);
        if (reply->isRunning())
            reply->abort();
        reply->deleteLater();
    }
}

void WebDownload::fail(const QString &description)
{
    finishReply();
    removeFile();
    m_delegate->downloadDidFailWithError(this, description);
}

void WebDownload::cancel()
{
    if (!m_reply)
        return; // over already: a finished file stays
    finishReply();
    removeFile();
}

void WebDownload::removeFile()
{
    if (!m_created)
        return;
    m_created = false;
    m_file.close();
    QFile::remove(m_file.fileName());
}

QString WebDownload::suggestedFilename() const
{
    if (m_reply) {
        const QByteArray disposition = m_reply->rawHeader("Content-Disposition");
        if (!disposition.isEmpty()) {
            const QString name = dispositionFilename(disposition);
            if (!name.isEmpty())
                return name;
        }
    }
    return m_lastUrl.fileName();
}

} // namespace tq
