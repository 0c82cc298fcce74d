// The product's grid of icons: one item (TQCollectionViewItem) for every object of an ordered
// content list, in cells of one fixed size laid out row by row from the top left. Item views
// are made only when their cell first comes into view and are never removed when it scrolls
// away; a new content list keeps the items (and views) of objects that stay, by identity, gives
// leftover items to new objects before making any, and keeps the rest as spares. A resize that
// keeps the column count lays nothing out again.
//
// Geometry (w x h the cell, n the content count, W a width):
//   columns C = max(1, min(floor(W / w), n)), rows R = ceil(n / C)
//   cell i at ((i mod C) * w, (i div C) * h)
//
// The interaction (TQCollectionViewInteraction.cpp): clicks with Shift or Ctrl extending the
// selection (Alt replacing it), a double action, a rubber band that selects what it touches
// (with Shift or Ctrl: toggles it against the selection it started with), the context menu,
// arrows, Tab and Shift-Tab through the items in name order, type-to-select, Return for the
// action, and drags of the selected items through the delegate once the pointer has moved 7
// points. Main thread only.
#pragma once

#include "TQCollectionViewItem.h"

#include <QHash>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>
#include <set>
#include <stdexcept>

class QAbstractScrollArea;

using IndexSet = std::set<int>;
constexpr int NotFound = -1;

// A selection index at or beyond the content count.
class TQRangeException : public std::out_of_range
{
public:
    using std::out_of_range::out_of_range;
};

// The press that may start a drag: where it was, with which modifiers.
struct TQMouseDownEvent
{
    QPointF position;
    Qt::KeyboardModifiers modifiers;
};

class TQCollectionViewDelegate
{
public:
    virtual ~TQCollectionViewDelegate() = default;
    // What a drag writes for the item (an invalid URL leaves it out of the drag).
    virtual QUrl collectionViewPasteboardWriterForItemAtIndex(TQCollectionView *view, int index) = 0;
    // Whether a drag of the selection may start; dragging is allowed unless overridden.
    virtual bool collectionViewCanDragItemsAtIndexes(TQCollectionView *, const IndexSet &,
                                                     const TQMouseDownEvent &)
    {
        return true;
    }
};

// One item of a drag: what it writes, its cell, and the item that draws its pictures.
struct TQDraggingItem
{
    QUrl writer;
    QRect frame;
    TQCollectionViewItem *item = nullptr;
};

class TQCollectionView : public QWidget
{
    Q_OBJECT
public:
    using ItemFactory = std::function<TQCollectionViewItem *()>;
    using Action = std::function<void(TQCollectionView *sender)>;

    explicit TQCollectionView(QWidget *parent = nullptr);
    ~TQCollectionView() override;

    // Content. setContent clears the selection; content coming from a bound array keeps the
    // positions that still exist.
    const NodeList &content() const { return m_content; }
    void setContent(const NodeList &content) { setContentClearingSelection(content, true); }
    void setContentClearingSelection(const NodeList &content, bool clearing);

    // Selection. Throws TQRangeException ("selection index %u is invalid for content count
    // %u") for an index at or beyond the content count, leaving the selection unchanged.
    const IndexSet &selectionIndexes() const { return m_selectionIndexes; }
    void setSelectionIndexes(const IndexSet &indexes, bool updateItems = true, bool updateBinding = true);

    // The prototype: every item is made by this factory.
    bool hasItemPrototype() const { return bool(m_itemPrototype); }
    void setItemPrototype(const ItemFactory &factory);
    TQCollectionViewItem *newItemForRepresentedObject(const NodePtr &object);
    TQCollectionViewItem *itemAtIndex(int index) const; // spares included; nullptr past them
    int itemCount() const { return m_items.size(); }

    // Geometry.
    QSize itemViewSize();
    int columnCountForWidth(qreal width);
    QRect frameForItemAtIndex(int index);
    QSize computeFrameSize(QSize proposed);
    int intrinsicHeight(); // 0 without a prototype
    void invalidateIntrinsicContentSize() { m_intrinsicHeight = 0; }
    int indexOfItemAtPoint(const QPointF &point);
    using ItemVisitor =
        std::function<void(TQCollectionViewItem *, int index, const QRect &cell, int row, int column)>;
    void enumerateItemsInRect(const QRectF &rect, const ItemVisitor &visitor);
    QRectF ensureItemViewsAddedInRect(const QRectF &rect);
    void layoutItemViews();
    // The part of the view its ancestors leave visible.
    QRect visibleRect() const;
    void scrollRectToVisible(const QRect &rect);

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

    // Interaction.
    bool isFirstResponder() const { return m_firstResponder; }
    TQCollectionViewDelegate *delegate() const { return m_delegate; }
    void setDelegate(TQCollectionViewDelegate *delegate) { m_delegate = delegate; }
    void setAction(const Action &action) { m_action = action; }
    void setDoubleAction(const Action &action) { m_doubleAction = action; }
    bool hasAction() const { return bool(m_action); }
    QMenu *menu() const { return m_menu; }
    void setMenu(QMenu *menu) { m_menu = menu; }
    // Drag operations offered to drops inside the application and outside it.
    void setDraggingSourceOperationMask(Qt::DropActions mask, bool local);
    Qt::DropActions draggingSourceOperationMask(bool local) const { return m_dragOperationMasks[local ? 1 : 0]; }
    int lastSelectedIndex() const { return m_lastSelectedIndex; }

    void mouseDown(const QPointF &point, Qt::KeyboardModifiers modifiers, int clickCount);
    void mouseDragged(const QPointF &point);
    void mouseUp(const QPointF &point, Qt::KeyboardModifiers modifiers);
    // The menu for a press at the point (selecting an unselected item under it alone).
    QMenu *menuForEvent(const QPointF &point);
    void extendSelectionRectToPoint(const QPointF &point);
    QWidget *selectionRectView() const { return m_selectionRectView; }
    // Qt::Key_Up, Key_Down, Key_Left or Key_Right.
    void keyboardSelectionWithKey(int key, Qt::KeyboardModifiers modifiers);
    void typeSelectWithString(const QString &typed);
    int indexOfItemNearestToString(const QString &text);
    void selectItemOrdered(bool forward);
    void insertNewline() { sendAction(m_action); }
    void scrollToBeginningOfDocument();
    void scrollToEndOfDocument();
    void selectOnly(int index); // deselects the others, selects it, scrolls it into view

    // How long typed characters keep adding to one search: twice the platform's key delay.
    static int typeSelectIntervalMs();
    // Tests: the clock of type-select (milliseconds) and what starts a drag.
    void setClock(const std::function<qint64()> &clock) { m_clock = clock; }
    void setDragStarter(const std::function<void(const QList<TQDraggingItem> &)> &starter)
    {
        m_dragStarter = starter;
    }

signals:
    // The selection as the user or the view changed it (what a bound array takes back).
    void selectionIndexesChangedForBinding(const IndexSet &indexes);
    void selectionIndexesChanged();
    void firstResponderChanged(bool firstResponder);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void afterContentChange();
    void updateClipViewObservation();
    void viewDidScroll();
    TQCollectionViewItem *itemHitAtPoint(const QPointF &point);
    void sendAction(const Action &action);
    void autoscroll(const QPointF &point);
    void autoScrollForTimer();
    void startDrag();
    void beginDraggingSession(const QList<TQDraggingItem> &items);
    void endPress();

    NodeList m_content;
    IndexSet m_selectionIndexes;
    ItemFactory m_itemPrototype;
    QSize m_cachedItemViewSize;
    QList<TQCollectionViewItem *> m_items;
    QHash<const void *, QList<int>> m_contentObjectToItemsMap;
    int m_intrinsicHeight = 0;
    QPointer<QAbstractScrollArea> m_observedClipView;
    bool m_ensureQueued = false;

    TQCollectionViewDelegate *m_delegate = nullptr;
    bool m_firstResponder = false;
    bool m_clickedItem = false;
    bool m_clickedSelected = false;
    QPointF m_dragStartPoint;
    std::optional<IndexSet> m_dragInitialSelectionIndexes;
    QPointer<QWidget> m_selectionRectView;
    Qt::DropActions m_dragOperationMasks[2];
    std::optional<TQMouseDownEvent> m_dragStartMouseDownEvent;
    std::optional<QPointF> m_lastMouseDraggedPoint;
    QPointer<QTimer> m_dragScrollTimer;
    Action m_action;
    Action m_doubleAction;
    QPointer<QMenu> m_menu;
    int m_lastSelectedIndex = NotFound;
    QString m_typeSelectString;
    qint64 m_lastTypeSelectTime = std::numeric_limits<qint64>::min() / 2; // the distant past
    std::function<qint64()> m_clock;
    std::function<void(const QList<TQDraggingItem> &)> m_dragStarter;
};
