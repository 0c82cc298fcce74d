// ShutdownController: the window shown while all bottles shut down ("ShutdownProgress"): the
// collection's bottles, and the actions that cancel or force the shutdown.
#pragma once

#include "BottleCollection.h"
#include "TQWindowController.h"

#include <QStringListModel>

class QListView;

class ShutdownController : public TQWindowController
{
    Q_OBJECT
public:
    explicit ShutdownController(QObject *parent = nullptr);
    ~ShutdownController() override;

    BottleCollection *bottleCollection() const { return BottleCollection::sharedCollection(); }
    // The array controller of the window: the names of the collection's bottles.
    QStringListModel *bottleArray() { return &m_bottleArray; }

public slots:
    void cancelShutdown();
    void forceShutdown();

protected:
    QWidget *loadWindow() override;
    void windowDidLoad() override;

private:
    void refreshBottles();
    QStringListModel m_bottleArray;
};
