#include "TQBottleOutlineView.h"

#include <QItemSelectionModel>
#include <QMouseEvent>

namespace {

constexpr qint64 kEditDelayMs = 500;

} // namespace

TQBottleOutlineView::TQBottleOutlineView(QWidget *parent) : QTreeView(parent) {}

void TQBottleOutlineView::setModel(QAbstractItemModel *model)
{
    QTreeView::setModel(model); // makes a new selection model, through setSelectionModel
}

void TQBottleOutlineView::setSelectionModel(QItemSelectionModel *selectionModel)
{
    if (QItemSelectionModel *old = this->selectionModel())
        disconnect(old, nullptr, this, nullptr);
    QTreeView::setSelectionModel(selectionModel);
    m_lastSelectionChange = QDateTime();
    if (selectionModel) {
        connect(selectionModel, &QItemSelectionModel::selectionChanged, this,
                &TQBottleOutlineView::tq_selectionDidChange);
    }
}

void TQBottleOutlineView::tq_selectionDidChange()
{
    m_lastSelectionChange = QDateTime::currentDateTimeUtc();
}

bool TQBottleOutlineView::mouseMayStartEditing(const QEvent *event,
                                               const QDateTime &lastSelectionChange,
                                               const QDateTime &now)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        break;
    default:
        return true;
    }
    const auto *mouse = static_cast<const QMouseEvent *>(event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    constexpr Qt::KeyboardModifiers held = Qt::ShiftModifier | Qt::ControlModifier
                                           | Qt::AltModifier | Qt::MetaModifier;
    if (mouse->modifiers() & held)
        return false;
    if (lastSelectionChange.isValid() && lastSelectionChange.msecsTo(now) < kEditDelayMs)
        return false;
    return true;
}

bool TQBottleOutlineView::edit(const QModelIndex &index, EditTrigger trigger, QEvent *event)
{
    // A refused click still reaches the row's delegate (its buttons), it only opens no editor.
    if (event && trigger != NoEditTriggers
        && !mouseMayStartEditing(event, m_lastSelectionChange, QDateTime::currentDateTimeUtc()))
        return QTreeView::edit(index, NoEditTriggers, event);
    return QTreeView::edit(index, trigger, event);
}
