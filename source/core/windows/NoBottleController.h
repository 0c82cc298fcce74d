// The window ("NoBottle") shown when the user opens a Windows program while there is no bottle
// at all: it makes a first bottle from a template (on a detached thread), adds it to the
// collection, makes it the default bottle and runs the program in it. The opener shows it
// and sets ownsSelf; it lives until its window closes. Main thread only.
#pragma once

#include "EngineInterface.h"
#include "TQWindowController.h"

#include <QUrl>
#include <QVariantList>

namespace Ui { class NoBottle; }

class NoBottleController : public TQWindowController
{
    Q_OBJECT
    Q_PROPERTY(QString nameForNewBottle READ nameForNewBottle WRITE setNameForNewBottle NOTIFY nameForNewBottleChanged)
    Q_PROPERTY(QString bottleTemplate READ bottleTemplate WRITE setBottleTemplate)
    Q_PROPERTY(QString fileToLaunchString READ fileToLaunchString CONSTANT)
    Q_PROPERTY(QUrl fileToLaunch READ fileToLaunch CONSTANT)
    Q_PROPERTY(QVariantList templateArray READ templateArray)
    Q_PROPERTY(bool working READ isWorking NOTIFY workingChanged)
    Q_PROPERTY(QString suggestedBottleName READ suggestedBottleName)
    Q_PROPERTY(bool canCreate READ canCreate NOTIFY nameForNewBottleChanged)
public:
    explicit NoBottleController(const QString &fileToLaunch, QObject *parent = nullptr);
    ~NoBottleController() override;

    QString nameForNewBottle() const { return m_nameForNewBottle; }
    void setNameForNewBottle(const QString &name);
    QString bottleTemplate() const { return m_bottleTemplate; }
    void setBottleTemplate(const QString &templateId) { m_bottleTemplate = templateId; }
    QString fileToLaunchString() const { return m_fileToLaunchString; }
    QUrl fileToLaunch() const { return QUrl::fromLocalFile(m_fileToLaunchString); }
    QVariantList templateArray() const { return m_templateArray; }
    bool isWorking() const { return m_working; }
    QString suggestedBottleName() const { return m_suggestedBottleName; }
    bool canCreate() const { return !m_nameForNewBottle.isEmpty(); }
    BottleRef bottle() const { return m_bottle; }

public slots:
    void createPressed();
    void cancelPressed();
    void scopeChanged() {}

signals:
    void nameForNewBottleChanged();
    void workingChanged();

protected:
    QWidget *loadWindow() override;

private:
    void awakeFromNib();
    void setWorking(bool working);
    void exitSuccess();
    void createFailed(const QString &error);
    void syncControls();

    Ui::NoBottle *m_ui = nullptr;
    QString m_nameForNewBottle;
    QString m_bottleTemplate;
    QString m_fileToLaunchString;
    QVariantList m_templateArray;
    BottleRef m_bottle;
    bool m_working = false;
    QString m_suggestedBottleName;
};
