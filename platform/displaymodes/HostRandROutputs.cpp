// RandR 1.2 on the host: the main output's modes, and its CRTC switched with the screen sized
// to fit every CRTC in use.
#include "HostRandR.h"

#include "SystemLog.h"

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <algorithm>

namespace tq {

struct HostRandR::Snapshot {
    uint32_t configTimestamp = 0;
    std::vector<hostmodes::HostMode> modes;   // the screen's
    std::vector<uint32_t> outputModes;        // the main output's, preferred first
    Crtc main;
    std::vector<Crtc> crtcs;                  // every CRTC, the main one among them
};

namespace {

template <typename Reply, typename Crtcs, typename Outputs, typename Modes>
void readResources(const Reply *r, Crtcs crtcs, Outputs outputs, Modes modes, uint32_t &configTimestamp,
                   std::vector<uint32_t> &crtcIds, std::vector<uint32_t> &outputIds,
                   std::vector<hostmodes::HostMode> &modeList)
{
    configTimestamp = r->config_timestamp;
    crtcIds.assign(crtcs(r), crtcs(r) + r->num_crtcs);
    outputIds.assign(outputs(r), outputs(r) + r->num_outputs);
    const xcb_randr_mode_info_t *m = modes(r);
    for (int i = 0; i < r->num_modes; i++)
        modeList.push_back({m[i].id, m[i].width, m[i].height, m[i].dot_clock, m[i].htotal, m[i].vtotal,
                            m[i].mode_flags});
}

// The size a CRTC showing a mode covers on the screen, rotation counted.
void coveredSize(uint16_t rotation, int width, int height, int &w, int &h)
{
    const bool sideways = rotation & (XCB_RANDR_ROTATION_ROTATE_90 | XCB_RANDR_ROTATION_ROTATE_270);
    w = sideways ? height : width;
    h = sideways ? width : height;
}

} // namespace

bool HostRandR::snapshot(Snapshot &s)
{
    std::vector<uint32_t> crtcIds, outputIds;
    {
        Freed<xcb_randr_get_screen_resources_current_reply_t> r(
            reply(xcb_randr_get_screen_resources_current(m_connection, m_root).sequence, "the screen resources"));
        if (!r)
            return false;
        readResources(r.p, xcb_randr_get_screen_resources_current_crtcs,
                      xcb_randr_get_screen_resources_current_outputs, xcb_randr_get_screen_resources_current_modes,
                      s.configTimestamp, crtcIds, outputIds, s.modes);
    }
    if (outputIds.empty()) {
        // A host that has not looked at its outputs yet (a server whose driver only knows
        // screen sizes makes them when first asked): ask it to.
        s.modes.clear();
        Freed<xcb_randr_get_screen_resources_reply_t> r(
            reply(xcb_randr_get_screen_resources(m_connection, m_root).sequence, "the screen resources"));
        if (!r)
            return false;
        readResources(r.p, xcb_randr_get_screen_resources_crtcs, xcb_randr_get_screen_resources_outputs,
                      xcb_randr_get_screen_resources_modes, s.configTimestamp, crtcIds, outputIds, s.modes);
    }
    Freed<xcb_randr_get_output_primary_reply_t> primary(
        reply(xcb_randr_get_output_primary(m_connection, m_root).sequence, "the primary output"));
    const uint32_t primaryId = primary ? primary->output : 0;

    // The primary output when it shows something, else the first connected one that does.
    std::vector<xcb_randr_get_output_info_cookie_t> outputCookies;
    for (uint32_t id : outputIds)
        outputCookies.push_back(xcb_randr_get_output_info(m_connection, id, s.configTimestamp));
    uint32_t mainCrtc = 0;
    bool mainIsPrimary = false;
    for (size_t i = 0; i < outputIds.size(); i++) {
        Freed<xcb_randr_get_output_info_reply_t> o(reply(outputCookies[i].sequence, "an output"));
        if (!o || o->connection != XCB_RANDR_CONNECTION_CONNECTED || !o->crtc)
            continue;
        const bool isPrimary = outputIds[i] == primaryId;
        if (mainCrtc && !(isPrimary && !mainIsPrimary))
            continue;
        mainCrtc = o->crtc;
        mainIsPrimary = isPrimary;
        const xcb_randr_mode_t *modes = xcb_randr_get_output_info_modes(o.p);
        s.outputModes.assign(modes, modes + xcb_randr_get_output_info_modes_length(o.p));
    }
    if (!m_connection || !mainCrtc)
        return false;

    std::vector<xcb_randr_get_crtc_info_cookie_t> crtcCookies;
    for (uint32_t id : crtcIds)
        crtcCookies.push_back(xcb_randr_get_crtc_info(m_connection, id, s.configTimestamp));
    bool found = false;
    for (size_t i = 0; i < crtcIds.size(); i++) {
        Freed<xcb_randr_get_crtc_info_reply_t> c(reply(crtcCookies[i].sequence, "a CRTC"));
        if (!c)
            continue;
        Crtc crtc;
        crtc.id = crtcIds[i];
        crtc.mode = c->mode;
        crtc.x = c->x;
        crtc.y = c->y;
        crtc.width = c->width;
        crtc.height = c->height;
        crtc.rotation = c->rotation;
        const xcb_randr_output_t *outputs = xcb_randr_get_crtc_info_outputs(c.p);
        crtc.outputs.assign(outputs, outputs + xcb_randr_get_crtc_info_outputs_length(c.p));
        if (crtc.id == mainCrtc) {
            s.main = crtc;
            found = true;
        }
        s.crtcs.push_back(crtc);
    }
    return found && s.main.mode != 0;
}

bool HostRandR::readModes12(hostmodes::ModeList &list)
{
    Snapshot s;
    if (!snapshot(s))
        return false;
    list = hostmodes::listFromOutput(s.modes, s.outputModes, s.main.mode, m_bitsPerPixel);
    return !list.entries.empty();
}

// Shows a mode on a CRTC (keeping its place, rotation and outputs) on a screen of the size
// given: the screen grows first where the CRTC needs more room, and shrinks once it shows the
// mode. A CRTC the host refuses leaves the screen as it was.
bool HostRandR::setCrtc(const Crtc &crtc, uint32_t mode, int screenWidth, int screenHeight)
{
    Freed<xcb_randr_get_screen_resources_current_reply_t> r(
        reply(xcb_randr_get_screen_resources_current(m_connection, m_root).sequence, "the screen resources"));
    int width = 0, height = 0;
    if (!r || !screenSize(width, height))
        return false;
    const int grownWidth = std::max(width, screenWidth), grownHeight = std::max(height, screenHeight);
    const bool grow = grownWidth != width || grownHeight != height;
    if (grow && !setScreenSize(grownWidth, grownHeight))
        return false;
    Freed<xcb_randr_set_crtc_config_reply_t> set(
        reply(xcb_randr_set_crtc_config(m_connection, crtc.id, XCB_CURRENT_TIME, r->config_timestamp,
                                        int16_t(crtc.x), int16_t(crtc.y), mode, crtc.rotation,
                                        uint32_t(crtc.outputs.size()), crtc.outputs.data())
                  .sequence,
              "the CRTC configuration"));
    if (!set || set->status != XCB_RANDR_SET_CONFIG_SUCCESS) {
        TQSystemLog("Host display: mode %u refused on CRTC %u", unsigned(mode), unsigned(crtc.id));
        if (grow && m_connection)
            setScreenSize(width, height);
        return false;
    }
    // A host whose driver sets the screen size with the mode has done so already.
    int nowWidth = 0, nowHeight = 0;
    if (screenSize(nowWidth, nowHeight) && (nowWidth != screenWidth || nowHeight != screenHeight))
        setScreenSize(screenWidth, screenHeight);
    return true;
}

bool HostRandR::switchTo12(uint32_t mode)
{
    Snapshot s;
    if (!snapshot(s))
        return false;
    if (s.main.mode == mode)
        return true;
    auto info = std::find_if(s.modes.begin(), s.modes.end(),
                             [mode](const hostmodes::HostMode &m) { return m.id == mode; });
    if (info == s.modes.end() ||
        std::find(s.outputModes.begin(), s.outputModes.end(), mode) == s.outputModes.end())
        return false;
    // The screen covers every CRTC in use, the main one at its place with the new mode.
    int width = 0, height = 0;
    coveredSize(s.main.rotation, info->width, info->height, width, height);
    width += s.main.x;
    height += s.main.y;
    for (const Crtc &c : s.crtcs) {
        if (c.id == s.main.id || !c.mode)
            continue;
        width = std::max(width, c.x + c.width);
        height = std::max(height, c.y + c.height);
    }
    const bool keeping = !m_original.kept;
    if (keeping) {
        if (!screenSize(m_original.screenWidth, m_original.screenHeight))
            return false;
        m_original.crtc = s.main;
        m_original.kept = true;
    }
    if (setCrtc(s.main, mode, width, height))
        return true;
    if (keeping)
        m_original = {};
    return false;
}

} // namespace tq
