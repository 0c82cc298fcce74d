// A text cell with a 16 x 16 image in front of the text (the launcher columns' rows): the image
// 6 points from the left edge and centred vertically, the text from 26 points on, truncated in
// the middle. Editing happens right of the image; a click on the image hits the cell's content,
// a click on the text is handled as for a plain text cell.
//
// The row's image is its decoration (Qt::DecorationRole: an icon, pixmap or image).
#pragma once

#include <QStyledItemDelegate>

class ImageAndTextCell : public QStyledItemDelegate
{
    Q_OBJECT
public:
    // What a point of the cell hits (the cell hit-test results of a text cell).
    enum HitResult {
        HitNone = 0,
        HitContentArea = 1,
        HitEditableTextArea = 2,
    };

    explicit ImageAndTextCell(QObject *parent = nullptr);

    static QSize imageSize() { return {16, 16}; }
    static QRect imageRectForBounds(const QRect &bounds);
    static QRect titleRectForBounds(const QRect &bounds);
    // Where the text is drawn in a frame: from the image's right edge plus 4 to the frame's.
    static QRect textRectForFrame(const QRect &frame);
    // The hit-test result of a point in a frame; `editable` says whether the text is.
    static int hitTestForPoint(const QPoint &point, const QRect &frame, bool editable);

    // The option's text on one line in a rectangle, elided with its mode, in the colour of its
    // state (highlighted text on a selected row, so that it reads on the selection).
    static void drawCellText(QPainter *painter, const QStyleOptionViewItem &option,
                             const QRect &textRect);

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;
};
