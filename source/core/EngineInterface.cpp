#include "EngineInterface.h"

#include "EngineNotices.h"
#include "TQSetupLib.h"
#include "log/SystemLog.h"
#include "thread/MainThread.h"

#include <QCoreApplication>
#include <QMultiHash>
#include <QMutex>
#include <QPointer>
#include <QThread>

#include <mutex>

namespace tq::engine {

namespace {

void logException(const char *where, const std::exception &e)
{
    TQSystemLog("%s: ignoring exception: %s\n", where, e.what());
}

QVariant send(const EngineRef &cls, const char *selector, const QVariantList &args = {})
{
    return cls.call(QString::fromLatin1(selector), args);
}

QStringList toStringList(const QVariant &v)
{
    QStringList out;
    for (const QVariant &item : v.toList())
        out.append(item.toString());
    return out;
}

ChangeResult change(const EngineRef &cls, const char *selector, const QVariantList &args)
{
    try {
        return changeResultFrom(send(cls, selector, args));
    } catch (const std::exception &e) {
        logException(selector, e);
        return {false, QString::fromUtf8(e.what())};
    }
}

} // namespace

ChangeResult changeResultFrom(const QVariant &answer)
{
    const QVariantList list = answer.toList();
    if (list.isEmpty())
        return {false, QString()};
    return {list.at(0).toBool(), list.size() > 1 ? list.at(1).toString() : QString()};
}

ChangeResult BottleQuery::setNativeBrowserForBottle(const QString &name)
{
    return change(TQSetupLib::bottleQueryClass(), "setNativeBrowserForBottle:", {name});
}

QStringList BottleQuery::bottles()
{
    try {
        return toStringList(send(TQSetupLib::bottleQueryClass(), "bottles"));
    } catch (const std::exception &e) {
        logException("bottles", e);
        return {};
    }
}

QString BottleQuery::defaultBottle()
{
    try {
        return send(TQSetupLib::bottleQueryClass(), "defaultBottle").toString();
    } catch (const std::exception &e) {
        logException("defaultBottle", e);
        return QString();
    }
}

ChangeResult BottleManagement::createBottleFromTemplate(const QString &name,
                                                        const QString &templateId)
{
    return change(TQSetupLib::bottleManagementClass(), "createBottle:fromTemplate:",
                  {name, templateId});
}

ChangeResult BottleManagement::duplicateBottleFromBottle(const QString &newName,
                                                         const QString &source)
{
    return change(TQSetupLib::bottleManagementClass(), "duplicateBottle:fromBottle:",
                  {newName, source});
}

ChangeResult BottleManagement::restoreBottleFromArchive(const QString &name,
                                                        const QString &archivePath)
{
    return change(TQSetupLib::bottleManagementClass(), "restoreBottle:fromArchive:",
                  {name, archivePath});
}

ChangeResult BottleManagement::archiveBottleToPath(const QString &name, const QString &path)
{
    return change(TQSetupLib::bottleManagementClass(), "archiveBottle:toPath:", {name, path});
}

ChangeResult BottleManagement::deleteBottle(const QString &name)
{
    return change(TQSetupLib::bottleManagementClass(), "deleteBottle:", {name});
}

void BottleManagement::setBottleIsDefault(const QString &name, bool isDefault)
{
    try {
        send(TQSetupLib::bottleManagementClass(), "setBottle:isDefault:", {name, isDefault});
    } catch (const std::exception &e) {
        logException("setBottle:isDefault:", e);
    }
}

bool BottleManagement::wineEjectForBottle(const QString &name)
{
    try {
        return send(TQSetupLib::bottleManagementClass(), "wineEjectForBottle:", {name}).toBool();
    } catch (const std::exception &e) {
        logException("wineEjectForBottle:", e);
        return false;
    }
}

QStringList BottleManagement::templates()
{
    try {
        return toStringList(send(TQSetupLib::bottleManagementClass(), "templates"));
    } catch (const std::exception &e) {
        logException("templates", e);
        return {};
    }
}

QString BottleManagement::displayNameForTemplate(const QString &templateId)
{
    try {
        return send(TQSetupLib::bottleManagementClass(), "displayNameForTemplate:", {templateId})
            .toString();
    } catch (const std::exception &e) {
        logException("displayNameForTemplate:", e);
        return templateId;
    }
}

QVariantList BottleManagement::sortKeyForTemplate(const QString &templateId)
{
    try {
        return send(TQSetupLib::bottleManagementClass(), "sortKeyForTemplate:", {templateId})
            .toList();
    } catch (const std::exception &e) {
        logException("sortKeyForTemplate:", e);
        return {};
    }
}

void TQSetup::setEnvValueForKey(const QString &value, const QString &key)
{
    try {
        send(TQSetupLib::tqSetupClass(), "setEnvValue:forKey:", {value, key});
    } catch (const std::exception &e) {
        logException("setEnvValue:forKey:", e);
    }
}

void TQSetup::unsetEnvValueForKey(const QString &key)
{
    try {
        send(TQSetupLib::tqSetupClass(), "unsetEnvValueForKey:", {key});
    } catch (const std::exception &e) {
        logException("unsetEnvValueForKey:", e);
    }
}

QVariant TQSetup::bottleStatus(const QString &name)
{
    try {
        return send(TQSetupLib::tqSetupClass(), "bottleStatus:", {name});
    } catch (const std::exception &e) {
        logException("bottleStatus:", e);
        return {};
    }
}

EngineRef TamarackConfig::tamarackConfigSettings()
{
    QVariant v = send(TQSetupLib::tamarackConfigClass(), "tamarackConfigSettings");
    return v.value<EngineRef>();
}

void TamarackConfig::setReportWineUsage(const QString &value)
{
    try {
        send(TQSetupLib::tamarackConfigClass(), "setReportWineUsage:", {value});
    } catch (const std::exception &e) {
        logException("setReportWineUsage:", e);
    }
}

QVariant CDDetector::findMatchingProfilesForVolumeInProfilesShowUntested(const QString &volume,
                                                                         const QVariant &profiles,
                                                                         bool showUntested)
{
    try {
        return send(TQSetupLib::cdDetectorClass(),
                    "findMatchingProfilesForVolume:inProfiles:showUntested:",
                    {volume, profiles, showUntested});
    } catch (const std::exception &e) {
        logException("findMatchingProfilesForVolume:inProfiles:showUntested:", e);
        return QVariantList();
    }
}

QVariant CDDetector::findMatchingProfilesForAllProductsForVolumeInProfiles(const QString &volume,
                                                                           const QVariant &profiles)
{
    try {
        return send(TQSetupLib::cdDetectorClass(),
                    "findMatchingProfilesForAllProductsForVolume:inProfiles:", {volume, profiles});
    } catch (const std::exception &e) {
        logException("findMatchingProfilesForAllProductsForVolume:inProfiles:", e);
        return QVariantList();
    }
}

QVariant Q9Profiles::profilesSet()
{
    try {
        return send(TQSetupLib::q9ProfilesClass(), "profilesSet");
    } catch (const std::exception &e) {
        logException("profilesSet", e);
        return QVariant();
    }
}

QString Q9Profiles::getOnlineFilePath()
{
    try {
        return send(TQSetupLib::q9ProfilesClass(), "getOnlineFilePath").toString();
    } catch (const std::exception &e) {
        logException("getOnlineFilePath", e);
        return QString();
    }
}

bool Q9Profiles::updateOnlineProfilesFromURL(const QVariant &url)
{
    try {
        return send(TQSetupLib::q9ProfilesClass(), "updateOnlineProfilesFromURL:", {url}).toBool();
    } catch (const std::exception &e) {
        logException("updateOnlineProfilesFromURL:", e);
        return false;
    }
}

QStringList TQUtils::cmdLineToArgv(const QString &commandLine)
{
    try {
        return toStringList(send(TQSetupLib::tqUtilsClass(), "cmdLineToArgv:", {commandLine}));
    } catch (const std::exception &e) {
        logException("cmdLineToArgv:", e);
        return {};
    }
}

QString TQUtils::dirname(const QString &path)
{
    try {
        return send(TQSetupLib::tqUtilsClass(), "dirname:", {path}).toString();
    } catch (const std::exception &e) {
        logException("dirname:", e);
        return QString();
    }
}

QString TQMenu::localDesktopPath()
{
    try {
        return send(TQSetupLib::tqMenuClass(), "localDesktopPath").toString();
    } catch (const std::exception &e) {
        logException("localDesktopPath", e);
        return QString();
    }
}

QString TQMenu::localStartMenuPath()
{
    try {
        return send(TQSetupLib::tqMenuClass(), "localStartMenuPath").toString();
    } catch (const std::exception &e) {
        logException("localStartMenuPath", e);
        return QString();
    }
}

ChangeResult TQMenu::createShortcutForBottle(const QString &bottle, const QString &command,
                                             const QString &name, const QString &folder,
                                             const QString &localDesktopPath,
                                             const QString &startMenuPath)
{
    return change(TQSetupLib::tqMenuClass(),
                  "createShortcutForBottle:command:name:folder:localDesktopPath:andStartMenuPath:",
                  {bottle, command, name, folder, localDesktopPath, startMenuPath});
}

} // namespace tq::engine

// --- BottleWrapper ------------------------------------------------------------------------------

namespace {

// The wrappers of each engine object (several may wrap one), for its change notices. Wrappers
// are made on any thread and deleted on the main thread, where notices are delivered.
QMutex g_wrappersMutex;
QMultiHash<const void *, BottleWrapper *> g_wrappers;

// Engine objects are released from whatever thread drops the last reference; the QObject
// itself is deleted on the main thread it lives on.
void deleteBottle(BottleWrapper *bottle)
{
    if (!QCoreApplication::instance() || QThread::currentThread() == bottle->thread())
        delete bottle;
    else
        bottle->deleteLater();
}

} // namespace

// Engine notices arrive on the thread that changed the object, inside the engine's call: they
// go to the wrappers on the main thread, after that call.
void deliverEngineChange(const tq::EngineRef &object, const tq::EngineChange &change)
{
    tq::runOnMainThread([object, change] {
        QList<BottleWrapper *> targets;
        {
            QMutexLocker lock(&g_wrappersMutex);
            targets = g_wrappers.values(object.identity());
        }
        for (BottleWrapper *wrapper : targets) {
            QMutexLocker lock(&g_wrappersMutex);
            if (!g_wrappers.contains(object.identity(), wrapper))
                continue; // deleted by an earlier receiver
            lock.unlock();
            wrapper->engineObjectChanged(change);
        }
        tq::engine::deliverToObjectObservers(object, change);
    }, false);
}

void tq::engine::installEngineChangeHandler()
{
    tq::setEngineChangeHandler(&deliverEngineChange);
}

BottleWrapper::BottleWrapper(const tq::EngineRef &object) : m_object(object)
{
    tq::engine::installNoticeHandlers();
    {
        QMutexLocker lock(&g_wrappersMutex);
        g_wrappers.insert(m_object.identity(), this);
    }
    if (QCoreApplication *app = QCoreApplication::instance()) {
        if (thread() != app->thread())
            moveToThread(app->thread());
    }
    try {
        m_name = m_object.valueForKey(QStringLiteral("name")).toString();
    } catch (const std::exception &) {
    }
}

BottleWrapper::~BottleWrapper()
{
    QMutexLocker lock(&g_wrappersMutex);
    g_wrappers.remove(m_object.identity(), this);
}

void BottleWrapper::engineObjectChanged(const tq::EngineChange &change)
{
    emit engineValueChanged(change);
    if (change.key == QLatin1String("is_default"))
        emit isDefaultChanged();
    else if (change.key == QLatin1String("up_to_date"))
        emit upToDateChanged();
}

BottleRef BottleWrapper::initWithName(const QString &name)
{
    try {
        QVariant v = TQSetupLib::bottleWrapperClass().call(QStringLiteral("initWithName:"), {name});
        return fromEngineObject(v.value<tq::EngineRef>());
    } catch (const std::exception &e) {
        TQSystemLog("initWithName:: ignoring exception: %s\n", e.what());
        return nullptr;
    }
}

BottleRef BottleWrapper::fromEngineObject(const tq::EngineRef &object)
{
    if (object.isNull())
        return nullptr;
    return BottleRef(new BottleWrapper(object), deleteBottle);
}

QVariant BottleWrapper::send(const char *selector, const QVariantList &args) const
{
    try {
        return m_object.call(QString::fromLatin1(selector), args);
    } catch (const std::exception &e) {
        TQSystemLog("%s (%s): ignoring exception: %s\n", selector, m_name.toUtf8().constData(),
                    e.what());
        return QVariant();
    }
}

QVariant BottleWrapper::key(const char *key) const
{
    return valueForKey(QString::fromLatin1(key));
}

QVariant BottleWrapper::valueForKey(const QString &key) const
{
    try {
        return m_object.valueForKey(key);
    } catch (const std::exception &e) {
        TQSystemLog("valueForKey: %s (%s): ignoring exception: %s\n", key.toUtf8().constData(),
                    m_name.toUtf8().constData(), e.what());
        return QVariant();
    }
}

void BottleWrapper::setValueForKey(const QVariant &value, const QString &key)
{
    try {
        m_object.setValueForKey(value, key);
    } catch (const std::exception &e) {
        TQSystemLog("setValueForKey: %s (%s): ignoring exception: %s\n", key.toUtf8().constData(),
                    m_name.toUtf8().constData(), e.what());
    }
}

QString BottleWrapper::changeableName() const
{
    try {
        QVariant v = m_object.valueForKey(QStringLiteral("changeablename"));
        if (v.isValid())
            return v.toString();
    } catch (const std::exception &) {
        // An engine without renames: the bottle's name.
    }
    return name();
}

void BottleWrapper::setChangeableName(const QString &name)
{
    setValueForKey(name, QStringLiteral("changeablename"));
}

void BottleWrapper::preRename() { send("preRename"); }
QVariantList BottleWrapper::rename() { return send("rename").toList(); }
void BottleWrapper::postRename(const QVariant &result) { send("postRename:", {result}); }

QString BottleWrapper::name() const
{
    QVariant v = key("name");
    return v.isValid() ? v.toString() : m_name;
}

QString BottleWrapper::displayName() const { return key("display_name").toString(); }
QString BottleWrapper::winePrefix() const { return key("wine_prefix").toString(); }
QString BottleWrapper::systemDrive() const { return key("system_drive").toString(); }
bool BottleWrapper::isDefault() const { return key("is_default").toBool(); }
bool BottleWrapper::isManaged() const { return key("is_managed").toBool(); }
bool BottleWrapper::upToDate() const { return key("up_to_date").toBool(); }
bool BottleWrapper::canRunCommands() const { return key("can_run_commands").toBool(); }
bool BottleWrapper::isBusy() const
{
    // A bottle whose state cannot be read is taken as busy: nothing acts on it meanwhile.
    const QVariant busy = key("is_busy");
    return !busy.isValid() || busy.toBool();
}
bool BottleWrapper::isActive() const { return key("is_active").toBool(); }
bool BottleWrapper::canRename() const { return key("can_rename").toBool(); }
bool BottleWrapper::canEdit() const { return key("can_edit").toBool(); }
bool BottleWrapper::canForceQuit() const { return key("can_force_quit").toBool(); }
bool BottleWrapper::canInstall() const { return send("canInstall").toBool(); }

void BottleWrapper::setIsDefault(bool isDefault)
{
    try {
        m_object.setValueForKey(isDefault, QStringLiteral("is_default"));
    } catch (const std::exception &e) {
        TQSystemLog("setIs_default: (%s): ignoring exception: %s\n", m_name.toUtf8().constData(),
                    e.what());
        return;
    }
    QPointer<BottleWrapper> self(this);
    tq::runOnMainThread([self] {
        if (self)
            emit self->isDefaultChanged();
    }, false);
}

void BottleWrapper::preQuit() { send("preQuit"); }
bool BottleWrapper::doQuit() { return send("doQuit").toBool(); }
void BottleWrapper::postQuit(bool result) { send("postQuit:", {result}); }
void BottleWrapper::preForceQuit() { send("preForceQuit"); }
bool BottleWrapper::doForceQuit() { return send("doForceQuit").toBool(); }
void BottleWrapper::postForceQuit(bool result) { send("postForceQuit:", {result}); }
void BottleWrapper::cancelShutdown() { send("cancelShutdown"); }

bool BottleWrapper::isX11Driver() const { return key("is_x11_driver").toBool(); }
bool BottleWrapper::isCSMTDisabled() const { return key("is_csmt_disabled").toBool(); }
bool BottleWrapper::isHighResolution() const { return key("is_high_resolution").toBool(); }
void BottleWrapper::enableX11Driver() { send("enableX11Driver"); }
void BottleWrapper::disableX11Driver() { send("disableX11Driver"); }
void BottleWrapper::enableCSMT() { send("enableCSMT"); }
void BottleWrapper::disableCSMT() { send("disableCSMT"); }
void BottleWrapper::enableHighResolution() { send("enableHighResolution"); }
void BottleWrapper::disableHighResolution() { send("disableHighResolution"); }

void BottleWrapper::setMarkedForDeath(bool marked) { send("setMarkedForDeath:", {marked}); }
bool BottleWrapper::markedForDeath() const { return key("marked_for_death").toBool(); }
void BottleWrapper::addStatusOverride(const QVariant &status) { send("addStatusOverride:", {status}); }
void BottleWrapper::removeStatusOverride(const QVariant &status) { send("removeStatusOverride:", {status}); }
QString BottleWrapper::status() const { return key("status").toString(); }

void BottleWrapper::preLoadInstalledApplications() { send("preLoadInstalledApplications"); }
void BottleWrapper::loadInstalledApplications() { send("loadInstalledApplications"); }
void BottleWrapper::postLoadInstalledApplications() { send("postLoadInstalledApplications"); }
void BottleWrapper::preLoadIsX11Driver() { send("preLoadIsX11Driver"); }
void BottleWrapper::loadIsX11Driver() { send("loadIsX11Driver"); }
void BottleWrapper::postLoadIsX11Driver() { send("postLoadIsX11Driver"); }
void BottleWrapper::preLoadIsCSMTDisabled() { send("preLoadIsCSMTDisabled"); }
void BottleWrapper::loadIsCSMTDisabled() { send("loadIsCSMTDisabled"); }
void BottleWrapper::postLoadIsCSMTDisabled() { send("postLoadIsCSMTDisabled"); }
void BottleWrapper::preLoadIsHighResolution() { send("preLoadIsHighResolution"); }
void BottleWrapper::loadIsHighResolution() { send("loadIsHighResolution"); }
void BottleWrapper::postLoadIsHighResolution() { send("postLoadIsHighResolution"); }

void BottleWrapper::refreshUpToDate()
{
    bool before = upToDate();
    send("refreshUpToDate");
    if (upToDate() != before) {
        QPointer<BottleWrapper> self(this);
        tq::runOnMainThread([self] {
            if (self)
                emit self->upToDateChanged();
        }, false);
    }
}

void BottleWrapper::preLoadControlPanelInfo() { send("preLoadControlPanelInfo"); }
void BottleWrapper::loadControlPanelInfo() { m_object.call(QStringLiteral("loadControlPanelInfo")); }
void BottleWrapper::postLoadControlPanelInfo() { send("postLoadControlPanelInfo"); }
bool BottleWrapper::controlPanelReady() const { return key("control_panel_ready").toBool(); }
bool BottleWrapper::controlPanelLoading() const { return key("control_panel_loading").toBool(); }
QVariantList BottleWrapper::controlPanelTable() const { return key("control_panel_table").toList(); }

void BottleWrapper::launchControlPanelApplet(const QString &exe)
{
    send("launchControlPanelApplet:", {exe});
}

bool BottleWrapper::fileIsInBottle(const QString &path) const
{
    return send("fileIsInBottle:", {path}).toBool();
}

QString BottleWrapper::bottleTemplate() const { return key("bottletemplate").toString(); }
QString BottleWrapper::currentDescription() const { return key("current_description").toString(); }
QVariantMap BottleWrapper::installedPackages() const { return key("installed_packages").toMap(); }
bool BottleWrapper::installedPackagesReady() const { return key("installed_packages_ready").toBool(); }

void BottleWrapper::setCurrentDescription(const QString &description)
{
    try {
        // A null string would reach the engine as None: the empty description is "".
        m_object.setValueForKey(description.isNull() ? QStringLiteral("") : description,
                                QStringLiteral("current_description"));
    } catch (const std::exception &e) {
        TQSystemLog("setCurrent_description: (%s): ignoring exception: %s\n",
                    m_name.toUtf8().constData(), e.what());
        return;
    }
    QPointer<BottleWrapper> self(this);
    tq::runOnMainThread([self] {
        if (self)
            emit self->currentDescriptionChanged();
    }, false);
}

bool BottleWrapper::writeDescription() { return send("writeDescription").toBool(); }
