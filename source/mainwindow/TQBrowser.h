// The launcher column view's browser: a column view whose double action (a double click, or
// Return or keypad Enter in any of its columns) is one signal, `doubleAction`.
#pragma once

#include <QColumnView>

class TQBrowser : public QColumnView
{
    Q_OBJECT
public:
    explicit TQBrowser(QWidget *parent = nullptr);

    // Row height of every column, in pixels.
    int rowHeight() const { return m_rowHeight; }
    void setRowHeight(int height);

signals:
    void doubleAction();

protected:
    QAbstractItemView *createColumn(const QModelIndex &rootIndex) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool isOpenKey(const QKeyEvent *event) const;
    int m_rowHeight = 18;
};
