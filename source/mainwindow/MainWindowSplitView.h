// The main window's split view: the bottle pane (index 0, may collapse) beside the content side.
// Its divider moves by dragging, by a double click (which may collapse the pane), by code at
// once or animated, and its subview sizes are saved under an autosave name in the user defaults
// ("NSSplitView Subview Frames <name>") and restored when the name is given.
#pragma once

#include <QPointer>
#include <QSplitter>
#include <QVariantAnimation>

#include <functional>

class MainWindowSplitView : public QSplitter
{
    Q_OBJECT
public:
    explicit MainWindowSplitView(QWidget *parent = nullptr);

    QString autosaveName() const { return m_autosaveName; }
    // Restores saved sizes (when there are any) and saves them after every change from now on.
    void setAutosaveName(const QString &name);
    bool hasSavedSizes() const;

    bool isSubviewCollapsed(int index) const;
    // Divider 0 to `position` (the bottle pane's width), at once.
    void setPositionOfDivider(int position, int index = 0);
    // The same through an animation of `durationMs` (0: at once).
    void animateDividerTo(int position, int durationMs);
    bool isAnimating() const { return m_animation && m_animation->state() == QAbstractAnimation::Running; }

    // Asked before a double click on divider `index` collapses the subview.
    std::function<bool(QWidget *subview, int index)> shouldCollapseForDoubleClick;

signals:
    // After every change of the subviews' sizes (drag, code, animation step).
    void subviewsResized();

protected:
    QSplitterHandle *createHandle() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void saveSizes();
    QString defaultsKey() const;

    QString m_autosaveName;
    QPointer<QVariantAnimation> m_animation;
};
