// Small pieces of state the event translation keeps about the host's input: the click count of
// mouse presses and the modifier keys held.
#pragma once

#include <QPointF>

#include <cstdint>

// Counts clicks the way the platform does: a press of the same button soon after the last one
// and near it continues the count; anything else starts again at 1. A release carries the
// count of its press.
class ClickCounter
{
public:
    int press(int button, int64_t timeMs, QPointF position, int intervalMs, int distance);
    int release(int button) const { return button == m_button ? m_count : 1; }

private:
    int m_button = -1;
    int64_t m_time = 0;
    QPointF m_position;
    int m_count = 0;
};

// The modifier-flag bits of the modifier keys held (by their virtual key codes), with Caps
// Lock as a lock that each press toggles.
class ModifierTracker
{
public:
    // Both answer whether the flags changed.
    bool press(int macKeycode);
    bool release(int macKeycode);
    unsigned flags() const;
    void reset();

private:
    uint32_t m_held = 0;    // bit (virtual key code - 54) for each held key
    bool m_capsLock = false;
};
