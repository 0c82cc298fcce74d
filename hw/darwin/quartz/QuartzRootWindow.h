// The window that shows X11 full screen while the display mode shows nothing of its own (the
// in-memory screens): a borderless window over the first screen that receives the host's
// input for the X server.
#pragma once

#include <QWidget>

class QuartzRootWindow : public QWidget
{
    Q_OBJECT
public:
    QuartzRootWindow();

protected:
    void paintEvent(QPaintEvent *event) override;
};
