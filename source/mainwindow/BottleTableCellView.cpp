#include "BottleTableCellView.h"

#include "ImageAndTextCell.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVariantAnimation>

namespace {

constexpr int kButtonSide = 16;
constexpr int kEdgeMargin = 4;
constexpr int kButtonGap = 4;
constexpr int kTextMargin = 4;
constexpr int kHoverDuration = 150; // ms

QFont buttonFont(QFont font)
{
    font.setBold(true);
    font.setPointSizeF(font.pointSizeF() > 0 ? font.pointSizeF() * 0.85 : 8);
    return font;
}

QFont statusFont(QFont font)
{
    font.setPointSizeF(font.pointSizeF() > 0 ? font.pointSizeF() * 0.8 : 7);
    return font;
}

} // namespace

QString BottleTableCellView::statusCaption(const BottleRef &bottle)
{
    const QString status = bottle ? bottle->status() : QString();
    if (status.isEmpty() || status == QLatin1String("Ready"))
        return {};
    return tr(status.toUtf8().constData());
}

BottleTableCellView::BottleTableCellView(QAbstractItemView *view, BottleForIndex bottleForIndex)
    : QStyledItemDelegate(view), m_view(view), m_bottleForIndex(std::move(bottleForIndex))
{
    view->setItemDelegate(this);
    view->viewport()->setMouseTracking(true);
    view->viewport()->installEventFilter(this);
}

QFont BottleTableCellView::updateTextField(QFont font, bool isDefault)
{
    font.setBold(isDefault);
    return font;
}

QRect BottleTableCellView::infoButtonRect(const QRect &row)
{
    return {row.right() + 1 - kEdgeMargin - kButtonSide,
            row.top() + (row.height() - kButtonSide) / 2, kButtonSide, kButtonSide};
}

QString BottleTableCellView::upgradeTitle() const
{
    return tr("Update");
}

QRect BottleTableCellView::needsUpgradeButtonRect(const QRect &row) const
{
    const QFont font = buttonFont(m_view ? m_view->font() : QApplication::font());
    const int width = QFontMetrics(font).horizontalAdvance(upgradeTitle()) + 12;
    const QRect info = infoButtonRect(row);
    return {info.left() - kButtonGap - width, info.top(), width, kButtonSide};
}

bool BottleTableCellView::needsUpgrade(const BottleRef &bottle)
{
    return bottle && bottle->isManaged() && !bottle->upToDate();
}

BottleRef BottleTableCellView::bottleForIndex(const QModelIndex &index) const
{
    if (!index.isValid())
        return nullptr;
    if (m_bottleForIndex)
        return m_bottleForIndex(index.siblingAtColumn(0));
    return index.siblingAtColumn(0).data(Qt::UserRole).value<BottleRef>();
}

qreal BottleTableCellView::infoButtonAlpha(const QModelIndex &index) const
{
    const QPersistentModelIndex row(index.siblingAtColumn(0));
    return m_alpha.value(row, kDimAlpha);
}

void BottleTableCellView::observeBottle(const BottleRef &bottle) const
{
    const BottleWrapper *raw = bottle.get();
    if (m_observed.contains(raw))
        return;
    m_observed.insert(raw);
    auto *self = const_cast<BottleTableCellView *>(this);
    auto redraw = [self] {
        if (self->m_view)
            self->m_view->viewport()->update();
    };
    connect(raw, &BottleWrapper::isDefaultChanged, self, redraw);
    connect(raw, &BottleWrapper::upToDateChanged, self, redraw);
    connect(raw, &BottleWrapper::engineValueChanged, self, [redraw](const tq::EngineChange &change) {
        if (change.key == QLatin1String("status"))
            redraw();
    });
    connect(raw, &QObject::destroyed, self, [self, raw] { self->m_observed.remove(raw); });
}

void BottleTableCellView::drawButton(QPainter *painter, const QRect &rect, const QString &title,
                                     qreal alpha, const QStyleOptionViewItem &option, bool round) const
{
    // On a selected row the buttons take the row's highlighted text colour, like its name.
    const bool selected = option.state & QStyle::State_Selected;
    const QColor ink = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setOpacity(alpha);
    QPainterPath path;
    const QRectF r = QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5);
    if (round)
        path.addEllipse(r);
    else
        path.addRoundedRect(r, r.height() / 2, r.height() / 2);
    painter->setPen(QPen(ink, 1));
    painter->setBrush(Qt::NoBrush);
    painter->drawPath(path);
    painter->setFont(buttonFont(option.font));
    painter->drawText(rect, Qt::AlignCenter, title);
    painter->restore();
}

void BottleTableCellView::paint(QPainter *painter, const QStyleOptionViewItem &opt,
                                const QModelIndex &index) const
{
    QStyleOptionViewItem option = opt;
    initStyleOption(&option, index);
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &option, painter, widget);

    const BottleRef bottle = index.column() == 0 ? bottleForIndex(index) : nullptr;
    int textRight = option.rect.right() - kTextMargin;
    if (bottle) {
        observeBottle(bottle);
        const QRect info = infoButtonRect(option.rect);
        drawButton(painter, info, infoButtonTitle(), infoButtonAlpha(index), option, true);
        textRight = info.left() - kButtonGap;
        if (needsUpgrade(bottle)) {
            const QRect upgrade = needsUpgradeButtonRect(option.rect);
            drawButton(painter, upgrade, upgradeTitle(), 1.0, option, false);
            textRight = upgrade.left() - kButtonGap;
        }
        // A bottle at work (being archived) says so between its name and its buttons.
        const QString status = statusCaption(bottle);
        if (!status.isEmpty()) {
            const QFont font = statusFont(option.font);
            const int width = QFontMetrics(font).horizontalAdvance(status);
            const QRect caption(textRight - width, option.rect.top(), width, option.rect.height());
            const bool selected = option.state & QStyle::State_Selected;
            QColor ink = option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
            ink.setAlphaF(0.6);
            painter->save();
            painter->setFont(font);
            painter->setPen(ink);
            painter->drawText(caption, Qt::AlignRight | Qt::AlignVCenter, status);
            painter->restore();
            textRight = caption.left() - kButtonGap;
        }
        option.font = updateTextField(option.font, bottle->isDefault());
    }

    const QRect textRect(QPoint(option.rect.left() + kTextMargin, option.rect.top()),
                         QPoint(textRight, option.rect.bottom()));
    option.textElideMode = Qt::ElideRight;
    ImageAndTextCell::drawCellText(painter, option, textRect);
}

QSize BottleTableCellView::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem bold = option;
    initStyleOption(&bold, index);
    bold.font = updateTextField(bold.font, true); // no change of width when the default changes
    QSize size(QFontMetrics(bold.font).horizontalAdvance(bold.text) + 2 * kTextMargin,
               QFontMetrics(bold.font).height() + 4);
    if (bottleForIndex(index))
        size.rwidth() += kButtonSide + kButtonGap + kEdgeMargin;
    size.setHeight(std::max(size.height(), kButtonSide + 4));
    return size;
}

void BottleTableCellView::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                               const QModelIndex &index) const
{
    QRect r = option.rect;
    if (bottleForIndex(index))
        r.setRight(infoButtonRect(option.rect).left() - kButtonGap);
    editor->setGeometry(r);
}

bool BottleTableCellView::editorEvent(QEvent *event, QAbstractItemModel *model,
                                      const QStyleOptionViewItem &option, const QModelIndex &index)
{
    const bool press = event->type() == QEvent::MouseButtonPress
                       || event->type() == QEvent::MouseButtonDblClick;
    const bool release = event->type() == QEvent::MouseButtonRelease;
    if ((press || release) && index.column() == 0) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        const QPoint pos = mouse->position().toPoint();
        if (mouse->button() == Qt::LeftButton) {
            if (const BottleRef bottle = bottleForIndex(index)) {
                const QRect info = infoButtonRect(option.rect);
                const bool onUpgrade = needsUpgrade(bottle)
                                       && needsUpgradeButtonRect(option.rect).contains(pos);
                if (info.contains(pos) || onUpgrade) {
                    // The buttons take the whole click; it neither selects nor edits the row.
                    if (release && info.contains(pos))
                        emit showBottleInfo(bottle, m_view ? m_view->viewport() : nullptr, info);
                    else if (release)
                        emit updateBottle(bottle);
                    return true;
                }
            }
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

bool BottleTableCellView::eventFilter(QObject *watched, QEvent *event)
{
    if (m_view && watched == m_view->viewport()) {
        if (event->type() == QEvent::MouseMove) {
            const QModelIndex at = m_view->indexAt(static_cast<QMouseEvent *>(event)->position().toPoint());
            if (QPersistentModelIndex(at.siblingAtColumn(0)) != m_hovered) {
                mouseExited();
                if (at.isValid() && bottleForIndex(at))
                    mouseEntered(at);
            }
        } else if (event->type() == QEvent::Leave) {
            mouseExited();
        }
    }
    return QStyledItemDelegate::eventFilter(watched, event);
}

void BottleTableCellView::mouseEntered(const QModelIndex &index)
{
    m_hovered = QPersistentModelIndex(index.siblingAtColumn(0));
    animateAlpha(m_hovered, kHoverAlpha);
}

void BottleTableCellView::mouseExited()
{
    // Rows that went away (or were reused for other bottles) start dim again.
    for (auto it = m_alpha.begin(); it != m_alpha.end();)
        it = it.key().isValid() ? std::next(it) : m_alpha.erase(it);
    for (auto it = m_animations.begin(); it != m_animations.end();)
        it = it.key().isValid() && it.value() ? std::next(it) : m_animations.erase(it);
    if (m_hovered.isValid())
        animateAlpha(m_hovered, kDimAlpha);
    m_hovered = QPersistentModelIndex();
}

void BottleTableCellView::animateAlpha(const QPersistentModelIndex &row, qreal to)
{
    if (QVariantAnimation *running = m_animations.value(row))
        running->stop();
    auto *animation = new QVariantAnimation(this);
    animation->setDuration(kHoverDuration);
    animation->setStartValue(m_alpha.value(row, kDimAlpha));
    animation->setEndValue(to);
    connect(animation, &QVariantAnimation::valueChanged, this, [this, row](const QVariant &v) {
        if (!row.isValid())
            return;
        m_alpha.insert(row, v.toReal());
        if (m_view)
            m_view->viewport()->update(m_view->visualRect(row));
    });
    connect(animation, &QVariantAnimation::finished, this, [this, row, to] {
        if (row.isValid())
            m_alpha.insert(row, to); // exactly, whatever the interpolation's rounding
    });
    m_animations.insert(row, animation);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}
