// The input filter of text fields that edit a list of Wine debug channels ("+tid,+seh,-relay"):
// white space becomes a comma, commas never double, and only letters, digits, "_", ",", "+"
// and "-" are kept. Every edit is checked as it is made; an edit that the filter changes shows
// the changed text and selection instead.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QLineEdit;

class DebugChannelFormatter : public QObject
{
    Q_OBJECT
public:
    struct Range
    {
        int location = 0;
        int length = 0;
        bool operator==(const Range &other) const = default;
    };
    struct Edit
    {
        bool valid = true; // the edit stands as typed
        QString text;      // otherwise: the text and selection to show
        Range selection;
    };

    explicit DebugChannelFormatter(QObject *parent = nullptr);

    // The text shown for a value, and the value read from text (always a copy of the text).
    static QString stringForObjectValue(const QString &value) { return value; }
    static QString getObjectValueForString(const QString &text) { return text; }

    static QString sanitizedString(const QString &string);

    // An edit that replaced `originalSelection` of `original` and proposes `proposed` with
    // `proposedSelection`.
    static Edit isPartialStringValid(const QString &proposed, Range proposedSelection,
                                     const QString &original, Range originalSelection);

    // Filters every edit the user makes in the field from now on (for the field's life).
    void attachToField(QLineEdit *field);

private:
    void remember();
    void edited();

    QPointer<QLineEdit> m_field;
    QString m_text;
    Range m_selection;
    bool m_rewriting = false;
};
