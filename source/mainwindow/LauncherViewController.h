// The container of the main window's current launcher view (view description "LauncherView"):
// a GradientGutterView frame holding `contentView`, into which the main window puts the view of
// the current mode.
#pragma once

#include "TQViewController.h"

#include <QPointer>

class GradientGutterView;

class LauncherViewController : public TQViewController
{
    Q_OBJECT
public:
    explicit LauncherViewController(QObject *parent = nullptr);

    QWidget *contentView();
    GradientGutterView *gutterView();

protected:
    QWidget *loadView() override;

private:
    QPointer<QWidget> m_contentView;
    QPointer<GradientGutterView> m_gutterView;
};
