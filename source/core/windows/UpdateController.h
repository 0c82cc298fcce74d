// The update window ("Update"): brings the product's bottles up to date after the product was
// updated. Update runs the product upgrade tool (lib/tqupgrade) once, then upgrades the given
// bottles one by one: managed bottles through the privileged launcher (tqbounce running the
// wine wrapper's upgrade), the others through the wine wrapper itself. Every tool's exit status
// is checked; a failed upgrade is logged and named in an alert when the work is done, and the
// bottle is refreshed either way. Start-up runs the window modally (runModalWindow); the main
// window shows it as an ordinary window that owns itself. Main thread only, but for the work
// thread.
#pragma once

#include "EngineInterface.h"
#include "TQWindowController.h"

#include <QList>
#include <QStringList>

class QDialog;
namespace Ui { class Update; }

class UpdateController : public TQWindowController
{
    Q_OBJECT
    Q_PROPERTY(bool updateManaged READ updateManaged WRITE setUpdateManaged NOTIFY updateManagedChanged)
    Q_PROPERTY(bool upgradeInProgress READ upgradeInProgress NOTIFY upgradeInProgressChanged)
    Q_PROPERTY(bool updatePending READ updatePending CONSTANT)
public:
    explicit UpdateController(const QList<BottleRef> &managedBottles, QObject *parent = nullptr);
    ~UpdateController() override;

    // Without a bottle folder and without bottles to upgrade: the product upgrade alone, on
    // this thread, no window. Otherwise the window, modal until finish().
    void runModalWindow();

    QList<BottleRef> managedBottlesToUpgrade() const { return m_bottles; }
    bool updateManaged() const { return m_updateManaged; }
    void setUpdateManaged(bool update);
    bool upgradeInProgress() const { return m_upgradeInProgress; }
    bool updatePending() const { return m_updatePending; }

    // The arguments of the tools (product upgrade; upgrade through the launcher; wine wrapper).
    static QStringList productUpgradeArguments(const QString &firstRunVersion);
    static QStringList managedUpgradeArguments(const QString &bottle);
    static QStringList wineUpgradeArguments(const QString &bottle);

public slots:
    void updatePressed();
    void updateLaterPressed() { finish(); }
    void quitPressed();
    void finish();

signals:
    void updateManagedChanged();
    void upgradeInProgressChanged();
    void finished();

protected:
    QWidget *loadWindow() override;
    void windowDidLoad() override;

private:
    void setUpgradeInProgress(bool inProgress);
    // The work thread's steps; each answers what failed.
    static QStringList runProductUpgrade();
    static QStringList updateBottle(const BottleRef &bottle, bool authorized);
    void syncControls();
    QDialog *dialog();

    Ui::Update *m_ui = nullptr;
    QList<BottleRef> m_bottles;
    bool m_updateManaged = false;
    bool m_upgradeInProgress = false;
    bool m_updatePending = false;
    bool m_runningModal = false;
    QStringList m_failures; // what the last run could not upgrade
};
