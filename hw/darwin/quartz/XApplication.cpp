#include "XApplication.h"
#include "XServer.h"

XApplication::XApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
    setQuitOnLastWindowClosed(false);
}

XApplication::~XApplication() = default;

void XApplication::terminate()
{
    if (m_terminating)
        return;
    XServer::TerminateReply reply = m_xserver ? m_xserver->applicationShouldTerminate()
                                              : XServer::TerminateNow;
    if (reply == XServer::TerminateNow)
        finishTermination();
    else if (reply == XServer::TerminateLater)
        m_terminating = true;   // replyToApplicationShouldTerminate decides
}

void XApplication::replyToApplicationShouldTerminate(bool shouldTerminate)
{
    m_terminating = false;
    if (shouldTerminate)
        finishTermination();
}

void XApplication::finishTermination()
{
    m_terminating = true;
    if (m_xserver)
        m_xserver->applicationWillTerminate();
    quit();
}
