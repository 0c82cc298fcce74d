#include "plist/PropertyList.h"

#include <QDateTime>
#include <QFile>
#include <QSaveFile>
#include <QStringList>
#include <QTimeZone>

#include <plist/plist.h>

#include <limits>
#include <memory>

namespace tq {

namespace {

// Property-list dates count seconds from 2001-01-01 00:00:00 UTC.
const QDateTime &referenceDate()
{
    static const QDateTime ref(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
    return ref;
}

struct PlistDeleter
{
    void operator()(void *p) const
    {
        if (p)
            plist_free(static_cast<plist_t>(p));
    }
};
using PlistPtr = std::unique_ptr<void, PlistDeleter>;

void setError(QString *error, const QString &message)
{
    if (error)
        *error = message;
}

QVariant toVariant(plist_t node, int depth, QString *error)
{
    if (depth > 512) {
        setError(error, QStringLiteral("property list is nested too deeply"));
        return {};
    }
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return QVariant(bool(b));
    }
    case PLIST_UINT: {
        uint64_t v = 0;
        plist_get_uint_val(node, &v);
        return QVariant(qlonglong(v)); // libplist keeps signed values in two's complement
    }
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        return QVariant(d);
    }
    case PLIST_STRING:
    case PLIST_KEY: {
        char *s = nullptr;
        if (plist_get_node_type(node) == PLIST_KEY)
            plist_get_key_val(node, &s);
        else
            plist_get_string_val(node, &s);
        QString str = s ? QString::fromUtf8(s) : QString(QLatin1String(""));
        free(s);
        return QVariant(str);
    }
    case PLIST_DATA: {
        char *d = nullptr;
        uint64_t len = 0;
        plist_get_data_val(node, &d, &len);
        QByteArray bytes(d ? d : "", d ? qsizetype(len) : 0);
        free(d);
        return QVariant(bytes);
    }
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        return QVariant(referenceDate().addMSecs(qint64(sec) * 1000 + usec / 1000));
    }
    case PLIST_UID: {
        uint64_t v = 0;
        plist_get_uid_val(node, &v);
        return QVariant(qlonglong(v));
    }
    case PLIST_ARRAY: {
        QVariantList list;
        const uint32_t n = plist_array_get_size(node);
        list.reserve(n);
        for (uint32_t i = 0; i < n; ++i) {
            QVariant v = toVariant(plist_array_get_item(node, i), depth + 1, error);
            if (!v.isValid())
                return {};
            list.append(v);
        }
        return QVariant(list);
    }
    case PLIST_DICT: {
        QVariantMap map;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        for (;;) {
            char *key = nullptr;
            plist_t item = nullptr;
            plist_dict_next_item(node, it, &key, &item);
            if (!item) {
                free(key);
                break;
            }
            QString k = key ? QString::fromUtf8(key) : QString();
            free(key);
            QVariant v = toVariant(item, depth + 1, error);
            if (!v.isValid()) {
                free(it);
                return {};
            }
            map.insert(k, v);
        }
        free(it);
        return QVariant(map);
    }
    default:
        setError(error, QStringLiteral("property list holds an element of unknown type"));
        return {};
    }
}

plist_t fromVariant(const QVariant &value, QString *error)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return plist_new_bool(value.toBool() ? 1 : 0);
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return plist_new_uint(uint64_t(value.toLongLong()));
    case QMetaType::ULongLong:
        return plist_new_uint(uint64_t(value.toULongLong()));
    case QMetaType::Double:
    case QMetaType::Float:
        return plist_new_real(value.toDouble());
    case QMetaType::QString:
        return plist_new_string(value.toString().toUtf8().constData());
    case QMetaType::QByteArray: {
        const QByteArray b = value.toByteArray();
        return plist_new_data(b.constData(), uint64_t(b.size()));
    }
    case QMetaType::QDateTime: {
        const qint64 ms = referenceDate().msecsTo(value.toDateTime());
        qint64 sec = ms / 1000, rem = ms % 1000;
        if (rem < 0) {
            sec -= 1;
            rem += 1000;
        }
        if (sec < std::numeric_limits<int32_t>::min() || sec > std::numeric_limits<int32_t>::max()) {
            setError(error, QStringLiteral("date out of the range a property list can hold"));
            return nullptr;
        }
        return plist_new_date(int32_t(sec), int32_t(rem * 1000));
    }
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        plist_t arr = plist_new_array();
        const QVariantList list = value.toList();
        for (const QVariant &v : list) {
            plist_t item = fromVariant(v, error);
            if (!item) {
                plist_free(arr);
                return nullptr;
            }
            plist_array_append_item(arr, item);
        }
        return arr;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        plist_t dict = plist_new_dict();
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            plist_t item = fromVariant(it.value(), error);
            if (!item) {
                plist_free(dict);
                return nullptr;
            }
            plist_dict_set_item(dict, it.key().toUtf8().constData(), item);
        }
        return dict;
    }
    default:
        setError(error, QStringLiteral("a value of type %1 cannot be stored in a property list")
                            .arg(QLatin1String(value.isValid() ? value.typeName() : "(none)")));
        return nullptr;
    }
}

bool looksLikeCompleteXml(const QByteArray &data)
{
    // libplist accepts an XML document whose closing </plist> tag is missing; such a file was
    // cut short, so it is refused here.
    return data.trimmed().endsWith("</plist>");
}

} // namespace

std::optional<QVariant> PropertyList::fromData(const QByteArray &data, PlistFormat *format,
                                               QString *error)
{
    if (data.isEmpty()) {
        setError(error, QStringLiteral("empty file, not a property list"));
        return std::nullopt;
    }
    if (quint64(data.size()) > std::numeric_limits<uint32_t>::max()) {
        setError(error, QStringLiteral("property list too large"));
        return std::nullopt;
    }
    const bool binary = plist_is_binary(data.constData(), uint32_t(data.size()));
    plist_t raw = nullptr;
    if (binary) {
        plist_from_bin(data.constData(), uint32_t(data.size()), &raw);
    } else {
        if (!data.contains("<plist") || !looksLikeCompleteXml(data)) {
            setError(error, data.contains("<plist")
                                ? QStringLiteral("truncated XML property list (no closing </plist>)")
                                : QStringLiteral("not a property list"));
            return std::nullopt;
        }
        plist_from_xml(data.constData(), uint32_t(data.size()), &raw);
    }
    PlistPtr node(raw);
    if (!node) {
        setError(error, binary ? QStringLiteral("damaged or truncated binary property list")
                               : QStringLiteral("malformed XML property list"));
        return std::nullopt;
    }
    QString convError;
    QVariant v = toVariant(static_cast<plist_t>(node.get()), 0, &convError);
    if (!v.isValid()) {
        setError(error, convError.isEmpty() ? QStringLiteral("unreadable property list") : convError);
        return std::nullopt;
    }
    if (format)
        *format = binary ? PlistFormat::Binary : PlistFormat::Xml;
    return v;
}

QByteArray PropertyList::toData(const QVariant &value, PlistFormat format, QString *error)
{
    QString convError;
    PlistPtr node(fromVariant(value, &convError));
    if (!node) {
        setError(error, convError);
        return {};
    }
    char *out = nullptr;
    uint32_t len = 0;
    QByteArray result;
    if (format == PlistFormat::Binary) {
        plist_to_bin(static_cast<plist_t>(node.get()), &out, &len);
        result = QByteArray(out, qsizetype(len));
        plist_to_bin_free(out);
    } else {
        plist_to_xml(static_cast<plist_t>(node.get()), &out, &len);
        result = QByteArray(out, qsizetype(len));
        plist_to_xml_free(out);
    }
    if (result.isEmpty())
        setError(error, QStringLiteral("could not serialise the property list"));
    return result;
}

std::optional<QVariant> PropertyList::readFile(const QString &path, PlistFormat *format,
                                               QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, QStringLiteral("%1: %2").arg(path, file.errorString()));
        return std::nullopt;
    }
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        setError(error, QStringLiteral("%1: %2").arg(path, file.errorString()));
        return std::nullopt;
    }
    QString why;
    auto v = fromData(data, format, &why);
    if (!v)
        setError(error, QStringLiteral("%1: %2").arg(path, why));
    return v;
}

bool PropertyList::writeFile(const QString &path, const QVariant &value, PlistFormat format,
                             QString *error)
{
    QString why;
    const QByteArray data = toData(value, format, &why);
    if (data.isEmpty()) {
        setError(error, QStringLiteral("%1: %2").arg(path, why));
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit()) {
        setError(error, QStringLiteral("%1: %2").arg(path, file.errorString()));
        return false;
    }
    return true;
}

bool PropertyListFile::read(QString *error)
{
    PlistFormat fmt = PlistFormat::Xml;
    auto v = PropertyList::readFile(m_path, &fmt, error);
    if (!v)
        return false;
    m_root = *v;
    m_format = fmt;
    return true;
}

bool PropertyListFile::write(QString *error) const
{
    return PropertyList::writeFile(m_path, m_root, m_format, error);
}

} // namespace tq
