// The seven kinds of launcher node:
//   LauncherFolderTreeNode              a folder (not a leaf)
//   LauncherDiskFolderTreeNode          a folder of the programs folder; opens in the file manager
//   LauncherAppTreeNode                 a generated program launcher ("ProgramLauncherID/<id>")
//   RunCommandLauncherTreeNode          "Run Command…" ("RunCommandLauncherID"), sorts last
//   ControlPanelFolderLauncherTreeNode  the "Control Panels" folder
//   ControlPanelLauncherTreeNode        a bottle's control panel
//                                       ("ControlPanelLauncherID/<bottle>/<exe>")
//   FavoritesFolderTreeNode             the "Favorites" folder, sorts first
#pragma once

#include "LauncherTreeNode.h"

class LauncherFolderTreeNode : public LauncherTreeNode
{
public:
    static std::shared_ptr<LauncherFolderTreeNode> create()
    {
        return std::make_shared<LauncherFolderTreeNode>();
    }
    QString className() const override { return QStringLiteral("LauncherFolderTreeNode"); }
    bool isLeaf() const override { return false; }
};

class LauncherDiskFolderTreeNode : public LauncherFolderTreeNode
{
public:
    static std::shared_ptr<LauncherDiskFolderTreeNode> create()
    {
        return std::make_shared<LauncherDiskFolderTreeNode>();
    }
    QString className() const override { return QStringLiteral("LauncherDiskFolderTreeNode"); }

    std::shared_ptr<LauncherDiskFolder> launcherFolder() const { return m_folder; }
    void setLauncherFolder(const std::shared_ptr<LauncherDiskFolder> &folder);

    bool isOpenable() const override { return true; }
    bool animateOpen() const override { return false; }
    QUrl url() const override;
    // Shows the folder in the file manager, synchronously; the handler is never called.
    void openWithErrorHandler(const LauncherErrorHandler &handler) override;
    QUrl pasteboardWriter() const override { return url(); }

private:
    std::shared_ptr<LauncherDiskFolder> m_folder;
};

class LauncherAppTreeNode : public LauncherTreeNode
{
public:
    static std::shared_ptr<LauncherAppTreeNode> create()
    {
        return std::make_shared<LauncherAppTreeNode>();
    }
    QString className() const override { return QStringLiteral("LauncherAppTreeNode"); }

    std::shared_ptr<LauncherApp> launcher() const { return m_launcher; }
    void setLauncher(const std::shared_ptr<LauncherApp> &launcher);

    // Without a bottle, or while the bottle can run commands.
    bool isOpenable() const override;
    QUrl url() const override;
    // Fixed once the launcher first answers a bundle identifier.
    QString persistentID() const override;
    bool canBeFavorite() const override { return true; }
    // Launches on a worker thread of high priority and returns at once; the handler may run
    // on that thread.
    void openWithErrorHandler(const LauncherErrorHandler &handler) override;
    QUrl pasteboardWriter() const override { return url(); }

private:
    std::shared_ptr<LauncherApp> m_launcher;
    mutable QString m_persistentID;
};

class RunCommandLauncherTreeNode : public LauncherTreeNode
{
public:
    using ConfigureBlock = std::function<void(RunCommandWindow *)>;

    static std::shared_ptr<RunCommandLauncherTreeNode> create()
    {
        return std::make_shared<RunCommandLauncherTreeNode>();
    }
    QString className() const override { return QStringLiteral("RunCommandLauncherTreeNode"); }

    ConfigureBlock configureBlock() const { return m_configureBlock; }
    void setConfigureBlock(const ConfigureBlock &block) { m_configureBlock = block; }

    // How Run Command windows are made (set by the application; none: opening logs and does
    // nothing).
    static void setWindowFactory(const RunCommandWindowFactory &factory);

    bool isOpenable() const override { return true; }
    bool animateOpen() const override { return false; }
    bool affectsAutoExpansion() const override { return false; }
    QString persistentID() const override { return QStringLiteral("RunCommandLauncherID"); }
    bool canBeFavorite() const override { return true; }
    // Makes a Run Command window, lets the configure block prepare it, shows it and lets it
    // keep itself until it closes; the handler is never called.
    void openWithErrorHandler(const LauncherErrorHandler &handler) override;

private:
    ConfigureBlock m_configureBlock;
};

class ControlPanelFolderLauncherTreeNode : public LauncherFolderTreeNode
{
public:
    static std::shared_ptr<ControlPanelFolderLauncherTreeNode> create()
    {
        return std::make_shared<ControlPanelFolderLauncherTreeNode>();
    }
    QString className() const override
    {
        return QStringLiteral("ControlPanelFolderLauncherTreeNode");
    }
    bool affectsAutoExpansion() const override { return false; }
};

class ControlPanelLauncherTreeNode : public LauncherTreeNode
{
public:
    static std::shared_ptr<ControlPanelLauncherTreeNode> create()
    {
        return std::make_shared<ControlPanelLauncherTreeNode>();
    }
    QString className() const override { return QStringLiteral("ControlPanelLauncherTreeNode"); }

    // The engine's applet record: "exe", "name", "icon", "description".
    QVariantMap controlPanel() const { return m_controlPanel; }
    void setControlPanel(const QVariantMap &controlPanel) { m_controlPanel = controlPanel; }

    bool isOpenable() const override;
    // Built once both the bottle's name and the applet's "exe" are known.
    QString persistentID() const override;
    bool canBeFavorite() const override { return true; }
    void openWithErrorHandler(const LauncherErrorHandler &handler) override;

    // The bottle name in "ControlPanelLauncherID/<bottle>[/...]" (prefix in any letter case);
    // a null string for any other text.
    static QString bottleNameFromPersistentID(const QString &persistentID);

private:
    QVariantMap m_controlPanel;
    mutable QString m_persistentID;
};

class FavoritesFolderTreeNode : public LauncherFolderTreeNode
{
public:
    static std::shared_ptr<FavoritesFolderTreeNode> create()
    {
        return std::make_shared<FavoritesFolderTreeNode>();
    }
    QString className() const override { return QStringLiteral("FavoritesFolderTreeNode"); }
    bool affectsAutoExpansion() const override { return false; }
};
