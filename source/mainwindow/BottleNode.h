// A row of the main window's bottle list: a group heading (type 0, the only kind that holds
// children), the "All Bottles" entry (type 1) or one bottle (type 2).
//
// A bottle node's name is the bottle's "changeablename" and follows its change notices; setting
// it renames the bottle: the new name shows at once, then preRename runs on a later turn of the
// main thread, rename on a worker, postRename back on the main thread, and
// "BottleCollectionChanged" is posted with the node as object. The node lives until that last
// step has run. Main thread only.
#pragma once

#include "EngineInterface.h"
#include "TQObject.h"

#include <QList>
#include <QString>

#include <memory>

class BottleNode;
using BottleNodePtr = std::shared_ptr<BottleNode>;

class BottleNode : public TQObject, public std::enable_shared_from_this<BottleNode>
{
    Q_OBJECT
    Q_PROPERTY(int type READ type CONSTANT)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(bool isLeaf READ isLeaf CONSTANT)
    Q_PROPERTY(int sortPriority READ sortPriority WRITE setSortPriority)
public:
    enum Type : qint32 { Group = 0, AllBottles = 1, Bottle = 2 };

    static BottleNodePtr bottleNodeWithBottle(const BottleRef &bottle);
    static BottleNodePtr groupBottleNodeWithName(const QString &name);
    static BottleNodePtr allBottlesBottleNode();

    ~BottleNode() override;

    qint32 type() const { return m_type; }
    QString name() const;
    void setName(const QString &name);
    bool isLeaf() const { return m_type != Group; }
    qint32 sortPriority() const { return m_sortPriority; }
    void setSortPriority(qint32 priority) { m_sortPriority = priority; }
    BottleRef bottle() const { return m_bottle; }
    bool isDefault() const; // the bottle's "is_default"; false without a bottle
    BottleNode *parentNode() const { return m_parent; }

    // children, an observable to-many property: each change is announced before and after.
    const QList<BottleNodePtr> &children() const { return m_children; }
    void setChildren(const QList<BottleNodePtr> &children);
    void insertObjectInChildrenAtIndex(const BottleNodePtr &child, int index);
    void insertChildrenAtIndexes(const QList<BottleNodePtr> &children, int first);
    void removeObjectFromChildrenAtIndex(int index);
    void removeChildrenAtIndexes(const QList<int> &indexes);
    void replaceChildrenAtIndexesWithChildren(const QList<int> &indexes, const QList<BottleNodePtr> &children);

signals:
    void nameChanged();
    void isDefaultChanged();
    // Children [first, last] are about to be inserted / were inserted, and so on. A replacement
    // is a removal followed by an insertion.
    void childrenAboutToBeInserted(BottleNode *node, int first, int last);
    void childrenInserted(BottleNode *node, int first, int last);
    void childrenAboutToBeRemoved(BottleNode *node, int first, int last);
    void childrenRemoved(BottleNode *node, int first, int last);

private:
    BottleNode(qint32 type, const QString &name, const BottleRef &bottle);
    void renameBottle(const QString &name);
    void adopt(const BottleNodePtr &child);

    qint32 m_type;
    QString m_name;
    QList<BottleNodePtr> m_children;
    BottleRef m_bottle;
    qint32 m_sortPriority = 0;
    BottleNode *m_parent = nullptr;
};

Q_DECLARE_METATYPE(BottleNode *)
