#include "ShutdownController.h"

#include "ui_ShutdownProgress.h"

#include <QListView>
#include <QPushButton>

ShutdownController::ShutdownController(QObject *parent) : TQWindowController(parent)
{
    if (BottleCollection *collection = bottleCollection()) {
        connect(collection, &BottleCollection::bottleListInserted, this,
                &ShutdownController::refreshBottles);
        connect(collection, &BottleCollection::bottleListRemoved, this,
                &ShutdownController::refreshBottles);
    }
    refreshBottles();
}

ShutdownController::~ShutdownController() = default;

void ShutdownController::refreshBottles()
{
    QStringList names;
    if (BottleCollection *collection = bottleCollection()) {
        for (const BottleRef &bottle : collection->bottleList())
            names.append(bottle->displayName().isEmpty() ? bottle->name() : bottle->displayName());
    }
    m_bottleArray.setStringList(names);
}

QWidget *ShutdownController::loadWindow()
{
    auto *window = new QWidget(nullptr, Qt::Window);
    Ui::ShutdownProgress ui;
    ui.setupUi(window);
    ui.bottleArray->setModel(&m_bottleArray);
    connect(ui.cancelButton, &QPushButton::clicked, this, &ShutdownController::cancelShutdown);
    connect(ui.forceButton, &QPushButton::clicked, this, &ShutdownController::forceShutdown);
    return window;
}

void ShutdownController::windowDidLoad()
{
    TQWindowController::windowDidLoad();
    // The key-view loop: the list, then the buttons.
    if (QWidget *w = window()) {
        auto *list = w->findChild<QListView *>(QStringLiteral("bottleArray"));
        auto *force = w->findChild<QPushButton *>(QStringLiteral("forceButton"));
        auto *cancel = w->findChild<QPushButton *>(QStringLiteral("cancelButton"));
        if (list && force && cancel) {
            QWidget::setTabOrder(list, force);
            QWidget::setTabOrder(force, cancel);
        }
    }
}

void ShutdownController::cancelShutdown()
{
    if (BottleCollection *collection = bottleCollection()) {
        collection->setForceShutdown(false);
        collection->setCancelShutdown(true);
    }
}

void ShutdownController::forceShutdown()
{
    if (BottleCollection *collection = bottleCollection()) {
        collection->setCancelShutdown(false);
        collection->setForceShutdown(true);
    }
}
