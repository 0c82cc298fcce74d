#include "SearchResultsTableCellView.h"

#include "PackageCatalogModels.h"
#include "Predicate.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QPainter>
#include <QTextLayout>

SearchResultsTableCellView::SearchResultsTableCellView(QObject *parent) : QStyledItemDelegate(parent) {}

void SearchResultsTableCellView::setSearchWords(const QStringList &words)
{
    if (words == m_searchWords)
        return;
    m_searchWords = words;
    if (auto *view = qobject_cast<QAbstractItemView *>(parent()))
        view->viewport()->update();
}

QList<QPair<int, int>> SearchResultsTableCellView::matchRanges(const QString &text, const QStringList &words)
{
    const int options = tq::Predicate::CaseInsensitive | tq::Predicate::DiacriticInsensitive;
    // The folded text, and for each of its characters the original character it came from.
    QString folded;
    QList<int> origin;
    for (int i = 0; i < text.size(); ++i) {
        int length = 1;
        if (text.at(i).isHighSurrogate() && i + 1 < text.size())
            length = 2;
        const QString piece = tq::foldForMatching(text.mid(i, length), options);
        for (int k = 0; k < piece.size(); ++k)
            origin.append(i);
        folded += piece;
        i += length - 1;
    }
    QList<QPair<int, int>> ranges;
    qsizetype start = 0;
    for (const QString &word : words) {
        const QString needle = tq::foldForMatching(word, options);
        if (needle.isEmpty())
            continue;
        const qsizetype at = folded.indexOf(needle, start);
        if (at < 0)
            continue; // the start stays where it was
        const int first = origin.at(at);
        const int last = origin.at(at + needle.size() - 1);
        ranges.append({first, last - first + 1});
        start = at + needle.size();
    }
    return ranges;
}

QSize SearchResultsTableCellView::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    size.setHeight(std::max(size.height() + 8, 26));
    return size;
}

void SearchResultsTableCellView::paint(QPainter *painter, const QStyleOptionViewItem &option,
                                       const QModelIndex &index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QString text = opt.text;
    opt.text.clear();
    QStyle *style = opt.widget ? opt.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);

    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, opt.widget).adjusted(6, 0, -6, 0);
    const bool selected = opt.state & QStyle::State_Selected;
    auto *node = qobject_cast<PackageTreeNode *>(index.data(PackageOutlineModel::NodeRole).value<QObject *>());

    QTextLayout layout(text, opt.font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(textRect.width());
    layout.endLayout();
    const QFontMetrics metrics(opt.font);
    const QPointF origin(textRect.left(), textRect.top() + (textRect.height() - metrics.height()) / 2.0);

    painter->save();
    painter->setClipRect(textRect);
    if (node && node->leaf() && !node->isUnknown() && !selected && !m_searchWords.isEmpty()) {
        // The incremental-match look: a soft yellow box behind each match.
        for (const auto &range : matchRanges(text, m_searchWords)) {
            const qreal x1 = line.cursorToX(range.first);
            const qreal x2 = line.cursorToX(range.first + range.second);
            const QRectF box(origin.x() + x1 - 1, origin.y(), x2 - x1 + 2, metrics.height());
            painter->setPen(QColor(214, 176, 0));
            painter->setBrush(QColor(255, 226, 80));
            painter->drawRoundedRect(box, 3, 3);
        }
    }
    QColor textColour = opt.palette.color(selected ? QPalette::HighlightedText : QPalette::Text);
    if (node && node->isUnknown() && !selected)
        textColour = QColor(90, 90, 90);
    painter->setPen(textColour);
    layout.draw(painter, origin);
    painter->restore();
}
