#include "BottleNameFormatter.h"

namespace {

bool isRefusedCharacter(QChar c)
{
    static const QString refused = QStringLiteral("\\/*?:|<>\"'{}");
    return refused.contains(c);
}

} // namespace

QString BottleNameFormatter::stringForObjectValue(const QVariant &value)
{
    if (value.typeId() == QMetaType::QString)
        return value.toString();
    return QString();
}

bool BottleNameFormatter::getObjectValueForString(QVariant *object, const QString &string, QString *)
{
    if (object)
        *object = QString(string);
    return true;
}

bool BottleNameFormatter::isPartialStringValid(const QString &partial)
{
    if (partial.startsWith(QLatin1Char('.')))
        return false;
    for (QChar c : partial)
        if (isRefusedCharacter(c))
            return false;
    return true;
}

QValidator::State BottleNameFormatter::validate(QString &input, int &) const
{
    return isPartialStringValid(input) ? Acceptable : Invalid;
}
