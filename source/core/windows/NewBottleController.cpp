#include "NewBottleController.h"

#include "BottleCollection.h"
#include "BottleNameFormatter.h"
#include "BottleWork.h"
#include "ui_NewBottle.h"

#include "alerts/SheetQueue.h"

#include <QDialog>
#include <QFileInfo>
#include <QPushButton>

using tq::engine::BottleManagement;

NewBottleController::NewBottleController(QObject *parent)
    : TQWindowController(parent), m_suggestedBottleName(tr("New Bottle"))
{
}

NewBottleController::~NewBottleController()
{
    delete m_ui;
}

void NewBottleController::setCopyModeWithBottleToCopy(bool copyMode, const QString &bottleToCopy)
{
    QWidget *w = window();
    m_copyMode = copyMode;
    m_bottleToCopy = copyMode ? bottleToCopy : QString();
    if (w)
        w->setWindowTitle(copyMode ? tr("Make a Copy of %1").arg(bottleToCopy) : tr("Create a Bottle"));
    emit copyModeChanged();
    syncControls();
}

void NewBottleController::forceBottleType(const QString &templateId)
{
    m_forceBottleType = true;
    setBottleTemplate(templateId);
}

void NewBottleController::setNewBottleName(const QString &name)
{
    if (name == m_newBottleName)
        return;
    m_newBottleName = name;
    emit newBottleNameChanged();
    syncControls();
}

void NewBottleController::setBottleTemplate(const QString &templateId)
{
    if (templateId == m_bottleTemplate)
        return;
    m_bottleTemplate = templateId;
    emit bottleTemplateChanged();
    syncControls();
}

void NewBottleController::setupGUI()
{
    setWorking(false);
    BottleCollection *collection = BottleCollection::sharedCollection();
    setNewBottleName(collection ? collection->getUniqueBottleName(m_suggestedBottleName) : m_suggestedBottleName);
    if (!m_forceBottleType) {
        QString selected = m_bottleTemplate;
        m_templateArray = bottlewindows::loadTemplates(&selected);
        emit templateArrayChanged();
        setBottleTemplate(selected);
    }
    window();
    syncControls();
}

QWidget *NewBottleController::loadWindow()
{
    auto *dialog = new QDialog(nullptr, Qt::Dialog);
    m_ui = new Ui::NewBottle;
    m_ui->setupUi(dialog);
    m_ui->newBottleNameField->setValidator(new BottleNameFormatter(m_ui->newBottleNameField));
    connect(m_ui->newBottleNameField, &QLineEdit::textEdited, this, &NewBottleController::setNewBottleName);
    connect(m_ui->bottleTypePopUp, &QComboBox::activated, this, [this](int index) {
        setBottleTemplate(m_ui->bottleTypePopUp->itemData(index).toString());
    });
    connect(m_ui->createButton, &QPushButton::clicked, this, &NewBottleController::createPressed);
    connect(m_ui->cancelButton, &QPushButton::clicked, this, &NewBottleController::cancelPressed);
    return dialog;
}

void NewBottleController::windowDidLoad()
{
    TQWindowController::windowDidLoad();
    syncControls();
}

QDialog *NewBottleController::dialog() const
{
    return qobject_cast<QDialog *>(const_cast<NewBottleController *>(this)->window());
}

// The rows that apply to the mode: the source in copy mode, the archive in restore mode, the
// template otherwise (unless the caller fixed it).
void NewBottleController::syncControls()
{
    if (!m_ui)
        return;
    const bool restore = m_archiveURL.isValid() && !m_copyMode;
    const bool showType = !m_copyMode && !restore && !m_forceBottleType;
    m_ui->copyingLabel->setVisible(m_copyMode);
    m_ui->sourceBottleLabel->setVisible(m_copyMode);
    m_ui->sourceBottleLabel->setText(m_bottleToCopy);
    m_ui->restoringLabel->setVisible(restore);
    m_ui->archivePathControl->setVisible(restore);
    m_ui->archivePathControl->setText(m_archiveURL.toLocalFile());
    m_ui->typeLabel->setVisible(showType);
    m_ui->bottleTypePopUp->setVisible(showType);
    if (m_ui->bottleTypePopUp->count() != m_templateArray.size()) {
        m_ui->bottleTypePopUp->clear();
        for (const QVariant &entry : m_templateArray) {
            const QVariantMap t = entry.toMap();
            m_ui->bottleTypePopUp->addItem(t.value(QStringLiteral("displayName")).toString(),
                                           t.value(QStringLiteral("name")));
        }
    }
    m_ui->bottleTypePopUp->setCurrentIndex(m_ui->bottleTypePopUp->findData(m_bottleTemplate));
    if (m_ui->newBottleNameField->text() != m_newBottleName)
        m_ui->newBottleNameField->setText(m_newBottleName);
    m_ui->newBottleNameField->setEnabled(!m_working);
    m_ui->bottleTypePopUp->setEnabled(!m_working);
    m_ui->createButton->setEnabled(canCreate() && !m_working);
    m_ui->progressIndicator->setVisible(m_working);
    m_ui->workingLabel->setVisible(m_working);
}

void NewBottleController::setWorking(bool working)
{
    if (working == m_working)
        return;
    m_working = working;
    emit workingChanged();
    syncControls();
}

void NewBottleController::beginSheetForWindow(QWidget *parent, std::function<void(int)> finished)
{
    bottlewindows::beginSheet(parent, dialog(), std::move(finished));
}

void NewBottleController::createPressed()
{
    if (!canCreate() || m_working)
        return;
    setWorking(true);
    const QString name = m_newBottleName;
    const QString source = m_bottleToCopy;
    const QString templateId = m_bottleTemplate;
    const bool copy = m_copyMode;
    const QString archive = m_archiveURL.isValid() ? m_archiveURL.toLocalFile() : QString();
    bottlewindows::makeBottle(
        this, name,
        [=] {
            if (copy)
                return BottleManagement::duplicateBottleFromBottle(name, source);
            if (!archive.isEmpty())
                return BottleManagement::restoreBottleFromArchive(name, archive);
            return BottleManagement::createBottleFromTemplate(name, templateId);
        },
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

void NewBottleController::createFailed(const QString &error)
{
    bottlewindows::showCreationFailed(dialog(), error);
}

void NewBottleController::exitSuccess()
{
    if (QDialog *d = dialog())
        d->done(1);
}

void NewBottleController::cancelPressed()
{
    if (m_working)
        return;
    if (QDialog *d = dialog(); d && d->isVisible())
        d->done(0);
}
