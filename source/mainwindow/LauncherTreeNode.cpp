#include "LauncherTreeNode.h"

#include "NSString+TamarackAdditions.h"

template <typename T>
void LauncherTreeNode::assign(const QString &key, T &field, const T &value, const QVariant &old)
{
    willChangeValue(key, old);
    field = value;
    didChangeValue(key, old);
}

void LauncherTreeNode::setName(const QString &name)
{
    if (name != m_name || name.isNull() != m_name.isNull())
        assign(QStringLiteral("name"), m_name, name, m_name);
}

void LauncherTreeNode::setIcon(const QIcon &icon)
{
    assign(QStringLiteral("icon"), m_icon, icon);
}

void LauncherTreeNode::setBottle(const BottleRef &bottle)
{
    if (bottle != m_bottle)
        assign(QStringLiteral("bottle"), m_bottle, bottle, bottleName());
}

QString LauncherTreeNode::bottleName() const
{
    return m_bottle ? m_bottle->name() : QString();
}

void LauncherTreeNode::setTooltip(const QString &tooltip)
{
    assign(QStringLiteral("tooltip"), m_tooltip, tooltip, m_tooltip);
}

void LauncherTreeNode::setSortOrder(qint32 sortOrder)
{
    if (sortOrder != m_sortOrder)
        assign(QStringLiteral("sortOrder"), m_sortOrder, sortOrder, m_sortOrder);
}

void LauncherTreeNode::setController(const QVariant &controller)
{
    assign(QStringLiteral("controller"), m_controller, controller);
}

QStringList LauncherTreeNode::keysAffectedBy(const QString &key) const
{
    // Whether a launcher is a leaf is fixed per class: "children" affects nothing here.
    if (key == QLatin1String("parent"))
        return {QStringLiteral("ancestors")};
    if (key == QLatin1String("name"))
        return {QStringLiteral("sortOrderThenName")};
    if (key == QLatin1String("sortOrder"))
        return {QStringLiteral("sortOrderThenName"), QStringLiteral("sortOrderThenBottleName")};
    if (key == QLatin1String("bottle"))
        return {QStringLiteral("bottle.name"), QStringLiteral("sortOrderThenBottleName")};
    return {};
}

void LauncherTreeNode::openWithErrorHandler(const LauncherErrorHandler &)
{
    throw NotOpenableError(QStringLiteral("%1 called; %2 is not openable")
                               .arg(QLatin1String("LauncherTreeNode::openWithErrorHandler"),
                                    className())
                               .toStdString());
}

namespace {

int compareOrder(qint32 a, qint32 b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

int sign(int r)
{
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

} // namespace

int LauncherTreeNode::compareSortOrderThenName(const LauncherTreeNode &other) const
{
    if (const int r = compareOrder(m_sortOrder, other.m_sortOrder))
        return r;
    return sign(TamarackAdditions::localizedStandardCompare(m_name, other.m_name));
}

int LauncherTreeNode::compareSortOrderThenBottleName(const LauncherTreeNode &other) const
{
    if (const int r = compareOrder(m_sortOrder, other.m_sortOrder))
        return r;
    return sign(TamarackAdditions::localizedStandardCompare(bottleName(), other.bottleName()));
}

QVariant LauncherTreeNode::valueForKeyPath(const QString &keyPath) const
{
    if (keyPath == QLatin1String("name"))
        return m_name.isNull() ? QVariant() : QVariant(m_name);
    if (keyPath == QLatin1String("tooltip"))
        return m_tooltip.isNull() ? QVariant() : QVariant(m_tooltip);
    if (keyPath == QLatin1String("sortOrder"))
        return m_sortOrder;
    if (keyPath == QLatin1String("bottle"))
        return m_bottle ? QVariant::fromValue(m_bottle) : QVariant();
    if (keyPath == QLatin1String("bottle.name"))
        return m_bottle ? QVariant(m_bottle->name()) : QVariant();
    if (keyPath.startsWith(QLatin1String("bottle.")))
        return m_bottle ? m_bottle->valueForKey(keyPath.mid(7)) : QVariant();
    if (keyPath == QLatin1String("persistentID")) {
        const QString id = persistentID();
        return id.isEmpty() ? QVariant() : QVariant(id);
    }
    if (keyPath == QLatin1String("isOpenable"))
        return isOpenable();
    if (keyPath == QLatin1String("canBeFavorite"))
        return canBeFavorite();
    return FilteredTreeNode::valueForKeyPath(keyPath);
}
