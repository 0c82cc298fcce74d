#include "RunCommandController.h"

#include "BottleCollection.h"
#include "BottleWork.h"
#include "CommonLoggingPresets.h"
#include "LauncherItems.h"
#include "NSString+TamarackAdditions.h"
#include "RunCommandLauncherModeViewController.h"
#include "TQLog.h"
#include "ui_RunCommand.h"

#include "defaults/UserDefaults.h"

#include <QDir>
#include <QCollator>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include <algorithm>

using namespace TamarackAdditions;

namespace {

const char *const kHistoryKey = "RunCommandHistory";
constexpr int kHistoryLength = 20;

QString withoutWhitespace(const QString &text)
{
    return stringByRemovingCharactersInSet(text, [](char32_t c) { return QChar::isSpace(c); });
}

} // namespace

RunCommandController::RunCommandController(QObject *parent) : TQWindowController(parent)
{
    setWindowFrameAutosaveName(QStringLiteral("RunCommand"));
    if (BottleCollection *collection = BottleCollection::sharedCollection()) {
        connect(collection, &BottleCollection::bottleListInserted, this, &RunCommandController::reloadBottles);
        connect(collection, &BottleCollection::bottleListRemoved, this, &RunCommandController::reloadBottles);
    }
    reloadBottles();
}

RunCommandController::RunCommandController(const QString &fileToRun, QObject *parent)
    : RunCommandController(parent)
{
    setCommand(QStringLiteral("\"%1\"").arg(fileToRun));
}

RunCommandController::~RunCommandController()
{
    if (m_task) {
        m_task->disconnect(this);
        m_task->setParent(nullptr);
        // A running program keeps running; its process object goes when it ends.
        connect(m_task, &QProcess::finished, m_task, &QObject::deleteLater);
    }
    delete m_ui;
}

// ---------------------------------------------------------------------------------------------
// Bottles

void RunCommandController::reloadBottles()
{
    QList<BottleRef> bottles;
    if (BottleCollection *collection = BottleCollection::sharedCollection())
        bottles = collection->bottleList();
    bottles.removeAll(BottleRef());
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(bottles.begin(), bottles.end(), [&](const BottleRef &a, const BottleRef &b) {
        if (a->isDefault() != b->isDefault())
            return a->isDefault();
        return collator.compare(a->displayName(), b->displayName()) < 0;
    });
    m_arranged = bottles;
    if (m_ui) {
        m_syncing = true;
        m_ui->bottlePopUp->clear();
        for (const BottleRef &bottle : m_arranged)
            m_ui->bottlePopUp->addItem(bottle->displayName().isEmpty() ? bottle->name() : bottle->displayName());
        m_syncing = false;
    }
    // Keep the chosen bottle where it now is, or choose the first (the default) one.
    const BottleRef keep = m_selectedBottle ? m_selectedBottle : m_arranged.value(0);
    m_selectedBottle.reset();
    setSelectedBottle(keep);
}

void RunCommandController::setSelectedBottle(const BottleRef &bottle)
{
    if (bottle == m_selectedBottle)
        return;
    m_selectedBottle = bottle;
    emit selectedBottleChanged();
    const int index = bottle ? m_arranged.indexOf(bottle) : -1;
    setSelectedBottleIndexes(index >= 0 ? QList<int>{index} : QList<int>{});
}

void RunCommandController::setSelectedBottleIndexes(const QList<int> &indexes)
{
    if (indexes == m_selectedIndexes) {
        syncControls();
        return;
    }
    m_selectedIndexes = indexes;
    setSelectedBottle(indexes.isEmpty() ? BottleRef() : m_arranged.value(indexes.first()));
    syncControls();
}

QString RunCommandController::bottleNameForRun() const
{
    if (m_launcher && m_launcher->bottle())
        return m_launcher->bottle()->name();
    if (!m_selectedIndexes.isEmpty())
        if (BottleRef bottle = m_arranged.value(m_selectedIndexes.first()))
            return bottle->name();
    return QStringLiteral("default");
}

// ---------------------------------------------------------------------------------------------
// Properties

void RunCommandController::setKeepLogFile(bool keep)
{
    if (keep == m_keepLogFile)
        return;
    m_keepLogFile = keep;
    emit keepLogFileChanged();
    emit enableLoggingChannelsControlsChanged();
    syncControls();
}

void RunCommandController::setExtraLogOptions(const QString &options)
{
    if (options == m_extraLogOptions)
        return;
    m_extraLogOptions = options;
    emit extraLogOptionsChanged();
    syncControls();
}

void RunCommandController::setCommand(const QString &command)
{
    // Kept as typed: file names on this system are the bytes given, so a path typed in one
    // normal form must not be changed into another.
    if (command == m_command)
        return;
    m_command = command;
    emit commandChanged();
    emit canRunChanged();
    syncControls();
}

void RunCommandController::setCommandRunning(bool running)
{
    if (running == m_commandRunning)
        return;
    m_commandRunning = running;
    emit commandRunningChanged();
    emit enableLoggingChannelsControlsChanged();
    syncControls();
}

void RunCommandController::setLauncher(const std::shared_ptr<LauncherApp> &launcher)
{
    m_launcher = launcher;
    emit canRunChanged();
    if (m_launcherModeViewController)
        emit m_launcherModeViewController->representedObjectChanged();
}

// ---------------------------------------------------------------------------------------------
// Window

QWidget *RunCommandController::loadWindow()
{
    auto *window = new QWidget(nullptr, Qt::Window);
    m_ui = new Ui::RunCommand;
    m_ui->setupUi(window);
    m_ui->nonLauncherModeCommandTextField->addItems(
        tq::UserDefaults::standardUserDefaults()->stringArrayForKey(QString::fromLatin1(kHistoryKey)));
    m_ui->nonLauncherModeCommandTextField->setCurrentIndex(-1);
    connect(m_ui->nonLauncherModeCommandTextField->lineEdit(), &QLineEdit::textEdited, this,
            &RunCommandController::setCommand);
    connect(m_ui->nonLauncherModeCommandTextField, &QComboBox::textActivated, this, &RunCommandController::setCommand);
    connect(m_ui->launcherOptionsTextField, &QLineEdit::textEdited, this, &RunCommandController::setCommand);
    connect(m_ui->bottlePopUp, &QComboBox::activated, this,
            [this](int index) { setSelectedBottleIndexes(index >= 0 ? QList<int>{index} : QList<int>{}); });
    connect(m_ui->browseButton, &QPushButton::clicked, this, &RunCommandController::browseForCommand);
    connect(m_ui->keepLogFileCheckbox, &QCheckBox::toggled, this, &RunCommandController::setKeepLogFile);
    connect(m_ui->extraLogOptionsField, &QLineEdit::textEdited, this, &RunCommandController::setExtraLogOptions);
    connect(m_ui->runButton, &QPushButton::clicked, this, &RunCommandController::runCommandPressed);
    connect(m_ui->createIconButton, &QPushButton::clicked, this, &RunCommandController::createIcon);
    connect(m_ui->helpButton, &QPushButton::clicked, this, &RunCommandController::showHelp);
    return window;
}

void RunCommandController::windowDidLoad()
{
    TQWindowController::windowDidLoad();
    reloadBottles();

    // The presets, in the standard order of their names, after a "Clear" item.
    auto *menu = new QMenu(m_ui->channelPresetsPopUpButton);
    menu->addAction(tr("Clear Channels"), this, &RunCommandController::clearLoggingChannels);
    menu->addSeparator();
    const QMap<QString, QStringList> &presets = CommonLoggingPresets();
    QStringList names = presets.keys();
    std::sort(names.begin(), names.end(), localizedStandardLessThan);
    for (const QString &name : names) {
        QStringList channels = presets.value(name);
        std::sort(channels.begin(), channels.end(), localizedStandardLessThan);
        QAction *item = menu->addAction(QStringLiteral("    ") + name);
        item->setData(channels);
        item->setToolTip(channels.join(QLatin1Char(',')));
        connect(item, &QAction::triggered, this, [this, channels] { addLoggingChannels(channels); });
    }
    menu->setToolTipsVisible(true);
    m_ui->channelPresetsPopUpButton->setMenu(menu);

    QWidget *modeView = nullptr;
    if (m_launcher) {
        m_launcherModeViewController = new RunCommandLauncherModeViewController(this);
        m_launcherModeViewController->setRepresentedObject(QVariant::fromValue<QObject *>(this));
        modeView = m_launcherModeViewController->view();
        window()->setWindowTitle(tr("Run \u201c%1\u201d").arg(m_launcher->name()));
        m_ui->nonLauncherModeView->hide();
    } else {
        modeView = m_ui->nonLauncherModeView;
        m_ui->launcherOptionsView->hide();
        m_ui->nonLauncherModeCommandTextField->setFocus();
    }
    m_ui->modeSpecificViewContainer->layout()->addWidget(modeView);
    modeView->show();
    syncControls();
}

void RunCommandController::windowWillClose(QWidget *closingWindow)
{
    if (m_launcherModeViewController)
        m_launcherModeViewController->setRepresentedObject(QVariant());
    TQWindowController::windowWillClose(closingWindow);
}

void RunCommandController::syncControls()
{
    if (!m_ui || m_syncing)
        return;
    m_syncing = true;
    if (m_ui->bottlePopUp->currentIndex() != m_selectedIndexes.value(0, -1))
        m_ui->bottlePopUp->setCurrentIndex(m_selectedIndexes.value(0, -1));
    QLineEdit *commandField = m_launcher ? m_ui->launcherOptionsTextField : m_ui->nonLauncherModeCommandTextField->lineEdit();
    if (commandField->text() != m_command)
        commandField->setText(m_command);
    m_ui->keepLogFileCheckbox->setChecked(m_keepLogFile);
    if (m_ui->extraLogOptionsField->text() != m_extraLogOptions)
        m_ui->extraLogOptionsField->setText(m_extraLogOptions);
    m_ui->extraLogOptionsField->setEnabled(enableLoggingChannelsControls());
    m_ui->channelPresetsPopUpButton->setEnabled(enableLoggingChannelsControls());
    m_ui->keepLogFileCheckbox->setEnabled(!m_commandRunning);
    m_ui->runButton->setEnabled(canRun() && !m_commandRunning);
    m_ui->createIconButton->setEnabled(!m_launcher && !m_command.isEmpty());
    m_ui->runningLabel->setVisible(m_commandRunning);
    m_syncing = false;
}

// ---------------------------------------------------------------------------------------------
// Actions

void RunCommandController::browseForCommand()
{
    const BottleRef bottle = m_selectedIndexes.isEmpty() ? BottleRef() : m_arranged.value(m_selectedIndexes.first());
    const QString start = bottle ? bottle->systemDrive() : bottlewindows::productRoot() + QStringLiteral("/bin");
    auto *panel = new QFileDialog(window(), tr("Please choose a file to run."), start);
    panel->setFileMode(QFileDialog::ExistingFile);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    connect(panel, &QFileDialog::fileSelected, this,
            [this](const QString &path) { setCommand(QStringLiteral("\"%1\"").arg(path)); });
    panel->open();
}

void RunCommandController::browseForLogFile()
{
    auto *panel = new QFileDialog(window(), tr("Specify where to save the log file."), QDir::homePath());
    panel->setAcceptMode(QFileDialog::AcceptSave);
    panel->setDefaultSuffix(QStringLiteral("tqlog"));
    panel->setNameFilter(tr("Log files (*.tqlog)"));
    panel->selectFile(QStringLiteral("newlog.tqlog"));
    panel->setAttribute(Qt::WA_DeleteOnClose);
    connect(panel, &QFileDialog::fileSelected, this, [this](const QString &path) {
        setLogFilePath(stringInFileSystemRepresentationForm(path));
        if (QFileInfo::exists(m_logFilePath) || QFileInfo(m_logFilePath).isSymLink())
            QFile::remove(m_logFilePath);
        runCommand();
    });
    panel->open();
}

void RunCommandController::runCommandPressed()
{
    if (!canRun() || m_commandRunning)
        return;
    if (m_keepLogFile)
        browseForLogFile();
    else
        runCommand();
}

QString RunCommandController::channelsAdding(const QString &existing, const QStringList &channels)
{
    const QString current = withoutWhitespace(existing);
    const QStringList pieces = current.split(QLatin1Char(','));
    QStringList added;
    for (const QString &channel : channels)
        if (!pieces.contains(channel) && !added.contains(channel))
            added.append(channel);
    if (added.isEmpty())
        return existing;
    QString result = current;
    if (!result.isEmpty() && !result.endsWith(QLatin1Char(',')))
        result += QLatin1Char(',');
    return result + added.join(QLatin1Char(','));
}

void RunCommandController::addLoggingChannels(const QStringList &channels)
{
    setExtraLogOptions(channelsAdding(m_extraLogOptions, channels));
}

QString RunCommandController::shortcutName(const QStringList &words)
{
    if (words.isEmpty())
        return QString();
    const auto lastComponent = [](const QString &word) {
        const QString normalized = QString(word).replace(QLatin1Char('\\'), QLatin1Char('/'));
        return normalized.mid(normalized.lastIndexOf(QLatin1Char('/')) + 1);
    };
    const auto withoutExtension = [](const QString &name) {
        const int dot = name.lastIndexOf(QLatin1Char('.'));
        return dot > 0 ? name.left(dot) : name;
    };
    QString name = withoutExtension(lastComponent(words.first()));
    for (int i = 1; i < words.size(); ++i) {
        const QString component = lastComponent(words.at(i));
        const int dot = component.lastIndexOf(QLatin1Char('.'));
        if (dot > 0 && dot < component.size() - 1)
            return withoutExtension(component);
    }
    return name;
}

void RunCommandController::createIcon()
{
    const BottleRef bottle = m_selectedIndexes.isEmpty() ? BottleRef() : m_arranged.value(m_selectedIndexes.first());
    if (!bottle) {
        TQLog("We can't create an icon when there is no current bottle.\n");
        return;
    }
    if (m_command.isEmpty())
        return;
    using tq::engine::TQMenu;
    const QString name = shortcutName(componentsOfCommandLine(m_command));
    const QString startMenu = TQMenu::localStartMenuPath();
    TQMenu::createShortcutForBottle(bottle->name(), m_command, name, startMenu, TQMenu::localDesktopPath(), startMenu);
    bottlewindows::refreshPrograms();
}

void RunCommandController::showHelp()
{
    bottlewindows::showHelpAnchor(QStringLiteral("tqrun"));
}

void RunCommandController::rememberCommand()
{
    if (m_launcher || m_command.isEmpty())
        return;
    tq::UserDefaults *defaults = tq::UserDefaults::standardUserDefaults();
    QStringList history = defaults->stringArrayForKey(QString::fromLatin1(kHistoryKey));
    history.removeAll(m_command);
    history.prepend(m_command);
    while (history.size() > kHistoryLength)
        history.removeLast();
    defaults->setObjectForKey(history, QString::fromLatin1(kHistoryKey));
    if (m_ui) {
        m_syncing = true;
        m_ui->nonLauncherModeCommandTextField->clear();
        m_ui->nonLauncherModeCommandTextField->addItems(history);
        m_ui->nonLauncherModeCommandTextField->setCurrentIndex(0);
        m_syncing = false;
    }
}
