// A display mode as the dictionary the application object's full-screen switch takes, with the
// platform's display-mode keys ("Width", "Height", "RefreshRate", "BitsPerPixel", ...).
#pragma once

#include "DisplayModes.h"

#include <QVariantMap>

namespace tq {

QVariantMap dictionaryOfDisplayMode(const TQDisplayMode &mode);
// Keys that are missing or not numbers read as 0.
TQDisplayMode displayModeOfDictionary(const QVariantMap &dictionary);

} // namespace tq
