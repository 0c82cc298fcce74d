// The application object of the main program (a subclass of the X front-end's XApplication):
// the product root and the X11 tree on which every other part builds its paths, the
// full-screen switch that the X server's RandR support asks for, menu validation while in
// full screen, the About panel, and the system information that heads Run Command logs.
#pragma once

#include "XApplication.h"

#include <QString>
#include <QVariantMap>

#include <atomic>

class QAction;

// What full-screen switching needs of the display layer (the application object starts with
// the display service's; without a display layer, capturing fails and full screen is refused
// cleanly).
class TQDisplayControl
{
public:
    virtual ~TQDisplayControl() = default;
    virtual bool isMenuBarVisible() const = 0;
    virtual void setMenuBarVisible(bool visible) = 0;
    virtual bool isMainDisplayCaptured() const = 0;
    virtual bool captureAllDisplays() = 0;
    virtual void releaseAllDisplays() = 0;
    virtual bool switchMainDisplayToMode(const QVariantMap &mode) = 0;
    virtual void restorePermanentDisplayConfiguration() = 0;
};

// The full-screen hooks of the application delegate.
class TQFullScreenDelegate
{
public:
    virtual ~TQFullScreenDelegate() = default;
    // applicationShouldEnterFullscreenMode is asked only when this answers true.
    virtual bool respondsToApplicationShouldEnterFullscreenMode() const { return false; }
    virtual bool applicationShouldEnterFullscreenMode() { return true; }
    virtual void applicationDidEnterFullscreenMode() {}
    virtual void applicationDidExitFullscreenMode() {}
    virtual void setUseAquaMenuBarInfo(bool use) { (void)use; }
};

class TQApplication : public XApplication
{
    Q_OBJECT
public:
    static constexpr const char *ProductName = "Tamarack";
    static constexpr const char *ProductVersion = "15.1.0.29653";

    TQApplication(int &argc, char **argv);
    ~TQApplication() override;

    static TQApplication *instance();
    static bool accessInstanceVariablesDirectly() { return false; }

    // The main bundle (the folder holding Contents/MacOS/<program>; the program's folder when
    // it runs outside a bundle).
    static QString mainBundlePath();
    // <main bundle>/Contents/SharedSupport/Tamarack and .../X11, fixed for the process.
    QString tamarackRoot() const { return m_tamarackRoot; }
    QString x11Root() const { return m_x11Root; }

    // The delegate's full-screen hooks: the one set here, else the X server delegate when it
    // provides them.
    TQFullScreenDelegate *fullScreenDelegate() const;
    void setFullScreenDelegate(TQFullScreenDelegate *delegate) { m_fullScreenDelegate = delegate; }
    TQDisplayControl *displayControl() const { return m_displayControl; }
    void setDisplayControl(TQDisplayControl *control); // nullptr: no display layer

    // Readable from any thread (the X server thread reads it).
    bool isInFullScreenMode() const override { return m_inFullScreenMode.load(); }
    // Main thread only; the X server thread's RandR support performs them there and waits.
    void switchToFullScreenMode(const QVariantMap &mode) override;
    void switchToNonFullScreenMode() override;

    // An item's action is its "selector" property (else its object name): "hide:" and
    // "hideOtherApplications:" are enabled only outside full screen; every other item is enabled.
    bool validateUserInterfaceItem(const QAction *item) const;
    bool validateSelector(const QString &selector) const;

    void orderFrontStandardAboutPanel(QObject *sender = nullptr);

    QString systemInformationString() const;

private:
    QString m_tamarackRoot;
    QString m_x11Root;
    std::atomic<bool> m_inFullScreenMode{false};
    TQFullScreenDelegate *m_fullScreenDelegate = nullptr;
    TQDisplayControl *m_displayControl = nullptr;
};
