// The feedback of opening a launcher: a borderless window over the launcher's icon that the
// pointer clicks through, showing the icon (scaled proportionally) at 80% opacity. Its
// animations fade it out and grow it to five times its size around the same centre; whoever
// runs them closes the window afterwards, which deletes it.
#pragma once

#include <QIcon>
#include <QWidget>

class QAbstractAnimation;

class LauncherOpenAnimation : public QWidget
{
    Q_OBJECT
public:
    static constexpr int DurationMs = 500;

    // A window at screenRect (global coordinates), shown and drawn at once.
    LauncherOpenAnimation(const QIcon &icon, const QRect &screenRect);

    // The fade and the growth, for the caller's animation group (parented to this window).
    QList<QAbstractAnimation *> makeAnimations();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QIcon m_icon;
};
