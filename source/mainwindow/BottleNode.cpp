#include "BottleNode.h"

#include "BottleCollection.h"

#include "notify/NotificationCenter.h"
#include "thread/MainThread.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <numeric>

BottleNode::BottleNode(qint32 type, const QString &name, const BottleRef &bottle)
    : m_type(type), m_name(name), m_bottle(bottle)
{
    if (!m_bottle)
        return;
    connect(m_bottle.get(), &BottleWrapper::engineValueChanged, this, [this](const tq::EngineChange &change) {
        if (change.key == QLatin1String("changeablename"))
            emit nameChanged();
    });
    connect(m_bottle.get(), &BottleWrapper::isDefaultChanged, this, &BottleNode::isDefaultChanged);
}

namespace {

// Nodes are QObjects of the main thread: a last reference dropped on a worker (after a rename)
// deletes them from the main thread's event loop.
void deleteNode(BottleNode *node)
{
    if (!QCoreApplication::instance() || QThread::currentThread() == node->thread())
        delete node;
    else
        node->deleteLater();
}

} // namespace

BottleNode::~BottleNode()
{
    for (const BottleNodePtr &child : std::as_const(m_children))
        if (child->m_parent == this)
            child->m_parent = nullptr;
}

BottleNodePtr BottleNode::bottleNodeWithBottle(const BottleRef &bottle)
{
    return BottleNodePtr(new BottleNode(Bottle, QString(), bottle), deleteNode);
}

BottleNodePtr BottleNode::groupBottleNodeWithName(const QString &name)
{
    return BottleNodePtr(new BottleNode(Group, name, nullptr), deleteNode);
}

BottleNodePtr BottleNode::allBottlesBottleNode()
{
    return BottleNodePtr(
        new BottleNode(AllBottles, QCoreApplication::translate("MainWindowController", "All Bottles"), nullptr),
        deleteNode);
}

QString BottleNode::name() const
{
    return m_bottle ? m_bottle->changeableName() : m_name;
}

bool BottleNode::isDefault() const
{
    return m_bottle && m_bottle->isDefault();
}

void BottleNode::setName(const QString &name)
{
    if (!m_bottle) {
        if (name == m_name)
            return;
        m_name = name;
        emit nameChanged();
        return;
    }
    if (name == this->name())
        return;
    renameBottle(name);
}

// The row shows the new name at once (through the bottle's notice); the three engine steps
// follow, the worker's on the global pool, with this node kept alive until the last.
void BottleNode::renameBottle(const QString &name)
{
    BottleRef bottle = m_bottle;
    bottle->setChangeableName(name);
    BottleNodePtr self = shared_from_this();
    tq::runOnMainThread([self, bottle] {
        bottle->preRename();
        QThreadPool::globalInstance()->start([self, bottle] {
            const QVariantList result = bottle->rename();
            tq::runOnMainThread([self, bottle, result] {
                bottle->postRename(result.value(0));
                tq::NotificationCenter::defaultCenter().postNotificationName(
                    QString::fromLatin1(BottleCollectionChanged), self.get());
            }, false);
        });
    }, false);
}

void BottleNode::adopt(const BottleNodePtr &child)
{
    child->m_parent = this;
}

void BottleNode::setChildren(const QList<BottleNodePtr> &children)
{
    if (children == m_children)
        return;
    if (!m_children.isEmpty()) {
        QList<int> all(m_children.size());
        std::iota(all.begin(), all.end(), 0);
        removeChildrenAtIndexes(all);
    }
    insertChildrenAtIndexes(children, 0);
}

void BottleNode::insertObjectInChildrenAtIndex(const BottleNodePtr &child, int index)
{
    insertChildrenAtIndexes({child}, index);
}

void BottleNode::insertChildrenAtIndexes(const QList<BottleNodePtr> &children, int first)
{
    if (children.isEmpty())
        return;
    first = std::clamp(first, 0, int(m_children.size()));
    const int last = first + int(children.size()) - 1;
    emit childrenAboutToBeInserted(this, first, last);
    for (int i = 0; i < children.size(); ++i) {
        adopt(children.at(i));
        m_children.insert(first + i, children.at(i));
    }
    emit childrenInserted(this, first, last);
}

void BottleNode::removeObjectFromChildrenAtIndex(int index)
{
    removeChildrenAtIndexes({index});
}

// Contiguous runs are removed from the end, so earlier indexes stay valid.
void BottleNode::removeChildrenAtIndexes(const QList<int> &indexes)
{
    QList<int> sorted;
    for (int i : indexes)
        if (i >= 0 && i < m_children.size() && !sorted.contains(i))
            sorted.append(i);
    std::sort(sorted.begin(), sorted.end());
    while (!sorted.isEmpty()) {
        const int last = sorted.takeLast();
        int first = last;
        while (!sorted.isEmpty() && sorted.last() == first - 1)
            first = sorted.takeLast();
        emit childrenAboutToBeRemoved(this, first, last);
        for (int i = last; i >= first; --i) {
            BottleNodePtr child = m_children.takeAt(i);
            if (child->m_parent == this)
                child->m_parent = nullptr;
        }
        emit childrenRemoved(this, first, last);
    }
}

void BottleNode::replaceChildrenAtIndexesWithChildren(const QList<int> &indexes, const QList<BottleNodePtr> &children)
{
    const int count = int(std::min(indexes.size(), children.size()));
    for (int i = 0; i < count; ++i) {
        const int index = indexes.at(i);
        if (index < 0 || index >= m_children.size())
            continue;
        removeChildrenAtIndexes({index});
        insertChildrenAtIndexes({children.at(i)}, index);
    }
}
