// The step indicators and the review page of step 4 (what is chosen: the application, the
// installer and the bottle).
#include "Q9InstallWizardController.h"

#include "BottleChoiceStep.h"
#include "InstallerSourcesStep.h"
#include "PackageTreeNode.h"
#include "SelectApplicationViewController.h"

#include "ui_Q9InstallWizard.h"

#include <QLabel>
#include <QTabBar>
#include <QVBoxLayout>

void Q9InstallWizardController::updateSelectInstallerDoneIndicator()
{
    if (ui)
        ui->installStepSegmentedControl->setTabIcon(m_selectInstallerInstallStep, hasPackage() && hasInstallerSource()
                                                                                      ? InstallerSourcesStep::doneIndicatorImage()
                                                                                      : QIcon());
}

void Q9InstallWizardController::updateSelectBottleDoneIndicator()
{
    if (ui)
        ui->installStepSegmentedControl->setTabIcon(m_selectBottleInstallStep, hasPackage() && hasBottle()
                                                                                   ? InstallerSourcesStep::doneIndicatorImage()
                                                                                   : QIcon());
}

void Q9InstallWizardController::updateSelectInstallerLabel() {}
void Q9InstallWizardController::updateInstallationNotes() {}

void Q9InstallWizardController::bottleDidChange()
{
    updateSelectBottleDoneIndicator();
    if (m_bottleChoice)
        m_bottleChoice->updateBottleWarningString();
    updateSummaryDetails();
    updateInstallButton();
}

void Q9InstallWizardController::updateSummaryDetails()
{
    if (!m_summaryView)
        return;
    if (!m_summaryLabel) {
        auto *layout = static_cast<QVBoxLayout *>(m_summaryView->layout());
        layout->setContentsMargins(24, 18, 24, 12);
        layout->setSpacing(10);
        auto *heading = new QLabel(tr("Ready to install"));
        heading->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: 600;"));
        layout->addWidget(heading);
        m_summaryLabel = new QLabel;
        m_summaryLabel->setWordWrap(true);
        m_summaryLabel->setTextFormat(Qt::PlainText);
        layout->addWidget(m_summaryLabel);
        layout->addStretch(1);
    }
    PackageTreeNode *node = m_selectApplication ? m_selectApplication->selectedPackage() : nullptr;
    const QString none = tr("none chosen");
    const QString source = m_installConfiguration->installerSource();
    const QString download = m_installConfiguration->installerDownloadSource();
    const QString bottle = m_installConfiguration->bottleName();
    m_summaryLabel->setText(QStringList{tr("Application: %1").arg(node ? node->softwarePackage() : none),
                                        tr("Installer: %1").arg(!source.isEmpty()     ? source
                                                                : !download.isEmpty() ? download
                                                                                      : none),
                                        tr("Bottle: %1").arg(bottle.isEmpty() ? none : bottle)}
                                .join(QLatin1Char('\n')));
}
