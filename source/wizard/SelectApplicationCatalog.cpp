// The application page's catalog: loading it on the catalog queue, the filters, and following
// the configuration's profile in the outline.
#include "SelectApplicationViewController.h"

#include "PackageCatalogModels.h"
#include "TQSetupLib.h"
#include "defaults/UserDefaults.h"
#include "log/SystemLog.h"
#include "operations/OperationQueue.h"
#include "thread/MainThread.h"

#include "ui_SelectApplicationView.h"

#include <QApplication>
#include <QHash>
#include <QLineEdit>
#include <QListView>
#include <QProgressBar>
#include <QSemaphore>
#include <QThread>
#include <QTreeView>

#include <memory>

namespace {

// The catalog queue: serial, made on first use, kept for the life of the process.
tq::OperationQueue &catalogQueue()
{
    static tq::OperationQueue *queue = [] {
        auto *q = new tq::OperationQueue;
        q->setName(QStringLiteral("com.pelbrook.Tamarack.package"));
        q->setMaxConcurrentOperationCount(1);
        return q;
    }();
    return *queue;
}

bool truthy(const QVariant &value)
{
    return value.isValid() && value.toBool();
}

// What a tree build hands to the main thread.
struct Catalog
{
    PackageTreeNode *root = nullptr;
    QList<PackageTreeNode *> packages;
    PackageTreeNode *unknown = nullptr;
    QString error;
};

// The engine's profiles: application id -> profile. Throws tq::EngineException.
QVariantMap engineProfiles()
{
    const tq::EngineRef profiles = TQSetupLib::q9ProfilesClass();
    if (profiles.isNull())
        throw tq::EngineException(QStringLiteral("the engine has no profile catalog"));
    QVariant set = profiles.call(QStringLiteral("profilesSet"));
    if (set.canConvert<tq::EngineRef>()) {
        const tq::EngineRef object = set.value<tq::EngineRef>();
        QVariant contents;
        try {
            contents = object.valueForKey(QStringLiteral("contentsDict"));
        } catch (const tq::EngineException &) {
            return QVariantMap(); // a set without contentsDict holds nothing the page can list
        }
        if (contents.canConvert<tq::EngineRef>()) // a method rather than a value
            contents = object.call(QStringLiteral("contentsDict"));
        set = contents;
    }
    return set.toMap();
}

} // namespace

void SelectApplicationViewController::queueCatalogLoad(bool wait)
{
    QPointer<SelectApplicationViewController> page(this);
    auto done = std::make_shared<QSemaphore>();
    catalogQueue().addOperationWithBlock([page, done] {
        // The page may be gone by the time the queue gets here; populatePackages checks again
        // on the main thread.
        if (page)
            page->populatePackages();
        done->release();
    });
    if (wait)
        done->acquire();
}

void SelectApplicationViewController::updatePackages()
{
    TQ_ASSERT_BACKGROUND_THREAD();
    queueCatalogLoad(true);
}

PackageTreeNode *SelectApplicationViewController::packageForCategory(const QStringList &path, PackageTreeNode *root,
                                                                     QHash<QString, PackageTreeNode *> &cache)
{
    const QString key = path.join(QChar(0x1f));
    if (PackageTreeNode *node = cache.value(key))
        return node;
    const QString name = path.last();
    PackageTreeNode *node = PackageTreeNode::initWithCategoryIDNameChildrenTreePathSortKey(name, name, {}, {}, name);
    node->moveToThread(qApp->thread());
    PackageTreeNode *parent = path.size() == 1 ? root : packageForCategory(path.mid(0, path.size() - 1), root, cache);
    parent->insertObjectInUnfilteredChildrenAtIndex(node, parent->unfilteredChildren().size());
    cache.insert(key, node);
    return node;
}

// Builds the tree from the engine's profile set here (on the catalog queue), then puts it in
// place on the main thread while this queue waits.
void SelectApplicationViewController::populatePackages()
{
    auto catalog = std::make_shared<Catalog>();
    catalog->root = PackageTreeNode::initRootWithChildrenTreePath({}, {});
    catalog->root->moveToThread(qApp->thread());
    QFont labelFont = QApplication::font("QLabel");
    labelFont.setPointSize(13);
    try {
        const QVariantMap profiles = engineProfiles();
        QHash<QString, PackageTreeNode *> cache;
        for (auto it = profiles.cbegin(); it != profiles.cend(); ++it) {
            const tq::EngineRef profile = it.value().value<tq::EngineRef>();
            if (profile.isNull())
                continue;
            auto value = [&profile](const char *key) -> QVariant {
                try {
                    return profile.valueForKey(QString::fromLatin1(key));
                } catch (const tq::EngineException &) {
                    return QVariant();
                }
            };
            if (!truthy(value("is_for_current_product")))
                continue;
            const QVariant raw = value("app_profile.raw_category");
            const QString rawCategory = raw.toString();
            const bool listed =
                !truthy(value("app_profile.is_supported")) || !raw.isValid() ||
                rawCategory == QLatin1String("Component/Service Pack") ||
                rawCategory == QLatin1String("Non-Applications/Components/Service Packs") ||
                truthy(value("is_application")) || truthy(value("is_component"));
            if (!listed)
                continue;
            PackageTreeNode *node = PackageTreeNode::initWithProfileIDPackageTreePathIsRanked(
                it.key(), profile, {}, truthy(value("is_ranked")));
            if (node->softwarePackage().isEmpty()) {
                delete node;
                continue;
            }
            node->moveToThread(qApp->thread());
            node->setDescriptionFont(labelFont);
            catalog->packages.append(node);
            PackageTreeNode *parent = catalog->root;
            if (node->isUnknown())
                catalog->unknown = node;
            else
                parent = packageForCategory(value("app_profile.category").toString().split(QLatin1Char('/')),
                                            catalog->root, cache);
            parent->insertObjectInUnfilteredChildrenAtIndex(node, parent->unfilteredChildren().size());
        }
    } catch (const std::exception &e) {
        catalog->error = QString::fromUtf8(e.what());
        TQSystemLog("The application catalog could not be loaded: %s", e.what());
    }

    QPointer<SelectApplicationViewController> page(this);
    tq::runOnMainThread([page, catalog] {
        if (!page) {
            delete catalog->root;
            return;
        }
        SelectApplicationViewController *self = page;
        InstallConfiguration *configuration = self->m_configuration;
        self->m_catalogError = catalog->error;
        catalog->root->filterWithPredicateKeepEmptyCategories(self->m_packageFilter, false);
        if (catalog->unknown && configuration)
            catalog->unknown->setSoftwarePackage(
                configuration->nameForProfileWithAppID(QLatin1String(PackageTreeNode::UnknownPackageID)));
        self->m_unknownPackage = catalog->unknown;
        self->m_packages = catalog->packages;
        self->m_listModel->setPackages(self->m_packages);
        self->m_listModel->setFilter(self->m_packageFilter);

        const QSet<QString> expanded = self->expandedCategoryIDs();
        PackageTreeNode *oldRoot = self->m_packageTreeRoot;
        self->m_ignorePackageOutlineSelectionChange = true;
        self->m_packageTreeRoot = catalog->root;
        self->m_outlineModel->setRoot(catalog->root);
        self->m_ignorePackageOutlineSelectionChange = false;
        self->expandCategoriesWithIDs(expanded);
        self->m_catalogLoaded = true;

        if (configuration)
            self->installTaskProfileChanged(configuration->profile());
        delete oldRoot; // after the selection moved to the new tree

        if (!catalog->error.isEmpty()) {
            self->ui->applicationSearchFieldSizer->setText(
                tr("The application catalog could not be loaded (%1).")
                    .arg(catalog->error.left(300)));
            self->ui->applicationSearchFieldSizer->setStyleSheet(
                QStringLiteral("color: #a4261b; margin-top: 4px; margin-bottom: 8px;"));
        }
        if (self->ui->packagesLoadingSpinner->isVisible()) {
            self->ui->packagesLoadingSpinner->hide();
            if (!self->m_complexMode)
                self->showSearchResults();
        }
        emit self->catalogLoadFinished();
    },
                       true);
}

// ----------------------------------------------------------------------------- filters

void SelectApplicationViewController::updateRankedFilter()
{
    static const tq::PredicatePtr ranked =
        tq::Predicate::comparison(QStringLiteral("isRanked"), tq::Predicate::Operator::NotEqual, false);
    const bool showUntested = tq::UserDefaults::standardUserDefaults()->boolForKey(QStringLiteral("ShowUntestedApps"));
    const tq::PredicatePtr wanted = showUntested ? nullptr : ranked;
    if (wanted == m_rankedFilterPredicate)
        return;
    m_rankedFilterPredicate = wanted;
    updatePackageFilter();
}

void SelectApplicationViewController::updateSearchFilter()
{
    if (m_searchWords.isEmpty()) {
        if (!m_searchFilterPredicate)
            return;
        m_searchFilterPredicate = nullptr;
    } else {
        // The words in order, anything around and between them; every typed character stands
        // for itself.
        QString pattern = QStringLiteral("*");
        for (QString word : std::as_const(m_searchWords)) {
            word.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
            word.replace(QLatin1Char('*'), QLatin1String("\\*"));
            word.replace(QLatin1Char('?'), QLatin1String("\\?"));
            pattern += word + QLatin1Char('*');
        }
        m_searchFilterPredicate = tq::Predicate::comparison(
            QStringLiteral("softwarePackage"), tq::Predicate::Operator::Like, pattern,
            tq::Predicate::CaseInsensitive | tq::Predicate::DiacriticInsensitive);
    }
    updatePackageFilter();
}

void SelectApplicationViewController::updatePackageFilter()
{
    static const tq::PredicatePtr unknown =
        tq::Predicate::comparison(QStringLiteral("unknown"), tq::Predicate::Operator::Equal, true);
    tq::PredicatePtr filter = tq::Predicate::andPredicate({m_searchFilterPredicate, m_rankedFilterPredicate});
    if (filter)
        filter = tq::Predicate::orPredicate({filter, unknown});
    m_packageFilter = filter;
    if (m_listModel)
        m_listModel->setFilter(filter);

    if (m_complexMode && m_packageTreeRoot) {
        if (m_searchFilterPredicate && !m_hasExpandedItemsBeforeSearching) {
            m_expandedItemsBeforeSearching = expandedCategoryIDs();
            m_hasExpandedItemsBeforeSearching = true;
        }
        m_ignorePackageOutlineSelectionChange = true;
        m_packageTreeRoot->filterWithPredicateKeepEmptyCategories(m_packageFilter, false);
        if (m_searchFilterPredicate) {
            ui->packagesOutlineView->expandAll();
        } else if (m_hasExpandedItemsBeforeSearching) {
            expandCategoriesWithIDs(m_expandedItemsBeforeSearching);
            m_expandedItemsBeforeSearching.clear();
            m_hasExpandedItemsBeforeSearching = false;
        }
        m_ignorePackageOutlineSelectionChange = false;
        updatePackageTreeSelection();
    }
    updateDisplayedPackage();
}

// ----------------------------------------------------------------------------- the outline

QSet<QString> SelectApplicationViewController::expandedCategoryIDs() const
{
    QSet<QString> ids;
    if (!ui)
        return ids;
    QTreeView *view = ui->packagesOutlineView;
    QAbstractItemModel *model = view->model();
    std::function<void(const QModelIndex &)> walk = [&](const QModelIndex &parent) {
        for (int row = 0; row < model->rowCount(parent); ++row) {
            const QModelIndex index = model->index(row, 0, parent);
            if (view->isExpanded(index)) {
                if (PackageTreeNode *node = PackageOutlineModel::nodeForIndex(m_outlineProxy->mapToSource(index)))
                    ids.insert(node->packageid());
                walk(index);
            }
        }
    };
    walk(QModelIndex());
    return ids;
}

void SelectApplicationViewController::expandCategoriesWithIDs(const QSet<QString> &ids)
{
    QTreeView *view = ui->packagesOutlineView;
    view->collapseAll();
    QAbstractItemModel *model = view->model();
    std::function<void(const QModelIndex &)> walk = [&](const QModelIndex &parent) {
        for (int row = 0; row < model->rowCount(parent); ++row) {
            const QModelIndex index = model->index(row, 0, parent);
            PackageTreeNode *node = PackageOutlineModel::nodeForIndex(m_outlineProxy->mapToSource(index));
            if (node && ids.contains(node->packageid())) {
                view->expand(index);
                walk(index);
            }
        }
    };
    walk(QModelIndex());
}

void SelectApplicationViewController::updatePackageTreeSelection()
{
    if (!ui || !m_outlineModel)
        return;
    QTreeView *view = ui->packagesOutlineView;
    QModelIndex wanted;
    if (PackageTreeNode *selected = selectedPackage()) {
        QList<PackageTreeNode *> chain;
        for (PackageTreeNode *node = selected; node && node != m_packageTreeRoot; node = node->container())
            chain.prepend(node);
        bool found = !chain.isEmpty() && chain.first()->container() == m_packageTreeRoot;
        for (PackageTreeNode *node : std::as_const(chain)) {
            const QModelIndex index = m_outlineProxy->mapFromSource(m_outlineModel->indexForNode(node));
            if (!index.isValid()) {
                found = false;
                break;
            }
            if (node != selected)
                view->expand(index);
            wanted = index;
        }
        if (!found)
            wanted = QModelIndex();
    }
    const QModelIndexList current = view->selectionModel()->selectedRows();
    if ((wanted.isValid() && current.size() == 1 && current.first() == wanted) || (!wanted.isValid() && current.isEmpty()))
        return;
    if (!wanted.isValid() && !current.isEmpty()) {
        PackageTreeNode *first = PackageOutlineModel::nodeForIndex(m_outlineProxy->mapToSource(current.first()));
        if (first && !first->leaf())
            return;
    }
    m_ignorePackageOutlineSelectionChange = true;
    if (wanted.isValid()) {
        view->selectionModel()->select(wanted, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        view->selectionModel()->setCurrentIndex(wanted, QItemSelectionModel::NoUpdate);
        view->scrollTo(wanted);
    } else {
        view->selectionModel()->clearSelection();
    }
    m_ignorePackageOutlineSelectionChange = false;
}

void SelectApplicationViewController::outlineSelectionChanged()
{
    if (!m_complexMode || m_ignorePackageOutlineSelectionChange || !m_configuration)
        return;
    const QModelIndexList rows = ui->packagesOutlineView->selectionModel()->selectedRows();
    if (rows.size() != 1)
        return;
    PackageTreeNode *node = PackageOutlineModel::nodeForIndex(m_outlineProxy->mapToSource(rows.first()));
    if (node && node->leaf())
        m_configuration->setSelectedPackageForUser(node, true);
    else
        clearChosenApplication();
}

// ----------------------------------------------------------------------------- following the profile

void SelectApplicationViewController::installTaskProfileChanged(const tq::EngineRef &profile)
{
    if (!m_configuration)
        return;
    if (profile.isNull()) {
        m_configuration->setSelectedPackageForUser(nullptr, false);
        return;
    }
    QString appid;
    try {
        appid = profile.valueForKey(QStringLiteral("appid")).toString();
    } catch (const std::exception &) {
    }
    PackageTreeNode *node = nullptr;
    for (PackageTreeNode *candidate : std::as_const(m_packages)) {
        if (candidate->packageid() == appid) {
            node = candidate;
            break;
        }
    }
    if (!node) {
        bool ranked = false;
        try {
            ranked = profile.valueForKey(QStringLiteral("is_ranked")).toBool();
        } catch (const std::exception &) {
        }
        node = PackageTreeNode::initWithProfileIDPackageTreePathIsRanked(appid, profile, {}, ranked);
        QFont font = QApplication::font("QLabel");
        font.setPointSize(13);
        node->setDescriptionFont(font);
        m_strayNodes.append(node);
        if (node->isUnknown()) {
            node->setSoftwarePackage(m_configuration->nameForProfileWithAppID(appid));
            m_unknownPackage = node;
        }
    }
    m_configuration->setSelectedPackageForUser(node, false);
    if (!m_complexMode && m_userSearchString.isEmpty() && !node->isUnknown())
        updateApplicationSearchFieldForSelectedPackage();
}

void SelectApplicationViewController::refreshUnknownPackageName()
{
    if (!m_unknownPackage || !m_configuration)
        return;
    m_unknownPackage->setSoftwarePackage(
        m_configuration->nameForProfileWithAppID(QLatin1String(PackageTreeNode::UnknownPackageID)));
    if (m_listModel)
        m_listModel->nodeChanged(m_unknownPackage);
}
