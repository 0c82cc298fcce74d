// The installer step of the install wizard: the collection of installer sources (volumes,
// folders and files, Steam, the download, and the two choosers), its selection kept in step
// with the install model, the volumes mounted and unmounted while the wizard is open, and the
// application step's indicator.
//
// The wizard makes one for its window, puts page() in its installer step, and calls the
// operations below where its window loads and where the install model reports changes.
// Main thread only.
#pragma once

#include "InstallerSource.h"

#include <QObject>
#include <QPointer>
#include <QSet>

#include <memory>

class InstallStepHost;
class QLabel;
class QListView;
class QWidget;

namespace tq {
class VolumeWatcher;
struct MountedVolume;
} // namespace tq

class InstallerSourcesStep : public QObject
{
    Q_OBJECT
public:
    explicit InstallerSourcesStep(InstallStepHost *host, QObject *parent = nullptr);
    ~InstallerSourcesStep() override;

    // The page of the installer step (made on first use).
    QWidget *page();
    QListView *collectionView() const { return m_view; }
    QLabel *downloadHomePageTextField() const { return m_homePage; }

    // ---- the list (installerSources)
    QList<InstallerSourceRef> installerSources() const { return m_model->items(); }
    void insertObjectInInstallerSourcesAtIndex(const InstallerSourceRef &item, int index);
    void removeObjectFromInstallerSourcesAtIndex(int index);
    void removeInstallerSourcesAtIndexes(const QList<int> &indexes);
    // The two fixed entries, appended once when the wizard's window loads.
    void appendFixedInstallerSources();

    QList<int> installerSourceSelectionIndexes() const { return m_selection; }
    void setInstallerSourceSelectionIndexes(const QList<int> &indexes);
    bool ignoreSelectedInstallerOptionChange() const { return m_ignoreChange; }
    void setIgnoreSelectedInstallerOptionChange(bool ignore) { m_ignoreChange = ignore; }

    void addIconForInstallerSource(const QString &path, bool select, bool profileMediaAdded = false,
                                   bool wasUserSelected = false);
    void delRemovableVolume(const QString &path, bool onlyIfAddedViaProfileMediaAdd = false);

    // Starts watching mounts and adds the installer volumes mounted now.
    void populateInstallerSourcesWithMountedVolumes();
    void observeMount(const QString &devicePath);
    void observeUnmount(const QString &devicePath);
    // Mount notices are no longer taken (the install has started).
    void stopObservingMounts();

    void updateInstallerSourceCollectionViewContent();
    void updateInstallerSourceCollectionViewSelection();
    void handleInstallerSourceItemSelectionChange();
    // The choosers: true for a file, false for a folder.
    void alternateInstallerSelected(bool file);
    void updateDownloadHomePage();

    static QIcon doneIndicatorImage();
    void updateSelectApplicationDoneIndicator();

    // When the wizard has set up and the model has no installer source: the first volume,
    // folder or file becomes it (not as the user's choice).
    void chooseFirstInstallerSourceIfNone();

    // Tests answer the choosers here instead of the user: the path chosen, empty for cancel.
    void setChooserAnswerForTesting(std::function<QString(bool file)> answer) { m_chooserAnswer = std::move(answer); }

signals:
    // Before a chooser is shown (tests and screenshots); the dialog is window-modal.
    void chooserShown(QWidget *dialog);

private:
    void chooserFinished(bool file, const QString &path);
    void viewSelectionChanged();
    void syncViewSelection();
    int indexOfType(int type) const;

    InstallStepHost *m_host;
    InstallerSourceListModel *m_model;
    QPointer<QWidget> m_page;
    QListView *m_view = nullptr;
    QLabel *m_homePage = nullptr;
    QList<int> m_selection;
    bool m_ignoreChange = false;
    bool m_syncingView = false;
    std::unique_ptr<tq::VolumeWatcher> m_watcher;
    std::function<QString(bool)> m_chooserAnswer;
    QString m_lastLogged;
};
