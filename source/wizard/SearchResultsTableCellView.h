// The cells of the search result list: an application's name with the search words
// highlighted, each word found after the previous one, ignoring case and diacritics. The
// unlisted-application row, category rows and the selected row show no highlight.
#pragma once

#include <QList>
#include <QPair>
#include <QStringList>
#include <QStyledItemDelegate>

class SearchResultsTableCellView : public QStyledItemDelegate
{
    Q_OBJECT
public:
    explicit SearchResultsTableCellView(QObject *parent = nullptr);

    QStringList searchWords() const { return m_searchWords; }
    // Asks the list to redraw when the words change.
    void setSearchWords(const QStringList &words);

    // The ranges (start, length) of the original text that the words match, in order.
    static QList<QPair<int, int>> matchRanges(const QString &text, const QStringList &words);

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;

private:
    QStringList m_searchWords;
};
