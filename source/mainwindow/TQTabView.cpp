#include "TQTabView.h"

#include <QStyle>
#include <QTabBar>

namespace {
// Above the last release whose layout needed the minimum.
constexpr int kLayoutVersion = 2000;
int g_layoutVersion = kLayoutVersion;
} // namespace

TQTabView::TQTabView(QWidget *parent) : QTabWidget(parent) {}

int TQTabView::layoutVersion()
{
    return g_layoutVersion;
}

void TQTabView::setLayoutVersionForTesting(int version)
{
    g_layoutVersion = version > 0 ? version : kLayoutVersion;
}

void TQTabView::setWidthConstraint(std::optional<int> width)
{
    m_widthConstraint = width;
}

void TQTabView::updateConstraints()
{
    if (layoutVersion() > 1187)
        return;
    if (m_widthConstraint) {
        setMinimumWidth(0);
        m_widthConstraint.reset();
    }
    const TabPosition position = tabPosition();
    if (position != North && position != South)
        return;
    // The width the view needs for its tabs, with its frame.
    const int width = tabBar()->sizeHint().width() + 2 * style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
    m_widthConstraint = width;
    setMinimumWidth(width);
}

void TQTabView::needsUpdateConstraints()
{
    if (layoutVersion() <= 1187)
        updateConstraints();
}

int TQTabView::addTabViewItem(QWidget *page, const QString &label)
{
    const int index = addTab(page, label);
    needsUpdateConstraints();
    return index;
}

int TQTabView::insertTabViewItemAtIndex(QWidget *page, const QString &label, int index)
{
    const int at = insertTab(index, page, label);
    needsUpdateConstraints();
    return at;
}

void TQTabView::removeTabViewItem(int index)
{
    removeTab(index);
    needsUpdateConstraints();
}

void TQTabView::setTabViewType(QTabWidget::TabPosition position)
{
    setTabPosition(position);
    needsUpdateConstraints();
}

void TQTabView::setFont(const QFont &font)
{
    QTabWidget::setFont(font);
    needsUpdateConstraints();
}

void TQTabView::setAllowsTruncatedLabels(bool allows)
{
    setElideMode(allows ? Qt::ElideRight : Qt::ElideNone);
    needsUpdateConstraints();
}
