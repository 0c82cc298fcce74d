// The application page's search field and result panel.
#include "SelectApplicationViewController.h"

#include "PackageCatalogModels.h"
#include "SearchResultsTableCellView.h"

#include "ui_SelectApplicationView.h"

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QMouseEvent>
#include <QProgressBar>
#include <QRegularExpression>
#include <QToolButton>
#include <QVariantAnimation>

#include <cmath>

namespace {

const int resultsPanelHeight = 232;

} // namespace

// ----------------------------------------------------------------------------- text and words

void SelectApplicationViewController::setUserSearchString(const QString &text)
{
    if (m_userSearchStringSet && text == m_userSearchString && text.isNull() == m_userSearchString.isNull())
        return;
    const bool differ = !m_userSearchStringSet || text != m_userSearchString;
    m_userSearchString = text;
    m_userSearchStringSet = true;
    if (!differ)
        return;
    static const QRegularExpression space(QStringLiteral("[\\s\\x{2028}\\x{2029}]+"));
    const QStringList words = text.split(space, Qt::SkipEmptyParts);
    setSearchWords(words);
}

void SelectApplicationViewController::setSearchWords(const QStringList &words)
{
    if (words == m_searchWords)
        return;
    m_searchWords = words;
    if (m_cellView)
        m_cellView->setSearchWords(words);
    updateSearchFilter();
    if (m_configuration)
        m_configuration->setUnknownProfileTitle(unlistedApplicationTitle());
    refreshUnknownPackageName();
}

QString SelectApplicationViewController::unlistedApplicationTitle() const
{
    if (m_searchWords.isEmpty())
        return QString();
    const QString joined = m_searchWords.join(QLatin1Char(' '));
    for (QChar c : joined)
        if (c.isUpper())
            return joined;
    QStringList words;
    const QLocale locale;
    for (const QString &word : m_searchWords)
        words.append(locale.toUpper(word.left(1)) + word.mid(1));
    return words.join(QLatin1Char(' '));
}

void SelectApplicationViewController::controlTextDidChange(const QString &text)
{
    setUserSearchString(text);
    updateClearSearchButton();
    if (m_ignoreTextChange)
        return;
    if (!text.isEmpty())
        beginSearching();
    else
        endSearching();
    if (!m_complexMode && m_configuration)
        clearChosenApplication();
}

void SelectApplicationViewController::updateClearSearchButton()
{
    if (ui)
        ui->clearSearchButton->setVisible(!ui->applicationSearchField->text().isEmpty());
}

// The user dropped the chosen application: no node, and no profile.
void SelectApplicationViewController::clearChosenApplication()
{
    if (!m_configuration)
        return;
    m_configuration->setSelectedPackageForUser(nullptr, true);
    if (!m_configuration->profile().isNull())
        m_configuration->setProfileForUser(tq::EngineRef(), true);
}

// ----------------------------------------------------------------------------- searching

bool SelectApplicationViewController::searchResultsVisible() const
{
    return m_searchResultsPanel && m_searchResultsPanel->isVisible();
}

void SelectApplicationViewController::beginSearching()
{
    if (!m_catalogLoaded && !ui->packagesLoadingSpinner->isVisible())
        ui->packagesLoadingSpinner->show();
    else if (m_catalogLoaded && !m_complexMode)
        showSearchResults();
    if (!m_observingWindowDidResignKey) {
        // The window's deactivation reaches eventFilter through the application's filter.
        m_observingWindowDidResignKey = true;
    }
}

void SelectApplicationViewController::endSearching()
{
    if (!ui)
        return;
    ui->packagesLoadingSpinner->hide();
    hideSearchResults();
    m_observingWindowDidResignKey = false;
}

void SelectApplicationViewController::placeSearchResultsPanel()
{
    QWidget *window = view()->window();
    if (m_searchResultsPanel->parentWidget() != window)
        m_searchResultsPanel->setParent(window);
    QLineEdit *field = ui->applicationSearchField;
    const QPoint topLeft = field->mapTo(window, QPoint(0, field->height() + 3));
    const int height = std::min(resultsPanelHeight, std::max(60, window->height() - topLeft.y() - 8));
    m_searchResultsPanel->setGeometry(topLeft.x(), topLeft.y(), field->width(), height);
    m_searchResultsTable->setGeometry(m_searchResultsPanel->rect().adjusted(1, 1, -1, -1));
}

void SelectApplicationViewController::showSearchResults()
{
    if (searchResultsVisible() || !ui)
        return;
    PackageTreeNode *selected = selectedPackage();
    const int row = selected ? m_listModel->rowOfNode(selected) : -1;
    placeSearchResultsPanel();
    if (row >= 0) {
        selectSearchResultRow(row);
    } else {
        m_searchResultsTable->selectionModel()->clearSelection();
        m_searchResultsTable->scrollToTop();
    }
    m_searchResultsPanel->show();
    m_searchResultsPanel->raise();
    animateSpacer(m_searchResultsPanel->height() + 2);
    updateDisplayedPackage();
    if (!m_eventMonitorInstalled) {
        qApp->installEventFilter(this);
        m_eventMonitorInstalled = true;
    }
}

void SelectApplicationViewController::hideSearchResults()
{
    if (!searchResultsVisible())
        return;
    if (m_eventMonitorInstalled) {
        qApp->removeEventFilter(this);
        m_eventMonitorInstalled = false;
    }
    m_searchResultsPanel->hide();
    animateSpacer(m_spacerOrigConstant);
    updateDisplayedPackage();
}

void SelectApplicationViewController::animateSpacer(int to)
{
    m_spacerAnimation->stop();
    m_spacerAnimation->setStartValue(ui->descriptionContainerSimpleToSearchFieldSpacer->height());
    m_spacerAnimation->setEndValue(to);
    m_spacerAnimation->start();
}

QList<PackageTreeNode *> SelectApplicationViewController::searchResults() const
{
    return m_listModel ? m_listModel->arrangedObjects() : QList<PackageTreeNode *>();
}

int SelectApplicationViewController::selectedSearchResultRow() const
{
    if (!m_searchResultsTable)
        return -1;
    const QModelIndexList rows = m_searchResultsTable->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void SelectApplicationViewController::selectSearchResultRow(int row)
{
    const QModelIndex index = m_listModel->index(row);
    m_searchResultsTable->selectionModel()->select(index, QItemSelectionModel::ClearAndSelect);
    m_searchResultsTable->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    m_searchResultsTable->scrollTo(index);
}

void SelectApplicationViewController::selectCurrentSearchResult()
{
    const int row = selectedSearchResultRow();
    if (row < 0 || !m_configuration)
        return;
    m_configuration->setSelectedPackageForUser(m_listModel->nodeAt(row), true);
    endSearching();
}

void SelectApplicationViewController::clearSearchField()
{
    endSearching();
    QLineEdit *field = ui->applicationSearchField;
    if (field->text().isEmpty())
        return;
    if (field->hasFocus() && !field->isReadOnly()) {
        field->clear();
        controlTextDidChange(QString()); // as the editor announces its change
        return;
    }
    field->clear();
    setUserSearchString(QString());
    updateClearSearchButton();
    if (!m_complexMode && m_configuration)
        clearChosenApplication();
}

void SelectApplicationViewController::updateApplicationSearchFieldForSelectedPackage()
{
    QLineEdit *field = ui->applicationSearchField;
    PackageTreeNode *selected = selectedPackage();
    if (!selected || selected->isUnknown()) {
        setUserSearchString(field->text());
        field->selectAll();
        return;
    }
    const QString name = selected->softwarePackage();
    setUserSearchString(name);
    if (field->hasFocus()) {
        if (field->text() == name)
            return;
        m_ignoreTextChange = true;
        field->setText(name);
        field->selectAll();
        updateClearSearchButton();
        m_ignoreTextChange = false;
    } else {
        field->setText(name);
        field->selectAll();
        updateClearSearchButton();
    }
}

// ----------------------------------------------------------------------------- keyboard

bool SelectApplicationViewController::doCommandBySelector(Command command)
{
    QLineEdit *field = ui->applicationSearchField;
    // Escape.
    if (command == Command::Cancel) {
        if (searchResultsVisible()) {
            endSearching();
            return true;
        }
        if (!field->text().isEmpty()) {
            if (field->hasFocus() && !field->isReadOnly()) {
                field->clear();
                controlTextDidChange(QString());
            } else {
                endSearching();
                field->clear();
                setUserSearchString(QString());
                updateClearSearchButton();
                if (!m_complexMode && m_configuration)
                    clearChosenApplication();
            }
            return true;
        }
    }
    if (m_complexMode)
        return false;
    const bool group = command == Command::MoveUp || command == Command::MoveDown || command == Command::PageUp ||
                       command == Command::PageDown;
    if (group && !field->text().isEmpty()) {
        if (searchResultsVisible()) {
            const int n = m_listModel->rowCount();
            if (n == 0)
                return true; // an empty list has no row to go to
            const int s = selectedSearchResultRow();
            const int rowHeight = std::max(1, m_searchResultsTable->sizeHintForRow(0) + m_searchResultsTable->spacing());
            const int k = int(std::ceil(double(m_searchResultsTable->viewport()->height()) / rowHeight));
            int row = 0;
            switch (command) {
            case Command::MoveUp: row = s < 1 ? n - 1 : s - 1; break;
            case Command::MoveDown: row = (s + 1) % n; break;
            case Command::PageUp: row = s < 1 ? n - 1 : std::max(0, s + 1 - k); break;
            case Command::PageDown: row = (s < 0 || s >= n - 1) ? 0 : std::min(n - 1, s - 1 + k); break;
            default: break;
            }
            selectSearchResultRow(row);
            return true;
        }
        if (!ui->packagesLoadingSpinner->isVisible()) {
            const bool caretAtStart = !field->hasSelectedText() && field->cursorPosition() == 0;
            const int selectionStart = field->hasSelectedText() ? field->selectionStart() : field->cursorPosition();
            const bool caretAtEnd = selectionStart >= field->text().size();
            if ((command == Command::MoveUp && caretAtStart) || (command == Command::MoveDown && caretAtEnd) ||
                command == Command::PageUp || command == Command::PageDown) {
                beginSearching();
                return true;
            }
        }
        return false;
    }
    if (command == Command::Complete) {
        if (searchResultsVisible() || ui->packagesLoadingSpinner->isVisible())
            endSearching();
        else if (!field->text().isEmpty())
            beginSearching();
        return true;
    }
    if (command == Command::InsertNewline) {
        if (searchResultsVisible()) {
            selectCurrentSearchResult();
            return true;
        }
        if (selectedPackage())
            return false;
        if (ui->packagesLoadingSpinner->isVisible())
            return true;
        if (!field->text().isEmpty())
            beginSearching();
        return true;
    }
    return false;
}

namespace {

using Command = SelectApplicationViewController::Command;

Command commandForKey(const QKeyEvent *event)
{
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    switch (event->key()) {
    case Qt::Key_Up: return Command::MoveUp;
    case Qt::Key_Down: return Command::MoveDown;
    case Qt::Key_Home: return (mods & Qt::ControlModifier) ? Command::MoveUp : Command::Other;
    case Qt::Key_End: return (mods & Qt::ControlModifier) ? Command::MoveDown : Command::Other;
    case Qt::Key_PageUp: return Command::PageUp;
    case Qt::Key_PageDown: return Command::PageDown;
    case Qt::Key_Escape: return Command::Cancel;
    case Qt::Key_F5: return Command::Complete;
    case Qt::Key_Space: return (mods & Qt::ControlModifier) ? Command::Complete : Command::Other;
    case Qt::Key_Return:
    case Qt::Key_Enter: return Command::InsertNewline;
    default: return Command::Other;
    }
}

} // namespace

bool SelectApplicationViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (!ui)
        return false;
    if (watched == ui->applicationSearchField &&
        (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride)) {
        auto *key = static_cast<QKeyEvent *>(event);
        const Command command = commandForKey(key);
        if (command == Command::Other)
            return false;
        if (event->type() == QEvent::ShortcutOverride) {
            // The field takes these keys before any shortcut of the window.
            if (command != Command::InsertNewline)
                event->accept();
            return false;
        }
        return doCommandBySelector(command);
    }
    if (m_searchResultsTable && watched == m_searchResultsTable->viewport() && event->type() == QEvent::MouseMove) {
        if (searchResultsVisible()) {
            const QModelIndex index = m_searchResultsTable->indexAt(static_cast<QMouseEvent *>(event)->position().toPoint());
            if (index.isValid() && index.row() != selectedSearchResultRow())
                selectSearchResultRow(index.row());
        }
        return false;
    }
    // While the panel is shown: a click elsewhere in the window ends the search.
    if (m_eventMonitorInstalled && (event->type() == QEvent::MouseButtonPress) && watched->isWidgetType()) {
        auto *target = static_cast<QWidget *>(watched);
        if (target->window() == view()->window() && target != ui->applicationSearchField &&
            target != ui->clearSearchButton && !m_searchResultsPanel->isAncestorOf(target) &&
            target != m_searchResultsPanel)
            endSearching();
        return false;
    }
    if (m_observingWindowDidResignKey && event->type() == QEvent::WindowDeactivate && watched == view()->window())
        endSearching();
    return false;
}
