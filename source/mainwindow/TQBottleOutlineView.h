// The bottle list's outline: the click that selects a bottle never starts editing its name.
// A mouse-started edit is refused for a left click with Shift, Control, Alt or Meta held, for a
// left click less than half a second after the selection last changed, and for any right or
// other click; a later, separate click on the selected row's name edits it. Edits started
// otherwise (the rename command, the keyboard) are the view's as usual.
#pragma once

#include <QDateTime>
#include <QTreeView>

#include <functional>

class TQBottleOutlineView : public QTreeView
{
    Q_OBJECT
public:
    explicit TQBottleOutlineView(QWidget *parent = nullptr);

    // When the selection last changed or began changing; invalid (the distant past) until the
    // first change.
    QDateTime lastSelectionChange() const { return m_lastSelectionChange; }
    void setLastSelectionChange(const QDateTime &when) { m_lastSelectionChange = when; }

    // Whether a mouse event may start editing a name, at the time `now`.
    static bool mouseMayStartEditing(const QEvent *event, const QDateTime &lastSelectionChange,
                                     const QDateTime &now);

    void setModel(QAbstractItemModel *model) override;
    void setSelectionModel(QItemSelectionModel *selectionModel) override;

protected:
    bool edit(const QModelIndex &index, EditTrigger trigger, QEvent *event) override;

private:
    void tq_selectionDidChange();
    QDateTime m_lastSelectionChange;
};
