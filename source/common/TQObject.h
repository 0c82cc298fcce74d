// Root class of the application's model objects.
//
// Key-value coding goes through declared properties only (Q_PROPERTY, the accessors): a key
// without a property is an undefined key and fails with TQUndefinedKeyException; nothing is
// ever read or written behind the accessors (accessInstanceVariablesDirectly is false), and no
// dynamic property is created by setValueForKey.
#pragma once

#include <QObject>
#include <QString>
#include <QVariant>

#include <stdexcept>

class TQUndefinedKeyException : public std::runtime_error
{
public:
    TQUndefinedKeyException(const QObject *object, const QString &key);
    QString key() const { return m_key; }

private:
    QString m_key;
};

namespace TQKeyValueCoding {
// The value of a declared property; throws TQUndefinedKeyException for other keys.
QVariant valueForKey(const QObject *object, const QString &key);
// Sets a declared, writable property; throws TQUndefinedKeyException for other keys.
void setValueForKey(QObject *object, const QVariant &value, const QString &key);
} // namespace TQKeyValueCoding

class TQObject : public QObject
{
    Q_OBJECT
public:
    explicit TQObject(QObject *parent = nullptr) : QObject(parent) {}

    static bool accessInstanceVariablesDirectly() { return false; }

    QVariant valueForKey(const QString &key) const { return TQKeyValueCoding::valueForKey(this, key); }
    void setValueForKey(const QVariant &value, const QString &key)
    {
        TQKeyValueCoding::setValueForKey(this, value, key);
    }
};
