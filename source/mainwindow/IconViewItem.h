// One launcher of the icon view: an IconViewItem (a grid item) whose view is an IconViewBox
// with the launcher's picture, its name and an optional second line (the bottle's name, shown
// where the node's controller asks for "showBottleName"). The box draws the selection as a file
// manager does (a soft dark rounded square behind the picture, a coloured patch behind the
// name), takes clicks only on the picture, the name and the second line, and colours the name by
// the window's key state and the grid's focus.
#pragma once

#include "FilteredTreeNode.h"
#include "TQCollectionViewItem.h"

#include <QPainterPath>
#include <QPointer>
#include <QWidget>

class IconViewItem;

class IconViewBox : public QWidget
{
    Q_OBJECT
public:
    static constexpr QSize CellSize{100, 104};

    explicit IconViewBox(IconViewItem *item, QWidget *parent = nullptr);

    QLabel *imageView() const { return m_imageView; }
    QLabel *textField() const { return m_textField; }
    QLabel *auxField() const { return m_auxField; }
    IconViewItem *item() const { return m_item; }

    // The picture's frame grown by 2 (corner radius 2), and the name's frame (radius 8).
    QPainterPath pathForIconHighlight() const;
    QPainterPath pathForLabelHighlight() const;
    // A point of the superview's coordinates: the box when it falls on the picture's or the
    // name's shape or the second line, else nullptr.
    QWidget *hitTest(const QPointF &pointInSuperview) const;
    // A rectangle of the box's coordinates touching either shape.
    bool intersectsRect(const QRectF &rect) const;
    // The name's colour, from the window's key state, the selection and the grid's focus.
    void updateLabelTextColor();
    void keyStatusDidChange();
    // The name's lines within `width`: one when it fits, else two, broken between words, the
    // second elided in the middle when the rest is still too long.
    static QStringList labelLines(const QString &name, const QFont &font, int width);
    // Lays the name (on up to two lines) and the second line out for their text.
    void updateLabels(const QString &name, const QString &aux);

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    bool windowIsKey() const;
    bool gridIsFocused() const;

    IconViewItem *m_item;
    QLabel *m_imageView;
    QLabel *m_textField;
    QLabel *m_auxField;
};

// The item follows its launcher: a new name, picture, bottle or controller, and a change of the
// controller's "showBottleName", redraw its box.
class IconViewItem : public TQCollectionViewItem, private NodeObserver
{
    Q_OBJECT
public:
    explicit IconViewItem(QObject *parent = nullptr);
    ~IconViewItem() override;

    IconViewBox *box() { return static_cast<IconViewBox *>(view()); }
    void setRepresentedNode(const NodePtr &node) override;

    // The node's name (not the label's shown text).
    QString typeSelectString() override;
    bool intersectsRect(const QRectF &rectInCollectionView) override;
    bool hitTest(const QPointF &pointInCollectionView) override;
    // The base pictures, with the label taken with its selection patch, and the second line.
    QList<DraggingImageComponent> draggingImageComponents() override;

protected:
    QWidget *loadView() override;

private slots:
    void refreshFromController();

private:
    void refresh(IconViewBox *box);
    void refreshIfLoaded();
    void nodeChanged(FilteredTreeNode *node, const NodeChange &change) override;
    void observe(const NodePtr &node);
    void stopObserving();
    void followController();

    std::weak_ptr<FilteredTreeNode> m_observed;
    QMetaObject::Connection m_controllerConnection;
};
