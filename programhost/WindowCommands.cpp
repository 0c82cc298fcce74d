// The window-command tool (run through the product's `wine` tool inside the bottle) and the
// line protocol spoken with it over two pipes; what the launcher does when it is activated
// again, and when it is asked to quit.
#include "TQFBHelperDelegate.h"

#include "TQFBHelperApp.h"

#include "TQTask.h"
#include "appservice/ApplicationService.h"
#include "helperclient/HelperServerClient.h"
#include "TQLog.h"
#include "log/SystemLog.h"

#include <QRegularExpression>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

int commandID = 0;
// A tool that answers nothing within this time is taken as having answered NO.
constexpr int kReplyTimeoutMs = 30000;

void activateTamarack()
{
    tq::ApplicationService::openWithRunningApplication(QStringLiteral("com.pelbrook.Tamarack"), {}, {});
}

bool writeAll(int fd, const QByteArray &data)
{
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, size_t(data.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

} // namespace

void TQFBHelperDelegate::startSendWndCmd()
{
    m_wndCmdTask = nullptr;
    TQTask *task = createWineTaskWithLaunchPathAndArguments(
        m_winePath, {QStringLiteral("--bottle"), m_bottleName, QStringLiteral("--wl-app"), QStringLiteral("sendwndcmd"),
                     QStringLiteral("-n"), QStringLiteral("-e"), QStringLiteral("explorer;winewrapper")});
    if (!task)
        return;
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) {
        TQSystemLog("Cannot make a pipe for the window-command tool: errno = %d\n", errno);
        task->deleteLater();
        return;
    }
    if (::pipe2(out, O_CLOEXEC) != 0) {
        TQSystemLog("Cannot make a pipe for the window-command tool: errno = %d\n", errno);
        ::close(in[0]);
        ::close(in[1]);
        task->deleteLater();
        return;
    }
    task->setStandardInputDescriptor(in[0]);
    task->setStandardOutputDescriptor(out[1]);
    QString error;
    const bool launched = task->launch(&error);
    ::close(in[0]);
    ::close(out[1]);
    if (!launched) {
        TQSystemLog("Cannot start the window-command tool: %s\n", qPrintable(error));
        ::close(in[1]);
        ::close(out[0]);
        task->deleteLater();
        return;
    }
    m_wndCmdTask = task;
    m_wndCmdInput = in[1];
    m_wndCmdOutput = out[0];
}

bool TQFBHelperDelegate::sendMessageToTaggedWindows(const QString &command)
{
    if (!m_wndCmdTask || m_wndCmdInput < 0 || m_wndCmdOutput < 0)
        return false;
    const int n = commandID++;
    const QString identifier = QStringLiteral("helperDelegateCommand%1").arg(n);
    const QString line = QStringLiteral("-t %1 -c %2 -a %3\n").arg(getpid()).arg(identifier, command);
    if (!writeAll(m_wndCmdInput, line.toUtf8())) {
        TQSystemLog("Message mismatch.  Expected %s and got %s.\n", qPrintable(identifier), "");
        return false;
    }
    // One read of what the tool has written once anything has arrived.
    QByteArray reply;
    pollfd pfd{m_wndCmdOutput, POLLIN, 0};
    int ready;
    do
        ready = ::poll(&pfd, 1, kReplyTimeoutMs);
    while (ready < 0 && errno == EINTR);
    if (ready > 0) {
        char buffer[4096];
        ssize_t got;
        do
            got = ::read(m_wndCmdOutput, buffer, sizeof buffer);
        while (got < 0 && errno == EINTR);
        if (got > 0)
            reply = QByteArray(buffer, int(got));
    }
    const QString text = QString::fromUtf8(reply);
    TQLog("Window command %s: %s answered %s\n", qPrintable(identifier), qPrintable(command), qPrintable(text.trimmed()));
    const QStringList parts = text.split(QLatin1Char(':'));
    if (parts.size() == 2 && parts[0] == identifier) {
        static const QRegularExpression number(QStringLiteral("^\\s*([+-]?\\d+)"));
        const auto match = number.match(parts[1]);
        return match.hasMatch() && match.captured(1).toLongLong() != 0;
    }
    TQSystemLog("Message mismatch.  Expected %s and got %s.\n", qPrintable(identifier), qPrintable(text));
    return false;
}

void TQFBHelperDelegate::applicationDidBecomeActive()
{
    if (m_application->wineController() || m_taskArray.isEmpty())
        return;
    tq::HelperServerClient::raiseWindowsWithTag(getpid());
    if (sendMessageToTaggedWindows(QStringLiteral("haswindows"))) {
        // The program's windows belong to Tamarack's display. Tamarack comes forward with its
        // own windows, so the program's are raised once more above them. The helper has no
        // windows to hide and show again.
        activateTamarack();
        tq::HelperServerClient::raiseWindowsWithTag(getpid());
    } else if (!m_iconList.isEmpty()) {
        const trayicons::IconRecord &first = m_iconList.first();
        sendMessageToTaggedWindows(QStringLiteral("activatesystray -h %1 -m %2 -s %3")
                                       .arg(first.hwnd)
                                       .arg(first.callbackmessage)
                                       .arg(first.id));
    }
}

int TQFBHelperDelegate::applicationShouldTerminate()
{
    WineApplicationController *controller = m_application->wineController();
    if (controller && controller->implementsShouldTerminate())
        return controller->applicationShouldTerminate();
    if (m_taskArray.isEmpty())
        return NSTerminateNow;
    activateTamarack();
    if (!sendMessageToTaggedWindows(QStringLiteral("close")))
        return NSTerminateCancel;
    if (sendMessageToTaggedWindows(QStringLiteral("queryendsession"))) {
        sendMessageToTaggedWindows(QStringLiteral("endsession"));
        sendMessageToTaggedWindows(QStringLiteral("shutdown"));
        return NSTerminateNow;
    }
    sendMessageToTaggedWindows(QStringLiteral("endsessioncancel"));
    return NSTerminateCancel;
}
