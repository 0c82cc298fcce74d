// The step indicators and the review page of step 4, both kept by the wizard's
// InstallSummaryStep over this wizard as its InstallStepHost.
#include "Q9InstallWizardController.h"

#include "BottleChoiceStep.h"
#include "InstallSummaryStep.h"

void Q9InstallWizardController::updateSelectInstallerDoneIndicator()
{
    if (m_summary)
        m_summary->updateSelectInstallerDoneIndicator();
}

void Q9InstallWizardController::updateSelectBottleDoneIndicator()
{
    if (m_summary)
        m_summary->updateSelectBottleDoneIndicator();
}

void Q9InstallWizardController::updateSelectInstallerLabel()
{
    if (m_summary)
        m_summary->updateSelectInstallerLabel();
}

void Q9InstallWizardController::updateInstallationNotes()
{
    if (m_summary)
        m_summary->updateInstallationNotes();
}

void Q9InstallWizardController::updateSummaryDetails()
{
    if (m_summary)
        m_summary->updateSummaryDetails();
}

void Q9InstallWizardController::bottleDidChange()
{
    updateSelectBottleDoneIndicator();
    if (m_bottleChoice)
        m_bottleChoice->updateBottleWarningString();
    updateSummaryDetails();
    updateInstallButton();
}
