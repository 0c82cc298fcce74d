// The controller of one cell of a TQCollectionView: it shows one represented object (a launcher
// node) in a view made on first use, knows whether it is selected, and answers what the grid
// asks of a cell: the string that type-to-select compares, whether a rubber band touches it,
// whether a point hits it, and the pictures that follow the pointer when it is dragged.
// Subclasses (IconViewItem) narrow those answers to the shapes they draw.
#pragma once

#include "FilteredTreeNode.h"
#include "TQViewController.h"

#include <QLabel>
#include <QPixmap>
#include <QPointer>
#include <QRectF>

class TQCollectionView;

// One picture of a drag: its kind ("label", "icon", "Aux Label"), where it stands in the
// item's view, and its contents.
struct DraggingImageComponent
{
    QString key;
    QRectF frame;
    QPixmap contents;
};

extern const QString DraggingImageComponentLabelKey; // "label"
extern const QString DraggingImageComponentIconKey;  // "icon"

class TQCollectionViewItem : public TQViewController
{
    Q_OBJECT
    Q_PROPERTY(bool selected READ isSelected WRITE setSelected NOTIFY selectedChanged)
public:
    explicit TQCollectionViewItem(QObject *parent = nullptr);

    TQCollectionView *collectionView() const { return m_collectionView; }
    void setCollectionView(TQCollectionView *view);
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    NodePtr representedNode() const { return m_node; }
    virtual void setRepresentedNode(const NodePtr &node);

    // Both load the view first, so the outlets are there when read.
    QLabel *imageView();
    QLabel *textField();
    bool viewLoaded() const { return m_viewLoaded; }

    // The label's text (loads the view); nil (a null string) leaves the item out of Tab order.
    virtual QString typeSelectString();
    // Whether a rectangle of the grid's coordinates touches the item: the whole cell here.
    virtual bool intersectsRect(const QRectF &rectInCollectionView);
    // Whether a point of the grid's coordinates hits the item (its view's hit test).
    virtual bool hitTest(const QPointF &pointInCollectionView);
    // Snapshots of the label and the picture, unselected, label first.
    virtual QList<DraggingImageComponent> draggingImageComponents();

signals:
    void selectedChanged(bool selected);

protected:
    // A plain cell with a picture above a label; subclasses build their own view and set the
    // outlets.
    QWidget *loadView() override;
    void viewDidLoad() override { m_viewLoaded = true; }
    void setImageView(QLabel *view) { m_imageView = view; }
    void setTextField(QLabel *field) { m_textField = field; }

private:
    TQCollectionView *m_collectionView = nullptr;
    bool m_selected = false;
    NodePtr m_node;
    QPointer<QLabel> m_imageView;
    QPointer<QLabel> m_textField;
    bool m_viewLoaded = false;
};

// A picture of a widget as it draws now, on a transparent background.
QPixmap cacheImageOfView(QWidget *view, const QRect &rect = QRect());
