#include "TQWindowController.h"

#include "defaults/UserDefaults.h"
#include "thread/Assert.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>

namespace {
const char *const kDelegateProperty = "_tq_window_delegate";
} // namespace

TQWindowController::TQWindowController(QObject *parent) : QObject(parent) {}

TQWindowController::~TQWindowController()
{
    if (m_window) {
        m_window->removeEventFilter(this);
        if (windowDelegate(m_window) == this)
            setWindowDelegate(m_window, nullptr);
        if (!m_window->parentWidget())
            delete m_window.data();
    }
}

QObject *TQWindowController::windowDelegate(const QWidget *window)
{
    return window ? window->property(kDelegateProperty).value<QPointer<QObject>>().data() : nullptr;
}

void TQWindowController::setWindowDelegate(QWidget *window, QObject *delegate)
{
    if (window)
        window->setProperty(kDelegateProperty, QVariant::fromValue(QPointer<QObject>(delegate)));
}

QWidget *TQWindowController::window()
{
    if (!m_window) {
        m_window = loadWindow();
        if (m_window)
            windowDidLoad();
    }
    return m_window;
}

QWidget *TQWindowController::loadWindow()
{
    return new QWidget(nullptr, Qt::Window);
}

void TQWindowController::windowDidLoad()
{
    QWidget *w = m_window;
    if (!w)
        return;
    QObject *existing = windowDelegate(w);
    if (existing && existing != this)
        tq::assertionFailed(QString::asprintf("Window %p should not have a delegate; TQWindowController %p "
                                              "needs to be the delgate.\n",
                                              static_cast<void *>(w), static_cast<void *>(this)),
                            "-[TQWindowController windowDidLoad]", "source/TQWindowController", __LINE__);
    setWindowDelegate(w, this);
    w->installEventFilter(this);
    restoreFrame();
}

void TQWindowController::setOwnsSelf(bool ownsSelf)
{
    if (ownsSelf == m_ownsSelf)
        return;
    m_ownsSelf = ownsSelf;
    if (ownsSelf)
        m_holds++;
    else
        giveUpHold();
}

void TQWindowController::release()
{
    giveUpHold();
}

void TQWindowController::giveUpHold()
{
    if (--m_holds == 0)
        deleteLater();
}

void TQWindowController::windowWillClose(QWidget *closingWindow)
{
    if (m_ownsSelf && isWindowLoaded() && closingWindow == m_window) {
        m_ownsSelf = false;
        giveUpHold();
    }
}

void TQWindowController::setWindowFrameAutosaveName(const QString &name)
{
    m_autosaveName = name;
    if (isWindowLoaded())
        restoreFrame();
}

void TQWindowController::showWindow(QObject *)
{
    QWidget *w = window();
    if (!w)
        return;
    tq::UserDefaults *defaults = tq::UserDefaults::standardUserDefaults();
    if (!m_autosaveName.isNull() && (!defaults || !defaults->objectForKey(frameKey(m_autosaveName)).isValid())) {
        QScreen *screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
        if (screen) {
            const QRect avail = screen->availableGeometry();
            QSize size = w->frameGeometry().size();
            if (!size.isValid() || size.isEmpty())
                size = w->sizeHint();
            w->move(avail.center() - QPoint(size.width() / 2, size.height() / 2));
        }
    }
    w->show();
    w->raise();
    w->activateWindow();
}

void TQWindowController::close()
{
    if (m_window)
        m_window->close();
}

bool TQWindowController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window) {
        switch (event->type()) {
        case QEvent::Close:
            m_closing = true;
            break;
        case QEvent::Show:
            m_closing = false;
            break;
        case QEvent::Move:
        case QEvent::Resize:
            if (m_window->isVisible())
                saveFrameSoon();
            break;
        case QEvent::Hide:
            if (m_closing) {
                m_closing = false;
                saveFrame();
                windowWillClose(m_window);
            }
            break;
        default:
            break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void TQWindowController::saveFrame()
{
    if (m_autosaveName.isEmpty() || !m_window)
        return;
    tq::UserDefaults *defaults = tq::UserDefaults::standardUserDefaults();
    if (!defaults)
        return;
    const QRect f = m_window->geometry();
    QRect s;
    if (QScreen *screen = m_window->screen())
        s = screen->availableGeometry();
    defaults->setObjectForKey(QString::asprintf("%d %d %d %d %d %d %d %d", f.x(), f.y(), f.width(), f.height(),
                                                s.x(), s.y(), s.width(), s.height()),
                              frameKey(m_autosaveName));
}

void TQWindowController::saveFrameSoon()
{
    if (m_autosaveName.isEmpty())
        return;
    if (!m_frameSaveTimer) {
        m_frameSaveTimer = new QTimer(this);
        m_frameSaveTimer->setSingleShot(true);
        m_frameSaveTimer->setInterval(300);
        connect(m_frameSaveTimer, &QTimer::timeout, this, &TQWindowController::saveFrame);
        // A quit before the timer fires still keeps the last frame.
        connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
            if (m_frameSaveTimer->isActive()) {
                m_frameSaveTimer->stop();
                saveFrame();
            }
        });
    }
    m_frameSaveTimer->start();
}

void TQWindowController::restoreFrame()
{
    if (m_autosaveName.isEmpty() || !m_window)
        return;
    tq::UserDefaults *defaults = tq::UserDefaults::standardUserDefaults();
    if (!defaults)
        return;
    const QStringList parts = defaults->stringForKey(frameKey(m_autosaveName)).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() < 4)
        return;
    bool ok[4];
    const QRect r(parts[0].toInt(&ok[0]), parts[1].toInt(&ok[1]), parts[2].toInt(&ok[2]), parts[3].toInt(&ok[3]));
    if (ok[0] && ok[1] && ok[2] && ok[3] && r.width() > 0 && r.height() > 0)
        m_window->setGeometry(r);
}
