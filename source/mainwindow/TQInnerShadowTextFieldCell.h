// A label that draws its text engraved: a faint fill of the letters with a shadow falling
// inside them, as if pressed into the surface. (The toolkit merges a text field and its cell
// into one widget; the drawing is this class's.) The text is turned into outlines by
// BezierNSLayoutManager, which lays the text out and collects the outlines of its glyphs
// instead of drawing them.
#pragma once

#include <QColor>
#include <QGlyphRun>
#include <QLabel>
#include <QPainterPath>
#include <QPointF>

#include <optional>

class BezierNSLayoutManager
{
public:
    // The path that receives the glyphs; none: the manager collects nothing.
    std::optional<QPainterPath> tq_bezierPath() const { return m_bezierPath; }
    void setTq_bezierPath(const std::optional<QPainterPath> &path) { m_bezierPath = path; }
    // Where the first glyph run was placed (its baseline origin).
    QPointF tq_startingPoint() const { return m_startingPoint; }
    void setTq_startingPoint(const QPointF &point) { m_startingPoint = point; }
    bool gotStartingPoint() const { return m_gotStartingPoint; }

    // Instead of drawing a run of glyphs at a point, appends their outlines to the path.
    void showPackedGlyphs(const QGlyphRun &glyphs, const QPointF &point);
    // Lays the text out (one line per paragraph, as the text's own breaks say) from the origin and
    // shows each line's runs.
    void drawGlyphsForText(const QString &text, const QFont &font);

private:
    std::optional<QPainterPath> m_bezierPath;
    QPointF m_startingPoint;
    bool m_gotStartingPoint = false;
};

class TQInnerShadowTextFieldCell : public QLabel
{
    Q_OBJECT
public:
    struct Shadow
    {
        QColor color;
        qreal blurRadius = 0;
        QPointF offset; // y downwards
    };

    explicit TQInnerShadowTextFieldCell(QWidget *parent = nullptr);

    // The text's outlines, upright, with the first line's baseline origin at (0, 0).
    static QPainterPath bezierPathWithString(const QString &text, const QFont &font);

    // The shadow inside the letters; made on first drawing when none was set.
    std::optional<Shadow> innerShadow() const { return m_innerShadow; }
    void setInnerShadow(const std::optional<Shadow> &shadow) { m_innerShadow = shadow; }

    // Draws the text engraved into the widget's bounds (the rectangle is not used: everything is
    // measured from the widget, its baseline where the label would put its text).
    void drawInteriorWithFrame(QPainter *painter, const QRect &frame);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::optional<Shadow> m_innerShadow;
};
