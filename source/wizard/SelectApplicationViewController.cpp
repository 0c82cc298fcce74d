#include "SelectApplicationViewController.h"

#include "PackageCatalogModels.h"
#include "SearchResultsTableCellView.h"
#include "NSString+TamarackAdditions.h"
#include "log/SystemLog.h"
#include "thread/MainThread.h"

#include "ui_SelectApplicationView.h"

#include <QAbstractTextDocumentLayout>
#include <QComboBox>
#include <QDesktopServices>
#include <QFrame>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QTextBrowser>
#include <QTimer>
#include <QTreeView>
#include <QVariantAnimation>

#include <algorithm>
#include <climits>

SelectApplicationViewController::SelectApplicationViewController()
{
    connect(this, &TQViewController::representedObjectChanged, this,
            &SelectApplicationViewController::representedObjectDidChange);
}

SelectApplicationViewController::~SelectApplicationViewController()
{
    if (m_configuration)
        m_configuration->removeDelegate(this);
    if (m_eventMonitorInstalled)
        qApp->removeEventFilter(this);
    if (m_outlineModel)
        m_outlineModel->setRoot(nullptr);
    delete m_packageTreeRoot;
    for (const QPointer<PackageTreeNode> &node : std::as_const(m_strayNodes))
        delete node.data();
    delete ui;
}

InstallConfiguration *SelectApplicationViewController::installConfiguration() const
{
    return m_configuration;
}

PackageTreeNode *SelectApplicationViewController::selectedPackage() const
{
    return m_configuration ? qobject_cast<PackageTreeNode *>(m_configuration->selectedPackage()) : nullptr;
}

void SelectApplicationViewController::representedObjectDidChange()
{
    if (m_configuration)
        m_configuration->removeDelegate(this);
    m_configuration = qobject_cast<InstallConfiguration *>(representedObject().value<QObject *>());
    if (m_configuration && m_loaded)
        m_configuration->addDelegate(this);
}

QLineEdit *SelectApplicationViewController::searchField() const
{
    return ui ? ui->applicationSearchField : nullptr;
}

QTreeView *SelectApplicationViewController::outlineView() const
{
    return ui ? ui->packagesOutlineView : nullptr;
}

QComboBox *SelectApplicationViewController::languagePopUp() const
{
    return ui ? ui->appLanguagePopUp : nullptr;
}

// ----------------------------------------------------------------------------- loading the view

QWidget *SelectApplicationViewController::loadView()
{
    auto *view = new QWidget;
    ui = new Ui::SelectApplicationView;
    ui->setupUi(view);
    m_loaded = true;
    if (m_configuration)
        m_configuration->addDelegate(this);

    ui->applicationSearchFieldSizer->setText(
        tr("Search the catalog by name, or browse it by category. Choose “Unlisted application” for a program "
           "that is not in the catalog."));
    ui->packagesLoadingSpinner->hide();
    ui->clearSearchButton->hide();
    ui->appLanguageContainer->hide();
    ui->splitView->hide();
    ui->descriptionTextView->document()->setDocumentMargin(0);
    ui->descriptionTextView->setStyleSheet(QStringLiteral("background: transparent;"));
    // The description is shown where the mode says; it starts in the simple container.
    ui->pageLayout->removeWidget(ui->descriptionView);
    ui->simpleLayout->addWidget(ui->descriptionView);

    m_outlineModel = new PackageOutlineModel(this);
    m_outlineProxy = new PackageSortProxy(this);
    m_outlineProxy->setSourceModel(m_outlineModel);
    m_outlineProxy->sort(0);
    ui->packagesOutlineView->setModel(m_outlineProxy);
    ui->packagesOutlineView->header()->setStretchLastSection(false);
    ui->packagesOutlineView->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    ui->packagesOutlineView->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    ui->packagesOutlineView->setSelectionMode(QAbstractItemView::SingleSelection);
    ui->splitView->setStretchFactor(1, 1);
    ui->splitView->setSizes({260, 380});
    connect(ui->packagesOutlineView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &SelectApplicationViewController::outlineSelectionChanged);

    // The result panel: a borderless frame raised over the wizard's window under the field.
    m_listModel = new PackageListModel(this);
    m_searchResultsPanel = new QFrame;
    m_searchResultsPanel->setObjectName(QStringLiteral("searchResultsPanel"));
    m_searchResultsPanel->setFrameShape(QFrame::Box);
    m_searchResultsPanel->setStyleSheet(QStringLiteral(
        "#searchResultsPanel { background: white; border: 1px solid #b8b8b8; border-radius: 4px; }"));
    m_searchResultsTable = new QListView(m_searchResultsPanel);
    m_searchResultsTable->setObjectName(QStringLiteral("searchResultsTable"));
    m_searchResultsTable->setFrameShape(QFrame::NoFrame);
    m_searchResultsTable->setModel(m_listModel);
    m_searchResultsTable->setUniformItemSizes(true);
    m_searchResultsTable->setFocusPolicy(Qt::NoFocus);
    m_searchResultsTable->setMouseTracking(true);
    m_searchResultsTable->setSelectionMode(QAbstractItemView::SingleSelection);
    m_cellView = new SearchResultsTableCellView(m_searchResultsTable);
    m_searchResultsTable->setItemDelegate(m_cellView);
    m_searchResultsTable->viewport()->installEventFilter(this);
    m_searchResultsPanel->hide();
    connect(m_searchResultsTable->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            [this] { updateDisplayedPackage(); });
    connect(m_searchResultsTable, &QListView::clicked, this, [this] { selectCurrentSearchResult(); });

    m_spacerOrigConstant = ui->descriptionContainerSimpleToSearchFieldSpacer->maximumHeight();
    m_spacerAnimation = new QVariantAnimation(this);
    m_spacerAnimation->setDuration(150);
    connect(m_spacerAnimation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        ui->descriptionContainerSimpleToSearchFieldSpacer->setFixedHeight(value.toInt());
    });

    ui->applicationSearchField->installEventFilter(this);
    connect(ui->applicationSearchField, &QLineEdit::textEdited, this,
            &SelectApplicationViewController::controlTextDidChange);
    connect(ui->applicationSearchField, &QLineEdit::editingFinished, this, [this] {
        // Ending the editing ends a search, except when focus went to the result panel.
        if (!ui->applicationSearchField->hasFocus())
            endSearching();
    });
    connect(ui->clearSearchButton, &QToolButton::clicked, this, [this] { clearSearchField(); });
    connect(ui->appLanguagePopUp, qOverload<int>(&QComboBox::activated), this,
            &SelectApplicationViewController::selectAppLanguage);
    connect(ui->descriptionTextView, &QTextBrowser::anchorClicked, this,
            &SelectApplicationViewController::openDescriptionLink);

    queueCatalogLoad(false);
    updateRankedFilter();
    profileChanged();
    updateDisplayedPackage();
    return view;
}

void SelectApplicationViewController::windowWillClose()
{
    hideSearchResults();
    m_cellView->setSearchWords({});
    m_unknownPackage = nullptr;
}

// ----------------------------------------------------------------------------- configuration callbacks

void SelectApplicationViewController::profileChanged()
{
    if (!m_configuration)
        return;
    installTaskProfileChanged(m_configuration->profile());
    updatePackageLanguages(m_configuration->profileLanguages(), m_configuration->installerLocale());
}

void SelectApplicationViewController::installConfigurationDidChangeSelectedPackage(InstallConfiguration *)
{
    updateDisplayedPackage();
    if (m_complexMode)
        updatePackageTreeSelection();
}

void SelectApplicationViewController::installConfigurationDidChangeShowUntestedApps(InstallConfiguration *)
{
    updateRankedFilter();
}

// ----------------------------------------------------------------------------- the description

void SelectApplicationViewController::updateDisplayedPackage()
{
    if (!ui)
        return;
    PackageTreeNode *shown = nullptr;
    const int row = selectedSearchResultRow();
    if (searchResultsVisible() && row >= 0)
        shown = m_listModel->nodeAt(row);
    else
        shown = selectedPackage();
    const bool chosen = shown && shown == selectedPackage();
    m_displayedPackage = shown;

    const bool profile = shown && !shown->packageobject().isNull();
    ui->packageNameLabel->setText(shown ? shown->softwarePackage() : QString());
    ui->ratingRow->setVisible(profile && !shown->isUnknown());
    if (profile) {
        QLabel *images[] = {ui->ratingImage1, ui->ratingImage2, ui->ratingImage3, ui->ratingImage4, ui->ratingImage5};
        for (int i = 0; i < 5; ++i) {
            images[i]->setPixmap(shown->ratingImageForIndex(i));
            images[i]->setToolTip(shown->ratingTooltip());
        }
        ui->ratingDescriptionLabel->setText(shown->ratingDescription());
        ui->ratingDescriptionLabel->setToolTip(shown->ratingTooltip());
        ui->medalDateLabel->setText(shown->medaldatemessage());
        ui->descriptionTextView->document()->setDefaultFont(shown->descriptionFont());
        ui->descriptionTextView->setHtml(shown->description());
    } else if (!shown) {
        ui->descriptionTextView->setHtml(QStringLiteral("<p style=\"color:#6b6b6b\">%1</p>")
                                             .arg(tr("Type a few letters of the application’s name above. Matching "
                                                     "applications from the catalog appear in a list as you type.")
                                                      .toHtmlEscaped()));
    } else {
        ui->descriptionTextView->clear();
    }
    const QVariantList languages =
        (m_configuration && profile) ? m_configuration->languagesForProfile(shown->packageobject()) : QVariantList();
    updatePackageLanguages(languages, chosen && m_configuration ? m_configuration->installerLocale() : QString());
    ui->descriptionTextView->moveCursor(QTextCursor::Start);
    ui->descriptionTextView->verticalScrollBar()->setValue(0);
}

void SelectApplicationViewController::openDescriptionLink(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("https") && scheme != QLatin1String("http")) {
        TQSystemLog("Not opening the link %s of an application's description: only web pages open",
                    qPrintable(url.toString().left(200)));
        return;
    }
    QDesktopServices::openUrl(url);
}

// ----------------------------------------------------------------------------- installer languages

namespace {

struct LanguageEntry
{
    QString lang;
    QString canonicalLang;
    QString displayName;
    qsizetype rank = std::numeric_limits<qsizetype>::max(); // "not found"
};

constexpr qsizetype notFound = std::numeric_limits<qsizetype>::max();

bool compareLanguageEntries(const LanguageEntry &a, const LanguageEntry &b)
{
    if (a.canonicalLang == b.canonicalLang)
        return false;
    if (a.canonicalLang.isEmpty() != b.canonicalLang.isEmpty())
        return b.canonicalLang.isEmpty();
    if (a.rank != b.rank)
        return a.rank < b.rank;
    return TamarackAdditions::localizedStandardCompare(a.displayName, b.displayName) < 0;
}

} // namespace

void SelectApplicationViewController::updatePackageLanguages(const QVariantList &languages, const QString &selected)
{
    QComboBox *popUp = ui->appLanguagePopUp;
    popUp->clear();
    if (languages.isEmpty()) {
        ui->appLanguageContainer->hide();
        return;
    }
    QStringList preferred;
    for (const QString &language : QLocale::system().uiLanguages())
        preferred.append(QLocale(language).bcp47Name());
    QList<LanguageEntry> entries;
    for (const QVariant &value : languages) {
        LanguageEntry e;
        e.lang = value.toString();
        if (e.lang.isEmpty()) {
            e.displayName = tr("Other Language");
        } else {
            const QLocale locale(e.lang);
            e.canonicalLang = locale.bcp47Name();
            e.displayName = locale.language() == QLocale::C ? e.lang
                                                            : QLocale().languageToString(locale.language());
            const qsizetype rank = preferred.indexOf(e.canonicalLang);
            e.rank = rank < 0 ? notFound : rank;
        }
        entries.append(e);
    }
    std::stable_sort(entries.begin(), entries.end(), compareLanguageEntries);
    int selectedIndex = -1;
    for (int i = 0; i < entries.size(); ++i) {
        const LanguageEntry &e = entries.at(i);
        // One separator at the end of the user's languages, and one before "Other Language".
        if (i > 0 && ((entries.at(i - 1).rank != notFound && e.rank == notFound) || e.lang.isEmpty()))
            popUp->insertSeparator(popUp->count());
        popUp->addItem(e.displayName, e.lang);
        if (e.lang == selected && selectedIndex < 0)
            selectedIndex = popUp->count() - 1;
    }
    popUp->setCurrentIndex(selectedIndex);
    ui->appLanguageContainer->show();
}

void SelectApplicationViewController::selectAppLanguage(int index)
{
    if (!m_configuration || index < 0)
        return;
    m_configuration->setInstallerLocale(ui->appLanguagePopUp->itemData(index).toString());
}

// ----------------------------------------------------------------------------- modes

void SelectApplicationViewController::switchToComplexMode()
{
    if (!m_complexMode)
        toggleComplexMode(nullptr);
}

void SelectApplicationViewController::toggleComplexMode(QObject *sender)
{
    if (!ui)
        return;
    auto *senderWidget = qobject_cast<QWidget *>(sender);
    const bool hadFocus = senderWidget && senderWidget->hasFocus();
    if (!m_complexMode)
        updatePackageTreeSelection();
    endSearching();
    const bool toComplex = !m_complexMode;
    QWidget *pane = ui->descriptionView;
    if (m_displayedPackage && view()->isVisible() && !m_modeAnimation) {
        // The pane glides from where it is to the other mode's container.
        const QRect from(pane->mapTo(view(), QPoint(0, 0)), pane->size());
        (toComplex ? ui->simpleLayout : ui->complexLayout)->removeWidget(pane);
        pane->setParent(view());
        pane->setGeometry(from);
        pane->show();
        pane->raise();
        if (!toComplex)
            m_complexMode = false;
        ui->descriptionContainerSimple->setVisible(!toComplex);
        ui->descriptionContainerSimpleToSearchFieldSpacer->setVisible(!toComplex);
        ui->splitView->setVisible(toComplex);
        view()->layout()->activate();
        QWidget *target = toComplex ? ui->descriptionContainerComplex : ui->descriptionContainerSimple;
        const QRect to = target->contentsRect().translated(target->mapTo(view(), QPoint(0, 0)));
        auto *animation = new QPropertyAnimation(pane, "geometry", this);
        m_modeAnimation = animation;
        animation->setDuration(200);
        animation->setStartValue(from);
        animation->setEndValue(to);
        connect(animation, &QPropertyAnimation::finished, this, [this, toComplex] {
            m_complexMode = toComplex;
            placeDescriptionView();
            if (toComplex)
                updatePackageFilter();
        });
        animation->start(QAbstractAnimation::DeleteWhenStopped);
    } else {
        m_complexMode = toComplex;
        placeDescriptionView();
        if (m_complexMode)
            updatePackageFilter();
    }
    if (hadFocus)
        senderWidget->setFocus();
}

// The description pane fills the container of the current mode.
void SelectApplicationViewController::placeDescriptionView()
{
    QLayout *to = m_complexMode ? ui->complexLayout : ui->simpleLayout;
    ui->simpleLayout->removeWidget(ui->descriptionView);
    ui->complexLayout->removeWidget(ui->descriptionView);
    to->addWidget(ui->descriptionView);
    ui->descriptionContainerSimple->setVisible(!m_complexMode);
    ui->descriptionContainerSimpleToSearchFieldSpacer->setVisible(!m_complexMode);
    ui->splitView->setVisible(m_complexMode);
    ui->descriptionView->show();
}
