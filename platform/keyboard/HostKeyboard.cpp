#include "keyboard/HostKeyboard.h"
#include "keyboard/MacKeyCodes.h"

#include "SystemLog.h"

#include <QCryptographicHash>
#include <QSocketNotifier>

#include <xcb/xcb.h>
// xcb's XKB header names a member "explicit", a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

#include <array>
#include <cstdlib>

namespace tq {

namespace {

// One layout group of one host keymap, with the translations the keymap reader asks for.
class XkbLayout : public KeyboardLayout
{
public:
    XkbLayout(xkb_keymap *keymap, unsigned group, const QByteArray &keymapHash, int keyboardType)
        : m_keymap(xkb_keymap_ref(keymap)), m_keyboardType(keyboardType)
    {
        xkb_layout_index_t layouts = xkb_keymap_num_layouts(keymap);
        m_group = layouts ? group % layouts : 0;
        const char *name = xkb_keymap_layout_get_name(keymap, m_group);
        m_identity = QStringLiteral("%1|%2|%3")
                         .arg(QString::fromUtf8(name ? name : ""))
                         .arg(m_group)
                         .arg(QString::fromLatin1(keymapHash.toHex()));

        int count = 0;
        const MacKeyName *names = macKeyNames(&count);
        m_hostForMac.fill(XKB_KEYCODE_INVALID);
        for (int i = 0; i < count; i++) {
            xkb_keycode_t kc = xkb_keymap_key_by_name(keymap, names[i].xkbName);
            if (kc == XKB_KEYCODE_INVALID || kc >= m_macForHost.size())
                continue;
            if (m_hostForMac[names[i].macKeycode] == XKB_KEYCODE_INVALID)
                m_hostForMac[names[i].macKeycode] = kc;
            m_macForHost[kc] = short(names[i].macKeycode + 1);
        }
        // Modifier keys the table does not name count by what they do.
        for (xkb_keycode_t kc = xkb_keymap_min_keycode(keymap);
             kc <= xkb_keymap_max_keycode(keymap) && kc < m_macForHost.size(); kc++) {
            if (m_macForHost[kc])
                continue;
            const xkb_keysym_t *syms = nullptr;
            if (xkb_keymap_key_get_syms_by_level(keymap, kc, m_group, 0, &syms) >= 1) {
                int mac = macKeycodeForModifierKeysym(syms[0]);
                if (mac >= 0)
                    m_macForHost[kc] = short(mac + 1);
            }
        }

        xkb_mod_mask_t shift = modMask(XKB_MOD_NAME_SHIFT);
        xkb_mod_mask_t level3 = maskSetByKey(XKB_KEY_ISO_Level3_Shift, false);
        if (!level3)
            level3 = modMask("Mod5");
        xkb_mod_mask_t numLock = maskSetByKey(XKB_KEY_Num_Lock, true);
        if (!numLock)
            numLock = modMask(XKB_MOD_NAME_NUM);
        // The keypad gives digits, as on a keyboard without a Num Lock state.
        for (unsigned s = 0; s < 4; s++) {
            xkb_mod_mask_t depressed = ((s & 1) ? shift : 0) | ((s & 2) ? level3 : 0);
            m_states[s] = xkb_state_new(keymap);
            if (m_states[s])
                xkb_state_update_mask(m_states[s], depressed, 0, numLock, 0, 0, m_group);
        }
    }

    ~XkbLayout() override
    {
        for (xkb_state *s : m_states)
            if (s)
                xkb_state_unref(s);
        xkb_keymap_unref(m_keymap);
    }

    QString identity() const override { return m_identity; }
    int keyboardType() const override { return m_keyboardType; }

    KeyTranslation translate(int macKeycode, unsigned modifierState,
                             bool deadKeyProcessing) const override
    {
        KeyTranslation result;
        if (macKeycode < 0 || macKeycode >= int(m_hostForMac.size()))
            return result;
        xkb_keycode_t kc = m_hostForMac[macKeycode];
        unsigned s = ((modifierState & kLayoutShift) ? 1 : 0) |
                     ((modifierState & kLayoutOption) ? 2 : 0);
        if (kc == XKB_KEYCODE_INVALID || !m_states[s])
            return result;
        result.ok = true;
        xkb_keysym_t sym = xkb_state_key_get_one_sym(m_states[s], kc);
        if (sym == XKB_KEY_NoSymbol)
            return result;
        result.characters = macCharactersForKeysym(sym, deadKeyProcessing, &result.deadKey);
        return result;
    }

    uint32_t hostKeysym(int macKeycode) const override
    {
        if (macKeycode < 0 || macKeycode >= int(m_hostForMac.size()))
            return 0;
        xkb_keycode_t kc = m_hostForMac[macKeycode];
        if (kc == XKB_KEYCODE_INVALID || !m_states[0])
            return 0;
        return xkb_state_key_get_one_sym(m_states[0], kc);
    }

    int macKeycodeForHostKeycode(unsigned kc) const override
    {
        return kc < m_macForHost.size() ? m_macForHost[kc] - 1 : -1;
    }

private:
    xkb_mod_mask_t modMask(const char *name) const
    {
        xkb_mod_index_t i = xkb_keymap_mod_get_index(m_keymap, name);
        return i == XKB_MOD_INVALID ? 0 : xkb_mod_mask_t(1) << i;
    }

    // The real modifiers that the first key whose plain keysym is sym sets while held (or
    // locks, after a press and release).
    xkb_mod_mask_t maskSetByKey(xkb_keysym_t sym, bool locks) const
    {
        for (xkb_keycode_t kc = xkb_keymap_min_keycode(m_keymap);
             kc <= xkb_keymap_max_keycode(m_keymap); kc++) {
            const xkb_keysym_t *syms = nullptr;
            if (xkb_keymap_key_get_syms_by_level(m_keymap, kc, m_group, 0, &syms) < 1 ||
                syms[0] != sym)
                continue;
            xkb_state *scratch = xkb_state_new(m_keymap);
            if (!scratch)
                return 0;
            xkb_state_update_mask(scratch, 0, 0, 0, 0, 0, m_group);
            xkb_state_update_key(scratch, kc, XKB_KEY_DOWN);
            if (locks)
                xkb_state_update_key(scratch, kc, XKB_KEY_UP);
            xkb_mod_mask_t mask = xkb_state_serialize_mods(
                scratch, locks ? XKB_STATE_MODS_LOCKED : XKB_STATE_MODS_DEPRESSED);
            xkb_state_unref(scratch);
            if (mask)
                return mask;
        }
        return 0;
    }

    xkb_keymap *m_keymap;
    xkb_layout_index_t m_group = 0;
    int m_keyboardType;
    QString m_identity;
    std::array<xkb_keycode_t, 128> m_hostForMac{};
    std::array<short, 256> m_macForHost{};   // virtual key code + 1; 0: none
    std::array<xkb_state *, 4> m_states{};
};

QByteArray keymapHash(xkb_keymap *keymap)
{
    char *text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
    QByteArray hash;
    if (text) {
        hash = QCryptographicHash::hash(QByteArray::fromRawData(text, qsizetype(strlen(text))),
                                        QCryptographicHash::Sha1);
        free(text);
    }
    return hash;
}

} // namespace

std::shared_ptr<const KeyboardLayout> KeyboardLayout::fromNames(const QString &layout,
                                                               const QString &variant,
                                                               const QString &options,
                                                               const QString &model,
                                                               const QString &rules)
{
    xkb_context *context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (!context)
        return nullptr;
    const QByteArray r = rules.toUtf8(), m = model.toUtf8(), l = layout.toUtf8(),
                     v = variant.toUtf8(), o = options.toUtf8();
    xkb_rule_names names = {};
    names.rules = r.isEmpty() ? nullptr : r.constData();
    names.model = m.isEmpty() ? nullptr : m.constData();
    names.layout = l.isEmpty() ? nullptr : l.constData();
    names.variant = v.isEmpty() ? nullptr : v.constData();
    names.options = o.isEmpty() ? nullptr : o.constData();
    xkb_keymap *keymap = xkb_keymap_new_from_names(context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS);
    std::shared_ptr<const KeyboardLayout> result;
    if (keymap) {
        result = std::make_shared<XkbLayout>(keymap, 0, keymapHash(keymap), 0);
        xkb_keymap_unref(keymap);
    }
    xkb_context_unref(context);
    return result;
}

HostKeyboard *HostKeyboard::shared()
{
    static HostKeyboard *instance = nullptr;
    if (!instance) {
        instance = new HostKeyboard;
        instance->connectToHost();
        instance->loadKeymap();
    }
    return instance;
}

HostKeyboard::HostKeyboard()
{
    m_context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
}

HostKeyboard::~HostKeyboard()
{
    m_layout.reset();
    if (m_connection)
        xcb_disconnect(m_connection);
    if (m_context)
        xkb_context_unref(m_context);
}

void HostKeyboard::connectToHost()
{
    if (!m_context || qEnvironmentVariableIsEmpty("DISPLAY"))
        return;
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (!c || xcb_connection_has_error(c)) {
        if (c)
            xcb_disconnect(c);
        return;
    }
    uint8_t eventBase = 0;
    if (!xkb_x11_setup_xkb_extension(c, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                     XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr,
                                     &eventBase, nullptr)) {
        TQSystemLog("HostKeyboard: the host X server has no keyboard extension");
        xcb_disconnect(c);
        return;
    }
    int32_t device = xkb_x11_get_core_keyboard_device_id(c);
    if (device < 0) {
        xcb_disconnect(c);
        return;
    }
    m_connection = c;
    m_deviceId = device;
    m_xkbEventBase = eventBase;

    // New keyboards, keymap changes and changes of the active layout group.
    const uint16_t events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY |
                            XCB_XKB_EVENT_TYPE_MAP_NOTIFY | XCB_XKB_EVENT_TYPE_STATE_NOTIFY;
    const uint16_t mapParts = XCB_XKB_MAP_PART_KEY_TYPES | XCB_XKB_MAP_PART_KEY_SYMS |
                              XCB_XKB_MAP_PART_MODIFIER_MAP | XCB_XKB_MAP_PART_EXPLICIT_COMPONENTS |
                              XCB_XKB_MAP_PART_KEY_ACTIONS | XCB_XKB_MAP_PART_VIRTUAL_MODS |
                              XCB_XKB_MAP_PART_VIRTUAL_MOD_MAP;
    xcb_xkb_select_events_details_t details = {};
    details.affectNewKeyboard = XCB_XKB_NKN_DETAIL_KEYCODES;
    details.newKeyboardDetails = XCB_XKB_NKN_DETAIL_KEYCODES;
    details.affectState = XCB_XKB_STATE_PART_GROUP_STATE;
    details.stateDetails = XCB_XKB_STATE_PART_GROUP_STATE;
    xcb_xkb_select_events_aux(c, xcb_xkb_device_spec_t(device), events, 0, 0, mapParts, mapParts,
                              &details);
    xcb_flush(c);

    m_notifier = new QSocketNotifier(xcb_get_file_descriptor(c), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        if (takeHostNotices())
            emit layoutChanged();
    });
}

void HostKeyboard::loadKeymap()
{
    if (!m_context)
        return;
    xkb_keymap *keymap = nullptr;
    int type = 0;
    if (m_connection) {
        keymap = xkb_x11_keymap_new_from_device(m_context, m_connection, m_deviceId,
                                                XKB_KEYMAP_COMPILE_NO_FLAGS);
        if (keymap) {
            if (xkb_state *state = xkb_x11_state_new_from_device(keymap, m_connection, m_deviceId)) {
                m_group = xkb_state_serialize_layout(state, XKB_STATE_LAYOUT_EFFECTIVE);
                xkb_state_unref(state);
            }
        }
        type = m_deviceId;
    } else {
        // No X host: the layout the environment names (XKB_DEFAULT_LAYOUT ...) or the default.
        keymap = xkb_keymap_new_from_names(m_context, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS);
    }
    if (!keymap) {
        TQSystemLog("HostKeyboard: cannot read the host keymap");
        m_layout.reset();
        return;
    }
    m_layout = std::make_shared<XkbLayout>(keymap, m_group, keymapHash(keymap), type);
    xkb_keymap_unref(keymap);
}

bool HostKeyboard::takeHostNotices()
{
    if (!m_connection)
        return false;
    bool reload = false;
    bool groupChanged = false;
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_connection)) {
        if ((event->response_type & 0x7f) == m_xkbEventBase) {
            uint8_t xkbType = reinterpret_cast<uint8_t *>(event)[1];
            switch (xkbType) {
            case XCB_XKB_NEW_KEYBOARD_NOTIFY:
            case XCB_XKB_MAP_NOTIFY:
                reload = true;
                break;
            case XCB_XKB_STATE_NOTIFY: {
                auto *state = reinterpret_cast<xcb_xkb_state_notify_event_t *>(event);
                if (unsigned(state->group) != m_group) {
                    m_group = unsigned(state->group);
                    groupChanged = true;
                }
                break;
            }
            default:
                break;
            }
        }
        free(event);
    }
    // A host display that went away leaves its socket readable for good: stop listening to it
    // instead of waking for it again and again; the last keymap stays.
    if (xcb_connection_has_error(m_connection) && m_notifier && m_notifier->isEnabled()) {
        m_notifier->setEnabled(false);
        TQSystemLog("HostKeyboard: the connection to the host display broke");
    }
    if (!reload && !groupChanged)
        return false;
    QString before = m_layout ? m_layout->identity() : QString();
    if (reload) {
        loadKeymap();
    } else if (m_layout) {
        // Same keymap, another active group: a new snapshot of the keymap in that group.
        xkb_keymap *keymap = xkb_x11_keymap_new_from_device(m_context, m_connection, m_deviceId,
                                                            XKB_KEYMAP_COMPILE_NO_FLAGS);
        if (keymap) {
            m_layout = std::make_shared<XkbLayout>(keymap, m_group, keymapHash(keymap), m_deviceId);
            xkb_keymap_unref(keymap);
        }
    }
    QString after = m_layout ? m_layout->identity() : QString();
    return before != after;
}

std::shared_ptr<const KeyboardLayout> HostKeyboard::currentLayout()
{
    if (takeHostNotices())
        emit layoutChanged();
    return m_layout;
}

int HostKeyboard::macKeycodeForHostKeycode(unsigned hostKeycode)
{
    if (!m_layout)
        return -1;
    return m_layout->macKeycodeForHostKeycode(hostKeycode);
}

} // namespace tq
