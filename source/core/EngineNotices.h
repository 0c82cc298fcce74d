// Engine notices on the main thread: the changes the engine reports of its objects and the calls
// it makes of the delegates it was given, each delivered on the main thread in the order the
// engine made them (both kinds share one queue), after the engine call that made them.
#pragma once

#include "EngineBridge.h"

#include <QObject>
#include <QString>
#include <QVariantList>

#include <functional>

namespace tq::engine {

// Installs the bridge's handlers of both kinds (once; every registration below does it too).
void installNoticeHandlers();

// Calls fn on the main thread with every change the engine reports of `object`, while
// `receiver` lives and until stopObservingEngineObject.
void observeEngineObject(const EngineRef &object, QObject *receiver,
                         std::function<void(const EngineChange &)> fn);
void stopObservingEngineObject(const EngineRef &object, QObject *receiver);

// A new handle to give the engine as a delegate: every call the engine makes of it reaches fn on
// the main thread, while `receiver` lives and until unregisterEngineDelegate. Calls still
// queued when it is unregistered are dropped. Null before the engine runs.
EngineRef registerEngineDelegate(QObject *receiver,
                                 std::function<void(const QString &selector, const QVariantList &args)> fn);
void unregisterEngineDelegate(const EngineRef &handle);

// Installs the change handler, which lives with BottleWrapper (EngineInterface.cpp) and hands
// every change to the bottle wrappers and then to the observers here. Called by
// installNoticeHandlers.
void installEngineChangeHandler();

// Main thread: hands a change to the observers of its object (the change handler's second half).
void deliverToObjectObservers(const EngineRef &object, const EngineChange &change);

} // namespace tq::engine
