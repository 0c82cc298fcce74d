// The forwarded properties of the install configuration: the operation table, the accessors
// over the task's attributes, and the notify signals of the task's key notices.
#include "InstallConfiguration.h"

#include "log/SystemLog.h"

#include <QHash>
#include <QMetaMethod>
#include <QMetaProperty>

#include <memory>
#include <vector>

namespace {

// Property name, task attribute, boolean, reading operation, writing operation.
struct ForwardedRow
{
    const char *property;
    const char *attribute;
    bool boolTyped;
    const char *getter;
    const char *setter; // nullptr: read-only, or written by an explicit operation
};

const ForwardedRow kForwarded[] = {
    {"bottleName", "bottlename", false, "bottleName", "setBottleName:"},
    {"bottles", "bottles", false, "bottles", nullptr},
    {"dependencyOverrides", "dependency_overrides", false, "dependencyOverrides", nullptr},
    {"installationNotes", "installationNotes", false, "installationNotes", nullptr},
    {"installerDownloadSource", "installerDownloadSource", false, "installerDownloadSource", nullptr},
    {"installerLocale", "installerLocale", false, "installerLocale", nullptr}, // setInstallerLocale: is explicit
    {"installerSource", "installerSource", false, "installerSource", nullptr},
    {"installWithSteam", "installWithSteam", true, "installWithSteam", nullptr},
    {"nameForNewBottle", "newBottleName", false, "nameForNewBottle", nullptr},
    {"nameForNewBottleIsForUser", "newBottleNameRequested", true, "nameForNewBottleIsForUser", nullptr},
    {"postInstallURL", "post_install_url", false, "postInstallURL", nullptr},
    {"profile", "profile", false, "profile", nullptr},
    {"targetBottle", "target_bottle", false, "targetBottle", nullptr},
    {"targetBottleIsForUser", "targetBottleRequested", true, "targetBottleIsForUser", nullptr},
    {"templates", "templates", false, "templates", nullptr},
    {"virtual", "virtual", true, "isVirtual", nullptr},
    {"showUntestedApps", "show_untested_apps", true, "showUntestedApps", "setShowUntestedApps:"},
};

struct Table
{
    std::vector<std::unique_ptr<PropertyDescriptor>> descriptors;
    QHash<QString, const PropertyDescriptor *> bySelector;
    QHash<QString, QByteArray> propertyByAttribute;
};

const Table &table()
{
    static const Table *t = [] {
        auto *made = new Table;
        for (const ForwardedRow &row : kForwarded) {
            const QString setter = row.setter ? QString::fromLatin1(row.setter) : QString();
            made->descriptors.push_back(std::make_unique<PropertyDescriptor>(
                QString::fromLatin1(row.attribute), row.boolTyped, QString::fromLatin1(row.getter), setter));
            const PropertyDescriptor *d = made->descriptors.back().get();
            made->bySelector.insert(d->getter(), d);
            if (!setter.isEmpty())
                made->bySelector.insert(setter, d);
            made->propertyByAttribute.insert(d->installTaskAttribute(), QByteArray(row.property));
        }
        // A key notice of the task's own "canInstall" announces the explicit property.
        made->propertyByAttribute.insert(QStringLiteral("canInstall"), QByteArray("canInstall"));
        return made;
    }();
    return *t;
}

} // namespace

PropertyDescriptor::PropertyDescriptor(const QString &installTaskAttribute, bool boolTyped,
                                       const QString &getter, const QString &setter)
    : m_installTaskAttribute(installTaskAttribute), m_boolTyped(boolTyped), m_getter(getter),
      m_setter(setter)
{
}

QString PropertyDescriptor::description() const
{
    const QString base = QStringLiteral("<%1: 0x%2>")
                             .arg(QString::fromLatin1(metaObject()->className()))
                             .arg(quintptr(this), 0, 16);
    return QStringLiteral("%1 installTaskAttribute %2 bool %3 getter %4 setter %5")
        .arg(base, m_installTaskAttribute, m_boolTyped ? QStringLiteral("YES") : QStringLiteral("NO"),
             m_getter, m_setter.isEmpty() ? QStringLiteral("(null)") : m_setter);
}

const PropertyDescriptor *InstallConfiguration::descriptorForSelector(const QString &selector)
{
    return table().bySelector.value(selector);
}

QVariant InstallConfiguration::forwardedValue(const char *getter) const
{
    const PropertyDescriptor *d = descriptorForSelector(QString::fromLatin1(getter));
    Q_ASSERT(d);
    QVariant value;
    try {
        value = m_installTask.valueForKey(d->installTaskAttribute());
    } catch (const std::exception &e) {
        TQSystemLog("InstallConfiguration %s: ignoring exception: %s\n", getter, e.what());
        return d->boolTyped() ? QVariant(false) : QVariant();
    }
    if (d->boolTyped())
        return QVariant(value.isValid() && value.toBool()); // none reads NO
    return value;
}

void InstallConfiguration::setForwardedValue(const char *setter, const QVariant &value)
{
    const PropertyDescriptor *d = descriptorForSelector(QString::fromLatin1(setter));
    Q_ASSERT(d);
    try {
        m_installTask.setValueForKey(d->boolTyped() ? QVariant(value.toBool()) : value,
                                     d->installTaskAttribute());
    } catch (const std::exception &e) {
        TQSystemLog("InstallConfiguration %s: ignoring exception: %s\n", setter, e.what());
        return;
    }
    const QByteArray property = table().propertyByAttribute.value(d->installTaskAttribute());
    const QMetaObject *mo = metaObject();
    int index = mo->indexOfProperty(property.constData());
    if (index >= 0 && mo->property(index).hasNotifySignal())
        mo->property(index).notifySignal().invoke(this);
}

void InstallConfiguration::deliverTaskChange(const tq::EngineChange &change)
{
    emit installTaskValueChanged(change);
    const QByteArray property = table().propertyByAttribute.value(change.key);
    if (property.isEmpty())
        return;
    const QMetaObject *mo = metaObject();
    int index = mo->indexOfProperty(property.constData());
    if (index >= 0 && mo->property(index).hasNotifySignal())
        mo->property(index).notifySignal().invoke(this);
}

QString InstallConfiguration::bottleName() const { return forwardedValue("bottleName").toString(); }
void InstallConfiguration::setBottleName(const QString &name) { setForwardedValue("setBottleName:", name); }
QVariantMap InstallConfiguration::bottles() const { return forwardedValue("bottles").toMap(); }
QVariantMap InstallConfiguration::dependencyOverrides() const { return forwardedValue("dependencyOverrides").toMap(); }
QString InstallConfiguration::installationNotes() const { return forwardedValue("installationNotes").toString(); }
QString InstallConfiguration::installerDownloadSource() const { return forwardedValue("installerDownloadSource").toString(); }
QString InstallConfiguration::installerLocale() const { return forwardedValue("installerLocale").toString(); }
QString InstallConfiguration::installerSource() const { return forwardedValue("installerSource").toString(); }
bool InstallConfiguration::installWithSteam() const { return forwardedValue("installWithSteam").toBool(); }
QString InstallConfiguration::nameForNewBottle() const { return forwardedValue("nameForNewBottle").toString(); }
bool InstallConfiguration::nameForNewBottleIsForUser() const { return forwardedValue("nameForNewBottleIsForUser").toBool(); }
QString InstallConfiguration::postInstallURL() const { return forwardedValue("postInstallURL").toString(); }
tq::EngineRef InstallConfiguration::profile() const { return forwardedValue("profile").value<tq::EngineRef>(); }
tq::EngineRef InstallConfiguration::targetBottle() const { return forwardedValue("targetBottle").value<tq::EngineRef>(); }
bool InstallConfiguration::targetBottleIsForUser() const { return forwardedValue("targetBottleIsForUser").toBool(); }
QVariantMap InstallConfiguration::templates() const { return forwardedValue("templates").toMap(); }
bool InstallConfiguration::isVirtual() const { return forwardedValue("isVirtual").toBool(); }
bool InstallConfiguration::showUntestedApps() const { return forwardedValue("showUntestedApps").toBool(); }
void InstallConfiguration::setShowUntestedApps(bool show) { setForwardedValue("setShowUntestedApps:", show); }
