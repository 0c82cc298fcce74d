#pragma once

#include <QString>

namespace tqtest {

// Lets the current session bus start Tamarack as a desktop session's bus does once Tamarack has
// run in this home (it registers its activation at start), with `bottleFolder` as the bottle
// folder of what the bus starts. A launcher opened in a test then wakes this Tamarack, and never
// one that another test happens to run. Answers whether the bus took both.
bool letSessionBusStartTamarack(const QString &executable, const QString &bottleFolder, QString *error);

} // namespace tqtest
