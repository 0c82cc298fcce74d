#include "NoBottleController.h"

#include "BottleCollection.h"
#include "BottleNameFormatter.h"
#include "BottleWork.h"
#include "ui_NoBottle.h"

#include "notify/NotificationCenter.h"

#include <QDialog>
#include <QPushButton>

using tq::engine::BottleManagement;

NoBottleController::NoBottleController(const QString &fileToLaunch, QObject *parent)
    : TQWindowController(parent), m_fileToLaunchString(fileToLaunch), m_suggestedBottleName(tr("New Bottle"))
{
}

NoBottleController::~NoBottleController()
{
    delete m_ui;
}

QWidget *NoBottleController::loadWindow()
{
    auto *dialog = new QDialog(nullptr, Qt::Dialog);
    m_ui = new Ui::NoBottle;
    m_ui->setupUi(dialog);
    m_ui->nameForNewBottleField->setValidator(new BottleNameFormatter(m_ui->nameForNewBottleField));
    connect(m_ui->nameForNewBottleField, &QLineEdit::textEdited, this, &NoBottleController::setNameForNewBottle);
    connect(m_ui->bottleTypePopUp, &QComboBox::activated, this,
            [this](int index) { m_bottleTemplate = m_ui->bottleTypePopUp->itemData(index).toString(); });
    connect(m_ui->createButton, &QPushButton::clicked, this, &NoBottleController::createPressed);
    connect(m_ui->cancelButton, &QPushButton::clicked, this, &NoBottleController::cancelPressed);
    awakeFromNib();
    return dialog;
}

void NoBottleController::awakeFromNib()
{
    setWorking(false);
    BottleCollection *collection = BottleCollection::sharedCollection();
    m_nameForNewBottle = collection ? collection->getUniqueBottleName(m_suggestedBottleName) : m_suggestedBottleName;
    m_templateArray = bottlewindows::loadTemplates(&m_bottleTemplate);
    for (const QVariant &entry : m_templateArray) {
        const QVariantMap t = entry.toMap();
        m_ui->bottleTypePopUp->addItem(t.value(QStringLiteral("displayName")).toString(), t.value(QStringLiteral("name")));
    }
    syncControls();
}

void NoBottleController::setNameForNewBottle(const QString &name)
{
    if (name == m_nameForNewBottle)
        return;
    m_nameForNewBottle = name;
    emit nameForNewBottleChanged();
    syncControls();
}

void NoBottleController::syncControls()
{
    if (!m_ui)
        return;
    if (m_ui->nameForNewBottleField->text() != m_nameForNewBottle)
        m_ui->nameForNewBottleField->setText(m_nameForNewBottle);
    m_ui->bottleTypePopUp->setCurrentIndex(m_ui->bottleTypePopUp->findData(m_bottleTemplate));
    m_ui->nameForNewBottleField->setEnabled(!m_working);
    m_ui->bottleTypePopUp->setEnabled(!m_working);
    m_ui->createButton->setEnabled(canCreate() && !m_working);
    m_ui->cancelButton->setEnabled(!m_working);
    m_ui->ProgBar->setVisible(m_working);
    m_ui->workingLabel->setVisible(m_working);
}

void NoBottleController::setWorking(bool working)
{
    if (working == m_working)
        return;
    m_working = working;
    emit workingChanged();
    syncControls();
}

void NoBottleController::createPressed()
{
    if (!canCreate() || m_working)
        return;
    setWorking(true);
    const QString name = m_nameForNewBottle;
    const QString templateId = m_bottleTemplate;
    bottlewindows::makeBottle(
        this, name, [=] { return BottleManagement::createBottleFromTemplate(name, templateId); },
        [this](const BottleRef &bottle) {
            setWorking(false);
            m_bottle = bottle;
            exitSuccess();
        },
        [this](const QString &reason) {
            setWorking(false);
            createFailed(reason);
        });
}

void NoBottleController::createFailed(const QString &error)
{
    bottlewindows::showCreationFailed(window(), error);
}

void NoBottleController::exitSuccess()
{
    close();
    if (BottleCollection *collection = BottleCollection::sharedCollection())
        collection->addBottleObjToList(m_bottle);
    BottleManagement::setBottleIsDefault(m_bottle->name(), true);
    tq::NotificationCenter::defaultCenter().postNotificationName(QString::fromLatin1(BottleCollectionChanged), this);
    bottlewindows::runClientInBottle(m_fileToLaunchString, m_bottle->name());
}

void NoBottleController::cancelPressed()
{
    if (!m_working)
        close();
}
