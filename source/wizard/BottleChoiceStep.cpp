#include "BottleChoiceStep.h"

#include "WizardText.h"

#include "EngineInterface.h"
#include "InstallStepHost.h"
#include "TQInnerShadowTextFieldCell.h"
#include "TQLog.h"
#include "WizardImages.h"
#include "notify/NotificationCenter.h"
#include "thread/MainThread.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTreeView>
#include <QVBoxLayout>

using WizardText::L;
using WizardText::sameNumber;

namespace {

constexpr int IsBottleRole = Qt::UserRole + 1;

} // namespace

BottleChoiceStep::BottleChoiceStep(InstallStepHost *host, QObject *parent) : QObject(parent), m_host(host)
{
    m_loadedInfoObserver = tq::NotificationCenter::defaultCenter().addObserver(
        QStringLiteral("BottleLoadedInfo"), this, [this](const tq::Notification &note) {
            for (const Tracked &tracked : std::as_const(m_tracked))
                if (tracked.bottle.get() == note.object) {
                    bottleLoadedInfo(tracked.bottle);
                    return;
                }
        });
}

BottleChoiceStep::~BottleChoiceStep()
{
    tq::NotificationCenter::defaultCenter().removeObserver(m_loadedInfoObserver);
    for (const Tracked &tracked : std::as_const(m_tracked))
        disconnect(tracked.changes);
}

QWidget *BottleChoiceStep::page()
{
    if (m_page)
        return m_page;
    m_page = new QWidget;
    m_page->setObjectName(QStringLiteral("selectBottleView"));
    auto *layout = new QVBoxLayout(m_page);

    m_curtain = new QStackedWidget(m_page);
    m_curtain->setObjectName(QStringLiteral("selectBottleCurtain"));
    m_outline = new QTreeView;
    m_outline->setObjectName(QStringLiteral("bottleOutline"));
    m_outlineModel = new QStandardItemModel(m_outline);
    m_outline->setModel(m_outlineModel);
    m_outline->setHeaderHidden(true);
    m_outline->setRootIsDecorated(false); // no disclosure triangles
    m_outline->setItemsExpandable(false); // groups stay open
    m_outline->setExpandsOnDoubleClick(false);
    m_outline->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_outline->setSelectionMode(QAbstractItemView::SingleSelection);
    m_outline->setIndentation(14);
    m_outline->setStyleSheet(QStringLiteral("QTreeView::item { padding: 2px 0; }"));
    connect(m_outline->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        if (!m_ignoreBottleSelectionChange)
            updateInstallTaskWithBottleSelection();
    });
    m_curtain->addWidget(m_outline);
    auto *cover = new QWidget;
    auto *coverLayout = new QVBoxLayout(cover);
    m_spinner = new QProgressBar(cover);
    m_spinner->setObjectName(QStringLiteral("selectBottleSpinner"));
    m_spinner->setRange(0, 0);
    m_spinner->setTextVisible(false);
    m_spinner->setMaximumWidth(160);
    auto *coverText = new TQInnerShadowTextFieldCell(cover);
    coverText->setText(L("Finding the bottles that suit this application…"));
    QFont coverFont = coverText->font();
    coverFont.setPointSizeF(coverFont.pointSizeF() * 1.5);
    coverFont.setBold(true);
    coverText->setFont(coverFont);
    coverText->setAlignment(Qt::AlignCenter);
    coverText->setMinimumHeight(QFontMetrics(coverFont).height() + 8);
    coverLayout->addStretch();
    coverLayout->addWidget(coverText);
    coverLayout->addWidget(m_spinner, 0, Qt::AlignHCenter);
    coverLayout->addStretch();
    m_curtain->addWidget(cover);
    layout->addWidget(m_curtain, 1);

    auto *nameRow = new QHBoxLayout;
    auto *nameLabel = new QLabel(L("Name for new bottle:"), m_page);
    m_nameField = new QLineEdit(m_page);
    m_nameField->setObjectName(QStringLiteral("nameForNewBottleField"));
    nameLabel->setBuddy(m_nameField);
    connect(m_nameField, &QLineEdit::textEdited, this, [this](const QString &text) { setNameForNewBottle(text); });
    nameRow->addWidget(nameLabel);
    nameRow->addWidget(m_nameField, 1);
    layout->addLayout(nameRow);

    auto *warningRow = new QHBoxLayout;
    m_warningIcon = new QLabel(m_page);
    m_warningIcon->setFixedSize(16, 16);
    m_warningLabel = new QLabel(m_page);
    m_warningLabel->setObjectName(QStringLiteral("bottleWarningText"));
    m_warningLabel->setWordWrap(true);
    m_warningLabel->setTextFormat(Qt::PlainText);
    warningRow->addWidget(m_warningIcon, 0, Qt::AlignTop);
    warningRow->addWidget(m_warningLabel, 1);
    layout->addLayout(warningRow);

    fillOutlineModel();
    updateNewBottleControls();
    m_nameField->setText(m_nameForNewBottle);
    updateBottleWarningString();
    return m_page;
}

// ---------------------------------------------------------------- the outline

void BottleChoiceStep::updateBottleTable()
{
    TQ_ASSERT_MAIN_THREAD();
    QList<BottleOutline::TemplateEntry> templates;
    const QVariantMap templateMap = m_host->templates();
    for (auto it = templateMap.cbegin(); it != templateMap.cend(); ++it)
        templates.append({it.key(), m_host->displayNameForTemplate(it.key()), m_host->sortKeyForTemplate(it.key()),
                          it.value(), m_host->identityOfTargetBottle(it.value()),
                          m_host->categoryOfTargetBottle(it.value())});
    QList<BottleOutline::BottleEntry> bottles;
    const QVariantMap bottleMap = m_host->bottles();
    for (auto it = bottleMap.cbegin(); it != bottleMap.cend(); ++it)
        bottles.append({it.key(), it.value(), m_host->identityOfTargetBottle(it.value()),
                        m_host->categoryOfTargetBottle(it.value())});
    const BottleOutline::Categories categories{m_host->bottleCategory(QStringLiteral("NONE")),
                                               m_host->bottleCategory(QStringLiteral("RECOMMENDED")),
                                               m_host->bottleCategory(QStringLiteral("COMPATIBLE")),
                                               m_host->bottleCategory(QStringLiteral("INCOMPATIBLE"))};
    BottleOutline::Outline outline;
    try {
        outline = BottleOutline::build(templates, bottles, categories,
                                       m_host->identityOfTargetBottle(m_host->targetBottle()));
    } catch (const std::invalid_argument &error) {
        // The list keeps its rows.
        TQLog("%s\n", error.what());
        return;
    }
    m_groups = outline.groups;
    m_selectedGroup = outline.selectedGroup;
    m_selectedRow = outline.selectedRow;
    QStringList shown;
    for (int g = 0; g < m_groups.size(); g++) {
        QStringList rows;
        for (int r = 0; r < m_groups[g].rows.size(); r++)
            rows << m_groups[g].rows[r].displayName +
                        (g == m_selectedGroup && r == m_selectedRow ? QStringLiteral(" (selected)") : QString());
        shown << m_groups[g].displayName + QStringLiteral(" [") + rows.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
    WizardText::logShown(m_lastLoggedOutline, "bottles", shown.join(QStringLiteral("; ")));
    fillOutlineModel();
}

void BottleChoiceStep::fillOutlineModel()
{
    if (!m_outlineModel)
        return;
    // The outline's own selection notices are not the user's choice.
    const bool saved = m_ignoreBottleSelectionChange;
    m_ignoreBottleSelectionChange = true;
    m_outlineModel->clear();
    for (const BottleOutline::Group &group : m_groups) {
        auto *groupItem = new QStandardItem(group.displayName.toUpper());
        QFont font = m_outline->font();
        font.setBold(true);
        font.setPointSizeF(font.pointSizeF() * 0.85);
        groupItem->setFont(font);
        groupItem->setForeground(m_outline->palette().color(QPalette::PlaceholderText));
        groupItem->setFlags(Qt::ItemIsEnabled); // group rows cannot be selected
        groupItem->setData(false, IsBottleRole);
        for (const BottleOutline::Row &row : group.rows) {
            auto *item = new QStandardItem(row.displayName);
            item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            item->setData(true, IsBottleRole);
            groupItem->appendRow(item);
        }
        m_outlineModel->appendRow(groupItem);
    }
    m_outline->expandAll();
    if (m_selectedGroup >= 0) {
        const QModelIndex row = m_outlineModel->index(m_selectedRow, 0, m_outlineModel->index(m_selectedGroup, 0));
        m_outline->selectionModel()->select(row, QItemSelectionModel::ClearAndSelect);
        m_outline->selectionModel()->setCurrentIndex(row, QItemSelectionModel::NoUpdate);
        m_outline->scrollTo(row);
    } else {
        m_outline->selectionModel()->clearSelection();
    }
    m_ignoreBottleSelectionChange = saved;
}

void BottleChoiceStep::updateInstallTaskWithBottleSelection()
{
    TQ_ASSERT_MAIN_THREAD();
    if (!m_outline)
        return;
    const QModelIndexList selected = m_outline->selectionModel()->selectedIndexes();
    if (selected.isEmpty())
        return;
    const QModelIndex index = selected.first();
    if (!index.parent().isValid())
        return;
    const int group = index.parent().row(), row = index.row();
    if (group >= m_groups.size() || row >= m_groups[group].rows.size())
        return;
    const BottleOutline::Row &choice = m_groups[group].rows[row];
    if (!choice.templateId.isEmpty())
        m_host->createNewBottleTemplate(QString(), choice.templateId);
    else
        m_host->setBottleName(choice.bottleName);
}

// ---------------------------------------------------------------- name and warning

void BottleChoiceStep::updateNewBottleControls()
{
    TQ_ASSERT_MAIN_THREAD();
    if (m_nameField)
        m_nameField->setEnabled(m_host->creatingNewBottle());
}

void BottleChoiceStep::setNameForNewBottleForUser(const QString &name, bool forUser)
{
    TQ_ASSERT_MAIN_THREAD();
    if (name == m_nameForNewBottle)
        return;
    m_nameForNewBottle = name;
    m_nameTyped = forUser;
    m_nameRefused = false;
    if (m_nameField && m_nameField->text() != name)
        m_nameField->setText(name);
    emit nameForNewBottleChanged(name);
    if (forUser) {
        m_host->createNewBottleTemplate(name, QString());
        // The task may have refused the name without telling anything else: the warning and
        // the buttons follow either way.
        m_host->bottleDidChange();
    }
}

void BottleChoiceStep::updateBottleWarningString()
{
    QString text;
    WarningImage image = WarningImage::None;
    if (m_host->newBottleCollidesWithExistingBottle()) {
        // The name the user typed: the task keeps its earlier one when it refuses a name.
        image = WarningImage::Stop;
        text = L("You can’t name a new bottle ‘%1’. There is already a bottle by that name. You must use a different "
                 "name for your new bottle or select an existing bottle.")
                   .arg(m_host->newBottleNameShown());
    } else if (m_host->newBottleNameRefused()) {
        image = WarningImage::Stop;
        text = L("You can’t name a new bottle ‘%1’. You must use a different name for your new bottle or select an "
                 "existing bottle.")
                   .arg(m_host->newBottleNameShown());
    } else if (m_host->bottleIsCompatibleWithPackage()) {
        const bool recommended =
            sameNumber(m_host->categoryOfTargetBottle(m_host->targetBottle()), m_host->bottleCategory(QStringLiteral("RECOMMENDED")));
        if (m_host->hasPackage() && !recommended && !m_host->creatingNewBottle()) {
            QVariantMap installed = m_host->installedPackagesOfBottle(m_host->bottleName());
            installed.remove(QStringLiteral("com.pelbrook.q9.tqhtml"));
            if (!installed.isEmpty())
                text = L("It is recommended that you install this application into a new bottle in order to avoid "
                         "possible interference between programs.");
        }
    } else {
        image = WarningImage::Caution;
        text = m_host->creatingNewBottle()
                   ? L("You have chosen to create a new bottle of a type which is incompatible with this application. "
                       "It is strongly recommended to install in a compatible bottle.")
                   : L("You have selected a bottle which is incompatible with this application. It is strongly "
                       "recommended to install in a new or compatible bottle.");
    }
    m_warningText = text;
    m_warningImage = image;
    WizardText::logShown(m_lastLoggedWarning, "bottle warning",
                         (image == WarningImage::Stop      ? QStringLiteral("[stop] ")
                          : image == WarningImage::Caution ? QStringLiteral("[caution] ")
                                                           : QString()) + text);
    if (!m_warningLabel)
        return;
    m_warningLabel->setText(text);
    const QIcon icon = image == WarningImage::Stop      ? WizardImages::stop()
                       : image == WarningImage::Caution ? WizardImages::caution()
                                                        : QIcon();
    m_warningIcon->setPixmap(icon.isNull() ? QPixmap() : icon.pixmap(16, 16));
    m_warningIcon->setVisible(!icon.isNull());
}

void BottleChoiceStep::showCurtain(bool covered)
{
    page();
    m_curtain->setCurrentIndex(covered ? 1 : 0);
    m_spinner->setVisible(covered);
}

// ---------------------------------------------------------------- callbacks

void BottleChoiceStep::bottleCreateChanged()
{
    updateBottleTable();
    updateNewBottleControls();
}

void BottleChoiceStep::bottleNewnameChanged()
{
    setNameForNewBottleForUser(m_host->nameForNewBottle(), false);
}

void BottleChoiceStep::bottleTemplateChanged()
{
    updateBottleTable();
}

void BottleChoiceStep::bottleNameChanged()
{
    updateBottleTable();
}

void BottleChoiceStep::categorizedAllBottles()
{
    TQ_ASSERT_MAIN_THREAD();
    showCurtain(false);
    updateBottleTable();
}

// ---------------------------------------------------------------- the bottles the task knows

bool BottleChoiceStep::bottleKnownToTask(const BottleRef &bottle) const
{
    return m_host->bottles().contains(bottle->name());
}

void BottleChoiceStep::trackBottle(const BottleRef &bottle)
{
    if (!bottle || m_tracked.contains(bottle.get()))
        return;
    Tracked tracked;
    tracked.bottle = bottle;
    BottleWrapper *raw = bottle.get();
    tracked.changes = connect(raw, &BottleWrapper::engineValueChanged, this, [this, raw](const tq::EngineChange &change) {
        // What canInstall follows.
        static const QStringList keys = {QStringLiteral("canInstall"), QStringLiteral("is_busy"),
                                         QStringLiteral("marked_for_death"), QStringLiteral("can_run_commands")};
        if (!keys.contains(change.key))
            return;
        const auto it = m_tracked.constFind(raw);
        if (it != m_tracked.constEnd())
            canInstallChanged(it->bottle, it->bottle->canInstall());
    });
    m_tracked.insert(raw, tracked);
    canInstallChanged(bottle, bottle->canInstall()); // the value now
}

void BottleChoiceStep::stopTrackingBottle(const BottleRef &bottle)
{
    if (!bottle)
        return;
    const auto it = m_tracked.find(bottle.get());
    if (it == m_tracked.end())
        return;
    disconnect(it->changes);
    const BottleRef keep = it->bottle;
    if (keep->canInstall() || bottleKnownToTask(keep))
        removeBottleFromInstallTask(keep);
    m_tracked.remove(bottle.get());
}

void BottleChoiceStep::stopObservingBottles()
{
    for (const Tracked &tracked : std::as_const(m_tracked))
        disconnect(tracked.changes);
    m_tracked.clear();
}

QStringList BottleChoiceStep::trackedBottleNames() const
{
    QStringList names;
    for (const Tracked &tracked : m_tracked)
        names << tracked.bottle->name();
    names.sort();
    return names;
}

void BottleChoiceStep::canInstallChanged(const BottleRef &bottle, bool value)
{
    const bool known = bottleKnownToTask(bottle);
    if (value && !known)
        addBottleToInstallTask(bottle);
    else if (!value && known)
        removeBottleFromInstallTask(bottle);
}

void BottleChoiceStep::addBottleToInstallTask(const BottleRef &bottle)
{
    TQ_ASSERT_MAIN_THREAD();
    if (bottleKnownToTask(bottle))
        return;
    m_host->addBottle(bottle);
    if (bottle->installedPackagesReady()) {
        m_host->installedApplicationsReady(bottle);
    } else if (auto it = m_tracked.find(bottle.get()); it != m_tracked.end()) {
        it->waitingForInfo = true;
    }
}

void BottleChoiceStep::bottleLoadedInfo(const BottleRef &bottle)
{
    TQ_ASSERT_MAIN_THREAD();
    auto it = m_tracked.find(bottle.get());
    if (it == m_tracked.end() || !it->waitingForInfo)
        return;
    QWidget *window = m_host->wizardWindow();
    if (window)
        window->setUpdatesEnabled(false);
    if (!m_host->installStarted())
        m_host->installedApplicationsReady(bottle);
    it->waitingForInfo = false;
    if (window) {
        window->setUpdatesEnabled(true);
        window->update();
    }
}

void BottleChoiceStep::removeBottleFromInstallTask(const BottleRef &bottle)
{
    TQ_ASSERT_MAIN_THREAD();
    if (!bottleKnownToTask(bottle))
        return;
    if (auto it = m_tracked.find(bottle.get()); it != m_tracked.end())
        it->waitingForInfo = false;
    m_host->removeBottle(bottle);
}
