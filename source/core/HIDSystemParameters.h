// HIDSystemParameters: the pointer's scroll acceleration settings ("HIDMouseScrollAcceleration"
// and "HIDTrackpadScrollAcceleration", 4-byte values, 0 meaning none), switched off while X11
// is active when "DisableScrollAcceleration" is on, and put back afterwards.
//
// This desktop's pointer drivers (libinput, evdev) have no scroll acceleration of their own:
// the settings are a model kept in a JSON file named by TQ_HID_PARAMETERS (a key's number is
// its value; a key that is missing or not a 32-bit number cannot be read). Without that file
// there are no settings to open and the application goes without.
// Main thread only.
#pragma once

#include "TQObject.h"

#include <QString>

class HIDSystemParameters : public TQObject
{
    Q_OBJECT
public:
    static constexpr const char *MouseKey = "HIDMouseScrollAcceleration";
    static constexpr const char *TrackpadKey = "HIDTrackpadScrollAcceleration";

    // The settings, read now; nullptr when they cannot be opened.
    static HIDSystemParameters *create(QObject *parent = nullptr);

    bool connectToHIDSystem();
    // Reads both values again; they become the ones to restore.
    void refresh();
    // True only when the key's value was read as 4 bytes.
    bool getScrollAccelerationForKey(qint32 *value, const QString &key) const;
    void setScrollAccelerationForKey(qint32 value, const QString &key);

    bool hasMouseScrollAcceleration() const { return m_hasMouseScrollAcceleration; }
    bool hasTrackpadScrollAcceleration() const { return m_hasTrackpadScrollAcceleration; }
    // The values now (0 when they cannot be read).
    qint32 mouseScrollAcceleration() const;
    qint32 trackpadScrollAcceleration() const;
    void setMouseScrollAcceleration(qint32 value) { setScrollAccelerationForKey(value, QLatin1String(MouseKey)); }
    void setTrackpadScrollAcceleration(qint32 value) { setScrollAccelerationForKey(value, QLatin1String(TrackpadKey)); }

    // 0 for each value that was read at the last refresh.
    void disableScrollAcceleration();
    // The values of the last refresh back, for each value that was read then.
    void restoreScrollAcceleration();

private:
    explicit HIDSystemParameters(QObject *parent);

    QString m_hidSystemParametersConnection; // the settings' file; empty when closed
    bool m_hasMouseScrollAcceleration = false;
    qint32 m_origMouseScrollAcceleration = 0;
    bool m_hasTrackpadScrollAcceleration = false;
    qint32 m_origTrackpadScrollAcceleration = 0;
};
