// TQServer: commands of the product's tools run in bottles, with the environment for X
// connections and launch feedback drawn on the application icon (CommandRunner does the work).
#include "TQServer.h"

#include "HelperServer.h"
#include "BottleWindows.h"

#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QStyle>

void TQServer::forkExecCommandWithArgs(const QString &commandLine, const QVariantMap &args)
{
    CommandRunner::shared()->forkExecCommandWithArgs(commandLine, args);
}

QMap<QString, QString> TQServer::environmentForCommands()
{
    // Empty until the X server runs: commands then inherit this process's environment.
    return HelperServer::defaultHelperServer()->environmentForXConnection();
}

QImage TQServer::applicationIcon()
{
    // The icon the application started with, kept before any feedback frame replaces it.
    if (m_applicationIcon.isNull()) {
        QIcon icon = QApplication::windowIcon();
        if (icon.isNull())
            icon = QApplication::style()->standardIcon(QStyle::SP_ComputerIcon);
        m_applicationIcon = icon.pixmap(128, 128).toImage().scaled(128, 128, Qt::KeepAspectRatio,
                                                                    Qt::SmoothTransformation);
    }
    return m_applicationIcon;
}

void TQServer::setApplicationIconImage(const QImage &image)
{
    setDockIconImage(image);
}

void TQServer::runCommand(QObject *)
{
    bottlewindows::openRunCommand();
}
