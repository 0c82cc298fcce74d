#include "TQStackView.h"

#include <QApplication>
#include <QChildEvent>
#include <QEvent>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace {

constexpr uint verticalCrossMask = TQStackView::alignAll(TQStackView::AttributeLeft) |
                                   TQStackView::alignAll(TQStackView::AttributeRight) |
                                   TQStackView::alignAll(TQStackView::AttributeLeading) |
                                   TQStackView::alignAll(TQStackView::AttributeTrailing) |
                                   TQStackView::alignAll(TQStackView::AttributeCenterX);
constexpr uint horizontalCrossMask = TQStackView::alignAll(TQStackView::AttributeTop) |
                                     TQStackView::alignAll(TQStackView::AttributeBottom) |
                                     TQStackView::alignAll(TQStackView::AttributeCenterY) |
                                     TQStackView::alignAll(TQStackView::AttributeBaseline);

bool has(uint mask, TQStackView::Attribute attribute)
{
    return mask & TQStackView::alignAll(attribute);
}

int roundToInt(double value)
{
    return static_cast<int>(std::lround(value));
}

} // namespace

TQStackView::TQStackView(QWidget *parent) : QWidget(parent) {}

TQStackView::~TQStackView()
{
    m_ignoreChildRemoved = true;
    for (const QPointer<QWidget> &view : std::as_const(m_arranged))
        if (view)
            view->removeEventFilter(this);
}

// ----------------------------------------------------------------------------- settings

void TQStackView::setOrientation(int orientation)
{
    if (orientation == m_orientation)
        return;
    m_orientation = orientation;
    if (!m_alignmentHasBeenSet)
        m_alignment = alignAll(orientation == Vertical ? AttributeCenterX : AttributeCenterY);
    setNeedsLayout();
}

void TQStackView::setAlignment(uint alignment)
{
    m_alignmentHasBeenSet = true;
    if (alignment == m_alignment)
        return;
    m_alignment = alignment;
    setNeedsLayout();
}

static bool setInset(double &field, double value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}

void TQStackView::setTopInset(double inset)
{
    if (setInset(m_topInset, inset))
        insetsChanged();
}

void TQStackView::setLeadingInset(double inset)
{
    if (setInset(m_leadingInset, inset))
        insetsChanged();
}

void TQStackView::setBottomInset(double inset)
{
    if (setInset(m_bottomInset, inset))
        insetsChanged();
}

void TQStackView::setTrailingInset(double inset)
{
    if (setInset(m_trailingInset, inset))
        insetsChanged();
}

void TQStackView::insetsChanged()
{
    if (m_useInsetsForAlignmentRect)
        setContentsMargins(alignmentRectInsets());
    setNeedsLayout();
}

void TQStackView::setUseInsetsForAlignmentRect(bool use)
{
    m_useInsetsForAlignmentRect = use;
    setContentsMargins(use ? alignmentRectInsets() : QMargins());
    setNeedsLayout();
}

QMargins TQStackView::alignmentRectInsets() const
{
    if (!m_useInsetsForAlignmentRect)
        return contentsMargins();
    const bool ltr = layoutDirection() != Qt::RightToLeft;
    return QMargins(roundToInt(ltr ? m_leadingInset : m_trailingInset), roundToInt(m_topInset),
                    roundToInt(ltr ? m_trailingInset : m_leadingInset), roundToInt(m_bottomInset));
}

void TQStackView::setSpacing(double spacing)
{
    if (spacing == m_spacing)
        return;
    m_spacing = spacing;
    setNeedsLayout();
}

double TQStackView::huggingPriorityForOrientation(int orientation) const
{
    return m_huggingPriority[orientation == Horizontal ? 0 : 1];
}

void TQStackView::setHuggingPriorityForOrientation(double priority, int orientation)
{
    double &field = m_huggingPriority[orientation == Horizontal ? 0 : 1];
    if (field == priority)
        return;
    field = priority;
    setNeedsLayout();
}

// ----------------------------------------------------------------------------- arrangement

QList<QWidget *> TQStackView::arrangedSubviews() const
{
    QList<QWidget *> views;
    for (const QPointer<QWidget> &view : m_arranged)
        if (view)
            views.append(view);
    return views;
}

void TQStackView::addArrangedSubview(QWidget *view)
{
    insertObjectInArrangedSubviewsAtIndex(view, arrangedSubviews().size());
}

void TQStackView::insertObjectInArrangedSubviewsAtIndex(QWidget *view, int index)
{
    if (arrangedSubviews().contains(view))
        throw std::invalid_argument("View is already in arrangedSubviews");
    if (index < 0 || index > arrangedSubviews().size())
        throw std::out_of_range("Index is out of range for arrangedSubviews");
    m_arranged.removeAll(QPointer<QWidget>());
    if (view->parentWidget() != this)
        adopt(view);
    observe(view);
    m_arranged.insert(index, view);
    setNeedsLayout();
}

void TQStackView::removeObjectFromArrangedSubviewsAtIndex(int index)
{
    m_arranged.removeAll(QPointer<QWidget>());
    if (index < 0 || index >= m_arranged.size())
        throw std::out_of_range("Index is out of range for arrangedSubviews");
    stopObserving(m_arranged.takeAt(index));
    setNeedsLayout();
}

void TQStackView::setArrangedSubviews(const QList<QWidget *> &views)
{
    const QList<QWidget *> old = arrangedSubviews();
    if (old == views)
        return;
    m_ignoreChildRemoved = true;
    // The subviews become the new arrangement: every other child widget leaves.
    for (QObject *child : children()) {
        auto *widget = qobject_cast<QWidget *>(child);
        if (widget && !widget->isWindow() && !views.contains(widget)) {
            stopObserving(widget);
            widget->hide();
            widget->setParent(nullptr);
        }
    }
    m_arranged.clear();
    for (QWidget *view : views) {
        if (view->parentWidget() != this)
            adopt(view);
        if (!old.contains(view))
            observe(view);
        m_arranged.append(view);
    }
    m_ignoreChildRemoved = false;
    setNeedsLayout();
}

// A view becomes a subview, keeping its hidden flag (a view never shown or hidden by anyone is
// not hidden).
void TQStackView::adopt(QWidget *view)
{
    const bool hidden = view->testAttribute(Qt::WA_WState_ExplicitShowHide) && view->isHidden();
    view->setParent(this);
    view->setVisible(!hidden);
}

void TQStackView::observe(QWidget *view)
{
    view->installEventFilter(this);
}

void TQStackView::stopObserving(QWidget *view)
{
    if (view)
        view->removeEventFilter(this);
}

// ----------------------------------------------------------------------------- notices

bool TQStackView::event(QEvent *event)
{
    switch (event->type()) {
    case QEvent::ChildRemoved:
        if (!m_ignoreChildRemoved) {
            QObject *child = static_cast<QChildEvent *>(event)->child();
            for (int i = 0; i < m_arranged.size(); ++i) {
                if (m_arranged.at(i).data() == child || m_arranged.at(i).isNull()) {
                    m_arranged.removeAt(i);
                    setNeedsLayout();
                    break;
                }
            }
        }
        break;
    case QEvent::LayoutRequest:
        m_layoutPending = false;
        layoutArrangedSubviews();
        return true;
    case QEvent::LayoutDirectionChange:
        if (m_useInsetsForAlignmentRect)
            setContentsMargins(alignmentRectInsets());
        setNeedsLayout();
        break;
    default:
        break;
    }
    return QWidget::event(event);
}

bool TQStackView::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::ShowToParent:
    case QEvent::HideToParent:
    case QEvent::LayoutRequest: // a view's size hint changed
        if (watched->parent() == this)
            setNeedsLayout();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void TQStackView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    layoutArrangedSubviews();
}

void TQStackView::setNeedsLayout()
{
    updateGeometry();
    if (!m_layoutPending) {
        m_layoutPending = true;
        QApplication::postEvent(this, new QEvent(QEvent::LayoutRequest));
    }
}

// ----------------------------------------------------------------------------- geometry

void TQStackView::insetsAlongAxis(double *start, double *end) const
{
    if (m_useInsetsForAlignmentRect) {
        *start = *end = 0;
    } else if (m_orientation == Vertical) {
        *start = m_topInset;
        *end = m_bottomInset;
    } else {
        *start = m_leadingInset;
        *end = m_trailingInset;
    }
}

QSize TQStackView::preferredSize(QWidget *view, int crossExtent) const
{
    QSize hint = view->sizeHint().expandedTo(view->minimumSizeHint()).expandedTo(view->minimumSize());
    hint = hint.boundedTo(view->maximumSize());
    if (m_orientation == Vertical && view->hasHeightForWidth() && crossExtent > 0)
        hint.setHeight(view->heightForWidth(std::min(crossExtent, view->maximumWidth())));
    return hint.expandedTo(QSize(0, 0));
}

QList<QRect> TQStackView::arrangedGeometries(const QSize &size) const
{
    const QList<QWidget *> views = arrangedSubviews();
    QList<QRect> result;
    const QMargins margins = m_useInsetsForAlignmentRect ? alignmentRectInsets() : QMargins();
    const QRect area = QRect(QPoint(0, 0), size).marginsRemoved(margins);
    const bool vertical = m_orientation == Vertical;
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    const double insetScale = m_useInsetsForAlignmentRect ? 0 : 1;
    // Insets across the axis, as (start, end) of the cross axis in widget coordinates.
    double crossStart, crossEnd;
    if (vertical) {
        crossStart = insetScale * (rtl ? m_trailingInset : m_leadingInset);
        crossEnd = insetScale * (rtl ? m_leadingInset : m_trailingInset);
    } else {
        crossStart = insetScale * m_topInset;
        crossEnd = insetScale * m_bottomInset;
    }
    const int crossLength = vertical ? area.width() : area.height();
    const int crossRoom = std::max(0, roundToInt(crossLength - crossStart - crossEnd));

    // Sizes along and across the axis of the visible views.
    QList<QSize> sizes; // (along, across)
    double total = 0;
    int visible = 0;
    for (QWidget *view : views) {
        if (view->isHidden()) {
            sizes.append(QSize());
            continue;
        }
        const QSize hint = preferredSize(view, crossRoom);
        const bool grows = vertical ? (view->sizePolicy().horizontalPolicy() & QSizePolicy::GrowFlag)
                                    : (view->sizePolicy().verticalPolicy() & QSizePolicy::GrowFlag);
        const int maxCross = vertical ? view->maximumWidth() : view->maximumHeight();
        int across = grows ? std::min(crossRoom, maxCross) : std::min(vertical ? hint.width() : hint.height(), crossRoom);
        const int along = vertical ? hint.height() : hint.width();
        sizes.append(QSize(along, across));
        total += along;
        ++visible;
    }

    double startInset, endInset;
    insetsAlongAxis(&startInset, &endInset);
    const int axisLength = vertical ? area.height() : area.width();
    double gap = m_spacing;
    if (visible >= 2) {
        const double room = axisLength - startInset - endInset - total;
        gap = std::max(m_spacing, room / (visible - 1));
    }

    const uint cross = m_alignment & (vertical ? verticalCrossMask : horizontalCrossMask);
    double position = startInset;
    bool first = true;
    for (int i = 0; i < views.size(); ++i) {
        const QSize s = sizes.at(i);
        if (!s.isValid()) {
            const int pin = roundToInt(first ? startInset : position - gap);
            result.append(vertical ? QRect(area.left(), area.top() + pin, 0, 0)
                                   : QRect(area.left() + pin, area.top(), 0, 0));
            continue;
        }
        if (!first)
            position += gap;
        first = false;
        // Position across the axis by the alignment.
        double c = crossStart;
        const int free = crossRoom - s.height();
        if (vertical) {
            const bool leadingSide = has(cross, AttributeLeading) || has(cross, AttributeLeft);
            const bool trailingSide = has(cross, AttributeTrailing) || has(cross, AttributeRight);
            bool toEnd = false;
            if (has(cross, AttributeLeading))
                toEnd = rtl;
            else if (has(cross, AttributeLeft))
                toEnd = false;
            else if (has(cross, AttributeTrailing))
                toEnd = !rtl;
            else if (has(cross, AttributeRight))
                toEnd = true;
            if (has(cross, AttributeCenterX) && !leadingSide && !trailingSide)
                c = crossStart + free * 0.5;
            else if (toEnd)
                c = crossStart + free;
        } else {
            if (has(cross, AttributeTop))
                c = crossStart;
            else if (has(cross, AttributeBottom) || has(cross, AttributeBaseline))
                c = crossStart + free;
            else if (has(cross, AttributeCenterY))
                c = crossStart + free * 0.5;
        }
        QRect r;
        if (vertical) {
            r = QRect(area.left() + roundToInt(c), area.top() + roundToInt(position), s.height(), s.width());
        } else {
            int x = roundToInt(position);
            if (rtl)
                x = area.width() - x - s.width();
            r = QRect(area.left() + x, area.top() + roundToInt(c), s.width(), s.height());
        }
        result.append(r);
        position += s.width();
    }
    return result;
}

void TQStackView::layoutArrangedSubviews()
{
    const QList<QWidget *> views = arrangedSubviews();
    const QList<QRect> geometries = arrangedGeometries(size());
    for (int i = 0; i < views.size(); ++i)
        if (!views.at(i)->isHidden())
            views.at(i)->setGeometry(geometries.at(i));
}

QSize TQStackView::sizeHint() const
{
    const bool vertical = m_orientation == Vertical;
    double startInset, endInset;
    insetsAlongAxis(&startInset, &endInset);
    double along = startInset + endInset;
    int across = 0;
    int visible = 0;
    for (QWidget *view : arrangedSubviews()) {
        if (view->isHidden())
            continue;
        const QSize hint = preferredSize(view, vertical ? width() - roundToInt(m_leadingInset + m_trailingInset) : 0);
        along += vertical ? hint.height() : hint.width();
        across = std::max(across, vertical ? hint.width() : hint.height());
        ++visible;
    }
    if (visible > 1)
        along += m_spacing * (visible - 1);
    const double crossInsets = m_useInsetsForAlignmentRect ? 0
                               : vertical                  ? m_leadingInset + m_trailingInset
                                                           : m_topInset + m_bottomInset;
    const QMargins m = contentsMargins();
    QSize size = vertical ? QSize(across + roundToInt(crossInsets), roundToInt(along)) : QSize(roundToInt(along), across + roundToInt(crossInsets));
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

QSize TQStackView::minimumSizeHint() const
{
    return sizeHint();
}
