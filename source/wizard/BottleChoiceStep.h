// The bottle step of the install wizard: the bottles and templates grouped by how well the
// engine finds them suited to the chosen application, the new bottle's name, the warning under
// the list, and which bottles the install task knows (every bottle of the collection that can
// take an install, with its installed applications once they are loaded).
//
// The wizard makes one for its window, puts page() in its bottle step, routes the collection's
// bottle list changes to trackBottle/stopTrackingBottle and the install model's bottle callbacks
// to the operations of the same names. Main thread only.
#pragma once

#include "BottleOutline.h"

#include <QHash>
#include <QObject>
#include <QPointer>

#include <memory>

class BottleWrapper;
using BottleRef = std::shared_ptr<BottleWrapper>;
class InstallStepHost;
class QLabel;
class QLineEdit;
class QProgressBar;
class QStackedWidget;
class QStandardItemModel;
class QTextBrowser;
class QTreeView;

class BottleChoiceStep : public QObject
{
    Q_OBJECT
public:
    explicit BottleChoiceStep(InstallStepHost *host, QObject *parent = nullptr);
    ~BottleChoiceStep() override;

    QWidget *page();
    QTreeView *bottleOutline() const { return m_outline; }
    QLineEdit *nameForNewBottleField() const { return m_nameField; }
    QStackedWidget *selectBottleCurtain() const { return m_curtain; }

    // The rows shown (group rows with their children).
    const QList<BottleOutline::Group> &bottles() const { return m_groups; }
    QString bottleWarningText() const { return m_warningText; }
    // Where the warning's image came from: none, the caution image or the stop icon.
    enum class WarningImage { None, Caution, Stop };
    WarningImage bottleWarningImage() const { return m_warningImage; }

    void updateBottleTable();
    void updateInstallTaskWithBottleSelection();
    void updateBottleWarningString();
    void updateNewBottleControls();

    QString nameForNewBottle() const { return m_nameForNewBottle; }
    // The name shown was typed by the user (not the task's own choice).
    bool nameForNewBottleIsTyped() const { return m_nameTyped; }
    // The task refused the name the user typed (it keeps its earlier one); until the name changes.
    bool nameForNewBottleRefused() const { return m_nameTyped && m_nameRefused; }
    void taskRefusedNameForNewBottle(const QString &taskName) { m_nameRefused = taskName != m_nameForNewBottle; }
    void setNameForNewBottle(const QString &name) { setNameForNewBottleForUser(name, true); }
    void setNameForNewBottleForUser(const QString &name, bool forUser);

    // The cover over the list while the task categorises the bottles.
    void showCurtain(bool covered);

    void trackBottle(const BottleRef &bottle);
    void stopTrackingBottle(const BottleRef &bottle);
    void addBottleToInstallTask(const BottleRef &bottle);
    void removeBottleFromInstallTask(const BottleRef &bottle);
    void bottleLoadedInfo(const BottleRef &bottle);
    // A tracked bottle's "canInstall" is now `value` (Part of the wizard's bottle observation).
    void canInstallChanged(const BottleRef &bottle, bool value);
    // The install has begun: no bottle is followed any longer and the install task is left as
    // it is.
    void stopObservingBottles();
    // Every tracked bottle (by name).
    QStringList trackedBottleNames() const;

    // The model's bottle callbacks, after the wizard's common refresh.
    void bottleCreateChanged();
    void bottleNewnameChanged();
    void bottleTemplateChanged();
    void bottleNameChanged();
    void categorizedAllBottles();

signals:
    void nameForNewBottleChanged(const QString &name);

private:
    void fillOutlineModel();
    bool bottleKnownToTask(const BottleRef &bottle) const;

    InstallStepHost *m_host;
    QPointer<QWidget> m_page;
    QStackedWidget *m_curtain = nullptr;
    QProgressBar *m_spinner = nullptr;
    QTreeView *m_outline = nullptr;
    QStandardItemModel *m_outlineModel = nullptr;
    QLineEdit *m_nameField = nullptr;
    QLabel *m_warningIcon = nullptr;
    QLabel *m_warningLabel = nullptr;

    QList<BottleOutline::Group> m_groups;
    int m_selectedGroup = -1, m_selectedRow = -1; // the target's row
    QString m_warningText;
    WarningImage m_warningImage = WarningImage::None;
    QString m_nameForNewBottle;
    bool m_nameTyped = false;
    bool m_nameRefused = false;
    QString m_lastLoggedOutline, m_lastLoggedWarning;
    bool m_ignoreBottleSelectionChange = false;

    struct Tracked
    {
        BottleRef bottle;
        QMetaObject::Connection changes;
        bool waitingForInfo = false;
    };
    QHash<BottleWrapper *, Tracked> m_tracked;
    quint64 m_loadedInfoObserver = 0;
};
