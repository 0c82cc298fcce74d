// The main window's Terminal command: a terminal window with a login shell set up for the
// command's bottle (TQ_BOTTLE and WINEPREFIX naming the bottle, the product's tools first on
// PATH so that `wine` there is the product's and runs in the bottle rather than a system Wine in
// its default prefix, the C: drive as working folder, and the application's environment for its
// children).
#include "MainWindowController.h"

#include "BottleWork.h"
#include "EngineInterface.h"
#include "NSString+TamarackAdditions.h"

#include "terminal/TerminalLauncher.h"

#include <QCoreApplication>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>

namespace {

// The application's own variables that the shell sets up for itself.
const QSet<QString> &excludedVariables()
{
    static const QSet<QString> names{
        "HOME", "USER", "NSUnbufferedIO", "__CF_USER_TEXT_ENCODING", "DYLD_NEW_LOCAL_SHARED_REGIONS",
        "TERM_PROGRAM", "TERM_PROGRAM_VERSION", "SHLVL", "LOGNAME", "OLDPWD", "_", "PS1", "PS2", "PS3", "PS4",
        "TERM", "DYLD_NO_FIX_PREBINDING", "SHELL", "NSZombieEnabled", "DYLD_FRAMEWORK_PATH",
        "SECURITYSESSIONID", "PWD", "PATH"};
    return names;
}

} // namespace

QString MainWindowController::shellSetupForBottle(const BottleRef &bottle)
{
    using TamarackAdditions::stringQuotedForBash;
    // A name bash cannot export (the environment may hold any bytes before the "=") is left out.
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    QString script;
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString &name : environment.keys()) {
        if (excludedVariables().contains(name) || !identifier.match(name).hasMatch())
            continue;
        script += QStringLiteral("export %1=%2\n").arg(stringQuotedForBash(name),
                                                       stringQuotedForBash(environment.value(name)));
    }
    const QString tools = bottlewindows::productRoot() + QStringLiteral("/bin");
    script += QStringLiteral("export TQ_BOTTLE=%1\n").arg(stringQuotedForBash(bottle->name()));
    if (!bottle->winePrefix().isEmpty())
        script += QStringLiteral("export WINEPREFIX=%1\n").arg(stringQuotedForBash(bottle->winePrefix()));
    script += QStringLiteral("export PATH=%1\":$PATH\"\ncd %2")
                  .arg(stringQuotedForBash(tools), stringQuotedForBash(bottle->systemDrive()));
    return script;
}

void MainWindowController::openShellForBottle(QObject *)
{
    const BottleRef bottle = commandBottle();
    if (!bottle)
        return;
    const QString title = QCoreApplication::translate("MainWindowController", "%1 Bottle \"%2\"")
                              .arg(QStringLiteral("Tamarack"), bottle->name());
    tq::TerminalLauncher::openShell(title, shellSetupForBottle(bottle));
}
