#include "TrellisURLHandler.h"

#include "DownloadProgressController.h"
#include "TrellisLauncher.h"

#include "log/SystemLog.h"

#include <QStringDecoder>
#include <QUrl>

namespace {

int hexValue(QChar c)
{
    const ushort u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// Only web addresses are fetched: a recipe comes from a web server, never from this machine's
// files or from a script.
bool isFetchableAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.isRelative() && !url.host().isEmpty() &&
           (scheme == QLatin1String("https") || scheme == QLatin1String("http"));
}

} // namespace

QString TrellisURLHandler::percentDecoded(const QString &text, bool *ok)
{
    if (ok)
        *ok = false;
    QByteArray bytes;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != QLatin1Char('%')) {
            bytes += QString(text[i]).toUtf8();
            continue;
        }
        if (i + 2 >= text.size())
            return QString();
        const int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
        if (hi < 0 || lo < 0)
            return QString();
        bytes += char(hi * 16 + lo);
        i += 2;
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError())
        return QString();
    if (decoded.isNull())
        decoded = QLatin1String("");
    if (ok)
        *ok = true;
    return decoded;
}

TrellisURLHandler::ParsedURL TrellisURLHandler::parse(const QString &urlText)
{
    ParsedURL parsed;
    const qsizetype colon = urlText.indexOf(QLatin1Char(':'));
    const QString specifier = colon < 0 ? QString() : urlText.mid(colon + 1);
    const qsizetype question = specifier.indexOf(QLatin1Char('?'));
    const QString verb = question < 0 ? specifier : specifier.left(question);
    const QString query = question < 0 ? QString() : specifier.mid(question + 1);
    parsed.verb = percentDecoded(verb);
    for (const QString &item : query.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        bool nameOk = false, valueOk = true;
        const QString name = percentDecoded(eq < 0 ? item : item.left(eq), &nameOk).toLower();
        const QString value = eq < 0 ? QStringLiteral("") : percentDecoded(item.mid(eq + 1), &valueOk);
        if (nameOk && valueOk)
            parsed.parameters.insert(name, value);
    }
    return parsed;
}

TrellisURLHandler::TrellisURLHandler(QObject *parent) : QObject(parent) {}

DownloadProgressController *TrellisURLHandler::downloadProgress() const
{
    return m_downloadProgress;
}

TrellisURLHandler::~TrellisURLHandler()
{
    if (m_downloadProgress)
        m_downloadProgress->disconnect(this);
}

bool TrellisURLHandler::handleTrellisURL(const QString &urlText)
{
    const ParsedURL parsed = parse(urlText);
    if (parsed.verb.compare(QLatin1String("install"), Qt::CaseInsensitive) == 0)
        return doInstallWithParameters(parsed.parameters);
    TQSystemLog("Unknown verb '%s' in Trellis URL %s\n",
                parsed.verb.isNull() ? "(null)" : qPrintable(parsed.verb), qPrintable(urlText));
    return false;
}

bool TrellisURLHandler::doInstallWithParameters(const QMap<QString, QString> &parameters)
{
    const QString address = parameters.value(QStringLiteral("trellis"));
    if (address.isEmpty()) {
        TQSystemLog("Trellis install URL has no 'trellis' parameter.");
        return false;
    }
    const QUrl url(address, QUrl::StrictMode);
    if (!isFetchableAddress(url)) {
        TQSystemLog("Trellis install URL has invalid 'trellis' parameter: %s\n", qPrintable(address));
        return false;
    }
    auto *progress = new DownloadProgressController(url);
    m_downloadProgress = progress;
    connect(progress, &DownloadProgressController::windowWillCloseNotification, this,
            &TrellisURLHandler::downloadWindowWillClose, Qt::QueuedConnection);
    progress->showWindow();
    if (QWidget *window = progress->window())
        if (QWidget *focus = window->focusWidget())
            focus->clearFocus();
    return true;
}

void TrellisURLHandler::downloadWindowWillClose()
{
    DownloadProgressController *progress = m_downloadProgress;
    if (progress) {
        progress->disconnect(this);
        const QString path = progress->path();
        progress->release();
        m_downloadProgress = nullptr;
        if (!path.isEmpty() && TrellisLauncher::delegate())
            TrellisLauncher::delegate()->applicationOpenFile(path);
    }
    if (m_delegate)
        m_delegate->trellisURLDidFinish(this);
}
