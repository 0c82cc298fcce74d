#include "defaults/UserDefaults.h"

#include "SystemLog.h"
#include "plist/PropertyList.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QIODevice>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>

#include <mutex>

namespace tq {

namespace {

bool readPlistSettings(QIODevice &device, QSettings::SettingsMap &map)
{
    auto v = PropertyList::fromData(device.readAll());
    if (!v || v->typeId() != QMetaType::QVariantMap)
        return false;
    const QVariantMap m = v->toMap();
    for (auto it = m.cbegin(); it != m.cend(); ++it)
        map.insert(it.key(), it.value());
    return true;
}

bool writePlistSettings(QIODevice &device, const QSettings::SettingsMap &map)
{
    QVariantMap m;
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        m.insert(it.key(), it.value());
    QString error;
    const QByteArray data = PropertyList::toData(m, PlistFormat::Xml, &error);
    if (data.isEmpty()) {
        TQSystemLog("UserDefaults: cannot write settings: %s", qPrintable(error));
        return false;
    }
    return device.write(data) == data.size();
}

QSettings::Format plistFormat()
{
    static const QSettings::Format format =
        QSettings::registerFormat(QStringLiteral("plist"), readPlistSettings, writePlistSettings,
                                  Qt::CaseSensitive);
    return format;
}

bool validDomainName(const QString &domain)
{
    return !domain.isEmpty() && !domain.contains(QLatin1Char('/')) &&
           !domain.startsWith(QLatin1Char('.')) && !domain.contains(QChar(0));
}

// Brings a value into the form it has after a round trip through a file, so that a value reads
// the same before and after a restart. Invalid when a property list cannot hold it.
QVariant normalized(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::Double:
        return v;
    case QMetaType::Float:
        return QVariant(v.toDouble());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return QVariant(v.toLongLong());
    case QMetaType::QDateTime: {
        QDateTime dt = v.toDateTime().toUTC();
        dt.setTime(QTime(dt.time().hour(), dt.time().minute(), dt.time().second()));
        return QVariant(dt);
    }
    case QMetaType::QStringList:
    case QMetaType::QVariantList: {
        QVariantList out;
        for (const QVariant &e : v.toList()) {
            QVariant n = normalized(e);
            if (!n.isValid())
                return {};
            out.append(n);
        }
        return QVariant(out);
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        QVariantMap out;
        const QVariantMap m = v.toMap();
        for (auto it = m.cbegin(); it != m.cend(); ++it) {
            QVariant n = normalized(it.value());
            if (!n.isValid())
                return {};
            out.insert(it.key(), n);
        }
        return QVariant(out);
    }
    default:
        return {};
    }
}

// A string's leading number, skipping blanks ("12abc" -> 12, "abc" -> 0).
double leadingNumber(const QString &s)
{
    static const QRegularExpression re(QStringLiteral("^\\s*([+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?)"));
    const auto m = re.match(s);
    return m.hasMatch() ? m.captured(1).toDouble() : 0.0;
}

std::mutex registryMutex;
QHash<QString, UserDefaults *> registry;
QString standardDomainName;

} // namespace

struct UserDefaults::Private
{
    QString domain;
    QString path;
    mutable std::recursive_mutex mutex;
    std::unique_ptr<QSettings> settings;
    QVariantMap registered;
    mutable qint64 seenSize = -1;
    mutable QDateTime seenModified;

    void remember() const
    {
        QFileInfo fi(path);
        seenSize = fi.exists() ? fi.size() : -1;
        seenModified = fi.exists() ? fi.lastModified() : QDateTime();
    }

    bool changedOnDisk() const
    {
        QFileInfo fi(path);
        const qint64 size = fi.exists() ? fi.size() : -1;
        return size != seenSize || (fi.exists() && fi.lastModified() != seenModified);
    }

    // A file that cannot be read as a property list is moved aside before QSettings sees it,
    // so that writing never replaces what the user had.
    void setAsideIfBroken() const
    {
        if (!QFileInfo::exists(path) || QFileInfo(path).size() == 0)
            return;
        QString error;
        auto v = PropertyList::readFile(path, nullptr, &error);
        if (v && v->typeId() == QMetaType::QVariantMap)
            return;
        if (v)
            error = path + QStringLiteral(": not a dictionary");
        const QString aside =
            path + QStringLiteral(".broken-") +
            QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss-zzz"));
        if (QFile::rename(path, aside))
            TQSystemLog("UserDefaults: %s; kept it as %s and started with empty settings",
                        qPrintable(error), qPrintable(aside));
        else
            TQSystemLog("UserDefaults: %s; could not move it aside", qPrintable(error));
    }

    // Called with the mutex held, before every read.
    void refresh() const
    {
        if (!changedOnDisk())
            return;
        setAsideIfBroken();
        settings->sync();
        remember();
    }

    bool write() const
    {
        if (changedOnDisk())
            setAsideIfBroken();
        settings->sync();
        remember();
        if (settings->status() != QSettings::NoError) {
            TQSystemLog("UserDefaults: could not write %s", qPrintable(path));
            return false;
        }
        return true;
    }
};

UserDefaults::UserDefaults(const QString &domain) : d(std::make_unique<Private>())
{
    d->domain = domain;
    d->path = pathForDomain(domain);
    QDir().mkpath(domainsFolder());
    d->setAsideIfBroken();
    d->settings = std::make_unique<QSettings>(d->path, plistFormat());
    d->remember();
}

UserDefaults::~UserDefaults() = default;

QString UserDefaults::domainsFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Tamarack");
}

QString UserDefaults::pathForDomain(const QString &domain)
{
    return domainsFolder() + QLatin1Char('/') + domain + QStringLiteral(".plist");
}

UserDefaults *UserDefaults::standardUserDefaults()
{
    return forDomain(standardDomain());
}

void UserDefaults::setStandardDomain(const QString &domain)
{
    std::lock_guard<std::mutex> lock(registryMutex);
    standardDomainName = domain;
}

QString UserDefaults::standardDomain()
{
    {
        std::lock_guard<std::mutex> lock(registryMutex);
        if (!standardDomainName.isEmpty())
            return standardDomainName;
    }
    const QString name = QCoreApplication::applicationName();
    return name.isEmpty() ? QStringLiteral("Tamarack") : name;
}

UserDefaults *UserDefaults::forDomain(const QString &domain)
{
    if (!validDomainName(domain))
        return nullptr;
    std::lock_guard<std::mutex> lock(registryMutex);
    UserDefaults *&slot = registry[domain];
    if (!slot)
        slot = new UserDefaults(domain); // shared for the life of the process
    return slot;
}

void UserDefaults::resetForTesting()
{
    std::lock_guard<std::mutex> lock(registryMutex);
    for (UserDefaults *u : std::as_const(registry)) {
        u->synchronize();
        delete u;
    }
    registry.clear();
    standardDomainName.clear();
}

QVariantMap UserDefaults::persistentDomainForName(const QString &domain)
{
    UserDefaults *u = forDomain(domain);
    return u ? u->persistentDomain() : QVariantMap();
}

bool UserDefaults::persistentDomainExists(const QString &domain)
{
    return validDomainName(domain) && QFileInfo::exists(pathForDomain(domain));
}

void UserDefaults::setPersistentDomainForName(const QVariantMap &values, const QString &domain)
{
    UserDefaults *u = forDomain(domain);
    if (!u)
        return;
    const QVariant n = normalized(QVariant(values));
    if (!n.isValid()) {
        TQSystemLog("UserDefaults: refusing a domain value that a property list cannot hold");
        return;
    }
    QStringList changed;
    {
        std::lock_guard<std::recursive_mutex> lock(u->d->mutex);
        u->d->refresh();
        changed = u->d->settings->allKeys();
        u->d->settings->clear();
        const QVariantMap m = n.toMap();
        for (auto it = m.cbegin(); it != m.cend(); ++it) {
            u->d->settings->setValue(it.key(), it.value());
            if (!changed.contains(it.key()))
                changed << it.key();
        }
        u->d->write();
    }
    for (const QString &k : std::as_const(changed))
        emit u->valueChanged(k);
}

void UserDefaults::removePersistentDomainForName(const QString &domain)
{
    UserDefaults *u = forDomain(domain);
    if (!u)
        return;
    QStringList keys;
    {
        std::lock_guard<std::recursive_mutex> lock(u->d->mutex);
        u->d->refresh();
        keys = u->d->settings->allKeys();
        u->d->settings->clear();
        u->d->write();
        QFile::remove(u->d->path);
        u->d->remember();
    }
    for (const QString &k : std::as_const(keys))
        emit u->valueChanged(k);
}

QString UserDefaults::domain() const
{
    return d->domain;
}

void UserDefaults::registerDefaults(const QVariantMap &defaults)
{
    const QVariant n = normalized(QVariant(defaults));
    if (!n.isValid()) {
        TQSystemLog("UserDefaults: refusing registered defaults that a property list cannot hold");
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    const QVariantMap m = n.toMap();
    for (auto it = m.cbegin(); it != m.cend(); ++it)
        d->registered.insert(it.key(), it.value());
}

QVariantMap UserDefaults::registeredDefaults() const
{
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    return d->registered;
}

QVariant UserDefaults::objectForKey(const QString &key) const
{
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    d->refresh();
    QVariant v = d->settings->value(key);
    if (v.isValid())
        return v;
    return d->registered.value(key);
}

void UserDefaults::setObjectForKey(const QVariant &value, const QString &key)
{
    if (!value.isValid()) {
        removeObjectForKey(key);
        return;
    }
    const QVariant n = normalized(value);
    if (!n.isValid()) {
        TQSystemLog("UserDefaults: refusing a value of type %s for key %s: not a property-list type",
                    value.typeName(), qPrintable(key));
        return;
    }
    {
        std::lock_guard<std::recursive_mutex> lock(d->mutex);
        d->refresh();
        d->settings->setValue(key, n);
        d->write();
    }
    emit valueChanged(key);
}

void UserDefaults::removeObjectForKey(const QString &key)
{
    {
        std::lock_guard<std::recursive_mutex> lock(d->mutex);
        d->refresh();
        if (!d->settings->contains(key))
            return;
        d->settings->remove(key);
        d->write();
    }
    emit valueChanged(key);
}

QString UserDefaults::stringForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    switch (v.typeId()) {
    case QMetaType::QString:
        return v.toString();
    case QMetaType::LongLong:
        return QString::number(v.toLongLong());
    case QMetaType::Double:
        return QString::number(v.toDouble());
    default:
        return QString();
    }
}

bool UserDefaults::boolForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool();
    case QMetaType::LongLong:
        return v.toLongLong() != 0;
    case QMetaType::Double:
        return v.toDouble() != 0.0;
    case QMetaType::QString: {
        const QString s = v.toString().trimmed();
        if (s.compare(QLatin1String("YES"), Qt::CaseInsensitive) == 0 ||
            s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 ||
            s.compare(QLatin1String("Y"), Qt::CaseInsensitive) == 0 ||
            s.compare(QLatin1String("T"), Qt::CaseInsensitive) == 0)
            return true;
        if (s.compare(QLatin1String("NO"), Qt::CaseInsensitive) == 0 ||
            s.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            return false;
        return qlonglong(leadingNumber(s)) != 0;
    }
    default:
        return false;
    }
}

qlonglong UserDefaults::integerForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool() ? 1 : 0;
    case QMetaType::LongLong:
        return v.toLongLong();
    case QMetaType::Double:
        return qlonglong(v.toDouble());
    case QMetaType::QString:
        return qlonglong(leadingNumber(v.toString()));
    default:
        return 0;
    }
}

double UserDefaults::doubleForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool() ? 1.0 : 0.0;
    case QMetaType::LongLong:
    case QMetaType::Double:
        return v.toDouble();
    case QMetaType::QString:
        return leadingNumber(v.toString());
    default:
        return 0.0;
    }
}

QByteArray UserDefaults::dataForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    return v.typeId() == QMetaType::QByteArray ? v.toByteArray() : QByteArray();
}

QVariantList UserDefaults::arrayForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    return v.typeId() == QMetaType::QVariantList ? v.toList() : QVariantList();
}

QStringList UserDefaults::stringArrayForKey(const QString &key) const
{
    QStringList out;
    for (const QVariant &e : arrayForKey(key)) {
        if (e.typeId() != QMetaType::QString)
            return {};
        out << e.toString();
    }
    return out;
}

QVariantMap UserDefaults::dictionaryForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    return v.typeId() == QMetaType::QVariantMap ? v.toMap() : QVariantMap();
}

QDateTime UserDefaults::dateForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    return v.typeId() == QMetaType::QDateTime ? v.toDateTime() : QDateTime();
}

void UserDefaults::setBoolForKey(bool value, const QString &key)
{
    setObjectForKey(QVariant(value), key);
}

void UserDefaults::setIntegerForKey(qlonglong value, const QString &key)
{
    setObjectForKey(QVariant(value), key);
}

void UserDefaults::setDoubleForKey(double value, const QString &key)
{
    setObjectForKey(QVariant(value), key);
}

QVariantMap UserDefaults::dictionaryRepresentation() const
{
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    QVariantMap all = d->registered;
    const QVariantMap persistent = persistentDomain();
    for (auto it = persistent.cbegin(); it != persistent.cend(); ++it)
        all.insert(it.key(), it.value());
    return all;
}

QVariantMap UserDefaults::persistentDomain() const
{
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    d->refresh();
    QVariantMap m;
    const QStringList keys = d->settings->allKeys();
    for (const QString &k : keys)
        m.insert(k, d->settings->value(k));
    return m;
}

bool UserDefaults::synchronize()
{
    std::lock_guard<std::recursive_mutex> lock(d->mutex);
    return d->write();
}

} // namespace tq
