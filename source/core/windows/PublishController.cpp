#include "PublishController.h"

#include "BottleCollection.h"
#include "BottleNameFormatter.h"
#include "BottleWork.h"
#include "ui_Publish.h"

#include "alerts/AlertPresenter.h"
#include "privileged/PrivilegedRunner.h"

#include <QDesktopServices>
#include <QDialog>
#include <QPushButton>
#include <QUrl>

PublishController::PublishController(QObject *parent) : TQWindowController(parent) {}

PublishController::~PublishController()
{
    delete m_ui;
}

QStringList PublishController::publishArguments(const QString &source, const QString &name)
{
    return {QStringLiteral("tqbottle"), QStringLiteral("--copy"),  source,
            QStringLiteral("--bottle"), name,                      QStringLiteral("--scope"),
            QStringLiteral("managed"),  QStringLiteral("--install")};
}

void PublishController::setupGUI()
{
    setWorking(false);
    m_bounceUtil = bottlewindows::productRoot() + QStringLiteral("/bin/tqbounce");
    window();
}

void PublishController::setSourceBottle(const QString &name)
{
    m_sourceBottle = name;
    const QString proposed = tr("published_%1").arg(name);
    BottleCollection *collection = BottleCollection::sharedCollection();
    setBottleName(collection ? collection->getUniqueBottleName(proposed) : proposed);
}

void PublishController::setBottleName(const QString &name)
{
    if (name == m_bottleName)
        return;
    m_bottleName = name;
    emit bottleNameChanged();
    syncControls();
}

QWidget *PublishController::loadWindow()
{
    auto *dialog = new QDialog(nullptr, Qt::Dialog);
    m_ui = new Ui::Publish;
    m_ui->setupUi(dialog);
    m_ui->bottleNameField->setValidator(new BottleNameFormatter(m_ui->bottleNameField));
    connect(m_ui->bottleNameField, &QLineEdit::textEdited, this, &PublishController::setBottleName);
    connect(m_ui->publishButton, &QPushButton::clicked, this, &PublishController::publishPressed);
    connect(m_ui->cancelButton, &QPushButton::clicked, this, &PublishController::cancelPressed);
    connect(m_ui->helpButton, &QPushButton::clicked, this, &PublishController::showHelp);
    syncControls();
    return dialog;
}

QDialog *PublishController::dialog()
{
    return qobject_cast<QDialog *>(window());
}

void PublishController::syncControls()
{
    if (!m_ui)
        return;
    if (m_ui->bottleNameField->text() != m_bottleName)
        m_ui->bottleNameField->setText(m_bottleName);
    m_ui->bottleNameField->setEnabled(!m_working);
    m_ui->publishButton->setEnabled(canPublish() && !m_working);
    m_ui->cancelButton->setEnabled(!m_working);
    m_ui->progressIndicator->setVisible(m_working);
    m_ui->workingLabel->setVisible(m_working);
}

void PublishController::setWorking(bool working)
{
    if (working == m_working)
        return;
    m_working = working;
    emit workingChanged();
    syncControls();
}

void PublishController::beginSheetForWindow(QWidget *parent, std::function<void(int)> finished)
{
    bottlewindows::beginSheet(parent, dialog(), std::move(finished));
}

void PublishController::publishPressed()
{
    if (!canPublish() || m_working)
        return;
    if (!tq::PrivilegedRunner::current().obtainAuthorization())
        return;
    setWorking(true);
    const QString launcher = m_bounceUtil;
    const QStringList arguments = publishArguments(m_sourceBottle, m_bottleName);
    const QString name = m_bottleName;
    bottlewindows::runDetached<tq::PrivilegedResult>(
        [launcher, arguments] { return tq::PrivilegedRunner::current().run(launcher, arguments); }, this,
        [this, name](const tq::PrivilegedResult &result) {
            setWorking(false);
            if (result.status == tq::PrivilegedResult::Status::NotAuthorized)
                return; // nothing started; the sheet stays for another try
            if (!result.succeeded()) {
                publishFailed(QString::fromUtf8(result.errorOutput).trimmed());
                return;
            }
            m_bottle = BottleWrapper::initWithName(name);
            if (!m_bottle) {
                publishFailed(tr("The published bottle \u201c%1\u201d cannot be found.").arg(name));
                return;
            }
            exitSuccess();
        });
}

void PublishController::publishFailed(const QString &details)
{
    tq::Alert alert;
    alert.messageText = tr("Bottle publish failed");
    alert.informativeText = details;
    alert.buttons = {tr("OK")};
    tq::AlertPresenter::current().beginSheet(alert, dialog(), {});
}

void PublishController::exitSuccess()
{
    if (QDialog *d = dialog())
        d->done(1);
}

void PublishController::cancelPressed()
{
    if (QDialog *d = dialog(); d && !m_working)
        d->done(0);
}

void PublishController::showHelp()
{
    bottlewindows::showHelpAnchor(QStringLiteral("advancedbottletab"));
}
