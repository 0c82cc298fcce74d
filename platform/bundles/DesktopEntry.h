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
    // A list value ("a;b;") split into its items.
    static QStringList splitList(const QString &value);
};

} // namespace tq
