// A wrapping label whose preferred size keeps its text block no wider than a given multiple of
// its height: a long sentence is wrapped into a few even lines instead of one long line, so
// that it reads as a block in layouts that give it its preferred size.
//
// The size is measured once and cached until invalidated (text, font and style changes do that
// themselves). Changing maxAspectRatio does not clear the cache.
#pragma once

#include <QLabel>
#include <QSizeF>

#include <atomic>

class TQRatioTextField : public QLabel
{
    Q_OBJECT
    Q_PROPERTY(double maxAspectRatio READ maxAspectRatio WRITE setMaxAspectRatio)
public:
    explicit TQRatioTextField(QWidget *parent = nullptr);

    QSize intrinsicContentSize() const;
    void invalidateIntrinsicContentSize();
    // The text's own measurement changed (as the text or font do).
    void invalidateIntrinsicContentSizeForCell();

    // The largest width-to-height ratio of the preferred size; 19/3 at first.
    double maxAspectRatio() const { return m_maxAspectRatio.load(); }
    void setMaxAspectRatio(double ratio) { m_maxAspectRatio.store(ratio); }

    QSize sizeHint() const override { return intrinsicContentSize(); }
    QSize minimumSizeHint() const override { return intrinsicContentSize(); }
    // The preferred size is the field's own, whatever width a layout offers.
    bool hasHeightForWidth() const override { return false; }
    void setText(const QString &text);

protected:
    // The size of the text laid out within `bounds` (wrapped at its width), margins included.
    virtual QSizeF cellSizeForBounds(const QSizeF &bounds) const;
    void changeEvent(QEvent *event) override;

private:
    QSizeF measureIntrinsicContentSize() const;
    mutable QSize m_cachedIntrinsicContentSize{0, 0}; // zero: not computed
    std::atomic<double> m_maxAspectRatio{19.0 / 3.0};
};
