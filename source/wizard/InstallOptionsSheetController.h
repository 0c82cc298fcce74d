// The install options sheet of the install wizard's summary step: what the install puts into the
// bottle besides the chosen application (each with its reason), excluding a dependency, taking
// an exclusion back, adding applications from a popover, reverting all such overrides; and the
// diagnostics: the Wine debug channels of the install and the install log file. Every change
// goes straight into the install model; Done and Cancel only close the sheet.
#pragma once

#include "InstallDependency.h"
#include "InstallStepHost.h"
#include "TQWindowController.h"
#include "TQViewController.h"

#include <QLineEdit>
#include <QListView>
#include <QPointer>

class DebugChannelFormatter;
class QSortFilterProxyModel;
class QStandardItemModel;
class QTreeWidget;

namespace Ui {
class InstallOptionsSheet;
}

class InstallOptionsSheetController : public TQWindowController, public InstallModelListener
{
    Q_OBJECT
public:
    explicit InstallOptionsSheetController(InstallStepHost *host, QObject *parent = nullptr);
    ~InstallOptionsSheetController() override;

    // The rows of the dependency list, in the list's order.
    const InstallDependencyList &dependencies() const { return m_dependencies; }
    QTreeWidget *installDependencyTable() const;
    QLineEdit *extraLoggingChannelsField() const;

    QString extraLoggingChannels() const { return m_host->logChannels(); }
    void setExtraLoggingChannels(const QString &channels) { m_host->setLogChannels(channels); }
    QUrl logFileURL() const { return m_host->logFileURL(); }

    void done();
    void cancel();
    // The sender is a view inside a row of the dependency table.
    void removeInstallDependency(QWidget *sender);
    void reAddDependency(QWidget *sender);
    void revertInstallDependencies();
    void showAddDependenciesPopover(QWidget *sender);
    void selectLogFile();
    void clearLoggingChannels();
    // A preset's channels (sorted) merged into the channel list.
    void addLoggingChannels(const QStringList &channels);
    // The presets menu: title -> channels (the shared presets and "Install (very verbose)").
    static QMap<QString, QStringList> loggingPresets();

    void fillDependencyList();

    // InstallModelListener
    void profileChanged() override { fillDependencyList(); }
    void sourceChanged() override { fillDependencyList(); }
    void bottleCreateChanged() override { fillDependencyList(); }
    void bottleNewnameChanged() override { fillDependencyList(); }
    void bottleTemplateChanged() override { fillDependencyList(); }
    void bottleNameChanged() override { fillDependencyList(); }
    void analyzedBottle(const QVariant &targetBottle) override;

    // Tests answer the log file panel here: the chosen file, empty for cancel.
    void setLogFileAnswerForTesting(std::function<QString()> answer) { m_logFileAnswer = std::move(answer); }

protected:
    QWidget *loadWindow() override;
    void windowDidLoad() override;
    void windowWillClose(QWidget *closingWindow) override;

private:
    void showDependencies();
    void showLogSettings();
    std::shared_ptr<InstallDependency> rowForSender(QWidget *sender) const;

    InstallStepHost *m_host;
    Ui::InstallOptionsSheet *ui = nullptr;
    InstallDependencyList m_dependencies;
    QString m_lastLogged;
    DebugChannelFormatter *m_formatter = nullptr;
    bool m_listening = false;
    std::function<QString()> m_logFileAnswer;
};

// The popover that adds applications the engine suggests to the install.
class AddDependenciesViewController : public TQViewController
{
    Q_OBJECT
public:
    explicit AddDependenciesViewController(InstallStepHost *host, QObject *parent = nullptr);
    ~AddDependenciesViewController() override;

    // Entries {"appID", "name"} sorted by name.
    QVariantList addableDependencies() const { return m_addable; }
    QLineEdit *searchField() const { return m_searchField; }
    QListView *listView() const { return m_list; }
    // Adds the selected entries and closes the popover.
    void addDependencies();

protected:
    QWidget *loadView() override;

private:
    InstallStepHost *m_host;
    QVariantList m_addable;
    QPointer<QLineEdit> m_searchField;
    QPointer<QListView> m_list;
    QStandardItemModel *m_model = nullptr;
    QSortFilterProxyModel *m_filter = nullptr;
};
