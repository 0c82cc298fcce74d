#include "TQTextField.h"

#include <QEvent>
#include <QResizeEvent>

TQTextField::TQTextField(QWidget *parent) : QLabel(parent)
{
    setWordWrap(true);
}

QSize TQTextField::intrinsicContentSize() const
{
    if (m_cachedIntrinsicSize.width() != 0 && m_measuredAtWidth == width())
        return m_cachedIntrinsicSize;
    m_cachedIntrinsicSize = measureIntrinsicContentSize();
    m_measuredAtWidth = width();
    return m_cachedIntrinsicSize;
}

QSize TQTextField::measureIntrinsicContentSize() const
{
    if (width() <= 10 || !wordWrap())
        return QLabel::sizeHint();

    // The natural one-line size: a label like this one that does not wrap.
    QLabel oneLine;
    oneLine.setFont(font());
    oneLine.setTextFormat(textFormat());
    oneLine.setText(text());
    oneLine.setFrameStyle(frameStyle());
    oneLine.setLineWidth(lineWidth());
    oneLine.setMidLineWidth(midLineWidth());
    oneLine.setMargin(margin());
    oneLine.setIndent(indent());
    oneLine.setContentsMargins(contentsMargins());
    oneLine.setWordWrap(false);
    const QSize natural = oneLine.sizeHint();

    // The text wrapped at the current width, with the label's own border.
    return {natural.width(), heightForWidth(width())};
}

void TQTextField::invalidateIntrinsicContentSize()
{
    m_cachedIntrinsicSize = QSize(0, 0);
    updateGeometry();
}

void TQTextField::setText(const QString &text)
{
    QLabel::setText(text);
    invalidateIntrinsicContentSize();
}

void TQTextField::resizeEvent(QResizeEvent *event)
{
    if (event->size().width() != event->oldSize().width())
        invalidateIntrinsicContentSize();
    QLabel::resizeEvent(event);
}

void TQTextField::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        invalidateIntrinsicContentSize();
    QLabel::changeEvent(event);
}
