#include "RunCommandLauncherModeViewController.h"

#include "RunCommandController.h"
#include "ui_RunCommandLauncherModeView.h"

#include "LauncherItems.h"

#include <QHBoxLayout>

#include <algorithm>

RunCommandLauncherModeViewController::RunCommandLauncherModeViewController(QObject *parent)
    : TQViewController(parent)
{
    connect(this, &TQViewController::representedObjectChanged, this, &RunCommandLauncherModeViewController::refresh);
}

QWidget *RunCommandLauncherModeViewController::loadView()
{
    auto *view = new QWidget;
    Ui::RunCommandLauncherModeView ui;
    ui.setupUi(view);
    // The name's baseline lies on the icon's vertical centre.
    QLabel *icon = ui.launcherIconImageView;
    QLabel *name = ui.launcherNameTextField;
    ui.layout->setAlignment(icon, Qt::AlignTop);
    ui.layout->setAlignment(name, Qt::AlignTop);
    name->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    const int iconCentre = icon->minimumHeight() / 2;
    name->setContentsMargins(0, std::max(0, iconCentre - name->fontMetrics().ascent()), 0, 0);
    return view;
}

void RunCommandLauncherModeViewController::refresh()
{
    QWidget *v = view();
    auto *icon = v->findChild<QLabel *>(QStringLiteral("launcherIconImageView"));
    auto *name = v->findChild<QLabel *>(QStringLiteral("launcherNameTextField"));
    auto *controller = qobject_cast<RunCommandController *>(representedObject().value<QObject *>());
    const std::shared_ptr<LauncherApp> launcher = controller ? controller->launcher() : nullptr;
    icon->setPixmap(launcher ? launcher->icon().pixmap(32, 32) : QPixmap());
    name->setText(launcher ? launcher->name() : QString());
}
