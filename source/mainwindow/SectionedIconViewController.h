// The icon mode of the main window's launcher pane: a vertical stack of labelled sections, each
// a grid of icons (IconSectionViewController), in one scrolling area. Every grid row is exactly
// as tall as its icons need; the height left over in the pane goes to one chosen section (the
// extra-space section) so that its grid reaches the bottom. Selection behaves as one grid:
// focusing one section clears the others. Clicks, double clicks, drags and the context menu of
// every grid go to one action, double action, delegate and menu set by the owner.
#pragma once

#include "IconSection.h"
#include "IconViewItem.h"
#include "TQViewController.h"

#include <QScrollArea>

class SectionedIconViewController;

class SectionedIconViewDelegate
{
public:
    virtual ~SectionedIconViewDelegate() = default;
    // What a drag of the icon at `index` of the section's icons writes (invalid: nothing).
    virtual QUrl sectionedIconViewPasteboardWriterForIconAtIndex(SectionedIconViewController *, int,
                                                                 IconSection *)
    {
        return {};
    }
    virtual bool sectionedIconViewCanDragIconsAtIndexes(SectionedIconViewController *, const QList<int> &,
                                                        IconSection *, const TQMouseDownEvent &)
    {
        return true;
    }
};

// The height algorithm, apart from the widgets. Label rows are `rowHeight` tall with `spacing`
// after each of the 2n rows; a grid needs one row of icons while loading or empty.
struct SectionHeightInput
{
    bool loading = false;
    int arrangedCount = 0;
};
struct SectionHeights
{
    QList<double> heights; // each grid row without extra space
    double extraSpace = 0;
};
SectionHeights computeSectionHeights(const QList<SectionHeightInput> &sections, double visibleHeight,
                                     double rowHeight, double spacing, int itemsPerRow, double itemHeight);

// The background of a row: white (translucent for a pinned label), with a light line at the
// bottom of every row but the last.
class IconSectionRowView : public QWidget
{
    Q_OBJECT
public:
    explicit IconSectionRowView(QWidget *parent = nullptr) : QWidget(parent) {}
    bool isLastRow() const { return m_lastRow; }
    void setLastRow(bool last);
    bool isFloating() const { return m_floating; }
    void setFloating(bool floating);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_lastRow = false;
    bool m_floating = false;
};

class IconSectionViewController : public TQViewController, public TQCollectionViewDelegate
{
    Q_OBJECT
public:
    IconSectionViewController(IconSection *section, SectionedIconViewController *parent);
    ~IconSectionViewController() override;

    IconSection *section() const { return m_section; }
    double height() const { return m_height; }
    void setHeight(double height) { m_height = height; }
    TQCollectionView *collectionView() const { return m_collectionView; }
    IconArrangement *arrayController() const { return m_arrayController; }

    QUrl collectionViewPasteboardWriterForItemAtIndex(TQCollectionView *view, int index) override;
    bool collectionViewCanDragItemsAtIndexes(TQCollectionView *view, const IndexSet &indexes,
                                             const TQMouseDownEvent &event) override;

protected:
    QWidget *loadView() override;

private:
    int indexInIcons(int gridIndex) const;

    QPointer<IconSection> m_section;
    SectionedIconViewController *m_parent;
    double m_height = 0;
    QPointer<TQCollectionView> m_collectionView;
    IconArrangement *m_arrayController;
};

class SectionedIconViewController : public TQViewController
{
    Q_OBJECT
public:
    explicit SectionedIconViewController(const QList<IconSection *> &sections = {}, QObject *parent = nullptr);
    ~SectionedIconViewController() override;

    const QList<IconSection *> &sections() const { return m_sections; }
    void setSections(const QList<IconSection *> &sections);
    void insertObjectInSectionsAtIndex(IconSection *section, int index);
    void addSection(IconSection *section) { insertObjectInSectionsAtIndex(section, m_sections.size()); }
    void removeObjectFromSectionsAtIndex(int index);
    IconSection *extraSpaceSection() const { return m_extraSpaceSection; }
    void setExtraSpaceSection(IconSection *section);
    double extraSpace() const { return m_extraSpace; }

    tq::PredicatePtr baseFilterPredicate() const { return m_baseFilterPredicate; }
    void setBaseFilterPredicate(const tq::PredicatePtr &predicate);
    tq::PredicatePtr filterPredicate() const { return m_filterPredicate; }
    void setFilterPredicate(const tq::PredicatePtr &predicate);

    void setContextualMenu(QMenu *menu);
    void setAction(const std::function<void(QObject *)> &action) { m_action = action; }
    void setDoubleAction(const std::function<void(QObject *)> &action) { m_doubleAction = action; }
    SectionedIconViewDelegate *delegate() const { return m_delegate; }
    void setDelegate(SectionedIconViewDelegate *delegate) { m_delegate = delegate; }
    void setDraggingSourceOperationMask(Qt::DropActions mask, bool local);

    struct SelectedIcon
    {
        NodePtr icon;
        QLabel *view = nullptr;
    };
    // Sections in stack order, icons in ascending grid order.
    QList<SelectedIcon> selectedIconsAndViews() const;
    int countOfSelectedIconsAndViews() const;

    QSizeF itemSize() const { return m_itemSize; }
    int itemsPerRow() const { return m_itemsPerRow; }
    const QList<IconSectionViewController *> &sectionViewControllers() const { return m_sectionViewControllers; }
    IconSectionViewController *controllerForSection(IconSection *section) const;
    QScrollArea *outlineView() const { return m_outlineView; }
    // The grid row of a section (its height is the section's plus any extra space).
    QWidget *gridRowForSection(IconSection *section) const;
    // The heading pinned at the top while its section is scrolled under it (hidden while the
    // heading of the section at the top shows in its own place).
    IconSectionRowView *floatingLabelRow() const { return m_floatingLabel; }
    static constexpr int LabelRowHeight = 24;

    void updateItemsPerRow();
    void invalidateSectionHeights();
    void ensureSectionHeightsUpToDate();
    void sendAction() { if (m_action) m_action(this); }
    void sendDoubleAction() { if (m_doubleAction) m_doubleAction(this); }

protected:
    QWidget *loadView() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void syncSectionViewControllers();
    void adoptSection(IconSection *section);
    void releaseSection(IconSection *section);
    void rebuildRows();
    void firstResponderChanged();
    void applyRowHeights();
    void updateFloatingLabel();

    QList<IconSection *> m_sections;
    QPointer<IconSection> m_extraSpaceSection;
    double m_extraSpace = 0;
    QList<IconSectionViewController *> m_sectionViewControllers;
    QPointer<QMenu> m_contextualMenu;
    std::function<void(QObject *)> m_action;
    std::function<void(QObject *)> m_doubleAction;
    SectionedIconViewDelegate *m_delegate = nullptr;
    Qt::DropActions m_dragOperations[2];
    tq::PredicatePtr m_baseFilterPredicate;
    tq::PredicatePtr m_filterPredicate;
    SortDescriptors m_sortDescriptors;
    QSizeF m_itemSize{10, 10};
    int m_itemsPerRow = 1;
    bool m_sectionHeightsUpToDate = false;
    QPointer<QScrollArea> m_outlineView;
    QPointer<QWidget> m_stack;
    QHash<IconSection *, QPointer<IconSectionRowView>> m_labelRows;
    QHash<IconSection *, QPointer<IconSectionRowView>> m_gridRows;
    QPointer<IconSectionRowView> m_floatingLabel;
};
