// The controller of the main window: the application delegate makes one on first use and shows
// it at start-up. For now its window is a plain list of the bottle collection's bottles, kept
// current as bottles are added and removed.
#pragma once

#include "TQWindowController.h"

#include <QUrl>

class QListWidget;

class MainWindowController : public TQWindowController
{
    Q_OBJECT
public:
    explicit MainWindowController(QObject *parent = nullptr);

    void showWindow(QObject *sender = nullptr) override;
    // Restoring a bottle archive (".tqarchive") through the new-bottle window.
    void importBottleArchiveFromURL(const QUrl &url);

protected:
    QWidget *loadWindow() override;

private:
    void reloadBottles();
    QListWidget *m_list = nullptr;
};
