// BottleCollection: the one shared, ordered list of bottles (default bottle first, then the
// others in localised case-insensitive order, later additions appended). It loads each bottle's
// details on a queue of two workers that stays suspended until start-up runs the collection's
// initialisation operation, shuts all bottles down on a thread of its own when the application
// quits, quits or kills single bottles, and offers small services around bottles.
//
// The list is changed only on the main thread (mutators called elsewhere hand the change to the
// main thread and wait); observers hear each change through bottleListInserted/Removed.
// Notifications: "BottleLoadedInfo" (posted here, object: the bottle, on the main thread) and
// "BottleCollectionChanged" (posted by the windows that add, remove or rename bottles).
#pragma once

#include "EngineInterface.h"
#include "TQObject.h"
#include "operations/Operation.h"
#include "operations/OperationQueue.h"

#include <QList>
#include <QMutex>
#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>
#include <thread>
#include <memory>

extern const char *const BottleLoadedInfo;        // "BottleLoadedInfo"
extern const char *const BottleCollectionChanged; // "BottleCollectionChanged"

class BottleCollection : public TQObject
{
    Q_OBJECT
public:
    // The instance, made on first use; nullptr once making it has failed (after the alert
    // "Failed to initialize" and a request to terminate).
    static BottleCollection *sharedCollection();
    // The operation that opens the loading queue (start-up makes it depend on the bottle
    // update and adds it to the application's background queue).
    static std::shared_ptr<tq::Operation> initializationOperation();
    // The loading queue: at most two at a time, made suspended.
    static tq::OperationQueue &operationQueue();
    // The application ends: the loading queue closes for good (what waits in it is cancelled)
    // and the shutdown thread is joined. The caller waits for the loads that run.
    static void stopLoading();

    using Predicate = std::function<bool(const BottleRef &)>;
    using ShutdownCallback = std::function<void(bool succeeded)>;

    // The list (key "bottleList").
    QList<BottleRef> bottleList() const;
    int countOfBottleList() const;
    BottleRef objectInBottleListAtIndex(int index) const;
    void insertObjectInBottleListAtIndex(const BottleRef &bottle, int index);
    void removeObjectFromBottleListAtIndex(int index);
    void removeBottleListAtIndexes(const QList<int> &indexes);

    void populateBottleList();
    void addBottleToListByName(const QString &name);
    bool addBottleObjToList(const BottleRef &bottle); // false for no bottle
    void addOtherBottlesToBottleList();
    void removeBottleFromList(const QString &name);
    int indexOfBottleWithName(const QString &name) const; // -1 when none
    BottleRef bottleWithName(const QString &name) const;

    BottleRef getDefaultBottle() const;
    void toggleDefault(const BottleRef &bottle);
    void setDefault(const BottleRef &bottle);
    QList<BottleRef> managedBottlesNeedingUpdate() const;

    void queueBottleInitialization(const BottleRef &bottle);
    void prioritizeInitializationOfBottle(const BottleRef &bottle);

    // Shuts every listed bottle down on a thread of its own; the callback runs on the main
    // thread (through target's event loop; nothing runs when target is gone).
    void shutdownAllBottles(QObject *target, ShutdownCallback callback);
    void setCancelShutdown(bool cancel) { m_cancelShutdown = cancel; }
    bool cancelShutdown() const { return m_cancelShutdown; }
    void setForceShutdown(bool force) { m_forceShutdown = force; }
    bool forceShutdown() const { return m_forceShutdown; }

    // Main thread only.
    void resetBottleDidPreQuit(const BottleRef &bottle, bool didPreQuit);
    void resetBottle(const BottleRef &bottle) { resetBottleDidPreQuit(bottle, false); }
    void killBottle(const BottleRef &bottle);

    bool deleteBottle(const QString &name, QString *errorString = nullptr);
    QString getUniqueBottleName(const QString &baseName) const;
    bool doWineEject(const QString &name);
    Predicate canRunFilterPredicate() const { return m_canRunFilterPredicate; }

    QString getWineReportingState() const; // "1", "0", empty; null when it could not be read
    void setWineReportingState(const QString &state);

    // Tests only: forgets the instance and the loading queue (both are made anew on next use).
    static void resetForTesting();

signals:
    void bottleListInserted(int index);
    void bottleListRemoved(const QList<int> &indexes);

private:
    BottleCollection();
    void loadInfoForBottle(const BottleRef &bottle);
    void loadApplicationsForBottle(const BottleRef &bottle);
    void postBottleLoadedNotification(const BottleRef &bottle);
    void shutdownAllBottlesBackground(QList<BottleRef> bottles);
    void killAllBottles(const QList<BottleRef> &bottles);

    mutable QMutex m_listMutex;
    QList<BottleRef> m_bottleList;
    QPointer<QObject> m_shutdownTarget;
    ShutdownCallback m_shutdownCallback;
    std::atomic<bool> m_cancelShutdown{false};
    std::thread m_shutdownThread;
    std::atomic<bool> m_forceShutdown{false};
    Predicate m_canRunFilterPredicate;
    tq::EngineRef m_configSettings;
};
