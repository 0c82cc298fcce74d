// Bottle Relay's program: the documents and URLs it is started with (or that a later start hands
// to the running helper over the session bus) go to Tamarack with the bottle's record.
#include "TQHelperApp.h"

#include "TQBundle.h"
#include "appservice/ApplicationService.h"
#include "log/SystemLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    const QString exe = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    const QString bundlePath = QDir::cleanPath(QFileInfo(exe).path() + QStringLiteral("/../.."));
    const QList<QUrl> urls = tq::urlsFromArguments(application.arguments().mid(1), QDir::currentPath());

    TQHelperApp helper(bundlePath);
    TQHelperDelegate *delegate = helper.helperDelegate();
    if (urls.isEmpty())
        delegate->applicationOpenUntitledFile();
    else
        helper.openURLs(urls);
    delegate->applicationDidFinishLaunching();
    return application.exec();
}
