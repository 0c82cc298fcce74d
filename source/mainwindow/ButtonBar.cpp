#include "ButtonBar.h"

#include <QPainter>
#include <QStyleOptionButton>

ButtonBar::ButtonBar(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("buttonBar"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(23);
}

QRect ButtonBar::splitViewThumbBounds() const
{
    return splitViewThumbBoundsForRect(rect());
}

QRect ButtonBar::splitViewThumbBoundsForRect(const QRect &bounds)
{
    return QRect(bounds.x() + bounds.width() - 15, bounds.y(), 15, bounds.height());
}

QList<QRectF> ButtonBar::thumbBarsForRect(const QRect &bounds)
{
    const QRectF inset = QRectF(bounds).adjusted(0, 7, 0, -7);
    QList<QRectF> bars;
    for (int i = 0; i < 3; ++i)
        bars.append(QRectF(inset.x() + inset.width() - 5 - 3 * i, inset.top(), 1, inset.height()));
    return bars;
}

void ButtonBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The button's own border on the bottom and right falls outside the bar.
    QStyleOptionButton option;
    option.initFrom(this);
    option.rect = rect().adjusted(0, -1, 1, 1);
    option.features = QStyleOptionButton::Flat;
    option.state &= ~QStyle::State_HasFocus;
    style()->drawControl(QStyle::CE_PushButtonBevel, &option, &painter, this);
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, QColor::fromRgbF(0.98, 0.98, 0.98));
    gradient.setColorAt(1, QColor::fromRgbF(0.88, 0.88, 0.88));
    painter.fillRect(rect().adjusted(0, 0, 0, -1), gradient);
    painter.setPen(QColor::fromRgbF(0.7, 0.7, 0.7));
    painter.drawLine(rect().topLeft(), rect().topRight());

    // The grooves: a white shadow below and right of each dark line.
    painter.save();
    for (const QRectF &bar : thumbBarsForRect(rect())) {
        painter.fillRect(bar.translated(1.5, 1.5), Qt::white);
        painter.fillRect(bar, QColor::fromRgbF(0, 0, 0, 0.5));
    }
    painter.restore();
}
