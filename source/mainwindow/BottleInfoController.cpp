#include "BottleInfoController.h"

#include "BottleCollection.h"
#include "NSString+TamarackAdditions.h"
#include "notify/NotificationCenter.h"
#include "ui_BottleInfo.h"

#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// The install notes are recorded as a package of their own.
const char *const kNotesPackage = "com.pelbrook.q9.tqhtml";

} // namespace

BottleInfoController::BottleInfoController(QObject *parent) : TQViewController(parent)
{
    connect(this, &TQViewController::representedObjectChanged, this,
            &BottleInfoController::bottleChanged);
    tq::NotificationCenter::defaultCenter().addObserver(
        QString::fromLatin1(BottleLoadedInfo), this, [this](const tq::Notification &note) {
            const BottleRef b = bottle();
            if (b && note.object == b.get())
                refreshApplications();
        });
}

BottleInfoController::~BottleInfoController()
{
    // Closing the popover while the description is being typed ends its editing.
    if (m_descriptionField && m_descriptionField->isModified())
        descriptionEdited();
    tq::NotificationCenter::defaultCenter().removeObserversWithContext(this);
}

BottleRef BottleInfoController::bottle() const
{
    return representedObject().value<BottleRef>();
}

QString BottleInfoController::bottleTemplateDisplayName() const
{
    const BottleRef b = bottle();
    return b ? tq::engine::BottleManagement::displayNameForTemplate(b->bottleTemplate()) : QString();
}

QString BottleInfoController::bottleDescription() const
{
    const BottleRef b = bottle();
    return b ? b->currentDescription() : QString();
}

void BottleInfoController::setBottleDescription(const QString &description)
{
    if (const BottleRef b = bottle())
        b->setCurrentDescription(description.isNull() ? QStringLiteral("") : description);
}

void BottleInfoController::controlTextDidEndEditing()
{
    if (const BottleRef b = bottle())
        b->writeDescription();
}

QStringList BottleInfoController::sortedApplicationNames(const QVariantMap &installedPackages)
{
    QStringList names;
    for (auto it = installedPackages.begin(); it != installedPackages.end(); ++it) {
        if (it.key() == QLatin1String(kNotesPackage))
            continue;
        const QString name = it.value().toMap().value(QStringLiteral("name")).toString();
        if (!name.isEmpty())
            names.append(name);
    }
    std::stable_sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
        return TamarackAdditions::localizedStandardCompare(a, b) < 0;
    });
    return names;
}

QWidget *BottleInfoController::loadView()
{
    auto *view = new QWidget;
    Ui::BottleInfo ui;
    ui.setupUi(view);
    m_templateField = ui.templateField;
    m_descriptionField = ui.descriptionField;
    m_loadingLabel = ui.applicationsLoadingLabel;
    ui.applicationsView->setModel(&m_installedApplications);

    // The loading label's text is drawn raised (embossed with a light edge below).
    auto *raised = new QGraphicsDropShadowEffect(m_loadingLabel);
    raised->setColor(QColor(255, 255, 255, 200));
    raised->setOffset(0, 1);
    raised->setBlurRadius(0);
    m_loadingLabel->setGraphicsEffect(raised);

    connect(m_descriptionField, &QLineEdit::editingFinished, this,
            &BottleInfoController::descriptionEdited);
    connect(this, &BottleInfoController::bottleTemplateDisplayNameChanged, m_templateField,
            [this] { m_templateField->setText(bottleTemplateDisplayName()); });
    connect(this, &BottleInfoController::bottleDescriptionChanged, this,
            &BottleInfoController::refreshDescriptionField);
    m_templateField->setText(bottleTemplateDisplayName());
    refreshDescriptionField();
    refreshApplications();
    return view;
}

void BottleInfoController::bottleChanged()
{
    disconnect(m_descriptionConnection);
    disconnect(m_engineConnection);
    if (const BottleRef b = bottle()) {
        m_descriptionConnection = connect(b.get(), &BottleWrapper::currentDescriptionChanged, this,
                                          &BottleInfoController::bottleDescriptionChanged);
        // The engine's notices: the template, and the applications while they load.
        m_engineConnection = connect(b.get(), &BottleWrapper::engineValueChanged, this,
                                     [this](const tq::EngineChange &change) {
            if (change.key == QLatin1String("bottletemplate"))
                emit bottleTemplateDisplayNameChanged();
            else if (change.key.startsWith(QLatin1String("installed_packages")))
                refreshApplications();
        });
    }
    emit bottleTemplateDisplayNameChanged();
    emit bottleDescriptionChanged();
    refreshApplications();
}

void BottleInfoController::refreshDescriptionField()
{
    if (!m_descriptionField || m_descriptionField->isModified())
        return; // the user's typing wins until it ends
    const QString text = bottleDescription();
    if (m_descriptionField->text() != text)
        m_descriptionField->setText(text);
}

void BottleInfoController::descriptionEdited()
{
    if (!m_descriptionField->isModified())
        return;
    m_descriptionField->setModified(false);
    setBottleDescription(m_descriptionField->text());
    controlTextDidEndEditing();
}

void BottleInfoController::refreshApplications()
{
    const BottleRef b = bottle();
    const bool ready = b && b->installedPackagesReady();
    m_installedApplications.setStringList(ready ? sortedApplicationNames(b->installedPackages())
                                                : QStringList());
    if (m_loadingLabel)
        m_loadingLabel->setVisible(b && !ready);
}

BottleInfoController *BottleInfoController::showPopover(const BottleRef &bottle, QWidget *anchorView,
                                                        const QRect &anchor)
{
    auto *popover = new QFrame(anchorView ? anchorView->window() : nullptr, Qt::Popup);
    popover->setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
    popover->setAttribute(Qt::WA_DeleteOnClose);
    popover->setObjectName(QStringLiteral("BottleInfoPopover"));
    auto *controller = new BottleInfoController(popover);
    controller->setRepresentedObject(QVariant::fromValue(bottle));
    auto *layout = new QVBoxLayout(popover);
    layout->addWidget(controller->view());
    popover->adjustSize();

    QPoint at = anchorView ? anchorView->mapToGlobal(QPoint(anchor.right() + 1, anchor.center().y()))
                           : QPoint();
    at.ry() -= popover->height() / 2;
    if (anchorView) {
        if (const QScreen *screen = anchorView->screen()) {
            const QRect avail = screen->availableGeometry();
            at.setX(std::min(at.x(), avail.right() + 1 - popover->width()));
            at.setY(std::clamp(at.y(), avail.top(), std::max(avail.top(), avail.bottom() + 1 - popover->height())));
        }
    }
    popover->move(at);
    popover->show();
    return controller;
}
