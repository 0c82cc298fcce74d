#include "IconSection.h"

#include <algorithm>

const NodeList &IconSectionHelper::icons() const
{
    return m_parent->icons();
}

IconSection::IconSection(const QString &name, const NodeList &icons, QObject *parent)
    : TQObject(parent), m_name(name), m_icons(icons)
{
}

void IconSection::setName(const QString &name)
{
    if (m_name == name)
        return;
    m_name = name;
    emit nameChanged();
}

void IconSection::setIcons(const NodeList &icons)
{
    if (m_icons.isSharedWith(icons))
        return;
    m_icons = icons;
    emit iconsChanged();
}

void IconSection::insertIconsAtIndexes(const NodeList &icons, const QList<int> &indexes)
{
    for (int k = 0; k < icons.size() && k < indexes.size(); ++k)
        m_icons.insert(std::clamp(indexes[k], 0, int(m_icons.size())), icons[k]);
    emit iconsChanged();
}

void IconSection::removeIconsAtIndexes(const QList<int> &indexes)
{
    QList<int> sorted = indexes;
    std::sort(sorted.begin(), sorted.end(), std::greater<int>());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    for (int i : sorted)
        if (i >= 0 && i < m_icons.size())
            m_icons.removeAt(i);
    emit iconsChanged();
}

void IconSection::addIconsFromArray(const NodeList &icons)
{
    if (icons.isEmpty())
        return;
    m_icons.append(icons);
    emit iconsChanged();
}

void IconSection::setLoading(bool loading)
{
    if (m_loading == loading)
        return;
    m_loading = loading;
    emit loadingChanged();
}

void IconSection::setBaseFilterPredicate(const tq::PredicatePtr &predicate)
{
    if (m_baseFilterPredicate == predicate)
        return;
    m_baseFilterPredicate = predicate;
    emit baseFilterPredicateChanged();
}

void IconSection::setFilterPredicate(const tq::PredicatePtr &predicate)
{
    if (m_filterPredicate == predicate)
        return;
    m_filterPredicate = predicate;
    emit filterPredicateChanged();
}

// --- IconArrangement ---------------------------------------------------------------------

IconArrangement::IconArrangement(IconSection *section, QObject *parent) : QObject(parent), m_section(section)
{
    connect(section, &IconSection::iconsChanged, this, &IconArrangement::rearrangeObjects);
    connect(section, &IconSection::filterPredicateChanged, this, &IconArrangement::rearrangeObjects);
    rearrangeObjects();
}

void IconArrangement::setSortDescriptors(const SortDescriptors &descriptors)
{
    m_sortDescriptors = descriptors;
    rearrangeObjects();
}

void IconArrangement::setSelectionIndexes(const IndexSet &indexes)
{
    IndexSet valid(indexes.begin(), indexes.lower_bound(int(m_arranged.size())));
    if (valid == m_selection)
        return;
    m_selection = valid;
    emit selectionIndexesChanged();
}

void IconArrangement::rearrangeObjects()
{
    if (!m_section)
        return;
    NodeList arranged;
    const tq::PredicatePtr predicate = m_section->filterPredicate();
    for (const NodePtr &node : m_section->icons())
        if (!predicate || predicate->evaluate(*node))
            arranged.append(node);
    std::stable_sort(arranged.begin(), arranged.end(), [this](const NodePtr &a, const NodePtr &b) {
        auto *la = asLauncher(a.get());
        auto *lb = asLauncher(b.get());
        if (!la || !lb)
            return false;
        for (const SortDescriptor &d : m_sortDescriptors) {
            const int c = d.compare(*la, *lb);
            if (c != 0)
                return d.ascending ? c < 0 : c > 0;
        }
        return false;
    });
    // The selection follows its objects.
    NodeList selected;
    for (int i : m_selection)
        if (i < m_arranged.size())
            selected.append(m_arranged[i]);
    m_arranged = arranged;
    emit arrangedObjectsChanged();
    IndexSet selection;
    for (const NodePtr &node : selected)
        if (int i = int(m_arranged.indexOf(node)); i >= 0)
            selection.insert(i);
    if (selection != m_selection) {
        m_selection = selection;
        emit selectionIndexesChanged();
    }
}
