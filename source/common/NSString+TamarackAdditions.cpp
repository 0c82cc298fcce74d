#include "NSString+TamarackAdditions.h"

#include <QCollator>
#include <QFile>
#include <QLocale>

#include <cstring>

namespace TamarackAdditions {

namespace {
// Whitespace and newline characters (Unicode separators, tab, line feed, vertical tab, form
// feed, carriage return, next line).
bool isBlank(QChar c)
{
    return c.isSpace();
}
} // namespace

QString stringQuotedForBash(const QString &text)
{
    QString quoted = text;
    quoted.replace(QLatin1String("'"), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QString stringByRemovingCharactersInSet(const QString &text, const CharacterSet &set)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        qsizetype len = 1;
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            len = 2;
        }
        if (!set(c))
            out += text.mid(i, len);
        i += len - 1;
    }
    return out;
}

QStringList componentsOfCommandLine(const QString &text)
{
    QStringList words;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        while (i < n && isBlank(text[i]))
            ++i;
        if (i >= n)
            break;
        QString word(QLatin1String("")); // never null: an empty word is still a word
        while (i < n) {
            const qsizetype start = i;
            while (i < n && !isBlank(text[i]) && text[i] != QLatin1Char('"'))
                ++i;
            word += text.mid(start, i - start);
            if (i >= n || text[i] != QLatin1Char('"'))
                break; // a blank or the end completes the word
            ++i;       // opening quote
            const qsizetype qs = i;
            while (i < n && text[i] != QLatin1Char('"'))
                ++i;
            word += text.mid(qs, i - qs);
            if (i < n)
                ++i; // closing quote
        }
        words << word;
    }
    return words;
}

QStringList componentsSeparatedIntoAsciiAndNonAscii(const QString &text)
{
    QStringList runs;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        qsizetype start = i;
        while (i < n && text[i].unicode() < 128)
            ++i;
        runs << QString(text.mid(start, i - start)).append(QLatin1String(""));
        start = i;
        while (i < n && text[i].unicode() >= 128)
            ++i;
        if (i > start)
            runs << text.mid(start, i - start);
    }
    return runs;
}

QString asciiStringQuotedForAppleScript(const QString &text)
{
    QString s = text;
    s.replace(QLatin1String("\""), QLatin1String("\" & quote & \""));
    s.replace(QLatin1String("\\"), QLatin1String("\" & (ASCII character 92) & \""));
    s.replace(QLatin1String("\n"), QLatin1String("\" & return & \""));
    return QLatin1Char('"') + s + QLatin1Char('"');
}

QString nonAsciiStringQuotedForAppleScript(const QString &text)
{
    if (text.isEmpty())
        return QStringLiteral("\"\"");
    return QStringLiteral("(\u00abdata utf8") + QString::fromLatin1(text.toUtf8().toHex()) +
           QStringLiteral("\u00bb as Unicode text)");
}

QString stringQuotedForAppleScript(const QString &text)
{
    if (text.isEmpty())
        return QStringLiteral("\"\"");
    const QStringList runs = componentsSeparatedIntoAsciiAndNonAscii(text);
    QStringList parts;
    for (qsizetype i = 0; i < runs.size(); ++i)
        parts << (i % 2 == 0 ? asciiStringQuotedForAppleScript(runs[i])
                             : nonAsciiStringQuotedForAppleScript(runs[i]));
    return parts.join(QLatin1String(" & "));
}

QByteArray decomposedUTF8String(const QString &text)
{
    return text.normalized(QString::NormalizationForm_D).toUtf8();
}

QString stringInFileSystemRepresentationForm(const QString &text)
{
    return QFile::decodeName(QFile::encodeName(text));
}

namespace {

// Text runs compare by the locale's collation, ignoring case (plain case-insensitive order in
// the C locale, where the collator would compare bytes).
int compareText(const QString &a, const QString &b)
{
    thread_local const QLocale locale;
    thread_local QCollator collator = [] {
        QCollator c{locale};
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    int r = locale.language() == QLocale::C ? QString::compare(a, b, Qt::CaseInsensitive)
                                             : collator.compare(a, b);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

bool isDigit(QChar c)
{
    return c.unicode() >= '0' && c.unicode() <= '9';
}

} // namespace

int localizedStandardCompare(const QString &a, const QString &b)
{
    // Runs of digits compare by value, other runs as text.
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        const bool da = isDigit(a[i]), db = isDigit(b[j]);
        const qsizetype si = i, sj = j;
        while (i < a.size() && isDigit(a[i]) == da)
            ++i;
        while (j < b.size() && isDigit(b[j]) == db)
            ++j;
        QStringView ra = QStringView(a).mid(si, i - si), rb = QStringView(b).mid(sj, j - sj);
        int r = 0;
        if (da && db) {
            while (ra.size() > 1 && ra.front() == QLatin1Char('0'))
                ra = ra.mid(1);
            while (rb.size() > 1 && rb.front() == QLatin1Char('0'))
                rb = rb.mid(1);
            r = ra.size() != rb.size() ? (ra.size() < rb.size() ? -1 : 1)
                                       : ra.compare(rb, Qt::CaseSensitive);
            r = r < 0 ? -1 : (r > 0 ? 1 : 0);
        } else {
            r = compareText(ra.toString(), rb.toString());
        }
        if (r != 0)
            return r;
    }
    if (i < a.size())
        return 1;
    if (j < b.size())
        return -1;
    return 0;
}

bool localizedStandardGreaterThan(const QString &a, const QString &b)
{
    return localizedStandardCompare(a, b) > 0;
}

bool localizedStandardLessThan(const QString &a, const QString &b)
{
    return localizedStandardCompare(a, b) < 0;
}

qint32 findStringInData(const char *needle, const QByteArray &data)
{
    if (!needle || data.isEmpty())
        return NSNotFound;
    const qsizetype len = qsizetype(std::strlen(needle));
    if (len > data.size())
        return NSNotFound;
    const qsizetype at = data.indexOf(QByteArray::fromRawData(needle, len));
    if (at < 0 || at >= NSNotFound)
        return NSNotFound;
    return qint32(at);
}

} // namespace TamarackAdditions
