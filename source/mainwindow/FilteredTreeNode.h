// An observable tree whose nodes list, besides their children, the children that pass a filter
// predicate. A parent hands its predicate down to its children (unless a child filters
// separately), and a change of whether a node passes climbs up only as far as a list of passing
// children turns empty or non-empty: a folder stays visible exactly while something inside it
// passes. Membership in the lists is by identity.
//
// Observers get a notice before and after every change, with its kind and indexes. Changes of
// `children` and `filteredChildren` bracket everything that happens inside them, so notices
// nest: inserting a passing leaf gives before "children", the leaf's "filterPredicate" notices
// around its re-filter, its "parent" and "ancestors" notices, before and after
// "filteredChildren" (with the parent's own list updated in between when this was the first
// passing child), after "children".
//
// Main thread only; no locking. Nodes are held through shared pointers: a node's lists hold
// their members, `parent` does not hold.
#pragma once

#include "Predicate.h"

#include <QList>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

class FilteredTreeNode;
using NodePtr = std::shared_ptr<FilteredTreeNode>;
using NodeList = QList<NodePtr>;

enum class NodeChangeKind { Setting, Insertion, Removal, Replacement };

struct NodeChange
{
    QString key;
    NodeChangeKind kind = NodeChangeKind::Setting;
    QList<int> indexes;      // ascending; for insertions, removals and replacements of a list
    bool prior = false;      // the notice before the change
    NodeList oldNodes;       // list keys: the members removed (or the whole old list when set)
    QVariant oldValue;       // value keys ("name", "bottle.name"...): the value before
};

class NodeObserver
{
public:
    virtual ~NodeObserver() = default;
    virtual void nodeChanged(FilteredTreeNode *node, const NodeChange &change) = 0;
};

class FilteredTreeNode : public tq::KeyValueSubject,
                         public std::enable_shared_from_this<FilteredTreeNode>
{
public:
    FilteredTreeNode() = default;
    ~FilteredTreeNode() override; // abandons each child in order
    FilteredTreeNode(const FilteredTreeNode &) = delete;
    FilteredTreeNode &operator=(const FilteredTreeNode &) = delete;

    static NodePtr create() { return std::make_shared<FilteredTreeNode>(); }
    virtual QString className() const { return QStringLiteral("FilteredTreeNode"); }

    FilteredTreeNode *parent() const { return m_parent; }
    void setParent(FilteredTreeNode *parent);
    QList<FilteredTreeNode *> ancestors() const; // nearest first
    virtual bool isLeaf() const { return !m_children.has_value(); }

    // The children: absent (leaf) differs from empty.
    bool hasChildren() const { return m_children.has_value(); }
    const NodeList &children() const;
    void setChildren(const std::optional<NodeList> &children);
    void insertChild(const NodePtr &child, int index);             // insertObject:inChildrenAtIndex:
    void insertChildren(const NodeList &nodes, const QList<int> &indexes);
    void removeChildAt(int index);                                  // removeObjectFromChildrenAtIndex:
    void removeChildrenAt(const QList<int> &indexes);
    void addChild(const NodePtr &child);
    void addChildren(const NodeList &nodes);

    tq::PredicatePtr filterPredicate() const { return m_filterPredicate; }
    void setFilterPredicate(const tq::PredicatePtr &predicate);

    // The children that pass (absent until the first is inserted); maintained by the node.
    bool hasFilteredChildren() const { return m_filteredChildren.has_value(); }
    const NodeList &filteredChildren() const;
    int indexOfFilteredChild(const FilteredTreeNode *child) const; // by identity, -1 if absent
    void setFilteredChildren(const std::optional<NodeList> &children);
    void insertFilteredChild(const NodePtr &child, int index);
    void insertFilteredChildren(const NodeList &nodes, const QList<int> &indexes);
    void addFilteredChild(const NodePtr &child);
    void removeFilteredChildAt(int index);
    void removeFilteredChildrenAt(const QList<int> &indexes);

    bool filtersSeparately() const { return m_filtersSeparately; }
    void setFiltersSeparately(bool value);

    bool passesFilter() const;

    // Observation of one key of this node; `prior` asks for the notices before changes too.
    void addObserver(NodeObserver *observer, const QString &key, bool prior = false);
    void removeObserver(NodeObserver *observer, const QString &key);
    void removeObserver(NodeObserver *observer); // every key

    QVariant valueForKeyPath(const QString &keyPath) const override;

    // Steps of the algorithm that subclasses inherit unchanged.
    void noteChildChangedPassesFilter(FilteredTreeNode *child);
    void adoptChild(const NodePtr &child);
    void abandonChild(const NodePtr &child);
    void filterWithPredicate();
    void setFilterPredicateInternal(const tq::PredicatePtr &predicate);

protected:
    // Keys that change whenever `key` changes (told alongside it).
    virtual QStringList keysAffectedBy(const QString &key) const;
    void willChange(const NodeChange &change);
    void didChange(const NodeChange &change);
    void willChangeValue(const QString &key, const QVariant &oldValue = {});
    void didChangeValue(const QString &key, const QVariant &oldValue = {});

private:
    struct Registration
    {
        NodeObserver *observer;
        QString key;
        bool prior;
    };
    void send(const NodeChange &change);
    bool validIndexes(const QList<int> &indexes, int count, int added, const char *what) const;
    void tellParent();

    FilteredTreeNode *m_parent = nullptr;
    std::optional<NodeList> m_children;
    tq::PredicatePtr m_filterPredicate;
    std::optional<NodeList> m_filteredChildren;
    bool m_filtersSeparately = false;
    bool m_insideFilterWithPredicate = false;
    QList<Registration> m_observers;
};
