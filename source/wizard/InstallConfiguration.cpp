#include "InstallConfiguration.h"

#include "EngineNotices.h"
#include "TQSetupLib.h"
#include "defaults/UserDefaults.h"
#include "folders/UserFolders.h"
#include "log/SystemLog.h"
#include "thread/MainThread.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>

namespace {

const QString kUnknownAppID = QStringLiteral("com.pelbrook.unknown");
const QString kShowUntestedApps = QStringLiteral("ShowUntestedApps");

// Delegates alive now (main thread), so that delivery skips one destroyed during it.
QSet<const InstallConfigurationDelegate *> &liveDelegates()
{
    static QSet<const InstallConfigurationDelegate *> live;
    return live;
}

// A key of an engine record (profiles answer their keys as attributes and as items).
QVariant recordValue(const tq::EngineRef &record, const QString &key)
{
    try {
        return record.valueForKey(key);
    } catch (const std::exception &) {
    }
    try {
        return record.objectForKey(key);
    } catch (const std::exception &) {
        return QVariant();
    }
}

QVariant engineConstant(const char *selector, const QString &name)
{
    try {
        return TQSetupLib::tqSetupClass().call(QString::fromLatin1(selector), {name});
    } catch (const std::exception &e) {
        TQSystemLog("%s %s: ignoring exception: %s\n", selector, name.toUtf8().constData(), e.what());
        return QVariant();
    }
}

} // namespace

InstallConfigurationDelegate::~InstallConfigurationDelegate()
{
    liveDelegates().remove(this);
    for (const QPointer<InstallConfiguration> &configuration : std::as_const(m_registeredWith)) {
        if (configuration)
            configuration->m_delegates.removeAll(this);
    }
}

InstallConfiguration::InstallConfiguration(QObject *parent) : TQObject(parent)
{
    tq::UserDefaults *defaults = tq::UserDefaults::standardUserDefaults();
    const bool showUntested = defaults && defaults->boolForKey(kShowUntestedApps);
    try {
        QVariant task = TQSetupLib::installTaskClass().call(
            QStringLiteral("initWithDelegate:showUntestedApps:"), {QVariant(), showUntested});
        m_installTask = task.value<tq::EngineRef>();
    } catch (const std::exception &e) {
        TQSystemLog("initWithDelegate:showUntestedApps:: ignoring exception: %s\n", e.what());
    }
    QPointer<InstallConfiguration> self(this);
    m_delegateHandle = tq::engine::registerEngineDelegate(this, [self](const QString &selector,
                                                                       const QVariantList &args) {
        if (self)
            self->deliverDelegateCall(selector, args);
    });
    send("setDelegate:", {QVariant::fromValue(m_delegateHandle)});
    tq::engine::observeEngineObject(m_installTask, this, [self](const tq::EngineChange &change) {
        if (self)
            self->deliverTaskChange(change);
    });
    if (defaults) {
        connect(defaults, &tq::UserDefaults::valueChanged, this, [this](const QString &key) {
            if (key == kShowUntestedApps)
                showUntestedAppsDefaultChanged();
        });
    }
}

InstallConfiguration::~InstallConfiguration()
{
    if (!m_installTask.isNull())
        send("setDelegate:", {QVariant()});
    tq::engine::stopObservingEngineObject(m_installTask, this);
    tq::engine::unregisterEngineDelegate(m_delegateHandle);
    for (InstallConfigurationDelegate *delegate : std::as_const(m_delegates)) {
        if (liveDelegates().contains(delegate))
            delegate->m_registeredWith.removeAll(this);
    }
}

QVariant InstallConfiguration::send(const char *selector, const QVariantList &args) const
{
    if (m_installTask.isNull())
        return QVariant();
    try {
        return m_installTask.call(QString::fromLatin1(selector), args);
    } catch (const std::exception &e) {
        TQSystemLog("InstallConfiguration %s: ignoring exception: %s\n", selector, e.what());
        return QVariant();
    }
}

// --- Delegates ----------------------------------------------------------------------------------

void InstallConfiguration::addDelegate(InstallConfigurationDelegate *delegate)
{
    if (!delegate)
        return;
    liveDelegates().insert(delegate);
    m_delegates.append(delegate);
    delegate->m_registeredWith.append(this);
}

void InstallConfiguration::removeDelegate(InstallConfigurationDelegate *delegate)
{
    int index = m_delegates.indexOf(delegate);
    if (index < 0)
        return;
    m_delegates.removeAt(index);
    int at = delegate->m_registeredWith.indexOf(this);
    if (at >= 0)
        delegate->m_registeredWith.removeAt(at);
}

// Walks a copy of the list in order of registration, so that a delegate may register or remove
// delegates while it is called; a delegate destroyed meanwhile is skipped.
template <class Fn>
void InstallConfiguration::toDelegates(Fn fn)
{
    const QList<InstallConfigurationDelegate *> copy = m_delegates;
    for (InstallConfigurationDelegate *delegate : copy) {
        if (liveDelegates().contains(delegate))
            fn(delegate);
    }
}

void InstallConfiguration::deliverDelegateCall(const QString &selector, const QVariantList &args)
{
    TQ_ASSERT_MAIN_THREAD();
    const QVariant arg = args.value(0);
    using D = InstallConfigurationDelegate;
    // The callbacks after which the log is renamed before they are passed on.
    static const QSet<QString> renaming = {
        QStringLiteral("profileChanged"), QStringLiteral("bottleCreateChanged"),
        QStringLiteral("bottleNewnameChanged"), QStringLiteral("bottleTemplateChanged"),
        QStringLiteral("bottleNameChanged")};
    if (renaming.contains(selector))
        updateLogFileURL();

    if (selector == QLatin1String("profileMediaAdded:"))
        toDelegates([&](D *d) { d->profileMediaAdded(arg.toString()); });
    else if (selector == QLatin1String("profileMediaRemoved:"))
        toDelegates([&](D *d) { d->profileMediaRemoved(arg.toString()); });
    else if (selector == QLatin1String("profileChanged"))
        toDelegates([](D *d) { d->profileChanged(); });
    else if (selector == QLatin1String("sourceChanged"))
        toDelegates([](D *d) { d->sourceChanged(); });
    else if (selector == QLatin1String("bottleCreateChanged"))
        toDelegates([](D *d) { d->bottleCreateChanged(); });
    else if (selector == QLatin1String("bottleNewnameChanged"))
        toDelegates([](D *d) { d->bottleNewnameChanged(); });
    else if (selector == QLatin1String("bottleTemplateChanged"))
        toDelegates([](D *d) { d->bottleTemplateChanged(); });
    else if (selector == QLatin1String("bottleNameChanged"))
        toDelegates([](D *d) { d->bottleNameChanged(); });
    else if (selector == QLatin1String("categorizedBottle:"))
        toDelegates([&](D *d) { d->categorizedBottle(arg.value<tq::EngineRef>()); });
    else if (selector == QLatin1String("categorizedAllBottles"))
        toDelegates([](D *d) { d->categorizedAllBottles(); });
    else if (selector == QLatin1String("analyzedBottle:"))
        toDelegates([&](D *d) { d->analyzedBottle(arg.value<tq::EngineRef>()); });
    else if (selector == QLatin1String("invalidNewBottleName"))
        toDelegates([](D *d) { d->invalidNewBottleName(); });
    else
        TQSystemLog("InstallConfiguration: the install task called an unknown delegate method %s\n",
                    selector.toUtf8().constData());
}

void InstallConfiguration::showUntestedAppsDefaultChanged()
{
    tq::UserDefaults *defaults = tq::UserDefaults::standardUserDefaults();
    setShowUntestedApps(defaults && defaults->boolForKey(kShowUntestedApps));
    toDelegates([this](InstallConfigurationDelegate *d) {
        d->installConfigurationDidChangeShowUntestedApps(this);
    });
}

// --- Explicit operations -------------------------------------------------------------------------

bool InstallConfiguration::canInstall() const { return send("canInstall").toBool(); }
bool InstallConfiguration::creatingNewBottle() const { return send("GetCreateNewBottle").toBool(); }
QVariantList InstallConfiguration::dependencies() const { return send("getDependencies").toList(); }
QVariantList InstallConfiguration::profileLanguages() const { return send("profileLanguages").toList(); }
QString InstallConfiguration::steamID() const { return send("GetSteamID").toString(); }
QString InstallConfiguration::templateForNewBottle() const { return send("GetNewBottleTemplate").toString(); }

void InstallConfiguration::setInstallerLocale(const QString &locale)
{
    send("setLocale:", {locale});
    emit installerLocaleChanged();
    toDelegates([this](InstallConfigurationDelegate *d) {
        d->installConfigurationDidChangeInstallerLocale(this);
    });
}

void InstallConfiguration::setInstallerSourceForUser(const QString &path, bool forUser)
{
    send("setInstallerSource:Requested:", {path, forUser});
}

void InstallConfiguration::setProfileForUser(const tq::EngineRef &profile, bool forUser)
{
    if (profile == this->profile())
        return;
    toDelegates([&](InstallConfigurationDelegate *d) {
        d->installConfigurationWillChangeProfileForUser(this, profile, forUser);
    });
    send("setProfile:forUser:", {QVariant::fromValue(profile), forUser});
}

void InstallConfiguration::setSelectedPackageForUser(QObject *node, bool forUser)
{
    if (node == m_selectedPackage.data())
        return;
    m_selectedPackage = node;
    emit selectedPackageChanged();
    if (forUser && node) {
        QVariant packageObject;
        try {
            packageObject = TQKeyValueCoding::valueForKey(node, QStringLiteral("packageobject"));
        } catch (const std::exception &e) {
            TQSystemLog("setSelectedPackage:forUser:: %s\n", e.what());
        }
        setProfileForUser(packageObject.value<tq::EngineRef>(), true);
    }
    toDelegates([this](InstallConfigurationDelegate *d) {
        d->installConfigurationDidChangeSelectedPackage(this);
    });
}

void InstallConfiguration::setUnknownProfileTitle(const QString &title)
{
    // The same text again is the same value here (strings are values, not objects).
    const QString stored = title.isEmpty() ? QString() : title;
    if (stored == m_unknownProfileTitle && stored.isNull() == m_unknownProfileTitle.isNull())
        return;
    m_unknownProfileTitle = stored;
    emit unknownProfileTitleChanged();
    send("setNewBottleNameForUnknown:", {stored.isNull() ? QVariant() : QVariant(stored)});
}

void InstallConfiguration::setLogChannels(const QString &channels)
{
    if (channels == m_logChannels)
        return;
    m_logChannels = channels;
    emit logChannelsChanged();
}

void InstallConfiguration::setLogFileURLForUser(const QUrl &url, bool forUser)
{
    if (!forUser && m_logFileURLIsForUser)
        return;
    m_logFileURLIsForUser = forUser;
    if (url == m_logFileURL)
        return;
    m_logFileURL = url;
    emit logFileURLChanged();
}

void InstallConfiguration::clearInstallerSource() { send("clearInstallerSource"); }
void InstallConfiguration::setInstallerDownload() { send("setInstallerDownload"); }
void InstallConfiguration::setInstallerSteam() { send("setInstallerSteam"); }
void InstallConfiguration::updateProfiles() { send("updateProfiles"); }
void InstallConfiguration::autoFillSettings() { send("AutoFillSettings"); }

void InstallConfiguration::createNewBottleTemplate(const QString &name, const QString &templateId)
{
    send("createNewBottle:template:", {name.isNull() ? QVariant() : QVariant(name),
                                       templateId.isNull() ? QVariant() : QVariant(templateId)});
}

void InstallConfiguration::createNewBottleTemplateForUser(const QString &name, const QString &templateId,
                                                          bool forUser)
{
    send("createNewBottle:template:forUser:", {name.isNull() ? QVariant() : QVariant(name),
                                               templateId.isNull() ? QVariant() : QVariant(templateId),
                                               forUser});
}

void InstallConfiguration::addSourceMediaWithLabelAndDevice(const QString &path, const QString &label,
                                                            const QString &device)
{
    send("addSourceMedia:withLabel:andDevice:", {path, label, device});
}

void InstallConfiguration::removeSourceMedia(const QString &path) { send("removeSourceMedia:", {path}); }

QVariantList InstallConfiguration::languagesForProfile(const tq::EngineRef &profile) const
{
    return send("languagesForProfile:", {QVariant::fromValue(profile)}).toList();
}

QVariant InstallConfiguration::addBottle(const BottleRef &bottle)
{
    return bottle ? send("addBottle:", {QVariant::fromValue(bottle->engineObject())}) : QVariant();
}

void InstallConfiguration::removeBottle(const BottleRef &bottle)
{
    if (bottle)
        send("removeBottle:", {QVariant::fromValue(bottle->engineObject())});
}

void InstallConfiguration::installedApplicationsReady(const BottleRef &bottle)
{
    if (bottle)
        send("installedApplicationsReady:", {QVariant::fromValue(bottle->engineObject())});
}

void InstallConfiguration::useAutorunFile(const QVariant &recipe) { send("useAutorunFile:", {recipe}); }

QVariantMap InstallConfiguration::profiles() const
{
    QVariant value;
    try {
        value = m_installTask.valueForKey(QStringLiteral("profiles"));
    } catch (const std::exception &e) {
        TQSystemLog("InstallConfiguration profiles: ignoring exception: %s\n", e.what());
        return {};
    }
    if (value.typeId() == QMetaType::QVariantMap)
        return value.toMap();
    const tq::EngineRef set = value.value<tq::EngineRef>();
    if (set.isNull())
        return {};
    // Its contentsDict: an attribute, or an operation answering the dictionary.
    try {
        const QVariant contents = set.valueForKey(QStringLiteral("contentsDict"));
        if (contents.typeId() == QMetaType::QVariantMap)
            return contents.toMap();
        return set.call(QStringLiteral("contentsDict")).toMap();
    } catch (const std::exception &) {
        return {}; // it answers no contentsDict
    }
}

tq::EngineRef InstallConfiguration::profileForAppID(const QString &appID) const
{
    return profiles().value(appID).value<tq::EngineRef>();
}

QString InstallConfiguration::nameForProfileWithAppID(const QString &appID) const
{
    if (appID == kUnknownAppID) {
        if (m_unknownProfileTitle.isEmpty())
            return tr("Unlisted application");
        return tr("Unlisted application “%1”").arg(m_unknownProfileTitle);
    }
    const tq::EngineRef profile = profileForAppID(appID);
    return profile.isNull() ? QString() : recordValue(profile, QStringLiteral("name")).toString();
}

// --- Log and engine ------------------------------------------------------------------------------

QString InstallConfiguration::logsFolder()
{
    return tq::folders::userLogsFolder() + QStringLiteral("/Tamarack");
}

void InstallConfiguration::updateLogFileURL()
{
    if (m_logFileURLIsForUser)
        return;
    QStringList parts = {QStringLiteral("Install")};
    const QString bottle = bottleName();
    if (!bottle.isNull()) {
        // A typed name reaches here before the engine has judged it: a slash would leave the
        // log folder.
        QString part = bottle;
        part.replace(QLatin1Char('/'), QLatin1Char('_'));
        parts.append(part);
    }
    const tq::EngineRef profile = this->profile();
    if (!profile.isNull() && (!creatingNewBottle() || nameForNewBottleIsForUser())) {
        QString appName;
        if (recordValue(profile, QStringLiteral("appid")).toString() == kUnknownAppID
            && !m_unknownProfileTitle.isEmpty())
            appName = m_unknownProfileTitle;
        else
            appName = recordValue(profile, QStringLiteral("name")).toString();
        QString sanitized;
        try {
            sanitized = TQSetupLib::tqUtilsClass()
                            .call(QStringLiteral("sanitizedBottleName:"), {appName})
                            .toString();
        } catch (const std::exception &e) {
            TQSystemLog("sanitizedBottleName:: ignoring exception: %s\n", e.what());
        }
        sanitized.replace(QLatin1Char('/'), QLatin1Char('_'));
        parts.append(sanitized);
    }
    const QString base = parts.join(QLatin1Char('-'));
    const QDir folder(logsFolder());
    QString path = folder.filePath(base + QStringLiteral(".tqlog"));
    for (int n = 2; QFileInfo::exists(path) || QFileInfo(path).isSymLink(); ++n)
        path = folder.filePath(QStringLiteral("%1 %2.tqlog").arg(base).arg(n));
    setLogFileURLForUser(QUrl::fromLocalFile(path), false);
}

tq::EngineRef InstallConfiguration::newInstallEngine()
{
    if (!m_logFileURLIsForUser)
        updateLogFileURL();
    try {
        QVariant engine = TQSetupLib::tqAiEngineClass().call(
            QStringLiteral("initWithInstallTask:logFile:channels:"),
            {QVariant::fromValue(m_installTask), m_logFileURL.toLocalFile(),
             m_logChannels.isEmpty() ? QVariant() : QVariant(m_logChannels)});
        return engine.value<tq::EngineRef>();
    } catch (const std::exception &e) {
        TQSystemLog("initWithInstallTask:logFile:channels:: ignoring exception: %s\n", e.what());
        return tq::EngineRef();
    }
}

QVariant InstallConfiguration::reasonMain() { return engineConstant("dependencyReason:", QStringLiteral("MAIN")); }
QVariant InstallConfiguration::reasonSteam() { return engineConstant("dependencyReason:", QStringLiteral("STEAM")); }
QVariant InstallConfiguration::reasonOverride() { return engineConstant("dependencyReason:", QStringLiteral("OVERRIDE")); }
QVariant InstallConfiguration::reasonDependency() { return engineConstant("dependencyReason:", QStringLiteral("DEPENDENCY")); }
QVariant InstallConfiguration::overrideExclude() { return engineConstant("dependencyOverride:", QStringLiteral("EXCLUDE")); }
QVariant InstallConfiguration::overrideInclude() { return engineConstant("dependencyOverride:", QStringLiteral("INCLUDE")); }
