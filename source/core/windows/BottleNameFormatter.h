// The formatter of fields in which a bottle name is typed: a keystroke that would put one of
// the characters \ / * ? : | < > " ' { } into the name, or make it begin with ".", is refused
// without a message. Attach it to a line edit with setValidator().
#pragma once

#include <QValidator>
#include <QVariant>

class BottleNameFormatter : public QValidator
{
    Q_OBJECT
public:
    using QValidator::QValidator;

    // A string as it is, anything else: a null string.
    static QString stringForObjectValue(const QVariant &value);
    // Stores a copy of the string; always succeeds.
    static bool getObjectValueForString(QVariant *object, const QString &string, QString *errorDescription = nullptr);
    static bool isPartialStringValid(const QString &partial);

    State validate(QString &input, int &pos) const override;
};
