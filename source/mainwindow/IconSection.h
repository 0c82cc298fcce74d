// One labelled section of the icon view ("Favorites", "Programs", "Control Panels"): its
// launcher nodes, unfiltered and unsorted, whether they are still being gathered, and the
// predicates under which its grid arranges them. IconArrangement is the section's array
// controller: the icons that pass the section's filter, in the order of its sort descriptors,
// with a selection that follows its objects when they are arranged again.
#pragma once

#include "LauncherSortProxy.h"
#include "TQCollectionView.h"
#include "TQObject.h"

class IconSection;

// The section's one child in the stack's tree: a leaf carrying the parent's icons.
class IconSectionHelper
{
public:
    explicit IconSectionHelper(IconSection *parent) : m_parent(parent) {}
    IconSection *parent() const { return m_parent; }
    const NodeList &icons() const;

private:
    IconSection *m_parent;
};

class IconSection : public TQObject
{
    Q_OBJECT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(bool loading READ loading WRITE setLoading NOTIFY loadingChanged)
    Q_PROPERTY(bool filtersSeparately READ filtersSeparately WRITE setFiltersSeparately)
public:
    explicit IconSection(const QString &name = {}, const NodeList &icons = {}, QObject *parent = nullptr);

    QString name() const { return m_name; }
    void setName(const QString &name);
    const NodeList &icons() const { return m_icons; }
    void setIcons(const NodeList &icons);
    void insertIconsAtIndexes(const NodeList &icons, const QList<int> &indexes);
    void insertObjectInIconsAtIndex(const NodePtr &icon, int index) { insertIconsAtIndexes({icon}, {index}); }
    void removeIconsAtIndexes(const QList<int> &indexes);
    void removeObjectFromIconsAtIndex(int index) { removeIconsAtIndexes({index}); }
    void addIcon(const NodePtr &icon) { addIconsFromArray({icon}); }
    void addIconsFromArray(const NodeList &icons);
    IconSectionHelper *helper() { return &m_helper; }

    bool loading() const { return m_loading; }
    void setLoading(bool loading);
    tq::PredicatePtr baseFilterPredicate() const { return m_baseFilterPredicate; }
    void setBaseFilterPredicate(const tq::PredicatePtr &predicate);
    tq::PredicatePtr filterPredicate() const { return m_filterPredicate; }
    void setFilterPredicate(const tq::PredicatePtr &predicate);
    bool filtersSeparately() const { return m_filtersSeparately; }
    void setFiltersSeparately(bool value) { m_filtersSeparately = value; }

signals:
    void nameChanged();
    void iconsChanged();
    void loadingChanged();
    void filterPredicateChanged();
    void baseFilterPredicateChanged();

private:
    QString m_name;
    NodeList m_icons;
    IconSectionHelper m_helper{this};
    bool m_loading = false;
    tq::PredicatePtr m_baseFilterPredicate;
    tq::PredicatePtr m_filterPredicate;
    bool m_filtersSeparately = false;
};

class IconArrangement : public QObject
{
    Q_OBJECT
public:
    explicit IconArrangement(IconSection *section, QObject *parent = nullptr);

    const NodeList &arrangedObjects() const { return m_arranged; }
    const IndexSet &selectionIndexes() const { return m_selection; }
    void setSelectionIndexes(const IndexSet &indexes);
    SortDescriptors sortDescriptors() const { return m_sortDescriptors; }
    void setSortDescriptors(const SortDescriptors &descriptors);
    void rearrangeObjects();

signals:
    void arrangedObjectsChanged();
    void selectionIndexesChanged();

private:
    QPointer<IconSection> m_section;
    NodeList m_arranged;
    IndexSet m_selection;
    SortDescriptors m_sortDescriptors;
};
