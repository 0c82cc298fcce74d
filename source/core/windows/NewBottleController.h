// The new-bottle sheet ("NewBottle"): creates a bottle from a template, copies a bottle, or
// restores one from an archive. The caller sets the mode, optionally suggests a name, an
// archive and a fixed template, calls setupGUI() and runs the window as a sheet of its own
// window (beginSheetForWindow); the sheet ends with 1 after a bottle was made (bottle() answers
// it) and 0 after Cancel. The engine works on a detached thread; a failure shows the alert
// "Bottle creation failed" with the engine's text and leaves the sheet open for another try.
// Main thread only.
#pragma once

#include "EngineInterface.h"
#include "TQWindowController.h"

#include <QUrl>
#include <QVariantList>

#include <functional>

class QComboBox;
class QDialog;
class QLineEdit;
namespace Ui { class NewBottle; }

class NewBottleController : public TQWindowController
{
    Q_OBJECT
    Q_PROPERTY(bool copyMode READ copyMode NOTIFY copyModeChanged)
    Q_PROPERTY(QString bottleToCopy READ bottleToCopy NOTIFY copyModeChanged)
    Q_PROPERTY(QString newBottleName READ newBottleName WRITE setNewBottleName NOTIFY newBottleNameChanged)
    Q_PROPERTY(QString bottleTemplate READ bottleTemplate WRITE setBottleTemplate NOTIFY bottleTemplateChanged)
    Q_PROPERTY(QUrl archiveURL READ archiveURL WRITE setArchiveURL)
    Q_PROPERTY(QVariantList templateArray READ templateArray NOTIFY templateArrayChanged)
    Q_PROPERTY(bool working READ isWorking NOTIFY workingChanged)
    Q_PROPERTY(QString suggestedBottleName READ suggestedBottleName WRITE suggestNewBottleName)
    Q_PROPERTY(bool canCreate READ canCreate NOTIFY newBottleNameChanged)
public:
    explicit NewBottleController(QObject *parent = nullptr);
    ~NewBottleController() override;

    // YES: title "Make a Copy of %@", the source stored; NO: "Create a Bottle", no source.
    void setCopyModeWithBottleToCopy(bool copyMode, const QString &bottleToCopy);
    void suggestNewBottleName(const QString &name) { m_suggestedBottleName = name; }
    void setArchiveURL(const QUrl &url) { m_archiveURL = url; }
    void forceBottleType(const QString &templateId);
    void setupGUI();
    // Runs the window as a sheet of parent (application-modal without one).
    void beginSheetForWindow(QWidget *parent, std::function<void(int returnCode)> finished);

    bool copyMode() const { return m_copyMode; }
    QString bottleToCopy() const { return m_bottleToCopy; }
    QString newBottleName() const { return m_newBottleName; }
    void setNewBottleName(const QString &name);
    QString bottleTemplate() const { return m_bottleTemplate; }
    void setBottleTemplate(const QString &templateId);
    QUrl archiveURL() const { return m_archiveURL; }
    QVariantList templateArray() const { return m_templateArray; }
    bool isWorking() const { return m_working; }
    bool isForceBottleType() const { return m_forceBottleType; }
    QString suggestedBottleName() const { return m_suggestedBottleName; }
    bool canCreate() const { return !m_newBottleName.isEmpty(); }
    BottleRef bottle() const { return m_bottle; }

public slots:
    void createPressed();
    void cancelPressed();
    void scopeChanged() {}

signals:
    void copyModeChanged();
    void newBottleNameChanged();
    void bottleTemplateChanged();
    void templateArrayChanged();
    void workingChanged();

protected:
    QWidget *loadWindow() override;
    void windowDidLoad() override;

private:
    void setWorking(bool working);
    void exitSuccess();
    void createFailed(const QString &error);
    void syncControls();
    QDialog *dialog() const;

    Ui::NewBottle *m_ui = nullptr;
    bool m_copyMode = false;
    QString m_bottleToCopy;
    QString m_newBottleName;
    QString m_bottleTemplate;
    QUrl m_archiveURL;
    QVariantList m_templateArray;
    BottleRef m_bottle;
    bool m_working = false;
    bool m_forceBottleType = false;
    QString m_suggestedBottleName;
};
