// The rows of the main window's bottle list: the bottle's name (bold for the default bottle),
// an information button "i" that is dim (alpha 0.3) until the pointer is over its row, and an
// update button on published bottles that need an upgrade. Rows follow their bottle's
// "is_default" without the list being reloaded.
//
// The list tells the rows where a row keeps its bottle (bottleForIndex); rows without a bottle
// (group headings, "All Bottles") are drawn as plain text. A click on a row's information
// button asks for the bottle's information popover; one on its update button asks for the
// bottle's upgrade. A bottle at work shows its status ("ARCHIVING") before the buttons.
#pragma once

#include "EngineInterface.h"

#include <QHash>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QSet>
#include <QStyledItemDelegate>

#include <functional>

class QAbstractItemView;
class QVariantAnimation;

class BottleTableCellView : public QStyledItemDelegate
{
    Q_OBJECT
public:
    using BottleForIndex = std::function<BottleRef(const QModelIndex &)>;

    static constexpr qreal kDimAlpha = 0.3;
    static constexpr qreal kHoverAlpha = 1.0;

    // Installs itself as the view's item delegate and watches the pointer over its rows.
    explicit BottleTableCellView(QAbstractItemView *view, BottleForIndex bottleForIndex = {});

    static QString infoButtonTitle() { return QStringLiteral("i"); }
    // The cell's font for a bottle that is or is not the default one.
    static QFont updateTextField(QFont font, bool isDefault);

    // Geometry of a row's buttons (the update button only on rows that need an upgrade).
    static QRect infoButtonRect(const QRect &row);
    QRect needsUpgradeButtonRect(const QRect &row) const;
    static bool needsUpgrade(const BottleRef &bottle);
    // What a row shows of its bottle's status: the status override in force ("ARCHIVING"),
    // nothing while the bottle is ready.
    static QString statusCaption(const BottleRef &bottle);

    BottleRef bottleForIndex(const QModelIndex &index) const;
    qreal infoButtonAlpha(const QModelIndex &index) const;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const override;

signals:
    // The information button of a row was clicked; `anchor` is the button's rectangle in `view`.
    void showBottleInfo(const BottleRef &bottle, QWidget *view, const QRect &anchor);
    // The update button of a row was clicked.
    void updateBottle(const BottleRef &bottle);

protected:
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void mouseEntered(const QModelIndex &index);
    void mouseExited();
    void animateAlpha(const QPersistentModelIndex &row, qreal to);
    void observeBottle(const BottleRef &bottle) const;
    void drawButton(QPainter *painter, const QRect &rect, const QString &title, qreal alpha,
                    const QStyleOptionViewItem &option, bool round) const;
    QString upgradeTitle() const;

    QPointer<QAbstractItemView> m_view;
    BottleForIndex m_bottleForIndex;
    QPersistentModelIndex m_hovered;
    QHash<QPersistentModelIndex, qreal> m_alpha;
    QHash<QPersistentModelIndex, QPointer<QVariantAnimation>> m_animations;
    mutable QSet<const BottleWrapper *> m_observed;
};
