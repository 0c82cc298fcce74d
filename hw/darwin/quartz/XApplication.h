// The application object of the X display front-end. It owns the termination decision that
// the platform leaves to the application delegate (XServer).
#pragma once

#include <QApplication>

class XServer;

class XApplication : public QApplication
{
    Q_OBJECT
public:
    XApplication(int &argc, char **argv);
    ~XApplication() override;

    XServer *xserver() const { return m_xserver; }
    void setXServer(XServer *server) { m_xserver = server; }

    // Asks the delegate whether to quit; quits now, later (replyToApplicationShouldTerminate)
    // or not at all.
    void terminate();
    void replyToApplicationShouldTerminate(bool shouldTerminate);

private:
    void finishTermination();

    XServer *m_xserver = nullptr;
    bool m_terminating = false;
};
