// A container that lines up its arranged subviews along one axis.
//
// - Visible views keep at least the insets from the edges and at least `spacing` between each
//   other. Extra room along the axis goes first into the gaps, which stay equal to each other,
//   and only when there is at most one gap-less view (one visible view) into the edge margins.
// - Across the axis each view fills the room between the insets unless its size policy does not
//   grow (it keeps its size hint then) and is placed by the alignment mask (the cross-axis
//   attributes only; the others are ignored).
// - Hidden views take no room: they sit at the end of the previous visible view, or at the start.
// - Arranged views are children of the stack view; removing one from the stack view (a new
//   parent, or its deletion) takes it out of the arrangement.
// - Any change (arrangement, hidden flag, orientation, alignment, insets, spacing, priorities)
//   only asks for a new layout; it is computed as a whole on the next layout pass.
// Inserting a view that is already arranged throws std::invalid_argument ("View is already in
// arrangedSubviews"), inserting past the end std::out_of_range ("Index is out of range for
// arrangedSubviews"); nothing changes then.
#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

class TQStackView : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(int orientation READ orientation WRITE setOrientation)
    Q_PROPERTY(uint alignment READ alignment WRITE setAlignment)
    Q_PROPERTY(double spacing READ spacing WRITE setSpacing)
public:
    enum Orientation { Horizontal = 0, Vertical = 1 };
    // The attributes of the alignment mask (bit 1 << attribute).
    enum Attribute {
        AttributeLeft = 1,
        AttributeRight = 2,
        AttributeTop = 3,
        AttributeBottom = 4,
        AttributeLeading = 5,
        AttributeTrailing = 6,
        AttributeCenterX = 9,
        AttributeCenterY = 10,
        AttributeBaseline = 11,
    };
    static constexpr uint alignAll(Attribute attribute) { return 1u << attribute; }

    explicit TQStackView(QWidget *parent = nullptr);
    ~TQStackView() override;

    int orientation() const { return m_orientation; }
    void setOrientation(int orientation);
    uint alignment() const { return m_alignment; }
    void setAlignment(uint alignment);

    double topInset() const { return m_topInset; }
    double leadingInset() const { return m_leadingInset; }
    double bottomInset() const { return m_bottomInset; }
    double trailingInset() const { return m_trailingInset; }
    void setTopInset(double inset);
    void setLeadingInset(double inset);
    void setBottomInset(double inset);
    void setTrailingInset(double inset);
    // When set, the insets are the container's alignment-rectangle insets (contentsMargins)
    // rather than part of the arrangement.
    bool useInsetsForAlignmentRect() const { return m_useInsetsForAlignmentRect; }
    void setUseInsetsForAlignmentRect(bool use);
    QMargins alignmentRectInsets() const;

    double spacing() const { return m_spacing; }
    void setSpacing(double spacing);
    double huggingPriorityForOrientation(int orientation) const;
    void setHuggingPriorityForOrientation(double priority, int orientation);
    double horizontalHuggingPriority() const { return huggingPriorityForOrientation(Horizontal); }
    double verticalHuggingPriority() const { return huggingPriorityForOrientation(Vertical); }
    void setHorizontalHuggingPriority(double p) { setHuggingPriorityForOrientation(p, Horizontal); }
    void setVerticalHuggingPriority(double p) { setHuggingPriorityForOrientation(p, Vertical); }

    QList<QWidget *> arrangedSubviews() const;
    void setArrangedSubviews(const QList<QWidget *> &views);
    void addArrangedSubview(QWidget *view);
    void insertObjectInArrangedSubviewsAtIndex(QWidget *view, int index);
    void removeObjectFromArrangedSubviewsAtIndex(int index);

    Qt::LayoutDirection userInterfaceLayoutDirection() const { return layoutDirection(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The geometry each arranged view gets in a container of the given size (its current
    // arrangement and sizes); hidden views get an empty rectangle at their pin.
    QList<QRect> arrangedGeometries(const QSize &size) const;

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void setNeedsLayout();
    void insetsChanged();
    void layoutArrangedSubviews();
    void adopt(QWidget *view);
    void observe(QWidget *view);
    void stopObserving(QWidget *view);
    QSize preferredSize(QWidget *view, int crossExtent) const;
    void insetsAlongAxis(double *start, double *end) const;

    int m_orientation = Vertical;
    uint m_alignment = alignAll(AttributeCenterX);
    bool m_alignmentHasBeenSet = false;
    double m_topInset = 0, m_leadingInset = 0, m_bottomInset = 0, m_trailingInset = 0;
    bool m_useInsetsForAlignmentRect = false;
    double m_spacing = 8.0;
    double m_huggingPriority[2] = {250.0, 250.0};
    QList<QPointer<QWidget>> m_arranged;
    bool m_ignoreChildRemoved = false;
    bool m_layoutPending = false;
};
