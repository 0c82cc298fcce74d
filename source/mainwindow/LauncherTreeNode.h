// A node of the main window's launcher tree: what a launcher shows (name, icon, bottle,
// tooltip, group order), whether and how it opens, what a drag carries, and the identifier under
// which it can be a favourite. This class answers the defaults; the seven kinds of launcher
// (LauncherTreeNodes.h) override them. Whether a launcher is a leaf is fixed per class.
#pragma once

#include "FilteredTreeNode.h"
#include "LauncherItems.h"
#include "RunCommandWindow.h"

#include <QIcon>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <stdexcept>

// Group positions: lower sorts first.
enum LauncherSortOrder : qint32 {
    FavoritesSortOrder = -50,
    DefaultSortOrder = 0,
    ControlPanelsSortOrder = 50,
    RunCommandSortOrder = 100,
};

// Opening a node whose class cannot open ("... called; <class> is not openable").
class NotOpenableError : public std::logic_error
{
public:
    using std::logic_error::logic_error;
};

class LauncherTreeNode : public FilteredTreeNode
{
public:
    static std::shared_ptr<LauncherTreeNode> create()
    {
        return std::make_shared<LauncherTreeNode>();
    }
    QString className() const override { return QStringLiteral("LauncherTreeNode"); }

    bool isLeaf() const override { return true; }

    QString name() const { return m_name; }
    void setName(const QString &name);
    QIcon icon() const { return m_icon; }
    void setIcon(const QIcon &icon);
    BottleRef bottle() const { return m_bottle; }
    void setBottle(const BottleRef &bottle);
    QString bottleName() const; // the bottle's "name", empty without a bottle
    QString tooltip() const { return m_tooltip; }
    void setTooltip(const QString &tooltip);
    qint32 sortOrder() const { return m_sortOrder; }
    void setSortOrder(qint32 sortOrder);
    // What the views read display choices from (not owned): the main window, or on favourite
    // copies a map holding "showBottleName".
    QVariant controller() const { return m_controller; }
    void setController(const QVariant &controller);

    virtual bool isOpenable() const { return false; }
    virtual bool animateOpen() const { return true; }
    virtual bool affectsAutoExpansion() const { return true; }
    virtual QUrl url() const { return {}; }
    virtual QString persistentID() const { return {}; }
    virtual bool canBeFavorite() const { return false; }
    // Throws NotOpenableError here; openers ask isOpenable first.
    virtual void openWithErrorHandler(const LauncherErrorHandler &handler);
    // What a drag of the node writes (an invalid URL: the node cannot be dragged).
    virtual QUrl pasteboardWriter() const { return {}; }

    // Ascending (-1), same (0) or descending (1): sort order, then the file browser's order of
    // the names (respectively of the bottles' names).
    int compareSortOrderThenName(const LauncherTreeNode &other) const;
    int compareSortOrderThenBottleName(const LauncherTreeNode &other) const;

    QVariant valueForKeyPath(const QString &keyPath) const override;

protected:
    QStringList keysAffectedBy(const QString &key) const override;

private:
    // Sets a field between the notices of its key (`old` goes with them).
    template <typename T>
    void assign(const QString &key, T &field, const T &value, const QVariant &old = {});

    QString m_name;
    QIcon m_icon;
    BottleRef m_bottle;
    QString m_tooltip;
    qint32 m_sortOrder = DefaultSortOrder;
    QVariant m_controller;
};

using LauncherNodePtr = std::shared_ptr<LauncherTreeNode>;

// The node as a launcher node, or nullptr for other nodes.
inline LauncherTreeNode *asLauncher(FilteredTreeNode *node)
{
    return dynamic_cast<LauncherTreeNode *>(node);
}
