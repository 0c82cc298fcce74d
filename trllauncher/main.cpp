// Tamarack Trellis Launcher: started by the desktop with recipe files (".trl", ".q9p") or one
// recipe URL ("com-pelbrook-tamarack-trellis:install?trellis=<address>") as its arguments. Each
// file opens in the installed product application that can install it; a URL's recipe is
// downloaded first. The launcher ends when its work is done.
#include "TrellisLauncher.h"
#include "TrellisLauncherController.h"

#include "EngineBridge.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

int main(int argc, char **argv)
{
    TrellisLauncher app(argc, argv);
    tq::setTamarackRootProvider([] { return TrellisLauncher::tamarackRoot(); });
    TrellisLauncherController controller;
    controller.applicationWillFinishLaunching();

    for (const QString &argument : app.arguments().mid(1)) {
        if (argument.isEmpty())
            continue;
        const QUrl url(argument);
        // A path is a document; "scheme:..." (a file URL turned into its path) is a URL.
        if (!QFileInfo::exists(argument) && url.isValid() && url.scheme().size() > 1 && !url.isLocalFile()) {
            controller.handleGetURLEvent(argument);
            continue;
        }
        const QString path = url.isLocalFile() ? url.toLocalFile() : argument;
        controller.applicationOpenFile(QFileInfo(QDir::current(), path).absoluteFilePath());
    }
    controller.applicationDidFinishLaunching();
    return app.exec();
}
