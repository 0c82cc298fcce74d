#include "AssociationRanking.h"

#include "LauncherIdentifiers.h"

#include <QRegularExpression>
#include <QSet>
#include <QStringList>

namespace programs {

namespace {
bool containsText(const QString &haystack, const QString &needle)
{
    return !needle.isEmpty() && haystack.contains(needle, Qt::CaseInsensitive);
}

QString digitTrimmed(const QString &text)
{
    int start = 0, end = text.size();
    while (start < end && text.at(start).isDigit())
        ++start;
    while (end > start && text.at(end - 1).isDigit())
        --end;
    return text.mid(start, end - start).trimmed();
}

QSet<QString> wordsOf(const QString &text)
{
    const QStringList words = text.split(QLatin1Char(' '));
    return QSet<QString>(words.cbegin(), words.cend());
}
} // namespace

int lengthRatioScore(const QString &x, const QString &y)
{
    if (y.isEmpty())
        return 0;
    float q = float(x.size()) / float(y.size());
    q = q * 5.0f;
    return int(double(q) + 0.5);
}

ProgramRank findBestApplicationForDocType(const QVariantMap &docType, const QVariantMap &programs)
{
    ProgramRank best;
    const QVariant appName = docType.value(QStringLiteral("TQAssocationAppName"));
    if (appName.typeId() != QMetaType::QString)
        return best;
    const QString A = appName.toString();
    for (auto it = programs.cbegin(); it != programs.cend(); ++it) {
        const QString &K = it.key();
        const QVariantMap entry = it.value().toMap();
        if (entry.contains(QStringLiteral("Children"))) {
            const ProgramRank sub = findBestApplicationForDocType(docType, entry.value(QStringLiteral("Children")).toMap());
            if (sub.rank > best.rank)
                best = sub;
            continue;
        }
        const QString P = entry.value(QStringLiteral("RawPath")).toString();
        if (A.compare(K, Qt::CaseInsensitive) == 0)
            return {100, P};
        auto offer = [&](bool applies, int score) {
            if (applies && score > best.rank)
                best = {score, P};
        };
        offer(containsText(A, K), 93 + lengthRatioScore(K, A));
        offer(containsText(K, A), 94 + lengthRatioScore(A, K));
        const QString T = digitTrimmed(K);
        offer(A.compare(T, Qt::CaseInsensitive) == 0, 90);
        offer(containsText(A, T), 84 + lengthRatioScore(T, A));
        offer(containsText(T, A), 83 + lengthRatioScore(A, T));
        const QSet<QString> wordsA = wordsOf(A);
        const int v = int(QSet<QString>(wordsA).intersect(wordsOf(K)).size());
        offer(v >= 2 && v > int(wordsA.size()) - 2, v);
    }
    return best;
}

bool isUsableExtension(const QString &extension)
{
    static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9_+-][A-Za-z0-9_.+-]{0,31}$"));
    return form.match(extension).hasMatch() && !extension.contains(QLatin1String("..")) &&
           !extension.endsWith(QLatin1Char('.'));
}

std::optional<QVariantMap> getAssociationDictionaryForKey(const QString &key, const QVariantMap &associations)
{
    const QStringList parts = key.split(QLatin1Char('/'));
    for (int i = 1; i < parts.size(); ++i) {
        if (parts.at(i).isEmpty())
            continue;
        if (i == 2 && parts.at(i).compare(QLatin1String("open"), Qt::CaseInsensitive) == 0 &&
            !associations.contains(parts.first()))
            continue;
        return std::nullopt;
    }
    const QVariant value = associations.value(key);
    if (value.typeId() != QMetaType::QVariantMap) {
        logLine(QStringLiteral("Skipping the file type %1: its entry is not a dictionary").arg(key));
        return std::nullopt;
    }
    const QVariantMap entry = value.toMap();
    auto text = [&entry](const char *k) {
        const QVariant v = entry.value(QString::fromLatin1(k));
        return v.typeId() == QMetaType::QString ? std::optional<QString>(v.toString()) : std::nullopt;
    };
    QString extension = text("Extension").value_or(parts.first().mid(1));
    if (!extension.isEmpty() && !isUsableExtension(extension)) {
        logLine(QStringLiteral("Skipping the file type %1: \"%2\" cannot be a file extension").arg(key, extension));
        return std::nullopt;
    }
    QVariantMap doc;
    if (!extension.isEmpty()) {
        doc.insert(QStringLiteral("CFBundleTypeExtensions"), QVariantList{extension});
        doc.insert(QStringLiteral("CFBundleTypeIconFile"), extension);
        if (auto icon = text("Icon"))
            doc.insert(QStringLiteral("IconSourceFile"), *icon);
        if (auto robust = text("RobustIcon"))
            doc.insert(QStringLiteral("RobustIconSourceFile"), *robust);
    }
    const std::pair<const char *, const char *> copied[] = {
        {"Description", "CFBundleTypeName"},  {"Application ID", "TQAssocationAppID"},
        {"Application Name", "TQAssocationAppName"}, {"Command", "TQAssocationCommand"},
        {"Verb", "TQAssocationVerb"},         {"Verb Name", "TQAssocationVerbName"}};
    for (const auto &[from, to] : copied)
        if (auto v = text(from))
            doc.insert(QString::fromLatin1(to), *v);
    doc.insert(QStringLiteral("CFBundleTypeRole"), QStringLiteral("Editor"));
    return doc;
}

} // namespace programs
