// The window that shows X11 full screen while the display mode shows nothing of its own (the
// in-memory screens): a borderless window over the first screen that receives the host's
// input for the X server and shows the X server's root window, read back as an X client.
#pragma once

#include <QImage>
#include <QTimer>
#include <QWidget>

struct xcb_connection_t;

class QuartzRootWindow : public QWidget
{
    Q_OBJECT
public:
    QuartzRootWindow();
    ~QuartzRootWindow() override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void refresh();
    void disconnectFromServer();

    QTimer m_timer;
    QImage m_image;
    xcb_connection_t *m_connection = nullptr;
    unsigned m_root = 0;
    int m_width = 0, m_height = 0;
    unsigned m_pending = 0;     // sequence number of the image request under way, 0: none
};
