#include "MainWindowSplitView.h"

#include "defaults/UserDefaults.h"

#include <QMouseEvent>
#include <QPainter>
#include <QSplitterHandle>

namespace {

class SplitHandle : public QSplitterHandle
{
public:
    SplitHandle(Qt::Orientation orientation, MainWindowSplitView *parent)
        : QSplitterHandle(orientation, parent), m_split(parent) {}

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override
    {
        const int index = m_split->indexOf(this) - 1;
        QWidget *subview = m_split->widget(index);
        if (event->button() == Qt::LeftButton && subview && m_split->shouldCollapseForDoubleClick
            && m_split->shouldCollapseForDoubleClick(subview, index))
            m_split->animateDividerTo(0, 0);
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), QColor::fromRgbF(0.7, 0.7, 0.7));
    }

private:
    MainWindowSplitView *m_split;
};

} // namespace

MainWindowSplitView::MainWindowSplitView(QWidget *parent) : QSplitter(parent)
{
    connect(this, &QSplitter::splitterMoved, this, [this] {
        saveSizes();
        emit subviewsResized();
    });
}

QSplitterHandle *MainWindowSplitView::createHandle()
{
    return new SplitHandle(orientation(), this);
}

void MainWindowSplitView::resizeEvent(QResizeEvent *event)
{
    QSplitter::resizeEvent(event);
    emit subviewsResized();
}

QString MainWindowSplitView::defaultsKey() const
{
    return QStringLiteral("NSSplitView Subview Frames ") + m_autosaveName;
}

void MainWindowSplitView::setAutosaveName(const QString &name)
{
    m_autosaveName = name;
    if (name.isEmpty())
        return;
    const QVariantList saved = tq::UserDefaults::standardUserDefaults()->arrayForKey(defaultsKey());
    if (saved.size() != count())
        return;
    QList<int> sizes;
    for (const QVariant &v : saved)
        sizes.append(std::max(0, v.toInt()));
    setSizes(sizes);
    emit subviewsResized();
}

bool MainWindowSplitView::hasSavedSizes() const
{
    return !m_autosaveName.isEmpty()
        && !tq::UserDefaults::standardUserDefaults()->arrayForKey(defaultsKey()).isEmpty();
}

void MainWindowSplitView::saveSizes()
{
    if (m_autosaveName.isEmpty())
        return;
    QVariantList sizes;
    for (int size : this->sizes())
        sizes.append(size);
    tq::UserDefaults::standardUserDefaults()->setObjectForKey(sizes, defaultsKey());
}

bool MainWindowSplitView::isSubviewCollapsed(int index) const
{
    const QList<int> s = sizes();
    return index >= 0 && index < s.size() && s.at(index) == 0;
}

void MainWindowSplitView::setPositionOfDivider(int position, int index)
{
    QList<int> s = sizes();
    if (index < 0 || index + 1 >= s.size())
        return;
    const int total = s.at(index) + s.at(index + 1);
    position = std::clamp(position, 0, total);
    s[index] = position;
    s[index + 1] = total - position;
    setSizes(s);
    saveSizes();
    emit subviewsResized();
}

void MainWindowSplitView::animateDividerTo(int position, int durationMs)
{
    if (m_animation)
        m_animation->stop();
    if (durationMs <= 0 || sizes().isEmpty()) {
        setPositionOfDivider(position);
        return;
    }
    auto *animation = new QVariantAnimation(this);
    animation->setStartValue(sizes().value(0));
    animation->setEndValue(position);
    animation->setDuration(durationMs);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(animation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &value) { setPositionOfDivider(value.toInt()); });
    connect(animation, &QVariantAnimation::finished, this, [this, position] { setPositionOfDivider(position); });
    m_animation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}
