#include "TQApplication.h"

#include "TQBundle.h"
#include "DisplayModeDictionary.h"
#include "Displays.h"
#include "XServer.h"
#include "alerts/AlertPresenter.h"
#include "defaults/UserDefaults.h"
#include "thread/MainThread.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QLocale>
#include <QStringList>

#include <sys/utsname.h>

namespace {

// Without a display layer there is nothing to capture: full screen is refused.
class NoDisplayControl : public TQDisplayControl
{
public:
    bool isMenuBarVisible() const override { return m_menuBarVisible; }
    void setMenuBarVisible(bool visible) override { m_menuBarVisible = visible; }
    bool isMainDisplayCaptured() const override { return false; }
    bool captureAllDisplays() override { return false; }
    void releaseAllDisplays() override {}
    bool switchMainDisplayToMode(const QVariantMap &) override { return false; }
    void restorePermanentDisplayConfiguration() override {}

private:
    bool m_menuBarVisible = true;
};

// The display service: the main display's modes and its capture. The desktop's panel is not
// the application's to hide: its visibility is only remembered.
class HostDisplayControl : public TQDisplayControl
{
public:
    bool isMenuBarVisible() const override { return m_menuBarVisible; }
    void setMenuBarVisible(bool visible) override { m_menuBarVisible = visible; }
    bool isMainDisplayCaptured() const override { return TQDisplayMainCaptured() != 0; }
    bool captureAllDisplays() override
    {
        TQDisplaySetMainCaptured(1);
        return true;
    }
    void releaseAllDisplays() override { TQDisplaySetMainCaptured(0); }
    bool switchMainDisplayToMode(const QVariantMap &mode) override
    {
        const TQDisplayMode m = tq::displayModeOfDictionary(mode);
        return TQDisplaySwitchToMode(&m) == 0;
    }
    void restorePermanentDisplayConfiguration() override { TQDisplayRestoreMode(); }

private:
    bool m_menuBarVisible = true;
};

NoDisplayControl &noDisplayControl()
{
    static NoDisplayControl control;
    return control;
}

HostDisplayControl &hostDisplayControl()
{
    static HostDisplayControl control;
    return control;
}

// "Debian GNU/Linux 12 (Linux 6.1.0-18-amd64)" from /etc/os-release and uname(2).
QString hostSystemDescription()
{
    QString name, version;
    QFile f(QStringLiteral("/etc/os-release"));
    if (f.open(QIODevice::ReadOnly)) {
        for (const QByteArray &raw : f.readAll().split('\n')) {
            const QString line = QString::fromUtf8(raw).trimmed();
            const int eq = line.indexOf(QLatin1Char('='));
            if (eq <= 0)
                continue;
            QString value = line.mid(eq + 1);
            if (value.size() >= 2 && (value.startsWith(QLatin1Char('"')) || value.startsWith(QLatin1Char('\''))))
                value = value.mid(1, value.size() - 2);
            if (line.startsWith(QLatin1String("NAME=")))
                name = value;
            else if (line.startsWith(QLatin1String("VERSION_ID=")))
                version = value;
        }
    }
    struct utsname u {};
    const QString kernel = ::uname(&u) == 0 ? QStringLiteral("%1 %2").arg(QString::fromLocal8Bit(u.sysname),
                                                                             QString::fromLocal8Bit(u.release))
                                             : QStringLiteral("Linux");
    if (name.isEmpty())
        return kernel;
    QString system = version.isEmpty() ? name : name + QLatin1Char(' ') + version;
    return system + QStringLiteral(" (") + kernel + QLatin1Char(')');
}

} // namespace

TQApplication::TQApplication(int &argc, char **argv) : XApplication(argc, argv)
{
    const QString sharedSupport = mainBundlePath() + QStringLiteral("/Contents/SharedSupport");
    m_tamarackRoot = sharedSupport + QStringLiteral("/Tamarack");
    // The X11 tree; TQ_X11_ROOT names another one, for the X server too.
    m_x11Root = qEnvironmentVariableIsEmpty("TQ_X11_ROOT") ? sharedSupport + QStringLiteral("/X11")
                                                           : qEnvironmentVariable("TQ_X11_ROOT");
    m_displayControl = &hostDisplayControl();
    // The application's icon, for its windows and its tray icon.
    const QString icon = mainBundlePath() + QStringLiteral("/Contents/Resources/Tamarack.png");
    if (QFileInfo(icon).isFile())
        setWindowIcon(QIcon(icon));
    // The application's settings are the domain of its bundle identifier, which its X clients
    // and helpers are told.
    auto bundle = TQBundle::bundleWithPath(mainBundlePath());
    const QString identifier = bundle ? bundle->bundleIdentifier() : QString();
    if (!identifier.isEmpty())
        tq::UserDefaults::setStandardDomain(identifier);
}

TQApplication::~TQApplication()
{
    // Quitting while switched leaves the host display as the user had it.
    if (m_inFullScreenMode && m_displayControl) {
        m_displayControl->restorePermanentDisplayConfiguration();
        m_displayControl->releaseAllDisplays();
    }
}

TQApplication *TQApplication::instance()
{
    return qobject_cast<TQApplication *>(QCoreApplication::instance());
}

QString TQApplication::mainBundlePath()
{
    const QString dir = QDir::cleanPath(QCoreApplication::applicationDirPath());
    if (dir.endsWith(QLatin1String("/Contents/MacOS")))
        return dir.left(dir.size() - int(qstrlen("/Contents/MacOS")));
    return dir;
}

TQFullScreenDelegate *TQApplication::fullScreenDelegate() const
{
    if (m_fullScreenDelegate)
        return m_fullScreenDelegate;
    return dynamic_cast<TQFullScreenDelegate *>(xserver());
}

void TQApplication::setDisplayControl(TQDisplayControl *control)
{
    m_displayControl = control ? control : &noDisplayControl();
}

void TQApplication::switchToFullScreenMode(const QVariantMap &mode)
{
    TQ_ASSERT_MAIN_THREAD();
    TQFullScreenDelegate *delegate = fullScreenDelegate();
    if (delegate && delegate->respondsToApplicationShouldEnterFullscreenMode() &&
        !delegate->applicationShouldEnterFullscreenMode())
        return;
    TQDisplayControl *display = m_displayControl;
    const bool menuBarWasVisible = display->isMenuBarVisible();
    display->setMenuBarVisible(false);
    const bool alreadyCaptured = display->isMainDisplayCaptured();
    if (!alreadyCaptured && !display->captureAllDisplays()) {
        display->releaseAllDisplays();
        display->setMenuBarVisible(menuBarWasVisible);
        return;
    }
    if (!display->switchMainDisplayToMode(mode)) {
        if (!alreadyCaptured)
            display->releaseAllDisplays();
        display->setMenuBarVisible(menuBarWasVisible);
        return;
    }
    if (delegate)
        delegate->setUseAquaMenuBarInfo(false);
    m_inFullScreenMode = true;
    if (delegate)
        delegate->applicationDidEnterFullscreenMode();
}

void TQApplication::switchToNonFullScreenMode()
{
    TQ_ASSERT_MAIN_THREAD();
    TQDisplayControl *display = m_displayControl;
    display->restorePermanentDisplayConfiguration();
    display->releaseAllDisplays();
    display->setMenuBarVisible(true);
    TQFullScreenDelegate *delegate = fullScreenDelegate();
    if (delegate)
        delegate->setUseAquaMenuBarInfo(true);
    m_inFullScreenMode = false;
    if (delegate)
        delegate->applicationDidExitFullscreenMode();
}

bool TQApplication::validateSelector(const QString &selector) const
{
    if (selector == QLatin1String("hide:") || selector == QLatin1String("hideOtherApplications:"))
        return !isInFullScreenMode();
    return true;
}

bool TQApplication::validateUserInterfaceItem(const QAction *item) const
{
    if (!item)
        return true;
    const QVariant selector = item->property("selector");
    return validateSelector(selector.isValid() ? selector.toString() : item->objectName());
}

void TQApplication::orderFrontStandardAboutPanel(QObject *)
{
    tq::Alert about;
    about.style = tq::AlertStyle::Informational;
    about.messageText = QString::fromLatin1(ProductName);
    about.informativeText = tr("Version %1").arg(QString::fromLatin1(ProductVersion));
    tq::AlertPresenter::current().runModal(about);
}

QString TQApplication::systemInformationString() const
{
    QStringList lines;
    lines << QStringLiteral("%1 %2").arg(QString::fromLatin1(ProductName), QString::fromLatin1(ProductVersion));
    lines << hostSystemDescription();
    lines << QStringLiteral("Install location: %1").arg(mainBundlePath());
    lines << QStringLiteral("Linux Locale: %1").arg(QLocale::system().name());
    for (const char *name : {"LANG", "LC_COLLATE", "LC_CTYPE", "LC_MESSAGES", "LC_MONETARY", "LC_NUMERIC",
                             "LC_TIME", "LC_ALL"})
        if (qEnvironmentVariableIsSet(name))
            lines << QStringLiteral("%1: %2").arg(QLatin1String(name), qEnvironmentVariable(name));
    lines << QStringLiteral("\n");
    return lines.join(QLatin1Char('\n'));
}
