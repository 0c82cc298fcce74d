// A wrapping label that reports a correct size to layout: its preferred size is its natural
// one-line width and the height of its text wrapped at its current width (border included).
// The size is measured once and cached until the width changes or the text or font does.
// A label 10 points wide or narrower, or one that does not wrap, reports QLabel's size.
#pragma once

#include <QLabel>

class TQTextField : public QLabel
{
    Q_OBJECT
public:
    explicit TQTextField(QWidget *parent = nullptr);

    QSize intrinsicContentSize() const;
    void invalidateIntrinsicContentSize();

    QSize sizeHint() const override { return intrinsicContentSize(); }

    // The label's own text changes ask for a new measurement.
    void setText(const QString &text);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    QSize measureIntrinsicContentSize() const;
    mutable QSize m_cachedIntrinsicSize{0, 0}; // a zero width: nothing cached
    mutable int m_measuredAtWidth = 0; // a hidden label's resize arrives late: its width is checked
};
