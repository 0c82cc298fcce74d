// What the main window's content area shows while there is no bottle at all (view description
// "MainWindowWelcomeView"): a welcome and a button that opens the install wizard.
#pragma once

#include "TQViewController.h"

#include <QPointer>

class QPushButton;

class MainWindowWelcomeViewController : public TQViewController
{
    Q_OBJECT
public:
    explicit MainWindowWelcomeViewController(QObject *parent = nullptr);

    QPushButton *installButton();
    // The install button's action: the application delegate's runInstallWizard: with the same
    // sender.
    void installAWindowsApplication(QObject *sender);

protected:
    QWidget *loadView() override;

private:
    QPointer<QPushButton> m_installButton;
};
