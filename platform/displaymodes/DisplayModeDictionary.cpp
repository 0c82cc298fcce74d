#include "DisplayModeDictionary.h"

namespace {

struct IntKey {
    const char *key;
    int TQDisplayMode::*field;
};

const IntKey intKeys[] = {
    {"Width", &TQDisplayMode::width},
    {"Height", &TQDisplayMode::height},
    {"BitsPerPixel", &TQDisplayMode::bitsPerPixel},
    {"SamplesPerPixel", &TQDisplayMode::samplesPerPixel},
    {"BitsPerSample", &TQDisplayMode::bitsPerSample},
    {"kCGDisplayModeIsSafeForHardware", &TQDisplayMode::safeForHardware},
    {"kCGDisplayModeIsStretched", &TQDisplayMode::stretched},
    {"kCGDisplayModeIsInterlaced", &TQDisplayMode::interlaced},
    {"kCGDisplayModeIsTelevisionOutput", &TQDisplayMode::televisionOutput},
};

} // namespace

namespace tq {

QVariantMap dictionaryOfDisplayMode(const TQDisplayMode &mode)
{
    QVariantMap d;
    for (const IntKey &k : intKeys)
        d.insert(QLatin1String(k.key), mode.*k.field);
    d.insert(QStringLiteral("RefreshRate"), mode.refreshRate);
    return d;
}

TQDisplayMode displayModeOfDictionary(const QVariantMap &dictionary)
{
    TQDisplayMode mode{};
    for (const IntKey &k : intKeys)
        mode.*k.field = dictionary.value(QLatin1String(k.key)).toInt();
    mode.refreshRate = dictionary.value(QStringLiteral("RefreshRate")).toDouble();
    return mode;
}

} // namespace tq
