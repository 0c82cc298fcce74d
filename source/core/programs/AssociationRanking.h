// Matching the file types of a bottle's association list to its start-menu programs: which
// association keys are accepted, the document type made from an entry, and the score of each
// program for a type's application name.
#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

namespace programs {

struct ProgramRank
{
    int rank = 0;
    QString menuPath;
};

// r(x, y): len(x) / len(y) in single precision, times 5, plus 0.5, truncated (0 to 5).
int lengthRatioScore(const QString &x, const QString &y);

// `findBestApplicationForDocType:withProgramsDict:` over one menu dictionary (folders are
// entries with "Children"): 100 for an exact name (case aside), else the best of the containment,
// digit-trimmed and shared-word scores; an equal score never replaces an earlier one.
ProgramRank findBestApplicationForDocType(const QVariantMap &docType, const QVariantMap &programs);

// True for an extension that can name a file type here (letters, digits, "_", "+", "-" and inner
// dots; no slash, space or "..").
bool isUsableExtension(const QString &extension);

// `getAssociationDictionaryForKey:withExtensionAssociations:`: the document type of an accepted
// key, or nothing (a key with further parts, an entry that is not a dictionary, an extension
// that cannot name a file type; the last two with a log line).
std::optional<QVariantMap> getAssociationDictionaryForKey(const QString &key, const QVariantMap &associations);

} // namespace programs
