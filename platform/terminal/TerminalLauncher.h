// Opens a window of the desktop's terminal emulator (x-terminal-emulator) running an
// interactive bash that is set up like a login shell and then by a setup script of the caller.
//
// The script goes into a private file (mode 0600, in the user's runtime folder) that bash reads
// as its start-up file; the file's first line removes it, so nothing is typed into the shell and
// nothing stays behind. The shell first reads the login files (/etc/profile, then the first of
// ~/.bash_profile, ~/.bash_login, ~/.profile), so the caller's lines come last and win.
#pragma once

#include <QString>
#include <QStringList>

namespace tq {

class TerminalLauncher
{
public:
    // Starts the terminal with the window title and the setup lines (shell text); false (and
    // no file left behind) when the file cannot be written or the terminal cannot be started.
    static bool openShell(const QString &title, const QString &setupScript);

    // The terminal program (default "x-terminal-emulator"); tests set their own, which gets
    // the arguments "-T", title, "-e", the shell and its arguments.
    static void setProgram(const QString &program);
    static QString program();

    // The folder of the setup files (the runtime folder, else the temporary folder).
    static QString setupFolder();
};

} // namespace tq
