#include "TQBrowser.h"

#include "ImageAndTextCell.h"

#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QListView>

namespace {

// Image-and-text rows of a fixed height; a row with children (a folder) shows an arrow at its
// right end, as the column view's own rows do.
class RowHeightDelegate : public ImageAndTextCell
{
public:
    static constexpr int ArrowWidth = 14;

    RowHeightDelegate(const TQBrowser *browser) : ImageAndTextCell(const_cast<TQBrowser *>(browser)), m_browser(browser) {}
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = ImageAndTextCell::sizeHint(option, index);
        size.setHeight(m_browser->rowHeight());
        return size;
    }
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        if (!index.model() || !index.model()->hasChildren(index)) {
            ImageAndTextCell::paint(painter, option, index);
            return;
        }
        QStyleOptionViewItem text = option;
        text.rect.setRight(option.rect.right() - ArrowWidth);
        ImageAndTextCell::paint(painter, text, index);
        QStyleOption arrow;
        arrow.initFrom(m_browser);
        arrow.rect = QRect(option.rect.right() - ArrowWidth + 2, option.rect.top(), ArrowWidth - 4,
                           option.rect.height());
        arrow.state = option.state;
        if (option.state & QStyle::State_Selected)
            arrow.palette.setColor(QPalette::ButtonText, option.palette.color(QPalette::HighlightedText));
        m_browser->style()->drawPrimitive(QStyle::PE_IndicatorArrowRight, &arrow, painter, m_browser);
    }

private:
    const TQBrowser *m_browser;
};

} // namespace

TQBrowser::TQBrowser(QWidget *parent) : QColumnView(parent)
{
    setItemDelegate(new RowHeightDelegate(this));
    connect(this, &QAbstractItemView::doubleClicked, this, &TQBrowser::doubleAction);
}

void TQBrowser::setRowHeight(int height)
{
    m_rowHeight = height;
    doItemsLayout();
}

QAbstractItemView *TQBrowser::createColumn(const QModelIndex &rootIndex)
{
    QAbstractItemView *column = QColumnView::createColumn(rootIndex);
    column->installEventFilter(this);
    return column;
}

bool TQBrowser::isOpenKey(const QKeyEvent *event) const
{
    return event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
}

bool TQBrowser::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && isOpenKey(static_cast<QKeyEvent *>(event))) {
        emit doubleAction();
        return true;
    }
    return QColumnView::eventFilter(watched, event);
}

void TQBrowser::keyPressEvent(QKeyEvent *event)
{
    if (isOpenKey(event)) {
        emit doubleAction();
        event->accept();
        return;
    }
    QColumnView::keyPressEvent(event);
}
