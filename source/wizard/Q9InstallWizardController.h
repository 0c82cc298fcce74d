// The install wizard's shared window controller, as the application core reaches it: opening
// an installer recipe or profile, or an installer file, folder or volume, and the recipe-update
// setting. The wizard's pages are not part of this version: its window says so and names what
// was to be installed; no install run is ever started.
#pragma once

#include "EngineInterface.h"
#include "TQWindowController.h"

#include <QPointer>

class QLabel;

class Q9InstallWizardController : public TQWindowController
{
    Q_OBJECT
public:
    // The one wizard, made on first use; never nullptr.
    static Q9InstallWizardController *sharedWizard();

    bool installStarted() const { return m_installStarted; }
    // A recipe or profile file ("trl", "trl-Tamarack", "q9p"). Main thread only.
    void autoPlayWithAutorunFile(const QString &path);
    // An installer file, folder or volume.
    void autoPlay(const QString &path);
    // The bottle to install into, preset before the window loads.
    void setBottle(const BottleRef &bottle) { m_bottle = bottle; }
    BottleRef bottle() const { return m_bottle; }

protected:
    QWidget *loadWindow() override;

private:
    Q9InstallWizardController() = default;
    void showSource(const QString &path);

    bool m_installStarted = false;
    QPointer<QLabel> m_sourceLabel;
    BottleRef m_bottle;
};
