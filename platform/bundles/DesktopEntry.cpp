#include "bundles/DesktopEntry.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QDirIterator>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>

namespace tq {

namespace {
QString unescape(const QString &v)
{
    QString out;
    out.reserve(v.size());
    for (int i = 0; i < v.size(); ++i) {
        if (v[i] == QLatin1Char('\\') && i + 1 < v.size()) {
            const QChar c = v[++i];
            switch (c.unicode()) {
            case 's': out += QLatin1Char(' '); break;
            case 'n': out += QLatin1Char('\n'); break;
            case 't': out += QLatin1Char('\t'); break;
            case 'r': out += QLatin1Char('\r'); break;
            case '\\': out += QLatin1Char('\\'); break;
            default:
                out += QLatin1Char('\\');
                out += c;
            }
        } else {
            out += v[i];
        }
    }
    return out;
}
} // namespace

QMap<QString, QString> DesktopEntry::read(const QString &path)
{
    QMap<QString, QString> values;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() > 1024 * 1024)
        return values;
    bool inGroup = false;
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (const QByteArray &raw : lines) {
        const QString line = QString::fromUtf8(raw).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('['))) {
            inGroup = line == QLatin1String("[Desktop Entry]");
            continue;
        }
        if (!inGroup)
            continue;
        const int eq = line.indexOf(QLatin1Char('='));
        if (eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        if (!values.contains(key))
            values.insert(key, unescape(line.mid(eq + 1).trimmed()));
    }
    return values;
}

QString DesktopEntry::escapeValue(const QString &value)
{
    QString out;
    for (int i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        switch (c.unicode()) {
        case '\\': out += QLatin1String("\\\\"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\t': out += QLatin1String("\\t"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case ' ':
            out += i == 0 ? QLatin1String("\\s") : QLatin1String(" ");
            break;
        default: out += c;
        }
    }
    return out;
}

QString DesktopEntry::quoteExecArgument(const QString &arg)
{
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`=%");
    bool needs = arg.isEmpty();
    for (QChar c : arg)
        needs = needs || reserved.contains(c);
    QString a = arg;
    a.replace(QLatin1Char('%'), QLatin1String("%%"));
    if (!needs)
        return a;
    QString out = QStringLiteral("\"");
    for (QChar c : a) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        out += c;
    }
    return out + QLatin1Char('"');
}

namespace {

bool isPlainWord(const QString &word)
{
    return !word.isEmpty() && DesktopEntry::quoteExecArgument(word) == word;
}

QString quotedForShell(const QString &word)
{
    QString out = word;
    out.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + out + QLatin1Char('\'');
}

// Writes the start file when it is missing or differs; false when it cannot be written.
bool writeStartFile(const QString &path, const QByteArray &content)
{
    QFile old(path);
    if (old.open(QIODevice::ReadOnly) && old.readAll() == content && QFileInfo(path).isExecutable())
        return true;
    old.close();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
        return false;
    const auto mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    file.setPermissions(mode);
    return file.commit() && QFile::setPermissions(path, mode);
}

} // namespace

QString DesktopEntry::startFileFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/tamarack/exec");
}

QString DesktopEntry::execLine(const QString &program, const QMap<QString, QString> &environment,
                               const QString &fieldCode)
{
    QStringList words;
    if (!environment.isEmpty()) {
        words << QStringLiteral("env");
        for (auto it = environment.cbegin(); it != environment.cend(); ++it)
            words << it.key() + QLatin1Char('=') + it.value();
    }
    words << program;
    const QString tail = fieldCode.isEmpty() ? QString() : QLatin1Char(' ') + fieldCode;
    if (std::all_of(words.cbegin(), words.cend(), isPlainWord))
        return words.join(QLatin1Char(' ')) + tail;

    QStringList quoted;
    for (const QString &word : std::as_const(words))
        quoted << quoteExecArgument(word);
    const QString folder = startFileFolder();
    if (!isPlainWord(folder))
        return quoted.join(QLatin1Char(' ')) + tail;

    QStringList shellWords;
    for (const QString &word : std::as_const(words))
        shellWords << quotedForShell(word);
    const QByteArray content = "#!/bin/sh\n"
                               "# Written by Tamarack for its desktop entries: starts the program below.\n"
                               "exec " +
                               shellWords.join(QLatin1Char(' ')).toUtf8() + " \"$@\"\n";
    QString stem;
    for (QChar c : QFileInfo(program).fileName())
        stem += c.unicode() < 128 && (c.isLetterOrNumber() || c == QLatin1Char('.') || c == QLatin1Char('-'))
                    ? c
                    : QLatin1Char('_');
    const QString path = folder + QLatin1Char('/') + stem.left(40) + QLatin1Char('.') +
                         QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha1).toHex().left(16));
    if (!QDir().mkpath(folder) ||
        !QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner) ||
        !writeStartFile(path, content))
        return quoted.join(QLatin1Char(' ')) + tail;
    return path + tail;
}

QString DesktopEntry::startFileOf(const QString &execValue)
{
    const QString first = execValue.section(QLatin1Char(' '), 0, 0);
    return QFileInfo(first).path() == startFileFolder() ? first : QString();
}

void DesktopEntry::removeStartFileIfUnused(const QString &startFile)
{
    if (startFile.isEmpty())
        return;
    for (const QString &folder :
         {QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/applications"),
          QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart")}) {
        QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            if (DesktopEntry::startFileOf(DesktopEntry::read(it.next()).value(QStringLiteral("Exec"))) == startFile)
                return;
    }
    QFile::remove(startFile);
}

QStringList DesktopEntry::splitList(const QString &value)
{
    QStringList out;
    for (const QString &s : value.split(QLatin1Char(';')))
        if (!s.trimmed().isEmpty())
            out << s.trimmed();
    return out;
}

bool DesktopEntry::write(const QString &path, const QMap<QString, QString> &values)
{
    QByteArray data = "[Desktop Entry]\n";
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        data += it.key().toUtf8() + '=' + escapeValue(it.value()).toUtf8() + '\n';
    QSaveFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size() && f.commit();
}

} // namespace tq
