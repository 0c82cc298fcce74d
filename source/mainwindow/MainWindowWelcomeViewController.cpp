#include "MainWindowWelcomeViewController.h"

#include "MainWindowController.h"
#include "ui_MainWindowWelcomeView.h"

#include "SystemLog.h"

#include <QPushButton>

MainWindowWelcomeViewController::MainWindowWelcomeViewController(QObject *parent) : TQViewController(parent) {}

QWidget *MainWindowWelcomeViewController::loadView()
{
    auto *view = new QWidget;
    Ui::MainWindowWelcomeView ui;
    ui.setupUi(view);
    m_installButton = ui.installButton;
    // The light, raised look of a large button on the content area.
    m_installButton->setProperty("backgroundStyle", QStringLiteral("light"));
    connect(m_installButton, &QPushButton::clicked, this,
            [this] { installAWindowsApplication(m_installButton); });
    return view;
}

QPushButton *MainWindowWelcomeViewController::installButton()
{
    view();
    return m_installButton;
}

void MainWindowWelcomeViewController::installAWindowsApplication(QObject *sender)
{
    QObject *delegate = MainWindowController::applicationDelegate();
    if (!delegate || !QMetaObject::invokeMethod(delegate, "runInstallWizard", Q_ARG(QObject *, sender)))
        TQSystemLog("installAWindowsApplication: the application cannot open the install wizard.\n");
}
