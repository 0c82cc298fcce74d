// Text additions shared by every program: quoting for a POSIX shell and for AppleScript,
// splitting a command line, and comparisons in the order a file browser uses. All functions
// may run on any thread.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

namespace TamarackAdditions {

// Membership test of a character set.
using CharacterSet = std::function<bool(char32_t)>;

// 'text' with every ' written as '\'' : one word for sh, bash and friends whatever it holds.
// The empty string gives ''.
QString stringQuotedForBash(const QString &text);

// A copy without the characters of the set (order of the rest kept).
QString stringByRemovingCharactersInSet(const QString &text, const CharacterSet &set);

// Words of a command line: blanks (whitespace and newlines) separate words; double quotes only
// group (and are removed); there is no escape character; quoted and unquoted pieces that touch
// form one word; a quote left open runs to the end; "" alone is an empty word.
QStringList componentsOfCommandLine(const QString &text);

// Alternating runs, ASCII first: [ascii, non-ascii, ascii, ...]. Every run but the first is
// non-empty; the first is "" when the text begins with a non-ASCII character; "" gives [].
QStringList componentsSeparatedIntoAsciiAndNonAscii(const QString &text);

// AppleScript string expressions whose value is the text.
QString asciiStringQuotedForAppleScript(const QString &text);
QString nonAsciiStringQuotedForAppleScript(const QString &text);
QString stringQuotedForAppleScript(const QString &text);

// UTF-8 of the text's canonical decomposition (NFD).
QByteArray decomposedUTF8String(const QString &text);

// The text as the file system stores names. Linux file systems keep the bytes they are given,
// so this is the text itself, encoded and decoded through the file-name encoding.
QString stringInFileSystemRepresentationForm(const QString &text);

// The file browser's order: case-insensitive, locale-aware, digits by value ("a2" < "a10").
int localizedStandardCompare(const QString &a, const QString &b);
bool localizedStandardGreaterThan(const QString &a, const QString &b);
bool localizedStandardLessThan(const QString &a, const QString &b);

constexpr qint32 NSNotFound = 0x7FFFFFFF;
// Byte offset of the first occurrence of needle (without its terminating zero) in data, or
// NSNotFound (also for empty data, and for matches beyond the first 2 GiB).
qint32 findStringInData(const char *needle, const QByteArray &data);

} // namespace TamarackAdditions
