#include "ImageAndTextCell.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QIcon>
#include <QPainter>

#include <cmath>

namespace {

constexpr int kImageSide = 16;
constexpr int kLeftMargin = 6;
constexpr int kTextGap = 4;
constexpr int kTitleOffset = kImageSide + 10; // the image, its margin and the gap

QIcon rowImage(const QModelIndex &index)
{
    const QVariant v = index.data(Qt::DecorationRole);
    if (v.canConvert<QIcon>() && v.userType() == QMetaType::QIcon)
        return v.value<QIcon>();
    if (v.userType() == QMetaType::QPixmap)
        return QIcon(v.value<QPixmap>());
    if (v.userType() == QMetaType::QImage)
        return QIcon(QPixmap::fromImage(v.value<QImage>()));
    return QIcon();
}

} // namespace

ImageAndTextCell::ImageAndTextCell(QObject *parent) : QStyledItemDelegate(parent) {}

QRect ImageAndTextCell::imageRectForBounds(const QRect &r)
{
    const int y = r.y() + int(std::ceil((r.height() - kImageSide) * 0.5));
    return {r.x() + kLeftMargin, y, kImageSide, kImageSide};
}

QRect ImageAndTextCell::titleRectForBounds(const QRect &r)
{
    return {r.x() + kTitleOffset, r.y(), r.width() - kTitleOffset, r.height()};
}

QRect ImageAndTextCell::textRectForFrame(const QRect &f)
{
    const QRect image = imageRectForBounds(f);
    const int x = image.x() + image.width() + kTextGap;
    return {x, f.y(), f.x() + f.width() - x, f.height()};
}

int ImageAndTextCell::hitTestForPoint(const QPoint &point, const QRect &frame, bool editable)
{
    const QRect slice(frame.x(), frame.y(), kTitleOffset, frame.height());
    const QRect image(slice.x() + kLeftMargin,
                      slice.y() + int(std::ceil((frame.height() - kImageSide) * 0.5)), kImageSide,
                      kImageSide);
    if (image.contains(point))
        return HitContentArea;
    const QRect rest(frame.x() + kTitleOffset, frame.y(), frame.width() - kTitleOffset,
                     frame.height());
    if (!rest.contains(point))
        return HitNone;
    return HitContentArea | (editable ? HitEditableTextArea : 0);
}

void ImageAndTextCell::initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const
{
    QStyledItemDelegate::initStyleOption(option, index);
    option->textElideMode = Qt::ElideMiddle;
}

void ImageAndTextCell::paint(QPainter *painter, const QStyleOptionViewItem &opt,
                             const QModelIndex &index) const
{
    QStyleOptionViewItem option = opt;
    initStyleOption(&option, index);
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();

    // The row's background and selection, then the image and the text of the cell.
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &option, painter, widget);

    const QIcon image = rowImage(index);
    if (!image.isNull()) {
        const bool selected = option.state & QStyle::State_Selected;
        const bool enabled = option.state & QStyle::State_Enabled;
        image.paint(painter, imageRectForBounds(option.rect), Qt::AlignCenter,
                    !enabled ? QIcon::Disabled : selected ? QIcon::Selected : QIcon::Normal);
    }

    drawCellText(painter, option, textRectForFrame(option.rect));
}

void ImageAndTextCell::drawCellText(QPainter *painter, const QStyleOptionViewItem &option,
                                    const QRect &textRect)
{
    const QPalette::ColorGroup group = !(option.state & QStyle::State_Enabled) ? QPalette::Disabled
                                       : (option.state & QStyle::State_Active) ? QPalette::Active
                                                                               : QPalette::Inactive;
    const QPalette::ColorRole role = (option.state & QStyle::State_Selected)
                                         ? QPalette::HighlightedText
                                         : QPalette::Text;
    painter->save();
    painter->setFont(option.font);
    painter->setPen(option.palette.color(group, role));
    const QString text = QFontMetrics(option.font).elidedText(option.text, option.textElideMode,
                                                              textRect.width());
    painter->drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    painter->restore();
}

QSize ImageAndTextCell::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QStyleOptionViewItem textOnly = option;
    initStyleOption(&textOnly, index);
    textOnly.features &= ~QStyleOptionViewItem::HasDecoration;
    textOnly.icon = QIcon();
    textOnly.decorationSize = QSize();
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    QSize size = style->sizeFromContents(QStyle::CT_ItemViewItem, &textOnly, QSize(), widget);
    size.rwidth() += kTitleOffset;
    return size;
}

void ImageAndTextCell::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                            const QModelIndex &) const
{
    editor->setGeometry(titleRectForBounds(option.rect));
}
