// A large rounded button with a grey gradient (the welcome view's install button): it is drawn
// bigger than a plain button of its title, with a soft shadow under its border when up and an
// inner shadow when pressed, and a black title is drawn in dark grey.
#pragma once

#include <QPushButton>

class FancyRoundedRectButtonCell : public QPushButton
{
    Q_OBJECT
public:
    explicit FancyRoundedRectButtonCell(QWidget *parent = nullptr);

    // The size for a plain button's size (w, h): (ceil(w * 1.28 - 25.6), ceil(h * 1.8 - 18)).
    static QSize cellSizeForBounds(const QSizeF &base);
    // The bezel in a frame, up or pressed.
    static void drawBezelWithFrame(QPainter *painter, const QRectF &frame, bool pressed);
    // The colour a title is drawn in: black becomes dark grey (white 0.208), others stay.
    static QColor titleColor(const QColor &foreground);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
};
