#include "Predicate.h"

#include <QStringList>

namespace tq {

namespace {

bool isNumeric(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

bool isText(const QVariant &v)
{
    return v.typeId() == QMetaType::QString;
}

// Equality as predicates see it: nil equals only nil, numbers (booleans among them) by value,
// texts with the matching options, anything else as the values compare.
bool valuesEqual(const QVariant &a, const QVariant &b, int options)
{
    if (!a.isValid() || !b.isValid())
        return !a.isValid() && !b.isValid();
    if (isNumeric(a) && isNumeric(b))
        return a.toDouble() == b.toDouble();
    if (isText(a) && isText(b))
        return foldForMatching(a.toString(), options) == foldForMatching(b.toString(), options);
    return a == b;
}

QVariant normalizedValue(const QVariant &value)
{
    if (value.typeId() == QMetaType::QStringList) {
        QVariantList list;
        for (const QString &s : value.toStringList())
            list.append(s);
        return list;
    }
    return value;
}

QString formatValue(const QVariant &v)
{
    if (!v.isValid())
        return QStringLiteral("nil");
    if (v.typeId() == QMetaType::Bool)
        return v.toBool() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    if (isText(v))
        return QLatin1Char('"') + v.toString() + QLatin1Char('"');
    if (v.typeId() == QMetaType::QVariantList) {
        QStringList parts;
        for (const QVariant &e : v.toList())
            parts.append(formatValue(e));
        return QLatin1Char('{') + parts.join(QLatin1String(", ")) + QLatin1Char('}');
    }
    return v.toString();
}

} // namespace

Predicate::Predicate(Kind kind, Operator op, const QString &keyPath, const QVariant &value,
                     int options, const QList<PredicatePtr> &operands)
    : m_kind(kind), m_op(op), m_keyPath(keyPath), m_value(value), m_options(options),
      m_operands(operands)
{
    // The text a string comparison matches against is folded once, not at every evaluation.
    if (isText(value))
        m_foldedValue = foldForMatching(value.toString(), options);
}

PredicatePtr Predicate::comparison(const QString &keyPath, Operator op, const QVariant &value,
                                   int options)
{
    return std::make_shared<const Predicate>(Kind::Comparison, op, keyPath, normalizedValue(value),
                                             options, QList<PredicatePtr>{});
}

PredicatePtr Predicate::isNil(const QString &keyPath)
{
    return comparison(keyPath, Operator::Equal, QVariant());
}

static PredicatePtr compound(Predicate::Kind kind, const QList<PredicatePtr> &operands)
{
    QList<PredicatePtr> present;
    for (const PredicatePtr &p : operands)
        if (p)
            present.append(p);
    if (present.isEmpty())
        return nullptr;
    if (present.size() == 1)
        return present.first();
    return std::make_shared<const Predicate>(kind, Predicate::Operator::Equal, QString(),
                                             QVariant(), 0, present);
}

PredicatePtr Predicate::andPredicate(const QList<PredicatePtr> &operands)
{
    return compound(Kind::And, operands);
}

PredicatePtr Predicate::orPredicate(const QList<PredicatePtr> &operands)
{
    return compound(Kind::Or, operands);
}

PredicatePtr Predicate::notPredicate(const PredicatePtr &operand)
{
    if (!operand)
        return nullptr;
    return std::make_shared<const Predicate>(Kind::Not, Operator::Equal, QString(), QVariant(), 0,
                                             QList<PredicatePtr>{operand});
}

bool Predicate::evaluate(const KeyValueSubject &subject) const
{
    switch (m_kind) {
    case Kind::And:
        for (const PredicatePtr &p : m_operands)
            if (!p->evaluate(subject))
                return false;
        return true;
    case Kind::Or:
        for (const PredicatePtr &p : m_operands)
            if (p->evaluate(subject))
                return true;
        return false;
    case Kind::Not:
        return !m_operands.first()->evaluate(subject);
    case Kind::Comparison:
        return compare(subject.valueForKeyPath(m_keyPath));
    }
    return false;
}

bool Predicate::compare(const QVariant &left) const
{
    switch (m_op) {
    case Operator::Equal:
        return valuesEqual(left, m_value, m_options);
    case Operator::NotEqual:
        return !valuesEqual(left, m_value, m_options);
    case Operator::In:
        if (!left.isValid())
            return false;
        for (const QVariant &e : m_value.toList())
            if (valuesEqual(left, e, m_options))
                return true;
        return false;
    case Operator::Contains:
        if (isText(left) && isText(m_value))
            return foldForMatching(left.toString(), m_options).contains(m_foldedValue);
        if (left.typeId() == QMetaType::QVariantList || left.typeId() == QMetaType::QStringList) {
            for (const QVariant &e : normalizedValue(left).toList())
                if (valuesEqual(e, m_value, m_options))
                    return true;
        }
        return false;
    case Operator::Like:
        if (!isText(left) || !isText(m_value))
            return false;
        return matchesLikePattern(foldForMatching(left.toString(), m_options), m_foldedValue);
    }
    return false;
}

bool Predicate::operator==(const Predicate &other) const
{
    if (m_kind != other.m_kind || m_operands.size() != other.m_operands.size())
        return false;
    if (m_kind == Kind::Comparison) {
        // Values compare exactly here: "a" and "A" are different predicates even under [c].
        if (m_op != other.m_op || m_options != other.m_options || m_keyPath != other.m_keyPath
            || m_value.isValid() != other.m_value.isValid() || m_value != other.m_value)
            return false;
    }
    for (qsizetype i = 0; i < m_operands.size(); ++i)
        if (!(*m_operands[i] == *other.m_operands[i]))
            return false;
    return true;
}

QString Predicate::format() const
{
    switch (m_kind) {
    case Kind::And:
    case Kind::Or: {
        QStringList parts;
        for (const PredicatePtr &p : m_operands)
            parts.append(p->m_kind == Kind::Comparison || p->m_kind == Kind::Not
                             ? p->format()
                             : QLatin1Char('(') + p->format() + QLatin1Char(')'));
        return parts.join(m_kind == Kind::And ? QLatin1String(" AND ") : QLatin1String(" OR "));
    }
    case Kind::Not:
        return QLatin1String("NOT (") + m_operands.first()->format() + QLatin1Char(')');
    case Kind::Comparison:
        break;
    }
    static const char *const names[] = {"==", "!=", "IN", "CONTAINS", "LIKE"};
    QString op = QString::fromLatin1(names[int(m_op)]);
    if (m_options) {
        op += QLatin1Char('[');
        if (m_options & CaseInsensitive)
            op += QLatin1Char('c');
        if (m_options & DiacriticInsensitive)
            op += QLatin1Char('d');
        op += QLatin1Char(']');
    }
    return m_keyPath + QLatin1Char(' ') + op + QLatin1Char(' ') + formatValue(m_value);
}

bool samePredicate(const PredicatePtr &a, const PredicatePtr &b)
{
    if (a == b)
        return true;
    return a && b && *a == *b;
}

QString foldForMatching(const QString &text, int options)
{
    QString out = text;
    if (options & Predicate::DiacriticInsensitive) {
        const QString decomposed = text.normalized(QString::NormalizationForm_D);
        out.clear();
        out.reserve(decomposed.size());
        for (QChar c : decomposed) {
            const QChar::Category cat = c.category();
            if (cat != QChar::Mark_NonSpacing && cat != QChar::Mark_SpacingCombining
                && cat != QChar::Mark_Enclosing)
                out.append(c);
        }
        out = out.normalized(QString::NormalizationForm_C);
    }
    if (options & Predicate::CaseInsensitive)
        out = out.toCaseFolded();
    return out;
}

bool matchesLikePattern(const QString &text, const QString &pattern)
{
    // Iterative wildcard match with one backtrack point for the last '*'.
    qsizetype t = 0, p = 0, starP = -1, starT = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == QLatin1Char('*')) {
            starP = ++p;
            starT = t;
            continue;
        }
        if (p < pattern.size()) {
            QChar pc = pattern[p];
            qsizetype step = 1;
            bool any = pc == QLatin1Char('?');
            if (pc == QLatin1Char('\\') && p + 1 < pattern.size()) {
                pc = pattern[p + 1];
                step = 2;
                any = false;
            }
            if (any || pc == text[t]) {
                p += step;
                ++t;
                continue;
            }
        }
        if (starP < 0)
            return false;
        p = starP;
        t = ++starT;
    }
    while (p < pattern.size() && pattern[p] == QLatin1Char('*'))
        ++p;
    return p == pattern.size();
}

} // namespace tq
