#include "Q9InstallWizardController.h"

#include "thread/MainThread.h"

#include <QLabel>
#include <QVBoxLayout>

#include <mutex>

Q9InstallWizardController *Q9InstallWizardController::sharedWizard()
{
    static std::mutex mutex;
    static Q9InstallWizardController *wizard = nullptr;
    std::lock_guard<std::mutex> lock(mutex);
    if (!wizard)
        wizard = new Q9InstallWizardController;
    return wizard;
}

QWidget *Q9InstallWizardController::loadWindow()
{
    auto *window = new QWidget(nullptr, Qt::Window);
    window->setObjectName(QStringLiteral("InstallWizard"));
    window->setWindowTitle(tr("Install Software"));
    // Closing the window ends this install: the next one starts with a new window.
    window->setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(window);
    layout->addWidget(new QLabel(tr("Installing Windows software is not available in this version of Tamarack.")));
    m_sourceLabel = new QLabel(window);
    m_sourceLabel->setObjectName(QStringLiteral("installerSource"));
    layout->addWidget(m_sourceLabel);
    return window;
}

void Q9InstallWizardController::showSource(const QString &path)
{
    window();
    if (m_sourceLabel)
        m_sourceLabel->setText(path);
    showWindow(nullptr);
}

void Q9InstallWizardController::autoPlayWithAutorunFile(const QString &path)
{
    TQ_ASSERT_MAIN_THREAD();
    showSource(path);
}

void Q9InstallWizardController::autoPlay(const QString &path)
{
    showSource(path);
}
