// Small helpers the install wizard's steps share: their texts from the application's localized
// strings (the English text is the key), and the engine's constants compared as numbers.
#pragma once

#include "TQLog.h"

#include <QCoreApplication>
#include <QString>
#include <QVariant>

namespace WizardText {

inline QString L(const char *text)
{
    return QCoreApplication::translate("Localizable", text);
}

// Two engine numbers (categories, reasons, overrides) are the same; an invalid value is none.
inline bool sameNumber(const QVariant &a, const QVariant &b)
{
    return a.isValid() && b.isValid() && QVariant::compare(a, b) == QPartialOrdering::Equivalent;
}

// What a step shows, for the diagnostic log (TQ_LOG): "Install wizard: <what>: <shown>", written
// when it differs from the last line written through `last`.
inline void logShown(QString &last, const char *what, const QString &shown)
{
    if (shown == last || !TQLogEnabled())
        return;
    last = shown;
    TQLog("Install wizard: %s: %s\n", what, qPrintable(shown));
}

} // namespace WizardText
