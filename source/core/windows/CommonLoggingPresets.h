// The named sets of Wine debug channels that Run Command (and the install wizard's options)
// offer: preset name (localised) -> channels. Made once per process, never freed.
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

const QMap<QString, QStringList> &CommonLoggingPresets();
