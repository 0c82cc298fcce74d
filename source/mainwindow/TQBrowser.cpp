#include "TQBrowser.h"

#include "ImageAndTextCell.h"

#include <QKeyEvent>
#include <QListView>

namespace {

// Image-and-text rows of a fixed height.
class RowHeightDelegate : public ImageAndTextCell
{
public:
    RowHeightDelegate(const TQBrowser *browser) : ImageAndTextCell(const_cast<TQBrowser *>(browser)), m_browser(browser) {}
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = ImageAndTextCell::sizeHint(option, index);
        size.setHeight(m_browser->rowHeight());
        return size;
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
