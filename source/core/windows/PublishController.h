// The publish sheet ("Publish"): copies a bottle into a new managed bottle, one that every user
// of the computer can use, through the privileged launcher (tqbounce running tqbottle). The
// sheet ends with 1 once the published bottle exists (bottle() answers it) and 0 after Cancel.
// A refused or dismissed authorization starts nothing and leaves the sheet open; a failed
// publish shows "Bottle publish failed" and adds no bottle. Main thread only.
#pragma once

#include "EngineInterface.h"
#include "TQWindowController.h"

#include <functional>

class QDialog;
namespace Ui { class Publish; }

class PublishController : public TQWindowController
{
    Q_OBJECT
    Q_PROPERTY(QString sourceBottle READ sourceBottle WRITE setSourceBottle)
    Q_PROPERTY(QString bottleName READ bottleName WRITE setBottleName NOTIFY bottleNameChanged)
    Q_PROPERTY(QString bounceUtil READ bounceUtil)
    Q_PROPERTY(bool working READ isWorking NOTIFY workingChanged)
    Q_PROPERTY(bool canPublish READ canPublish NOTIFY bottleNameChanged)
public:
    explicit PublishController(QObject *parent = nullptr);
    ~PublishController() override;

    void setupGUI();
    // Stores the source and proposes "published_<source>", made unique.
    void setSourceBottle(const QString &name);
    void beginSheetForWindow(QWidget *parent, std::function<void(int returnCode)> finished);

    QString sourceBottle() const { return m_sourceBottle; }
    QString bottleName() const { return m_bottleName; }
    void setBottleName(const QString &name);
    QString bounceUtil() const { return m_bounceUtil; }
    bool isWorking() const { return m_working; }
    bool canPublish() const { return !m_bottleName.isEmpty(); }
    BottleRef bottle() const { return m_bottle; }

    // The launcher's arguments for publishing source as name.
    static QStringList publishArguments(const QString &source, const QString &name);

public slots:
    void publishPressed();
    void cancelPressed();
    void showHelp();

signals:
    void bottleNameChanged();
    void workingChanged();

protected:
    QWidget *loadWindow() override;

private:
    void setWorking(bool working);
    void publishFailed(const QString &details);
    void exitSuccess();
    void syncControls();
    QDialog *dialog();

    Ui::Publish *m_ui = nullptr;
    QString m_sourceBottle;
    QString m_bottleName;
    QString m_bounceUtil;
    bool m_working = false;
    BottleRef m_bottle;
};
