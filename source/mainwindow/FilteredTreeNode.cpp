#include "FilteredTreeNode.h"

#include "TQLog.h"

#include <QSet>

namespace {

const NodeList &emptyList()
{
    static const NodeList empty;
    return empty;
}

const QString kChildren = QStringLiteral("children");
const QString kFilteredChildren = QStringLiteral("filteredChildren");
const QString kFilterPredicate = QStringLiteral("filterPredicate");

bool sameList(const std::optional<NodeList> &a, const std::optional<NodeList> &b)
{
    if (a.has_value() != b.has_value())
        return false;
    if (!a)
        return true;
    if (a->size() != b->size())
        return false;
    for (qsizetype i = 0; i < a->size(); ++i)
        if ((*a)[i] != (*b)[i])
            return false;
    return true;
}

NodeList membersAt(const NodeList &list, const QList<int> &indexes)
{
    NodeList out;
    for (int i : indexes)
        out.append(list[i]);
    return out;
}

QList<int> range(int first, int count)
{
    QList<int> out;
    for (int i = 0; i < count; ++i)
        out.append(first + i);
    return out;
}

} // namespace

FilteredTreeNode::~FilteredTreeNode()
{
    if (!m_children)
        return;
    // Abandoning a child may run its re-filter, which never reaches back here: its parent is
    // cleared first.
    const NodeList children = *m_children;
    for (const NodePtr &child : children)
        abandonChild(child);
}

// ---------------------------------------------------------------------------------------------
// Notices

void FilteredTreeNode::addObserver(NodeObserver *observer, const QString &key, bool prior)
{
    m_observers.append({observer, key, prior});
}

void FilteredTreeNode::removeObserver(NodeObserver *observer, const QString &key)
{
    for (qsizetype i = m_observers.size() - 1; i >= 0; --i) {
        if (m_observers[i].observer == observer && m_observers[i].key == key) {
            m_observers.removeAt(i);
            return;
        }
    }
}

void FilteredTreeNode::removeObserver(NodeObserver *observer)
{
    m_observers.removeIf([observer](const Registration &r) { return r.observer == observer; });
}

void FilteredTreeNode::send(const NodeChange &change)
{
    if (m_observers.isEmpty())
        return;
    // Observers may add or remove observations while they are told.
    const QList<Registration> observers = m_observers;
    for (const Registration &r : observers) {
        if (r.key != change.key || (change.prior && !r.prior))
            continue;
        const bool stillThere = std::any_of(m_observers.cbegin(), m_observers.cend(),
                                            [&r](const Registration &now) {
                                                return now.observer == r.observer
                                                       && now.key == r.key;
                                            });
        if (stillThere)
            r.observer->nodeChanged(this, change);
    }
}

QStringList FilteredTreeNode::keysAffectedBy(const QString &key) const
{
    if (key == kChildren)
        return {QStringLiteral("leaf")};
    if (key == QLatin1String("parent"))
        return {QStringLiteral("ancestors")};
    return {};
}

void FilteredTreeNode::willChange(const NodeChange &change)
{
    NodeChange prior = change;
    prior.prior = true;
    send(prior);
    for (const QString &key : keysAffectedBy(change.key)) {
        NodeChange dependent;
        dependent.key = key;
        dependent.prior = true;
        send(dependent);
    }
}

void FilteredTreeNode::didChange(const NodeChange &change)
{
    const QStringList dependents = keysAffectedBy(change.key);
    for (auto it = dependents.crbegin(); it != dependents.crend(); ++it) {
        NodeChange dependent;
        dependent.key = *it;
        send(dependent);
    }
    NodeChange after = change;
    after.prior = false;
    send(after);
}

void FilteredTreeNode::willChangeValue(const QString &key, const QVariant &oldValue)
{
    NodeChange change;
    change.key = key;
    change.oldValue = oldValue;
    willChange(change);
}

void FilteredTreeNode::didChangeValue(const QString &key, const QVariant &oldValue)
{
    NodeChange change;
    change.key = key;
    change.oldValue = oldValue;
    didChange(change);
}

// ---------------------------------------------------------------------------------------------
// Parent, leaf, values

void FilteredTreeNode::setParent(FilteredTreeNode *parent)
{
    willChangeValue(QStringLiteral("parent"));
    m_parent = parent;
    didChangeValue(QStringLiteral("parent"));
}

QList<FilteredTreeNode *> FilteredTreeNode::ancestors() const
{
    QList<FilteredTreeNode *> out;
    for (FilteredTreeNode *p = m_parent; p; p = p->m_parent)
        out.append(p);
    return out;
}

const NodeList &FilteredTreeNode::children() const
{
    return m_children ? *m_children : emptyList();
}

const NodeList &FilteredTreeNode::filteredChildren() const
{
    return m_filteredChildren ? *m_filteredChildren : emptyList();
}

int FilteredTreeNode::indexOfFilteredChild(const FilteredTreeNode *child) const
{
    if (!m_filteredChildren)
        return -1;
    for (qsizetype i = 0; i < m_filteredChildren->size(); ++i)
        if ((*m_filteredChildren)[i].get() == child)
            return int(i);
    return -1;
}

void FilteredTreeNode::setFiltersSeparately(bool value)
{
    if (m_filtersSeparately == value)
        return;
    willChangeValue(QStringLiteral("filtersSeparately"), m_filtersSeparately);
    m_filtersSeparately = value;
    didChangeValue(QStringLiteral("filtersSeparately"), !value);
}

QVariant FilteredTreeNode::valueForKeyPath(const QString &keyPath) const
{
    if (keyPath == QLatin1String("leaf") || keyPath == QLatin1String("isLeaf"))
        return isLeaf();
    if (keyPath == QLatin1String("filtersSeparately"))
        return m_filtersSeparately;
    if (keyPath == QLatin1String("passesFilter"))
        return passesFilter();
    return {};
}

bool FilteredTreeNode::passesFilter() const
{
    if (!m_filterPredicate)
        return true;
    if (!isLeaf())
        return !filteredChildren().isEmpty(); // a folder's own name is never tested
    return m_filterPredicate->evaluate(*this);
}

bool FilteredTreeNode::validIndexes(const QList<int> &indexes, int count, int added,
                                    const char *what) const
{
    // Ascending and unique; an insertion may reach one past the end as it grows.
    for (qsizetype k = 0; k < indexes.size(); ++k) {
        const int limit = added ? count + int(k) : count - 1;
        if (indexes[k] < 0 || indexes[k] > limit || (k > 0 && indexes[k] <= indexes[k - 1])) {
            TQLog("%s: index %d out of range on %s; nothing changed\n", what, indexes[k],
                  qPrintable(className()));
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Children

void FilteredTreeNode::tellParent()
{
    if (m_parent)
        m_parent->noteChildChangedPassesFilter(this);
}

void FilteredTreeNode::adoptChild(const NodePtr &child)
{
    if (!child->m_filtersSeparately)
        child->setFilterPredicate(m_filterPredicate);
    child->setParent(this);
}

void FilteredTreeNode::abandonChild(const NodePtr &child)
{
    child->setParent(nullptr);
    if (!child->m_filtersSeparately)
        child->setFilterPredicate(nullptr);
}

void FilteredTreeNode::insertChild(const NodePtr &child, int index)
{
    if (!child || !validIndexes({index}, int(children().size()), 1, "insertChild"))
        return;
    NodeChange change{kChildren, NodeChangeKind::Insertion, {index}};
    willChange(change);
    const bool wasLeaf = isLeaf();
    if (!m_children)
        m_children = NodeList();
    m_children->insert(index, child);
    adoptChild(child);
    if (child->passesFilter())
        addFilteredChild(child);
    if (wasLeaf != isLeaf())
        tellParent();
    didChange(change);
}

void FilteredTreeNode::insertChildren(const NodeList &nodes, const QList<int> &indexes)
{
    if (nodes.size() != indexes.size() || nodes.contains(nullptr)
        || !validIndexes(indexes, int(children().size()), 1, "insertChildren"))
        return;
    NodeChange change{kChildren, NodeChangeKind::Insertion, indexes};
    willChange(change);
    const bool wasLeaf = isLeaf();
    if (!m_children)
        m_children = NodeList();
    for (qsizetype k = 0; k < nodes.size(); ++k)
        m_children->insert(indexes[k], nodes[k]);
    NodeList passing;
    for (const NodePtr &child : nodes) {
        adoptChild(child);
        if (child->passesFilter())
            passing.append(child);
    }
    if (!passing.isEmpty())
        insertFilteredChildren(passing, range(int(filteredChildren().size()), int(passing.size())));
    if (wasLeaf != isLeaf())
        tellParent();
    didChange(change);
}

void FilteredTreeNode::removeChildAt(int index)
{
    if (!validIndexes({index}, int(children().size()), 0, "removeChildAt"))
        return;
    const NodePtr child = (*m_children)[index]; // kept alive until the step ends
    NodeChange change{kChildren, NodeChangeKind::Removal, {index}, false, {child}};
    willChange(change);
    abandonChild(child);
    m_children->removeAt(index);
    const int filteredIndex = indexOfFilteredChild(child.get());
    if (filteredIndex >= 0)
        removeFilteredChildAt(filteredIndex);
    didChange(change);
}

void FilteredTreeNode::removeChildrenAt(const QList<int> &indexes)
{
    if (!validIndexes(indexes, int(children().size()), 0, "removeChildrenAt"))
        return;
    const NodeList removed = membersAt(*m_children, indexes);
    NodeChange change{kChildren, NodeChangeKind::Removal, indexes, false, removed};
    willChange(change);
    QList<int> noted;
    for (const NodePtr &child : removed) {
        abandonChild(child);
        const int filteredIndex = indexOfFilteredChild(child.get());
        if (filteredIndex >= 0)
            noted.append(filteredIndex);
    }
    for (auto it = indexes.crbegin(); it != indexes.crend(); ++it)
        m_children->removeAt(*it);
    if (!noted.isEmpty()) {
        std::sort(noted.begin(), noted.end());
        removeFilteredChildrenAt(noted);
    }
    didChange(change);
}

void FilteredTreeNode::setChildren(const std::optional<NodeList> &children)
{
    if (sameList(m_children, children))
        return;
    if (children && children->contains(nullptr))
        return;
    NodeChange change{kChildren, NodeChangeKind::Setting, {}, false, this->children()};
    willChange(change);
    const bool wasLeaf = isLeaf();
    const NodeList old = this->children();
    for (const NodePtr &child : old)
        abandonChild(child);
    m_children = children;
    for (const NodePtr &child : this->children())
        adoptChild(child);
    filterWithPredicate();
    if (wasLeaf != isLeaf())
        tellParent();
    didChange(change);
}

void FilteredTreeNode::addChild(const NodePtr &child)
{
    insertChild(child, int(children().size()));
}

void FilteredTreeNode::addChildren(const NodeList &nodes)
{
    if (nodes.isEmpty())
        return;
    insertChildren(nodes, range(int(children().size()), int(nodes.size())));
}

// ---------------------------------------------------------------------------------------------
// Filtered children

void FilteredTreeNode::setFilteredChildren(const std::optional<NodeList> &children)
{
    if (sameList(m_filteredChildren, children))
        return;
    NodeChange change{kFilteredChildren, NodeChangeKind::Setting, {}, false, filteredChildren()};
    willChange(change);
    const bool wasEmpty = filteredChildren().isEmpty();
    m_filteredChildren = children;
    if (wasEmpty != filteredChildren().isEmpty())
        tellParent();
    didChange(change);
}

void FilteredTreeNode::insertFilteredChild(const NodePtr &child, int index)
{
    if (!child || !validIndexes({index}, int(filteredChildren().size()), 1, "insertFilteredChild"))
        return;
    NodeChange change{kFilteredChildren, NodeChangeKind::Insertion, {index}};
    willChange(change);
    if (!m_filteredChildren)
        m_filteredChildren = NodeList();
    m_filteredChildren->insert(index, child);
    if (m_filteredChildren->size() == 1)
        tellParent();
    didChange(change);
}

void FilteredTreeNode::insertFilteredChildren(const NodeList &nodes, const QList<int> &indexes)
{
    if (nodes.isEmpty())
        return;
    if (nodes.size() != indexes.size() || nodes.contains(nullptr)
        || !validIndexes(indexes, int(filteredChildren().size()), 1, "insertFilteredChildren"))
        return;
    NodeChange change{kFilteredChildren, NodeChangeKind::Insertion, indexes};
    willChange(change);
    if (!m_filteredChildren)
        m_filteredChildren = NodeList();
    for (qsizetype k = 0; k < nodes.size(); ++k)
        m_filteredChildren->insert(indexes[k], nodes[k]);
    if (m_filteredChildren->size() == nodes.size())
        tellParent();
    didChange(change);
}

void FilteredTreeNode::addFilteredChild(const NodePtr &child)
{
    insertFilteredChild(child, int(filteredChildren().size()));
}

void FilteredTreeNode::removeFilteredChildAt(int index)
{
    if (!validIndexes({index}, int(filteredChildren().size()), 0, "removeFilteredChildAt"))
        return;
    NodeChange change{kFilteredChildren, NodeChangeKind::Removal, {index}, false,
                      {(*m_filteredChildren)[index]}};
    willChange(change);
    m_filteredChildren->removeAt(index);
    if (m_filteredChildren->isEmpty())
        tellParent();
    didChange(change);
}

void FilteredTreeNode::removeFilteredChildrenAt(const QList<int> &indexes)
{
    if (indexes.isEmpty()
        || !validIndexes(indexes, int(filteredChildren().size()), 0, "removeFilteredChildrenAt"))
        return;
    NodeChange change{kFilteredChildren, NodeChangeKind::Removal, indexes, false,
                      membersAt(*m_filteredChildren, indexes)};
    willChange(change);
    for (auto it = indexes.crbegin(); it != indexes.crend(); ++it)
        m_filteredChildren->removeAt(*it);
    if (m_filteredChildren->isEmpty())
        tellParent();
    didChange(change);
}

// ---------------------------------------------------------------------------------------------
// Filtering

void FilteredTreeNode::noteChildChangedPassesFilter(FilteredTreeNode *child)
{
    if (m_insideFilterWithPredicate)
        return;
    const int index = indexOfFilteredChild(child);
    const bool passes = child->passesFilter();
    if (!passes && index >= 0)
        removeFilteredChildAt(index);
    else if (passes && index < 0)
        addFilteredChild(child->shared_from_this());
}

void FilteredTreeNode::setFilterPredicate(const tq::PredicatePtr &predicate)
{
    if (tq::samePredicate(predicate, m_filterPredicate))
        return;
    const bool passed = passesFilter();
    willChangeValue(kFilterPredicate);
    setFilterPredicateInternal(predicate);
    filterWithPredicate();
    didChangeValue(kFilterPredicate);
    if (passesFilter() != passed)
        tellParent();
}

void FilteredTreeNode::setFilterPredicateInternal(const tq::PredicatePtr &predicate)
{
    if (tq::samePredicate(predicate, m_filterPredicate))
        return;
    m_filterPredicate = predicate;
    for (const NodePtr &child : children())
        if (!child->m_filtersSeparately)
            child->setFilterPredicateInternal(predicate);
}

void FilteredTreeNode::filterWithPredicate()
{
    const bool wasInside = m_insideFilterWithPredicate;
    m_insideFilterWithPredicate = true;
    NodeList passing;
    QSet<const FilteredTreeNode *> passingSet;
    const NodeList children = this->children();
    for (const NodePtr &child : children) {
        child->filterWithPredicate();
        if (child->passesFilter()) {
            passing.append(child);
            passingSet.insert(child.get());
        }
    }
    QList<int> stale;
    const NodeList current = filteredChildren();
    for (qsizetype i = 0; i < current.size(); ++i) {
        if (passingSet.remove(current[i].get()))
            continue;
        stale.append(int(i));
    }
    // Newcomers follow the members that stay, in children order.
    passing.removeIf([&passingSet](const NodePtr &n) { return !passingSet.contains(n.get()); });
    if (!passing.isEmpty())
        insertFilteredChildren(passing, range(int(current.size()), int(passing.size())));
    if (!stale.isEmpty())
        removeFilteredChildrenAt(stale);
    m_insideFilterWithPredicate = wasInside;
}
