#include "TQInnerShadowTextFieldCell.h"

#include "ShadowPainter.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QRawFont>
#include <QStyle>
#include <QTextLayout>

void BezierNSLayoutManager::showPackedGlyphs(const QGlyphRun &glyphs, const QPointF &point)
{
    if (!m_bezierPath)
        return;
    if (!m_gotStartingPoint) {
        m_startingPoint = point;
        m_gotStartingPoint = true;
    }
    const QRawFont font = glyphs.rawFont();
    const QList<quint32> indexes = glyphs.glyphIndexes();
    const QList<QPointF> positions = glyphs.positions();
    for (int i = 0; i < indexes.size() && i < positions.size(); i++) {
        QPainterPath glyph = font.pathForGlyph(indexes[i]);
        glyph.translate(point + positions[i]);
        m_bezierPath->addPath(glyph);
    }
}

void BezierNSLayoutManager::drawGlyphsForText(const QString &text, const QFont &font)
{
    QString laid = text;
    laid.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(laid, font);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(1e7); // a line ends only at a line break
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    // Glyph positions of a run are relative to the layout's origin (their baselines included):
    // each run is shown at the origin, and the first one's baseline is its starting point.
    for (int i = 0; i < layout.lineCount(); i++) {
        const QTextLine line = layout.lineAt(i);
        for (const QGlyphRun &run : line.glyphRuns()) {
            if (!m_gotStartingPoint && m_bezierPath) {
                m_startingPoint = QPointF(0, line.y() + line.ascent());
                m_gotStartingPoint = true;
            }
            showPackedGlyphs(run, QPointF(0, 0));
        }
    }
}

TQInnerShadowTextFieldCell::TQInnerShadowTextFieldCell(QWidget *parent) : QLabel(parent) {}

QPainterPath TQInnerShadowTextFieldCell::bezierPathWithString(const QString &text, const QFont &font)
{
    BezierNSLayoutManager manager;
    manager.setTq_bezierPath(QPainterPath());
    manager.drawGlyphsForText(text, font);
    QPainterPath path = *manager.tq_bezierPath();
    // Upright around the first line's drawing point.
    path.translate(0, -manager.tq_startingPoint().y());
    return path;
}

void TQInnerShadowTextFieldCell::drawInteriorWithFrame(QPainter *painter, const QRect &)
{
    if (!m_innerShadow)
        m_innerShadow = Shadow{QColor::fromRgbF(0, 0, 0, 1.0 / 3.0), 2.0, QPointF(0, 1.0)};

    QPainterPath text = bezierPathWithString(this->text(), font());
    // The reference line: where the label puts the baseline of its first line.
    const QRect contents = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const QFontMetricsF metrics(font());
    const QSizeF textSize = text.isEmpty() ? QSizeF() : QSizeF(text.boundingRect().right(), metrics.height());
    const QRect textRect = QStyle::alignedRect(layoutDirection(), alignment(), textSize.toSize(), contents);
    text.translate(textRect.left(), textRect.top() + metrics.ascent());

    // Everything but the letters.
    QPainterPath outer;
    outer.addRect(QRectF(rect()).adjusted(-8, -8, 8, 8));
    outer.addPath(text);
    outer.setFillRule(Qt::OddEvenFill);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(text, QColor::fromRgbF(0, 0, 0, 0.1));
    painter->setClipPath(text, Qt::IntersectClip);
    // The outer shape lies outside the clip: only its shadow falls inside the letters.
    tq::drawPathShadow(painter, outer, 0, m_innerShadow->color, m_innerShadow->blurRadius, m_innerShadow->offset);
    painter->fillPath(outer, QColor(Qt::gray));
    painter->restore();
}

void TQInnerShadowTextFieldCell::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    drawInteriorWithFrame(&painter, rect());
}
