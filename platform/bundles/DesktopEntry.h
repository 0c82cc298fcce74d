// Reading and writing the [Desktop Entry] group of XDG desktop entry files.
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

namespace tq {

class DesktopEntry
{
public:
    // Keys and unescaped values of the [Desktop Entry] group; empty when the file cannot be read
    // or has no such group.
    static QMap<QString, QString> read(const QString &path);
    // A file with the given keys (values escaped), written atomically.
    static bool write(const QString &path, const QMap<QString, QString> &values);

    // Escapes a string value (\\, \n, \t, \r, leading space).
    static QString escapeValue(const QString &value);
    // One argument of an Exec key, quoted where needed.
    static QString quoteExecArgument(const QString &arg);
    // The Exec value of every entry the product writes: the program, run with the environment
    // variables given, and the field code (as "%U"). It has no blank but the one before the
    // field code, since openers that split the line at blanks without reading its quotes
    // (xdg-open outside a desktop environment) must find the program: plain words where the
    // program's path and the variables need no quoting, otherwise a start file standing in
    // for them (a shell script in startFileFolder(), named after its content, that runs the
    // program with those variables). Only where that folder's own path would need quoting is
    // the quoted line answered.
    static QString execLine(const QString &program, const QMap<QString, QString> &environment = {},
                            const QString &fieldCode = QStringLiteral("%U"));
    // "$XDG_DATA_HOME/tamarack/exec".
    static QString startFileFolder();
    // The start file an Exec value names, or empty when it names none.
    static QString startFileOf(const QString &execValue);
    // Removes the start file unless an entry of the user's applications or autostart folders
    // still names it (nothing for an empty path).
    static void removeStartFileIfUnused(const QString &startFile);
    // A list value ("a;b;") split into its items.
    static QStringList splitList(const QString &value);
};

} // namespace tq
