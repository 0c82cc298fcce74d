// The page of the install wizard's first step: choosing the application to install.
//
// The page loads the catalog on the serial catalog queue ("com.pelbrook.Tamarack.package") and
// puts the new tree in place on the main thread while that queue waits. It filters the catalog
// by the search words and by "ShowUntestedApps", and offers two modes:
//  - simple (the default): a search field whose matches pop up in a result panel under it;
//  - complex: an outline of the whole catalog by category, beside the description.
// Whatever the mode, the chosen node goes to the configuration (setSelectedPackageForUser), and
// a profile set elsewhere (a recipe) selects its node. The description pane shows the chosen or
// highlighted application with its rating and a pop-up of its installer languages.
//
// The represented object is the wizard's InstallConfiguration (nullptr when the install starts
// or the window closes); the page is its delegate while it holds it and its view is loaded.
// Main thread, except updatePackages, which blocks a background caller until a reload is done.
#pragma once

#include "InstallConfiguration.h"
#include "PackageTreeNode.h"
#include "Predicate.h"
#include "TQViewController.h"

#include <QPointer>
#include <QSet>
#include <QStringList>

class PackageListModel;
class PackageOutlineModel;
class PackageSortProxy;
class QAbstractAnimation;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QListView;
class QProgressBar;
class QSplitter;
class QTextBrowser;
class QToolButton;
class QTreeView;
class QVariantAnimation;
class SearchResultsTableCellView;

namespace Ui {
class SelectApplicationView;
}

class SelectApplicationViewController : public TQViewController, public InstallConfigurationDelegate
{
    Q_OBJECT
public:
    SelectApplicationViewController();
    ~SelectApplicationViewController() override;

    InstallConfiguration *installConfiguration() const;
    PackageTreeNode *selectedPackage() const;

    bool complexMode() const { return m_complexMode; }
    // Reloads the catalog and returns when the new tree is in place (background threads only).
    void updatePackages();
    void switchToComplexMode();
    void toggleComplexMode(QObject *sender);
    // The wizard's window is closing.
    void windowWillClose();

    // What the page shows (for the wizard, tests and benchmarks).
    const QList<PackageTreeNode *> &packages() const { return m_packages; }
    PackageTreeNode *packageTreeRoot() const { return m_packageTreeRoot; }
    PackageTreeNode *unknownPackage() const { return m_unknownPackage; }
    PackageTreeNode *displayedPackage() const { return m_displayedPackage; }
    tq::PredicatePtr packageFilter() const { return m_packageFilter; }
    QStringList searchWords() const { return m_searchWords; }
    QString userSearchString() const { return m_userSearchString; }
    bool searchResultsVisible() const;
    bool catalogLoaded() const { return m_catalogLoaded; }
    // The result list as shown (filtered and sorted) and its selected row (-1 for none).
    QList<PackageTreeNode *> searchResults() const;
    int selectedSearchResultRow() const;
    QLineEdit *searchField() const;
    QTreeView *outlineView() const;
    QComboBox *languagePopUp() const;
    QString catalogError() const { return m_catalogError; }
    // Called by the catalog queue's job after each load (tests and benchmarks wait on it).
    Q_SIGNAL void catalogLoadFinished();

    // --- InstallConfigurationDelegate ---
    void profileChanged() override;
    void installConfigurationDidChangeSelectedPackage(InstallConfiguration *configuration) override;
    void installConfigurationDidChangeShowUntestedApps(InstallConfiguration *configuration) override;

    // --- Search (the keyboard table works on these command names) ---
    enum class Command {
        MoveUp, MoveDown, PageUp, PageDown, Cancel, Complete, InsertNewline, Other
    };
    // Answers whether the command was handled (otherwise the field's editor does its own).
    bool doCommandBySelector(Command command);
    void setUserSearchString(const QString &text);
    void clearSearchField();
    void selectCurrentSearchResult();
    void beginSearching();
    void endSearching();
    void showSearchResults();
    void hideSearchResults();

protected:
    QWidget *loadView() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Loading (SelectApplicationCatalog.cpp).
    void queueCatalogLoad(bool wait);
    void populatePackages();
    PackageTreeNode *packageForCategory(const QStringList &path, PackageTreeNode *root,
                                        QHash<QString, PackageTreeNode *> &cache);
    void updateRankedFilter();
    void updateSearchFilter();
    void updatePackageFilter();
    void updatePackageTreeSelection();
    QSet<QString> expandedCategoryIDs() const;
    void expandCategoriesWithIDs(const QSet<QString> &ids);
    void installTaskProfileChanged(const tq::EngineRef &profile);
    void outlineSelectionChanged();
    void refreshUnknownPackageName();

    // Showing (SelectApplicationViewController.cpp).
    void representedObjectDidChange();
    void updateDisplayedPackage();
    void updatePackageLanguages(const QVariantList &languages, const QString &selected);
    void selectAppLanguage(int index);
    void openDescriptionLink(const QUrl &url);
    void placeDescriptionView();

    // Searching (SelectApplicationSearch.cpp).
    void setSearchWords(const QStringList &words);
    void clearChosenApplication();
    QString unlistedApplicationTitle() const;
    void controlTextDidChange(const QString &text);
    void updateClearSearchButton();
    void updateApplicationSearchFieldForSelectedPackage();
    void selectSearchResultRow(int row);
    void placeSearchResultsPanel();
    void animateSpacer(int to);

    Ui::SelectApplicationView *ui = nullptr;
    QPointer<InstallConfiguration> m_configuration;
    PackageOutlineModel *m_outlineModel = nullptr;
    PackageSortProxy *m_outlineProxy = nullptr;
    PackageListModel *m_listModel = nullptr;
    QFrame *m_searchResultsPanel = nullptr;
    QListView *m_searchResultsTable = nullptr;
    SearchResultsTableCellView *m_cellView = nullptr;
    QVariantAnimation *m_spacerAnimation = nullptr;
    QPointer<QAbstractAnimation> m_modeAnimation;
    int m_spacerOrigConstant = 0;
    bool m_eventMonitorInstalled = false;

    bool m_complexMode = false;
    bool m_loaded = false;
    bool m_catalogLoaded = false;
    QList<PackageTreeNode *> m_packages;
    PackageTreeNode *m_packageTreeRoot = nullptr;
    QPointer<PackageTreeNode> m_unknownPackage;
    QList<QPointer<PackageTreeNode>> m_strayNodes; // nodes made for profiles not in the catalog
    tq::PredicatePtr m_searchFilterPredicate;
    tq::PredicatePtr m_rankedFilterPredicate;
    tq::PredicatePtr m_packageFilter;
    QSet<QString> m_expandedItemsBeforeSearching;
    bool m_hasExpandedItemsBeforeSearching = false;
    QString m_userSearchString;
    bool m_userSearchStringSet = false;
    QStringList m_searchWords;
    QPointer<PackageTreeNode> m_displayedPackage;
    bool m_ignoreTextChange = false;
    bool m_ignorePackageOutlineSelectionChange = false;
    bool m_observingWindowDidResignKey = false;
    QString m_catalogError;
};
