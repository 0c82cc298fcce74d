#include "TQObject.h"

#include <QMetaProperty>

TQUndefinedKeyException::TQUndefinedKeyException(const QObject *object, const QString &key)
    : std::runtime_error(QStringLiteral("[<%1> valueForUndefinedKey:]: this class is not key value "
                                        "coding-compliant for the key %2.")
                             .arg(QLatin1String(object ? object->metaObject()->className() : "nil"), key)
                             .toStdString()),
      m_key(key)
{
}

namespace TQKeyValueCoding {

QVariant valueForKey(const QObject *object, const QString &key)
{
    const QMetaObject *mo = object->metaObject();
    const int index = mo->indexOfProperty(key.toUtf8().constData());
    if (index < 0 || !mo->property(index).isReadable())
        throw TQUndefinedKeyException(object, key);
    return mo->property(index).read(object);
}

void setValueForKey(QObject *object, const QVariant &value, const QString &key)
{
    const QMetaObject *mo = object->metaObject();
    const int index = mo->indexOfProperty(key.toUtf8().constData());
    if (index < 0 || !mo->property(index).isWritable())
        throw TQUndefinedKeyException(object, key);
    mo->property(index).write(object, value);
}

} // namespace TQKeyValueCoding
