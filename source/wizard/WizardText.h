// Small helpers the install wizard's steps share: their texts from the application's localized
// strings (the English text is the key), and the engine's constants compared as numbers.
#pragma once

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

} // namespace WizardText
