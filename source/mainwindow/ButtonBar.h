// The bar under the main window's bottle list: drawn as one flat gradient button with its
// bottom and right borders outside the bar, and a drag thumb of three small grooves at its
// right end. The thumb strip (the rightmost 15 points) also drags the split view's divider.
#pragma once

#include <QWidget>

class ButtonBar : public QWidget
{
    Q_OBJECT
public:
    explicit ButtonBar(QWidget *parent = nullptr);

    // The thumb strip in the bar's coordinates.
    QRect splitViewThumbBounds() const;
    static QRect splitViewThumbBoundsForRect(const QRect &bounds);
    // The three grooves of the thumb (1 point wide each), right to left.
    static QList<QRectF> thumbBarsForRect(const QRect &bounds);

    QSize sizeHint() const override { return {120, 23}; }

protected:
    void paintEvent(QPaintEvent *event) override;
};
