#include "PreferencesController.h"
#include "ui_Preferences.h"

#include "BottleCollection.h"
#include "BottleWork.h"
#include "EngineBridge.h"
#include "EngineInterface.h"
#include "InstallerCache.h"
#include "NSFileManager+TamarackAdditions.h"
#include "ProgramLaunchers.h"
#include "ProgramsFolder.h"
#include "StartupOperations.h"
#include "TQServer.h"
#include "TQServerTamarack.h"

#include "alerts/AlertPresenter.h"
#include "defaults/UserDefaults.h"
#include "log/SystemLog.h"

#include <QButtonGroup>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>

extern "C" {
extern int darwinAltLIsModeSwitch;
extern int darwinAltRIsModeSwitch;
extern int darwinFakeButtons;
}

namespace {

const QString kLeftOptionKey = QStringLiteral("LeftOptionSendsAlt");
const QString kRightOptionKey = QStringLiteral("RightOptionSendsAlt");
const QString kFakeButtonsKey = QStringLiteral("FakeButtons");
const QString kAutoLaunchKey = QStringLiteral("AutoLaunch");

// The folder panel: a chosen folder must pass the controller's check before it closes.
class ProgramsFolderPanel : public QFileDialog
{
public:
    ProgramsFolderPanel(QWidget *parent, PreferencesController *controller)
        : QFileDialog(parent), m_controller(controller)
    {
    }
    void accept() override
    {
        const QStringList chosen = selectedFiles();
        if (!chosen.isEmpty() && !m_controller->panelIsValidFilename(this, chosen.first()))
            return;
        QFileDialog::accept();
    }

private:
    PreferencesController *m_controller;
};

} // namespace

PreferencesController::PreferencesController() = default;

PreferencesController::~PreferencesController() = default;

QWidget *PreferencesController::loadWindow()
{
    setProgramsFolderURL(QUrl::fromLocalFile(programs::ProgramsFolder::getProgramsFolder()));
    auto *window = new QWidget(nullptr, Qt::Window);
    m_ui = std::make_unique<Ui::PreferencesWindow>();
    m_ui->setupUi(window);
    window->setObjectName(QStringLiteral("Preferences"));
    return window;
}

QCheckBox *PreferencesController::usageLoggingButton() const
{
    return m_ui ? m_ui->usageLoggingButton : nullptr;
}

QLabel *PreferencesController::installerCacheSizeLabel() const
{
    return m_ui ? m_ui->installerCacheSizeLabel : nullptr;
}

void PreferencesController::windowDidLoad()
{
    TQWindowController::windowDidLoad();
    bindControls();
    updateQ9PModDate();
    watchRecipeFeed();

    // The engine's answer: none yet shows the mixed state; an answer leaves only on and off.
    BottleCollection *collection = tq::isPythonInitialized() ? BottleCollection::sharedCollection() : nullptr;
    const QString answer = collection ? collection->getWineReportingState() : QString();
    QCheckBox *usage = m_ui->usageLoggingButton;
    if (answer.isEmpty()) {
        m_usageLogging = -1;
        usage->setTristate(true);
        usage->setCheckState(Qt::PartiallyChecked);
    } else {
        usage->setTristate(false);
        m_usageLogging = answer == QLatin1String("1") ? 1 : 0;
        usage->setCheckState(m_usageLogging ? Qt::Checked : Qt::Unchecked);
    }
    connect(usage, &QCheckBox::stateChanged, this, [this](int state) {
        setUsageLogging(state == Qt::Checked ? 1 : state == Qt::Unchecked ? 0 : -1);
    });

    m_installersCache = std::make_unique<InstallerCache>(TQServer::getAppSupportDir() + QStringLiteral("/installers"));
    m_ui->installerCacheSizeLabel->setText(m_installersCache->sizeLabel());
    connect(m_installersCache.get(), &InstallerCache::sizeLabelChanged, m_ui->installerCacheSizeLabel,
            &QLabel::setText);
}

void PreferencesController::bindControls()
{
    Ui::PreferencesWindow &ui = *m_ui;
    ui.programsFolderField->setText(m_programsFolderURL.toLocalFile());
    connect(this, &PreferencesController::programsFolderURLChanged, ui.programsFolderField,
            [this] { m_ui->programsFolderField->setText(m_programsFolderURL.toLocalFile()); });
    connect(ui.browseForProgramsFolderButton, &QPushButton::clicked, this, [this] { browseForProgramsFolder(); });

    // Row 0 of each Option choice sends Alt; the group's tag is the side.
    struct Side
    {
        QButtonGroup *group;
        QAbstractButton *alt;
        QAbstractButton *modeSwitch;
        QString key;
        int tag;
    };
    for (const Side &side : {Side{ui.leftOptionGroup, ui.leftOptionSendsAltButton, ui.leftOptionModeSwitchButton,
                                  kLeftOptionKey, 0},
                             Side{ui.rightOptionGroup, ui.rightOptionSendsAltButton,
                                  ui.rightOptionModeSwitchButton, kRightOptionKey, 1}}) {
        side.group->setId(side.alt, 0);
        side.group->setId(side.modeSwitch, 1);
        side.group->setProperty("tag", side.tag);
        (tq::UserDefaults::standardUserDefaults()->boolForKey(side.key) ? side.alt : side.modeSwitch)->setChecked(true);
        connect(side.group, &QButtonGroup::idClicked, this, [this, side](int row) {
            tq::UserDefaults::standardUserDefaults()->setBoolForKey(row == 0, side.key);
            changeOptionKeyBehavior(side.tag, row);
        });
    }

    ui.fakeButtonsCheckBox->setChecked(tq::UserDefaults::standardUserDefaults()->boolForKey(kFakeButtonsKey));
    connect(ui.fakeButtonsCheckBox, &QCheckBox::clicked, this, [this](bool on) {
        tq::UserDefaults::standardUserDefaults()->setBoolForKey(on, kFakeButtonsKey);
        changeFakeButtons(on);
    });

    const int autoLaunch = int(tq::UserDefaults::standardUserDefaults()->integerForKey(kAutoLaunchKey));
    ui.autoLaunchPopUp->setCurrentIndex(autoLaunch >= 0 && autoLaunch <= 2 ? autoLaunch : 0);
    connect(ui.autoLaunchPopUp, &QComboBox::activated, this, [this](int index) {
        tq::UserDefaults::standardUserDefaults()->setIntegerForKey(index, kAutoLaunchKey);
        launchOnMountChanged();
    });

    ui.lastUpdatedLabel->setText(m_lastUpdated);
    connect(this, &PreferencesController::lastUpdatedChanged, ui.lastUpdatedLabel,
            [this] { m_ui->lastUpdatedLabel->setText(m_lastUpdated); });
    connect(ui.clearInstallerCacheButton, &QPushButton::clicked, this, [this] { clearInstallerCache(); });
    connect(ui.openInstallerCacheButton, &QPushButton::clicked, this, [this] { openInstallerCache(); });
    connect(ui.helpButton, &QPushButton::clicked, this, [this] { showHelp(); });
}

// ----------------------------------------------------------------------------- recipes

void PreferencesController::updateQ9PModDate()
{
    setLastUpdated(TQServerTamarack::trellisModDateString());
}

void PreferencesController::watchRecipeFeed()
{
    m_feedPath = tq::isPythonInitialized() ? tq::engine::Q9Profiles::getOnlineFilePath() : QString();
    if (m_feedPath.isEmpty())
        return;
    const QString folder = QFileInfo(m_feedPath).absolutePath();
    QDir().mkpath(folder);
    m_q9pFileMonitor = new QFileSystemWatcher(this);
    m_q9pFileMonitor->addPath(folder);
    if (QFileInfo::exists(m_feedPath))
        m_q9pFileMonitor->addPath(m_feedPath);
    auto changed = [this] {
        // A feed replaced by a rename is a new file: watch it again.
        if (QFileInfo::exists(m_feedPath) && !m_q9pFileMonitor->files().contains(m_feedPath))
            m_q9pFileMonitor->addPath(m_feedPath);
        updateQ9PModDate();
    };
    connect(m_q9pFileMonitor, &QFileSystemWatcher::directoryChanged, this, changed);
    connect(m_q9pFileMonitor, &QFileSystemWatcher::fileChanged, this, changed);
}

// ----------------------------------------------------------------------------- settings

void PreferencesController::setProgramsFolderURL(const QUrl &url)
{
    if (url == m_programsFolderURL)
        return;
    m_programsFolderURL = url;
    emit programsFolderURLChanged();
}

void PreferencesController::setLastUpdated(const QString &text)
{
    if (text == m_lastUpdated)
        return;
    m_lastUpdated = text;
    emit lastUpdatedChanged();
}

void PreferencesController::setUsageLogging(int value)
{
    if (value == m_usageLogging)
        return;
    const QString answer = value == 1 ? QStringLiteral("1") : value == 0 ? QStringLiteral("0") : QString();
    if (BottleCollection *collection = tq::isPythonInitialized() ? BottleCollection::sharedCollection() : nullptr)
        collection->setWineReportingState(answer);
    m_usageLogging = value;
    emit usageLoggingChanged();
}

void PreferencesController::launchOnMountChanged()
{
    SetupCDHelperByPrefsOp op;
    op.start();
}

void PreferencesController::programsFolderChanged()
{
    const QString path = m_programsFolderURL.toLocalFile();
    const QByteArray bookmark = TamarackAdditions::tq_fileManager().bookmarkDataFromPath(path);
    if (bookmark.isEmpty())
        tq::UserDefaults::standardUserDefaults()->removeObjectForKey(QStringLiteral("ProgramsFolderBookmark"));
    else
        tq::UserDefaults::standardUserDefaults()->setObjectForKey(bookmark, QStringLiteral("ProgramsFolderBookmark"));
    tq::UserDefaults::standardUserDefaults()->setObjectForKey(path, QStringLiteral("ProgramsFolderPath"));
}

void PreferencesController::browseForProgramsFolder()
{
    QWidget *parent = window();
    const QString current = m_programsFolderURL.toLocalFile();
    const QString start = TamarackAdditions::tq_fileManager().isWritableFileAtPath(current)
                              ? current
                              : programs::ProgramsFolder::getDefaultProgramsFolder();
    auto *panel = new ProgramsFolderPanel(parent, this);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->setOption(QFileDialog::ShowDirsOnly);
    panel->setFileMode(QFileDialog::Directory);
    panel->setWindowTitle(tr("Choose a Programs Folder"));
    panel->setLabelText(QFileDialog::Accept, tr("Choose"));
    panel->setDirectory(start);
    panel->setWindowModality(Qt::WindowModal);
    m_panel = panel;
    connect(panel, &QFileDialog::fileSelected, this, [this](const QString &folder) {
        setProgramsFolderURL(QUrl::fromLocalFile(folder));
        programsFolderChanged();
    });
    panel->open();
}

bool PreferencesController::panelIsValidFilename(QWidget *panel, const QString &path)
{
    (void)panel;
    QString why;
    const bool writable = TamarackAdditions::tq_fileManager().isWritableFileAtPath(path);
    if (writable && programs::ProgramLaunchers::programsFolderIsSafe(path, false, &why))
        return true;
    if (why.isEmpty())
        why = QStringLiteral("it is not writable");
    TQSystemLog("Refusing %s as the programs folder: %s", qPrintable(path), qPrintable(why));
    tq::Alert alert;
    alert.style = tq::AlertStyle::Informational;
    alert.messageText = tr("Please select a folder within your home folder");
    alert.informativeText = tr("In order for %1 to create launch icons for your Windows programs, you must have "
                               "write permissions to the Programs folder.")
                                .arg(QStringLiteral("Tamarack"));
    // Writable, but not the user's own or open to others: say which.
    if (writable)
        alert.informativeText += QStringLiteral("\n\n") + tr("“%1” cannot be used: %2.").arg(path, why);
    alert.buttons = QStringList{tr("OK")};
    tq::AlertPresenter::current().runModal(alert);
    return false;
}

void PreferencesController::changeOptionKeyBehavior(int side, int row)
{
    (side == 0 ? darwinAltLIsModeSwitch : darwinAltRIsModeSwitch) = row != 0 ? 1 : 0;
}

void PreferencesController::changeFakeButtons(bool on)
{
    darwinFakeButtons = on ? 1 : 0;
}

void PreferencesController::showHelp()
{
    bottlewindows::showHelpAnchor(QStringLiteral("mac-preferences"));
}

void PreferencesController::clearInstallerCache()
{
    if (m_installersCache)
        m_installersCache->clearInstallerCache();
}

void PreferencesController::openInstallerCache()
{
    if (m_installersCache)
        m_installersCache->openInstallerCache();
}
