// The launcher model: what a user can start from the main window. Generated program launchers
// (`LauncherApp`), the folders of the programs folder that hold them (`LauncherDiskFolder`), and
// the control-panel applets of a bottle (`LauncherControlPanel`). Objects are made on the main
// thread by the programs-folder scan and rebuilt on every scan; copies share nothing but the
// icon, the bottle and the applet description (a folder's copy has no children).
#pragma once

#include "EngineInterface.h"
#include "TQObject.h"

#include <QIcon>
#include <QList>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>

class LauncherItem;
using LauncherRef = std::shared_ptr<LauncherItem>;

// Called with a launch failure: domain, code, localized description.
struct LauncherError
{
    QString domain;
    int code = 0;
    QString localizedDescription;
};
using LauncherErrorHandler = std::function<void(const LauncherError &)>;

class LauncherItem : public TQObject
{
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName)
public:
    explicit LauncherItem(const QString &name = QString()) : m_name(name) {}
    static LauncherRef initWithName(const QString &name) { return std::make_shared<LauncherItem>(name); }

    // `copyWithZone:`: a new object of the same class with the name; subclasses add their fields.
    virtual LauncherRef copy() const;
    virtual QIcon icon() const { return QIcon(); }
    virtual BottleRef bottle() const { return nullptr; }
    virtual bool isLeaf() const { return true; }
    virtual QString tooltip() const { return QString(); }
    virtual QString description() const;
    virtual void launchWithErrorHandler(const LauncherErrorHandler &handler) { (void)handler; }

    QString name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }

protected:
    virtual LauncherRef makeEmpty() const { return std::make_shared<LauncherItem>(); }
    virtual void copyFieldsTo(LauncherItem &copy) const { copy.m_name = m_name; }

private:
    QString m_name;
};

class LauncherFolder : public LauncherItem
{
    Q_OBJECT
public:
    explicit LauncherFolder(const QString &name = QString()) : LauncherItem(name) {}
    bool isLeaf() const override { return false; }
    QString description() const override;

    QList<LauncherRef> items() const { return m_items; }
    void setItems(const QList<LauncherRef> &items);
    void insertObjectInItemsAtIndex(const LauncherRef &item, int index);
    void addLauncherItem(const LauncherRef &item) { insertObjectInItemsAtIndex(item, m_items.size()); }

signals:
    void itemsInserted(int index);
    void itemsReset();

protected:
    LauncherRef makeEmpty() const override { return std::make_shared<LauncherFolder>(); }

private:
    QList<LauncherRef> m_items;
};

class LauncherDiskFolder : public LauncherFolder
{
    Q_OBJECT
public:
    static std::shared_ptr<LauncherDiskFolder> launcherWithFolderURL(const QUrl &url);
    QIcon icon() const override;
    QString description() const override;
    QUrl url() const { return m_url; }
    void setUrl(const QUrl &url) { m_url = url; }

protected:
    LauncherRef makeEmpty() const override { return std::make_shared<LauncherDiskFolder>(); }
    void copyFieldsTo(LauncherItem &copy) const override;

private:
    QUrl m_url;
};

class LauncherIcon : public LauncherItem
{
    Q_OBJECT
public:
    explicit LauncherIcon(const QString &name = QString()) : LauncherItem(name) {}
    QIcon icon() const override { return m_icon; }
    void setIcon(const QIcon &icon) { m_icon = icon; }
    BottleRef bottle() const override { return m_bottle; }
    void setBottle(const BottleRef &bottle) { m_bottle = bottle; }
    QString description() const override;

protected:
    LauncherRef makeEmpty() const override { return std::make_shared<LauncherIcon>(); }
    void copyFieldsTo(LauncherItem &copy) const override;

private:
    QIcon m_icon;
    BottleRef m_bottle;
};

class LauncherApp : public LauncherIcon
{
    Q_OBJECT
public:
    // Reads the generated bundle at the URL once. `bottleWithName` finds the loaded bottle of
    // the launcher (the shared bottle collection's when not given).
    static std::shared_ptr<LauncherApp>
    launcherWithURL(const QUrl &url, const std::function<BottleRef(const QString &)> &bottleWithName = {});
    void launchWithErrorHandler(const LauncherErrorHandler &handler) override;
    QString description() const override;
    QUrl url() const { return m_url; }
    void setUrl(const QUrl &url) { m_url = url; }
    QString bundleID() const { return m_bundleID; }
    void setBundleID(const QString &id) { m_bundleID = id; }

    // The icon of a bundle: its icon family, else the desktop's application icon.
    static QIcon bundleIcon(const QString &bundlePath);

protected:
    LauncherRef makeEmpty() const override { return std::make_shared<LauncherApp>(); }
    void copyFieldsTo(LauncherItem &copy) const override;

private:
    QUrl m_url;
    QString m_bundleID;
};

class LauncherControlPanel : public LauncherIcon
{
    Q_OBJECT
public:
    // applet: the engine's description ("name", "description", "icon", "exe").
    static std::shared_ptr<LauncherControlPanel> launcherWithControlPanel(const QVariantMap &applet,
                                                                         const BottleRef &bottle,
                                                                         const QString &exeIconPath = QString());
    QString tooltip() const override { return m_controlPanel.value(QStringLiteral("description")).toString(); }
    void launchWithErrorHandler(const LauncherErrorHandler &handler) override;
    QString description() const override;
    QVariantMap controlPanel() const { return m_controlPanel; }

protected:
    LauncherRef makeEmpty() const override { return std::make_shared<LauncherControlPanel>(); }
    void copyFieldsTo(LauncherItem &copy) const override;

private:
    QVariantMap m_controlPanel;
};
