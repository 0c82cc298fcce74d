#include "InstallerSourcesStep.h"

#include "WizardText.h"

#include "InstallStepHost.h"
#include "InstallSummaryText.h"
#include "NSAttributedString+TamarackAdditions.h"
#include "NSFileManager+TamarackAdditions.h"
#include "NSString+TamarackAdditions.h"
#include "TQLog.h"
#include "WizardImages.h"
#include "thread/MainThread.h"
#include "volumes/VolumeMonitor.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QListView>
#include <QTabBar>
#include <QTextDocument>
#include <QVBoxLayout>

#include <algorithm>

using WizardText::L;

namespace {

QString pathOf(const InstallerSource &item)
{
    return item.url.toLocalFile();
}

// Sets a flag for as long as it lives and restores its earlier value.
class FlagScope
{
public:
    FlagScope(bool &flag) : m_flag(flag), m_saved(flag) { m_flag = true; }
    ~FlagScope() { m_flag = m_saved; }

private:
    bool &m_flag;
    bool m_saved;
};

} // namespace

InstallerSourcesStep::InstallerSourcesStep(InstallStepHost *host, QObject *parent)
    : QObject(parent), m_host(host), m_model(new InstallerSourceListModel(this))
{
}

InstallerSourcesStep::~InstallerSourcesStep() = default;

QWidget *InstallerSourcesStep::page()
{
    if (m_page)
        return m_page;
    m_page = new QWidget;
    m_page->setObjectName(QStringLiteral("selectInstallerView"));
    auto *layout = new QVBoxLayout(m_page);
    m_view = new QListView(m_page);
    m_view->setObjectName(QStringLiteral("installerSourceCollectionView"));
    m_view->setViewMode(QListView::IconMode);
    m_view->setMovement(QListView::Static);
    m_view->setResizeMode(QListView::Adjust);
    m_view->setWrapping(true);
    m_view->setUniformItemSizes(true);
    m_view->setGridSize(InstallerSourceBox::tileSize());
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setItemDelegate(new InstallerSourceBox(m_view));
    m_view->setModel(m_model);
    connect(m_view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &InstallerSourcesStep::viewSelectionChanged);
    layout->addWidget(m_view, 1);

    m_homePage = new QLabel(m_page);
    m_homePage->setObjectName(QStringLiteral("downloadHomePageTextField"));
    m_homePage->setWordWrap(true);
    m_homePage->setTextFormat(Qt::RichText);
    m_homePage->setOpenExternalLinks(false);
    connect(m_homePage, &QLabel::linkActivated, this, [](const QString &link) {
        // Catalog text: only web pages are opened.
        const QUrl url(link);
        if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
            QDesktopServices::openUrl(url);
    });
    m_homePage->hide();
    layout->addWidget(m_homePage);
    syncViewSelection();
    return m_page;
}

// ---------------------------------------------------------------- the list

void InstallerSourcesStep::insertObjectInInstallerSourcesAtIndex(const InstallerSourceRef &item, int index)
{
    TQ_ASSERT_MAIN_THREAD();
    // The selection stays with its items.
    QList<InstallerSourceRef> selected;
    for (int i : m_selection)
        selected << m_model->items().value(i);
    m_model->insertItem(item, index);
    QList<int> indexes;
    for (const auto &s : selected)
        if (const int i = int(m_model->items().indexOf(s)); i >= 0)
            indexes << i;
    m_selection = indexes;
    syncViewSelection();
}

void InstallerSourcesStep::removeObjectFromInstallerSourcesAtIndex(int index)
{
    removeInstallerSourcesAtIndexes({index});
}

void InstallerSourcesStep::removeInstallerSourcesAtIndexes(const QList<int> &indexes)
{
    TQ_ASSERT_MAIN_THREAD();
    QList<InstallerSourceRef> selected;
    for (int i : m_selection)
        if (!indexes.contains(i))
            selected << m_model->items().value(i);
    QList<int> sorted = indexes;
    std::sort(sorted.begin(), sorted.end(), std::greater<int>());
    for (int i : sorted)
        m_model->removeItem(i);
    QList<int> kept;
    for (const auto &s : selected)
        if (const int i = int(m_model->items().indexOf(s)); i >= 0)
            kept << i;
    m_selection = kept;
    syncViewSelection();
}

void InstallerSourcesStep::appendFixedInstallerSources()
{
    insertObjectInInstallerSourcesAtIndex(InstallerSource::chooseFile(), int(m_model->items().size()));
    insertObjectInInstallerSourcesAtIndex(InstallerSource::chooseFolder(), int(m_model->items().size()));
}

int InstallerSourcesStep::indexOfType(int type) const
{
    const auto &items = m_model->items();
    for (int i = 0; i < items.size(); i++)
        if (items[i]->type == type)
            return i;
    return -1;
}

// ---------------------------------------------------------------- selection

void InstallerSourcesStep::setInstallerSourceSelectionIndexes(const QList<int> &indexes)
{
    QList<int> sorted = indexes;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    if (sorted == m_selection)
        return;
    m_selection = sorted;
    syncViewSelection();
    handleInstallerSourceItemSelectionChange();
}

void InstallerSourcesStep::viewSelectionChanged()
{
    if (m_syncingView || !m_view)
        return;
    QList<int> indexes;
    for (const QModelIndex &index : m_view->selectionModel()->selectedIndexes())
        indexes << index.row();
    setInstallerSourceSelectionIndexes(indexes);
}

void InstallerSourcesStep::syncViewSelection()
{
    QStringList shown;
    for (int i = 0; i < m_model->items().size(); i++)
        shown << m_model->items()[i]->name + (m_selection.contains(i) ? QStringLiteral(" (selected)") : QString());
    WizardText::logShown(m_lastLogged, "installer sources", shown.join(QStringLiteral(", ")));
    if (!m_view)
        return;
    FlagScope syncing(m_syncingView);
    QItemSelection selection;
    for (int i : m_selection)
        selection.select(m_model->index(i), m_model->index(i));
    m_view->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
    if (!m_selection.isEmpty())
        m_view->selectionModel()->setCurrentIndex(m_model->index(m_selection.first()), QItemSelectionModel::NoUpdate);
}

void InstallerSourcesStep::handleInstallerSourceItemSelectionChange()
{
    if (m_ignoreChange)
        return;
    TQ_ASSERT_MAIN_THREAD();
    QWidget *window = m_host->wizardWindow();
    if (window)
        window->setUpdatesEnabled(false);
    if (m_selection.isEmpty()) {
        m_host->clearInstallerSource();
    } else {
        const InstallerSourceRef item = m_model->items().value(m_selection.first());
        switch (item ? item->type : -1) {
        case InstallerSource::Download:
            m_host->setInstallerDownload();
            break;
        case InstallerSource::Steam:
            m_host->setInstallerSteam();
            break;
        case InstallerSource::ChooseFile:
            alternateInstallerSelected(true);
            break;
        case InstallerSource::ChooseFolder:
            alternateInstallerSelected(false);
            break;
        case InstallerSource::Path:
            m_host->setInstallerSourceForUser(pathOf(*item), true);
            break;
        default:
            TQLog("installer source item is of unknown type\n");
            break;
        }
    }
    if (window) {
        window->setUpdatesEnabled(true);
        window->update();
    }
}

void InstallerSourcesStep::updateInstallerSourceCollectionViewSelection()
{
    TQ_ASSERT_MAIN_THREAD();
    int index = -1;
    if (m_host->installWithSteam()) {
        index = indexOfType(InstallerSource::Steam);
    } else if (const QString source = m_host->installerSource(); !source.isEmpty()) {
        auto fm = TamarackAdditions::tq_fileManager();
        const auto &items = m_model->items();
        for (int i = 0; i < items.size() && index < 0; i++)
            if (items[i]->type == InstallerSource::Path && fm.isSameFileAsFile(pathOf(*items[i]), source))
                index = i;
    } else if (!m_host->installerDownloadSource().isEmpty()) {
        index = indexOfType(InstallerSource::Download);
    }
    FlagScope ignore(m_ignoreChange);
    setInstallerSourceSelectionIndexes(index >= 0 ? QList<int>{index} : QList<int>{});
}

// ---------------------------------------------------------------- volumes, folders, files

void InstallerSourcesStep::addIconForInstallerSource(const QString &path, bool select, bool profileMediaAdded,
                                                     bool wasUserSelected)
{
    TQ_ASSERT_MAIN_THREAD();
    auto fm = TamarackAdditions::tq_fileManager();
    int position = 0;
    bool listed = false;
    const auto &items = m_model->items();
    for (int i = 0; i < items.size(); i++) {
        const InstallerSource &item = *items[i];
        if (item.type == InstallerSource::Steam || item.type == InstallerSource::Download)
            position = i + 1;
        else if (item.type == InstallerSource::Path && fm.isSameFileAsFile(pathOf(item), path)) {
            listed = true;
            break;
        }
    }
    if (!listed) {
        auto item = InstallerSource::forPath(path, profileMediaAdded);
        {
            FlagScope ignore(m_ignoreChange);
            insertObjectInInstallerSourcesAtIndex(item, position);
        }
        m_host->addSourceMediaWithLabelAndDevice(path, item->name, QString());
    }
    if (select)
        m_host->setInstallerSourceForUser(path, wasUserSelected);
}

void InstallerSourcesStep::delRemovableVolume(const QString &path, bool onlyIfAddedViaProfileMediaAdd)
{
    TQ_ASSERT_MAIN_THREAD();
    // Paths are compared as they are: two volumes whose names differ in case are two volumes here.
    QList<int> collected;
    const auto &items = m_model->items();
    for (int i = 0; i < items.size(); i++) {
        const InstallerSource &item = *items[i];
        if (item.type == InstallerSource::Path && pathOf(item) == path &&
            (!onlyIfAddedViaProfileMediaAdd || item.profileMediaAdded))
            collected << i;
    }
    const bool allSelectedGo = std::all_of(m_selection.begin(), m_selection.end(),
                                           [&](int i) { return collected.contains(i); });
    {
        FlagScope ignore(m_ignoreChange);
        removeInstallerSourcesAtIndexes(collected);
    }
    m_host->removeSourceMedia(path);
    if (allSelectedGo)
        m_host->clearInstallerSource();
}

void InstallerSourcesStep::populateInstallerSourcesWithMountedVolumes()
{
    if (!m_watcher) {
        m_watcher = std::make_unique<tq::VolumeWatcher>();
        connect(m_watcher.get(), &tq::VolumeWatcher::volumeMounted, this, [this](const tq::MountedVolume &volume) {
            if (!volume.isHidden() && volume.removable != false)
                observeMount(volume.mountPoint);
        });
        connect(m_watcher.get(), &tq::VolumeWatcher::volumeUnmounted, this,
                [this](const tq::MountedVolume &volume) { observeUnmount(volume.mountPoint); });
    }
    for (const tq::MountedVolume &volume : m_watcher->volumes()) {
        if (volume.isHidden() || volume.removable == false)
            continue;
        if (m_host->isValidInstallerVolume(volume.mountPoint, true))
            addIconForInstallerSource(volume.mountPoint, false);
    }
}

void InstallerSourcesStep::observeMount(const QString &devicePath)
{
    if (!m_watcher || m_host->installStarted())
        return;
    if (m_host->isValidInstallerVolume(devicePath, true))
        addIconForInstallerSource(devicePath, true);
}

void InstallerSourcesStep::observeUnmount(const QString &devicePath)
{
    if (!m_watcher || m_host->installStarted())
        return;
    delRemovableVolume(devicePath);
}

void InstallerSourcesStep::stopObservingMounts()
{
    m_watcher.reset();
}

void InstallerSourcesStep::chooseFirstInstallerSourceIfNone()
{
    if (m_host->hasInstallerSource())
        return;
    for (const auto &item : m_model->items())
        if (item->type == InstallerSource::Path) {
            m_host->setInstallerSourceForUser(pathOf(*item), false);
            return;
        }
}

// ---------------------------------------------------------------- download and Steam

void InstallerSourcesStep::updateInstallerSourceCollectionViewContent()
{
    TQ_ASSERT_MAIN_THREAD();
    FlagScope ignore(m_ignoreChange);
    const QVariantMap urls = m_host->profileDownloadURLs();
    int download = indexOfType(InstallerSource::Download);
    if (!urls.isEmpty()) {
        const QString address = urls.value(m_host->installerLocale()).toString();
        if (download >= 0) {
            m_model->items()[download]->displayString = address;
            m_model->itemChanged(download);
        } else {
            insertObjectInInstallerSourcesAtIndex(InstallerSource::download(address), 0);
        }
    } else if (download >= 0) {
        removeObjectFromInstallerSourcesAtIndex(download);
    }
    const int steam = indexOfType(InstallerSource::Steam);
    if (!m_host->steamID().isEmpty()) {
        if (steam < 0)
            insertObjectInInstallerSourcesAtIndex(InstallerSource::steam(), 0);
    } else if (steam >= 0) {
        removeObjectFromInstallerSourcesAtIndex(steam);
    }
}

// ---------------------------------------------------------------- the choosers

void InstallerSourcesStep::alternateInstallerSelected(bool file)
{
    TQ_ASSERT_MAIN_THREAD();
    if (m_chooserAnswer) {
        const QString answer = m_chooserAnswer(file);
        QMetaObject::invokeMethod(this, [this, file, answer] { chooserFinished(file, answer); }, Qt::QueuedConnection);
        return;
    }
    // Like the product's other choosers it starts in the home folder, never in whatever folder
    // the application happened to be started from.
    auto *dialog = new QFileDialog(m_host->wizardWindow(), QString(), QDir::homePath());
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    if (file) {
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setWindowTitle(L("Please choose a Windows installer file:"));
        dialog->setLabelText(QFileDialog::Accept, L("Use this installer"));
        dialog->setNameFilter(L("Windows installers (%1)")
                                  .arg(QStringLiteral("*.exe *.bat *.cmd *.com *.msi *.msp *.zip *.ttf *.otf *.ttc "
                                                      "*.cab *.rar *.EXE *.BAT *.CMD *.COM *.MSI *.MSP *.ZIP *.TTF "
                                                      "*.OTF *.TTC *.CAB *.RAR")));
    } else {
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
        dialog->setWindowTitle(L("Please choose the directory containing your installer.\nThe location that you select "
                                 "will be treated like a CD-ROM.")
                                   .section(QLatin1Char('\n'), 0, 0));
        dialog->setLabelText(QFileDialog::Accept, L("Install files from this directory"));
    }
    connect(dialog, &QFileDialog::finished, this, [this, dialog, file](int result) {
        const QStringList chosen = dialog->selectedFiles();
        chooserFinished(file, result == QDialog::Accepted && !chosen.isEmpty() ? chosen.first() : QString());
    });
    emit chooserShown(dialog);
    dialog->open();
}

void InstallerSourcesStep::chooserFinished(bool, const QString &path)
{
    if (path.isEmpty()) {
        updateInstallerSourceCollectionViewSelection();
        return;
    }
    addIconForInstallerSource(TamarackAdditions::stringInFileSystemRepresentationForm(path), true, false, true);
}

// ---------------------------------------------------------------- texts and indicators

void InstallerSourcesStep::updateDownloadHomePage()
{
    TQ_ASSERT_MAIN_THREAD();
    page();
    const QString html = m_host->homePageDescription();
    if (html.isEmpty()) {
        m_homePage->hide();
        return;
    }
    const QFont font = m_homePage->font();
    const auto document = TamarackAdditions::initWithHTMLStringFont(html, &font);
    m_homePage->setText(document ? document->toHtml() : html.toHtmlEscaped());
    m_homePage->show();
}

QIcon InstallerSourcesStep::doneIndicatorImage()
{
    return WizardImages::named(QStringLiteral("InstallStepTabCheckmarkTemplate"));
}

void InstallerSourcesStep::updateSelectApplicationDoneIndicator()
{
    QTabBar *control = m_host->installStepSegmentedControl();
    if (!control)
        return;
    const int step = m_host->selectApplicationInstallStep();
    control->setTabIcon(step, m_host->hasPackage() ? doneIndicatorImage() : QIcon());
    QString tip;
    if (m_host->hasPackage()) {
        const QString locale = m_host->installerLocale();
        tip = locale.isEmpty() ? L("Tamarack will install %1").arg(m_host->softwarePackage())
                               : L("Tamarack will install %1 (%2 version)")
                                     .arg(m_host->softwarePackage(), InstallSummaryText::localeDisplayName(locale));
    }
    control->setTabToolTip(step, tip);
}
