#include "TQRatioTextField.h"

#include <QEvent>
#include <QFontMetricsF>

#include <cfloat>
#include <cmath>

TQRatioTextField::TQRatioTextField(QWidget *parent) : QLabel(parent)
{
    setWordWrap(true);
}

QSize TQRatioTextField::intrinsicContentSize() const
{
    if (m_cachedIntrinsicContentSize.width() != 0 || m_cachedIntrinsicContentSize.height() != 0)
        return m_cachedIntrinsicContentSize;
    const QSizeF size = measureIntrinsicContentSize();
    // Whole points; the view draws no alignment insets, so its alignment rectangle is its frame.
    m_cachedIntrinsicContentSize = QSize(int(std::ceil(size.width())), int(std::ceil(size.height())));
    return m_cachedIntrinsicContentSize;
}

QSizeF TQRatioTextField::measureIntrinsicContentSize() const
{
    const double ratio = maxAspectRatio();
    auto measure = [this](double width) { return cellSizeForBounds(QSizeF(width, FLT_MAX)); };

    // The natural one-line size.
    const QSizeF natural = cellSizeForBounds(QSizeF(FLT_MAX, FLT_MAX));
    const double w0 = natural.width(), h0 = natural.height();
    if (w0 <= h0 * ratio)
        return natural;

    // The narrowest width at which the text is no wider than `ratio` times its height.
    double lo = h0 * ratio, hi = w0;
    QSizeF atLo(lo, 2 * h0);
    while (hi - lo > 1) {
        const double mid = (lo + hi) / 2;
        const QSizeF size = measure(mid);
        if (size.width() > size.height() * ratio) {
            hi = mid;
        } else {
            lo = mid;
            atLo = size;
        }
    }
    const double w1 = atLo.width(), h1 = atLo.height();
    if (h1 <= h0)
        return atLo;

    // The lines are evened out: the narrowest width that keeps that height, and a quarter of the
    // way back towards the first width.
    double lo2 = h0 * ratio, hi2 = w1, w2 = w1;
    while (hi2 - lo2 > 1) {
        const double mid = (lo2 + hi2) / 2;
        const QSizeF size = measure(mid);
        if (size.height() > h1) {
            lo2 = mid;
        } else {
            hi2 = mid;
            w2 = size.width();
        }
    }
    return measure(w2 + (w1 - w2) * 0.25);
}

QSizeF TQRatioTextField::cellSizeForBounds(const QSizeF &bounds) const
{
    const QMargins m = contentsMargins();
    const int frame = 2 * (margin() + frameWidth());
    const int extraW = m.left() + m.right() + frame, extraH = m.top() + m.bottom() + frame;
    const qreal width = std::min<qreal>(bounds.width(), 1e7) - extraW;
    const QFontMetricsF metrics(font());
    QRectF rect = metrics.boundingRect(QRectF(0, 0, std::max<qreal>(width, 1), 1e7),
                                       Qt::TextWordWrap | int(alignment()), text());
    if (text().isEmpty())
        rect.setHeight(metrics.height());
    return QSizeF(rect.width() + extraW, rect.height() + extraH);
}

void TQRatioTextField::invalidateIntrinsicContentSize()
{
    m_cachedIntrinsicContentSize = QSize(0, 0);
    updateGeometry();
}

void TQRatioTextField::invalidateIntrinsicContentSizeForCell()
{
    invalidateIntrinsicContentSize();
    update();
}

void TQRatioTextField::setText(const QString &text)
{
    QLabel::setText(text);
    invalidateIntrinsicContentSizeForCell();
}

void TQRatioTextField::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        invalidateIntrinsicContentSizeForCell();
    QLabel::changeEvent(event);
}
