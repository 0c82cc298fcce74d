#include "LauncherViewController.h"

#include "GradientGutterView.h"
#include "ui_LauncherView.h"

LauncherViewController::LauncherViewController(QObject *parent) : TQViewController(parent) {}

QWidget *LauncherViewController::loadView()
{
    auto *view = new GradientGutterView;
    Ui::LauncherView ui;
    ui.setupUi(view);
    m_gutterView = view;
    m_contentView = ui.contentView;
    return view;
}

QWidget *LauncherViewController::contentView()
{
    view();
    return m_contentView;
}

GradientGutterView *LauncherViewController::gutterView()
{
    view();
    return m_gutterView;
}
