#include "QuartzEventState.h"

#include "keyboard/MacKeyCodes.h"

#include <cmath>

int ClickCounter::press(int button, int64_t timeMs, QPointF position, int intervalMs, int distance)
{
    QPointF d = position - m_position;
    bool continues = button == m_button && m_count > 0 && timeMs - m_time >= 0 &&
                     timeMs - m_time <= intervalMs &&
                     std::fabs(d.x()) <= distance && std::fabs(d.y()) <= distance;
    m_count = continues ? m_count + 1 : 1;
    m_button = button;
    m_time = timeMs;
    m_position = position;
    return m_count;
}

bool ModifierTracker::press(int macKeycode)
{
    if (!tq::isMacModifierKey(macKeycode))
        return false;
    unsigned before = flags();
    if (macKeycode == tq::kMacKeyCapsLock)
        m_capsLock = !m_capsLock;
    else
        m_held |= 1u << (macKeycode - tq::kMacKeyRightCommand);
    return flags() != before;
}

bool ModifierTracker::release(int macKeycode)
{
    if (!tq::isMacModifierKey(macKeycode) || macKeycode == tq::kMacKeyCapsLock)
        return false;
    unsigned before = flags();
    m_held &= ~(1u << (macKeycode - tq::kMacKeyRightCommand));
    return flags() != before;
}

unsigned ModifierTracker::flags() const
{
    unsigned f = m_capsLock ? 0x10000 : 0;
    for (int k = tq::kMacKeyRightCommand; k <= tq::kMacKeyFunction; k++)
        if (k != tq::kMacKeyCapsLock && (m_held & (1u << (k - tq::kMacKeyRightCommand))))
            f |= tq::macModifierKeyFlags(k);
    return f;
}

void ModifierTracker::reset()
{
    m_held = 0;
}
