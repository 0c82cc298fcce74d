#include "InstallOptionsSheetController.h"

#include "WizardText.h"

#include "CommonLoggingPresets.h"
#include "DebugChannelFormatter.h"
#include "NSString+TamarackAdditions.h"
#include "NSWindow+TamarackAdditions.h"

#include "ui_InstallOptionsSheet.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHash>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

using WizardText::L;

namespace {

const char *RowProperty = "installDependencyRow";

QStringList sortedStandard(QStringList list)
{
    std::sort(list.begin(), list.end(), [](const QString &a, const QString &b) {
        return TamarackAdditions::localizedStandardCompare(a, b) < 0;
    });
    return list;
}

} // namespace

InstallOptionsSheetController::InstallOptionsSheetController(InstallStepHost *host, QObject *parent)
    : TQWindowController(parent), m_host(host)
{
}

InstallOptionsSheetController::~InstallOptionsSheetController()
{
    if (m_listening)
        m_host->removeModelListener(this);
    delete ui;
}

QTreeWidget *InstallOptionsSheetController::installDependencyTable() const
{
    return ui ? ui->installDependencyTable : nullptr;
}

QLineEdit *InstallOptionsSheetController::extraLoggingChannelsField() const
{
    return ui ? ui->extraLoggingChannelsField : nullptr;
}

QMap<QString, QStringList> InstallOptionsSheetController::loggingPresets()
{
    QMap<QString, QStringList> presets = CommonLoggingPresets();
    presets.insert(L("Install (very verbose)"),
                   {QStringLiteral("+relay"), QStringLiteral("+seh"), QStringLiteral("+tid"), QStringLiteral("+msi"),
                    QStringLiteral("+setupapi")});
    return presets;
}

QWidget *InstallOptionsSheetController::loadWindow()
{
    auto *dialog = new QDialog;
    ui = new Ui::InstallOptionsSheet;
    ui->setupUi(dialog);
    return dialog;
}

void InstallOptionsSheetController::windowDidLoad()
{
    TQWindowController::windowDidLoad();
    m_host->addModelListener(this);
    m_listening = true;

    QTreeWidget *table = ui->installDependencyTable;
    table->header()->setStretchLastSection(false);
    table->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    table->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    table->header()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    fillDependencyList();

    connect(ui->doneButton, &QPushButton::clicked, this, &InstallOptionsSheetController::done);
    connect(ui->revertButton, &QPushButton::clicked, this, &InstallOptionsSheetController::revertInstallDependencies);
    connect(ui->addDependenciesButton, &QPushButton::clicked, this,
            [this] { showAddDependenciesPopover(ui->addDependenciesButton); });
    connect(ui->selectLogFileButton, &QPushButton::clicked, this, &InstallOptionsSheetController::selectLogFile);

    // The channel list, filtered as it is typed.
    m_formatter = new DebugChannelFormatter(this);
    m_formatter->attachToField(ui->extraLoggingChannelsField);
    connect(ui->extraLoggingChannelsField, &QLineEdit::textEdited, this, [this] {
        setExtraLoggingChannels(ui->extraLoggingChannelsField->text());
    });

    // The presets: sorted by title, each item adds its channels (sorted).
    auto *menu = new QMenu(ui->channelPresetsPopUp);
    const QMap<QString, QStringList> presets = loggingPresets();
    for (const QString &title : sortedStandard(presets.keys())) {
        const QStringList channels = sortedStandard(presets.value(title));
        QAction *item = menu->addAction(QStringLiteral("    ") + title); // indented one level
        item->setData(channels);
        item->setToolTip(channels.join(QLatin1Char(',')));
        connect(item, &QAction::triggered, this, [this, channels] { addLoggingChannels(channels); });
    }
    menu->setToolTipsVisible(true);
    menu->addSeparator();
    connect(menu->addAction(L("Clear")), &QAction::triggered, this, &InstallOptionsSheetController::clearLoggingChannels);
    ui->channelPresetsPopUp->setMenu(menu);
    showLogSettings();
}

void InstallOptionsSheetController::windowWillClose(QWidget *closingWindow)
{
    if (closingWindow == window() && m_listening) {
        m_host->removeModelListener(this);
        m_listening = false;
    }
    TQWindowController::windowWillClose(closingWindow);
}

void InstallOptionsSheetController::done()
{
    if (auto *dialog = qobject_cast<QDialog *>(window()))
        TamarackAdditions::tq_endSheet(dialog);
}

void InstallOptionsSheetController::cancel()
{
    ui->doneButton->click();
}

// ---------------------------------------------------------------- dependencies

void InstallOptionsSheetController::fillDependencyList()
{
    DependencyListInput input;
    input.analyzed = m_host->targetBottleAnalyzed();
    if (input.analyzed) {
        input.reasons = m_host->targetBottleReasons();
        input.installers = m_host->targetBottleInstallers();
        input.overrides = m_host->dependencyOverrides();
        input.constants = m_host->dependencyConstants();
        input.nameForAppID = [this](const QString &id) { return m_host->nameForProfileWithAppID(id); };
    }
    m_dependencies = ::fillDependencyList(input);
    sortInstallDependencies(m_dependencies);
    QStringList shown;
    for (const auto &row : std::as_const(m_dependencies))
        shown << row->name + QStringLiteral(" (") + row->reasonString + QLatin1Char(')');
    WizardText::logShown(m_lastLogged, "install options", shown.join(QStringLiteral(", ")));
    showDependencies();
}

void InstallOptionsSheetController::showDependencies()
{
    if (!ui)
        return;
    QTreeWidget *table = ui->installDependencyTable;
    table->clear();
    // Rows that require others stand under them (the rows' order puts every parent first).
    QHash<const InstallDependency *, QTreeWidgetItem *> items;
    for (int i = 0; i < m_dependencies.size(); i++) {
        const InstallDependency &row = *m_dependencies[i];
        QTreeWidgetItem *parent = items.value(row.parent);
        auto *item = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(table);
        items.insert(&row, item);
        item->setText(0, row.name);
        QFont font = table->font();
        font.setStrikeOut(row.isManuallyRemoved());
        item->setFont(0, font);
        item->setText(1, row.reasonString);
        if (row.canRemove() || row.canReAdd()) {
            auto *button = new QToolButton(table);
            button->setText(row.canReAdd() ? L("Add Back") : L("Remove"));
            button->setProperty(RowProperty, i);
            connect(button, &QToolButton::clicked, this, [this, button, readd = row.canReAdd()] {
                if (readd)
                    reAddDependency(button);
                else
                    removeInstallDependency(button);
            });
            table->setItemWidget(item, 2, button);
        }
    }
    table->expandAll();
}

std::shared_ptr<InstallDependency> InstallOptionsSheetController::rowForSender(QWidget *sender) const
{
    for (QWidget *w = sender; w; w = w->parentWidget()) {
        const QVariant row = w->property(RowProperty);
        if (row.isValid())
            return m_dependencies.value(row.toInt());
    }
    return nullptr;
}

void InstallOptionsSheetController::removeInstallDependency(QWidget *sender)
{
    const auto row = rowForSender(sender);
    if (!row)
        return;
    TQLog("Install options: removing %s\n", qPrintable(row->appID));
    if (row->isManuallyAdded())
        m_host->removeDependencyOverrides({row->appID});
    else
        m_host->addDependencyOverridesOfType({row->appID}, m_host->dependencyConstants().overrideExclude);
}

void InstallOptionsSheetController::reAddDependency(QWidget *sender)
{
    if (const auto row = rowForSender(sender)) {
        TQLog("Install options: adding %s back\n", qPrintable(row->appID));
        m_host->removeDependencyOverrides({row->appID});
    }
}

void InstallOptionsSheetController::revertInstallDependencies()
{
    m_host->clearDependencyOverrides();
}

void InstallOptionsSheetController::analyzedBottle(const QVariant &targetBottle)
{
    if (m_host->identityOfTargetBottle(targetBottle) == m_host->identityOfTargetBottle(m_host->targetBottle()))
        fillDependencyList();
}

void InstallOptionsSheetController::showAddDependenciesPopover(QWidget *sender)
{
    auto *controller = new AddDependenciesViewController(m_host);
    auto *popover = new QWidget(sender ? sender->window() : window(), Qt::Popup);
    popover->setAttribute(Qt::WA_DeleteOnClose);
    popover->setObjectName(QStringLiteral("addDependenciesPopover"));
    controller->setParent(popover);
    auto *layout = new QVBoxLayout(popover);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(controller->view());
    popover->resize(320, 300);
    // Below the sender, as the lower edge is preferred.
    if (sender)
        popover->move(sender->mapToGlobal(QPoint(0, sender->height())));
    popover->show();
    controller->searchField()->setFocus();
}

// ---------------------------------------------------------------- logging

void InstallOptionsSheetController::showLogSettings()
{
    if (!ui)
        return;
    if (ui->extraLoggingChannelsField->text() != extraLoggingChannels())
        ui->extraLoggingChannelsField->setText(extraLoggingChannels());
    const QUrl url = logFileURL();
    ui->logFileURLField->setText(url.isLocalFile() ? QDir::toNativeSeparators(url.toLocalFile()) : QString());
}

void InstallOptionsSheetController::clearLoggingChannels()
{
    setExtraLoggingChannels(QString());
    showLogSettings();
}

void InstallOptionsSheetController::addLoggingChannels(const QStringList &channels)
{
    const QString current = extraLoggingChannels();
    const QString merged = channelsByAddingPreset(current, channels);
    if (merged != current)
        setExtraLoggingChannels(merged);
    showLogSettings();
}

void InstallOptionsSheetController::selectLogFile()
{
    const QString current = logFileURL().toLocalFile();
    const QString folder = current.isEmpty() ? QDir::homePath() : QFileInfo(current).absolutePath();
    QDir().mkpath(folder);
    auto accept = [this](const QString &path) {
        if (path.isEmpty())
            return;
        m_host->setLogFileURLForUser(QUrl::fromLocalFile(path), true);
        showLogSettings();
    };
    if (m_logFileAnswer) {
        accept(m_logFileAnswer());
        return;
    }
    auto *panel = new QFileDialog(window(), L("Select an install log file"), folder);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setWindowModality(Qt::WindowModal);
    panel->setAcceptMode(QFileDialog::AcceptSave);
    panel->setNameFilters({L("Install logs (*.tqlog)"), L("All files (*)")});
    panel->setDefaultSuffix(QStringLiteral("tqlog"));
    if (!current.isEmpty())
        panel->selectFile(QFileInfo(current).fileName());
    connect(panel, &QFileDialog::fileSelected, this, accept);
    panel->open();
}

// ---------------------------------------------------------------- the popover

AddDependenciesViewController::AddDependenciesViewController(InstallStepHost *host, QObject *parent)
    : TQViewController(parent), m_host(host)
{
}

AddDependenciesViewController::~AddDependenciesViewController() = default;

QWidget *AddDependenciesViewController::loadView()
{
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("AddDependenciesView"));
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    m_searchField = new QLineEdit(view);
    m_searchField->setPlaceholderText(L("Search"));
    m_searchField->setClearButtonEnabled(true);
    layout->addWidget(m_searchField);

    for (const QString &id : m_host->suggestedDependencyOverrides())
        if (m_host->profileIsRanked(id))
            m_addable << QVariantMap{{QStringLiteral("appID"), id},
                                     {QStringLiteral("name"), m_host->nameForProfileWithAppID(id)}};
    std::sort(m_addable.begin(), m_addable.end(), [](const QVariant &a, const QVariant &b) {
        return TamarackAdditions::localizedStandardCompare(a.toMap().value(QStringLiteral("name")).toString(),
                                                           b.toMap().value(QStringLiteral("name")).toString()) < 0;
    });
    m_model = new QStandardItemModel(this);
    for (const QVariant &entry : std::as_const(m_addable)) {
        auto *item = new QStandardItem(entry.toMap().value(QStringLiteral("name")).toString());
        item->setData(entry.toMap().value(QStringLiteral("appID")), Qt::UserRole);
        item->setEditable(false);
        m_model->appendRow(item);
    }
    m_filter = new QSortFilterProxyModel(this);
    m_filter->setSourceModel(m_model);
    m_filter->setFilterCaseSensitivity(Qt::CaseInsensitive);
    connect(m_searchField, &QLineEdit::textChanged, m_filter, &QSortFilterProxyModel::setFilterFixedString);
    m_list = new QListView(view);
    m_list->setModel(m_filter);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    layout->addWidget(m_list, 1);
    auto *add = new QPushButton(L("Add"), view);
    add->setDefault(true);
    connect(add, &QPushButton::clicked, this, &AddDependenciesViewController::addDependencies);
    connect(m_list, &QListView::doubleClicked, this, &AddDependenciesViewController::addDependencies);
    layout->addWidget(add, 0, Qt::AlignRight);
    return view;
}

void AddDependenciesViewController::addDependencies()
{
    QStringList ids;
    for (const QModelIndex &index : m_list->selectionModel()->selectedIndexes())
        ids << index.data(Qt::UserRole).toString();
    if (!ids.isEmpty())
        m_host->addDependencyOverridesOfType(ids, m_host->dependencyConstants().overrideInclude);
    if (QWidget *popover = view()->window(); popover && popover->windowFlags().testFlag(Qt::Popup))
        popover->close();
}
