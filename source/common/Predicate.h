// Filter predicates: small immutable expressions over the key paths of an object, such as
//   bottle.name == nil OR bottle.name IN {"Office", "Games"}
//   name CONTAINS[cd] "word"
//   softwarePackage LIKE[cd] "*word*"
//   isRanked != FALSE
// Views hold predicates through shared pointers and compare them by identity or by structure
// (two predicates built alike are equal), so that setting an equal predicate changes nothing.
// Main thread only, like the objects they filter.
#pragma once

#include <QList>
#include <QString>
#include <QVariant>

#include <memory>

namespace tq {

// What a predicate is evaluated against: the value at a key path, an invalid QVariant for nil.
class KeyValueSubject
{
public:
    virtual ~KeyValueSubject() = default;
    virtual QVariant valueForKeyPath(const QString &keyPath) const = 0;
};

class Predicate;
using PredicatePtr = std::shared_ptr<const Predicate>;

class Predicate
{
public:
    enum class Kind { And, Or, Not, Comparison };
    enum class Operator { Equal, NotEqual, In, Contains, Like };
    // Matching options of string comparisons: [c] ignores case, [d] diacritics.
    enum Option { NoOptions = 0, CaseInsensitive = 1, DiacriticInsensitive = 2 };

    // keyPath <operator> value. IN takes a list; LIKE a pattern with * (any run), ? (one
    // character) and \ (the next character literally).
    static PredicatePtr comparison(const QString &keyPath, Operator op, const QVariant &value,
                                   int options = NoOptions);
    static PredicatePtr isNil(const QString &keyPath);
    // Compound predicates; a single operand is answered as it is, none gives nullptr.
    static PredicatePtr andPredicate(const QList<PredicatePtr> &operands);
    static PredicatePtr orPredicate(const QList<PredicatePtr> &operands);
    static PredicatePtr notPredicate(const PredicatePtr &operand);

    Kind kind() const { return m_kind; }
    Operator op() const { return m_op; }
    QString keyPath() const { return m_keyPath; }
    QVariant value() const { return m_value; }
    int options() const { return m_options; }
    const QList<PredicatePtr> &operands() const { return m_operands; }

    bool evaluate(const KeyValueSubject &subject) const;

    // Structural equality: same kind, operator, options, key path, value and operands.
    bool operator==(const Predicate &other) const;
    bool operator!=(const Predicate &other) const { return !(*this == other); }

    // The predicate as text (for logs), in the usual predicate syntax.
    QString format() const;

    Predicate(Kind kind, Operator op, const QString &keyPath, const QVariant &value, int options,
              const QList<PredicatePtr> &operands);

private:
    bool compare(const QVariant &left) const;

    Kind m_kind;
    Operator m_op;
    QString m_keyPath;
    QVariant m_value;
    int m_options;
    QList<PredicatePtr> m_operands;
    QString m_foldedValue; // a text value as matching sees it
};

// True when both are the same object, both are none, or both are present and equal.
bool samePredicate(const PredicatePtr &a, const PredicatePtr &b);

// The text as matching with the options sees it: [d] strips diacritics (canonical
// decomposition, marks removed), [c] folds case.
QString foldForMatching(const QString &text, int options);

// LIKE matching of a whole text against a pattern (both already folded).
bool matchesLikePattern(const QString &text, const QString &pattern);

} // namespace tq
