// The launcher pane of the Run Command window ("RunCommandLauncherModeView"): the icon and the
// name of the represented Run Command controller's launcher, the name's baseline on the icon's
// vertical centre.
#pragma once

#include "TQViewController.h"

class RunCommandLauncherModeViewController : public TQViewController
{
    Q_OBJECT
public:
    explicit RunCommandLauncherModeViewController(QObject *parent = nullptr);

protected:
    QWidget *loadView() override;

private:
    void refresh();
};
