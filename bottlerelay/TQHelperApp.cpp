#include "TQHelperApp.h"

#include "NSWorkspace+TamarackAdditions.h"
#include "TQBundle.h"
#include "log/SystemLog.h"

#include <QCoreApplication>

namespace {

const char kTamarackID[] = "com.pelbrook.Tamarack";
const char kTamarackScheme[] = "com.pelbrook.private-Tamarack-app-scheme";
constexpr auto kAsynchronousNotRecent = TamarackAdditions::LaunchOptions(0x10100);
constexpr int kQuitDelayMs = 2000;

bool openWithTamarack(const QList<QUrl> &urls, const QVariantMap &record)
{
    return TamarackAdditions::Workspace::TQ_openURLsWithAppBundleIdentifierOrIdentifyingURLSchemeOptionsAdditionalEventParamDescriptor(
        urls, QLatin1String(kTamarackID), QLatin1String(kTamarackScheme), kAsynchronousNotRecent, record);
}

} // namespace

TQHelperDelegate::TQHelperDelegate(const QString &bundlePath) : m_bundlePath(bundlePath)
{
    m_terminate.setSingleShot(true);
    m_terminate.setInterval(kQuitDelayMs);
    connect(&m_terminate, &QTimer::timeout, this, [] { QCoreApplication::quit(); });
}

QVariantMap TQHelperDelegate::bottleRecord() const
{
    const auto bundle = TQBundle::bundleWithPath(m_bundlePath);
    auto text = [&bundle](const char *key) {
        const QVariant value = bundle ? bundle->objectForInfoDictionaryKey(QLatin1String(key)) : QVariant();
        return value.typeId() == QMetaType::QString ? value.toString() : QString();
    };
    QString tag = text("TQHelperAppBottleTag");
    tag.chop(1);
    return {{QStringLiteral("BtNm"), text("TQHelperAppBottleName")}, {QStringLiteral("BtTg"), tag}};
}

bool TQHelperDelegate::passURLsToTamarack(const QList<QUrl> &urls)
{
    const bool opened = openWithTamarack(urls, bottleRecord());
    if (!opened)
        TQSystemLog("Bottle Relay: Tamarack could not be reached; %d item(s) not opened.\n", int(urls.size()));
    scheduleTerminate();
    return opened;
}

void TQHelperDelegate::applicationDidFinishLaunching()
{
    scheduleTerminate();
}

bool TQHelperDelegate::applicationOpenUntitledFile()
{
    scheduleTerminate();
    return openWithTamarack({QUrl::fromLocalFile(m_bundlePath)}, {});
}

int TQHelperDelegate::applicationOpenFiles(const QStringList &paths)
{
    QList<QUrl> urls;
    for (const QString &path : paths)
        urls << QUrl::fromLocalFile(path);
    const int reply = passURLsToTamarack(urls) ? NSApplicationDelegateReplySuccess : NSApplicationDelegateReplyFailure;
    scheduleTerminate();
    return reply;
}

void TQHelperDelegate::handleGetURLEvent(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!text.isEmpty() && url.isValid() && !url.scheme().isEmpty())
        passURLsToTamarack({url});
    scheduleTerminate();
}

void TQHelperDelegate::scheduleTerminate()
{
    m_terminate.start();
}

void TQHelperApp::openURLs(const QList<QUrl> &urls)
{
    QStringList files;
    for (const QUrl &url : urls) {
        if (url.isLocalFile())
            files << url.toLocalFile();
        else
            m_helperDelegate.handleGetURLEvent(url.toString(QUrl::FullyEncoded));
    }
    if (!files.isEmpty())
        m_helperDelegate.applicationOpenFiles(files);
}
