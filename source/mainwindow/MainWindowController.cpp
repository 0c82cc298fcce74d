#include "MainWindowController.h"

#include "BottleCollection.h"
#include "BottleWindows.h"

#include "SystemLog.h"

#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

MainWindowController::MainWindowController(QObject *parent) : TQWindowController(parent)
{
    setWindowFrameAutosaveName(QStringLiteral("MainWindow"));
}

QWidget *MainWindowController::loadWindow()
{
    auto *window = new QWidget(nullptr, Qt::Window);
    window->setObjectName(QStringLiteral("MainWindow"));
    window->setWindowTitle(QStringLiteral("Tamarack"));
    window->resize(480, 360);
    auto *layout = new QVBoxLayout(window);
    layout->addWidget(new QLabel(tr("Bottles")));
    m_list = new QListWidget(window);
    m_list->setObjectName(QStringLiteral("bottleList"));
    layout->addWidget(m_list);
    if (BottleCollection *collection = BottleCollection::sharedCollection()) {
        connect(collection, &BottleCollection::bottleListInserted, this, &MainWindowController::reloadBottles);
        connect(collection, &BottleCollection::bottleListRemoved, this, &MainWindowController::reloadBottles);
    }
    return window;
}

void MainWindowController::reloadBottles()
{
    if (!m_list)
        return;
    m_list->clear();
    if (BottleCollection *collection = BottleCollection::sharedCollection())
        for (const BottleRef &bottle : collection->bottleList())
            m_list->addItem(bottle->name());
}

void MainWindowController::showWindow(QObject *sender)
{
    TQWindowController::showWindow(sender);
    reloadBottles();
    if (QWidget *w = window()) {
        w->raise();
        w->activateWindow();
    }
}

void MainWindowController::importBottleArchiveFromURL(const QUrl &url)
{
    bottlewindows::importBottleArchive(window(), url, this);
}
