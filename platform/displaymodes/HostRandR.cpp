#include "HostRandR.h"

#include "SystemLog.h"

#include <xcb/randr.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

#include <poll.h>

#include <chrono>
#include <cmath>
#include <cstdlib>

namespace tq {

namespace {

// How long a reply from the host may take. The host is a local X server that answers at
// once; one that does not within this time is taken to be gone.
constexpr auto kReplyTimeout = std::chrono::seconds(5);

} // namespace

std::unique_ptr<HostRandR> HostRandR::open(const char *display)
{
    if (!display || !*display)
        return nullptr;
    int screenNumber = 0;
    xcb_connection_t *c = xcb_connect(display, &screenNumber);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return nullptr;
    }
    const xcb_setup_t *setup = xcb_get_setup(c);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screenNumber && it.rem; i++)
        xcb_screen_next(&it);
    const xcb_query_extension_reply_t *ext = xcb_get_extension_data(c, &xcb_randr_id);
    if (!it.rem || !ext || !ext->present) {
        xcb_disconnect(c);
        return nullptr;
    }
    const xcb_screen_t *screen = it.data;
    int bitsPerPixel = 32;
    const xcb_format_t *formats = xcb_setup_pixmap_formats(setup);
    for (int i = 0; i < xcb_setup_pixmap_formats_length(setup); i++)
        if (formats[i].depth == screen->root_depth)
            bitsPerPixel = formats[i].bits_per_pixel;
    // Physical sizes follow the host's own resolution; a host without one gets 96 dots per inch.
    double mmPerPixel = 25.4 / 96;
    if (screen->width_in_millimeters > 0 && screen->width_in_pixels > 0)
        mmPerPixel = double(screen->width_in_millimeters) / screen->width_in_pixels;

    std::unique_ptr<HostRandR> host(new HostRandR(c, screen->root, false, bitsPerPixel, mmPerPixel));
    Freed<xcb_randr_query_version_reply_t> version(
        host->reply(xcb_randr_query_version(c, 1, 2).sequence, "RandR version"));
    if (!version)
        return nullptr;
    host->m_version12 = version->major_version > 1 || version->minor_version >= 2;
    return host;
}

HostRandR::HostRandR(xcb_connection_t *connection, uint32_t root, bool version12, int bitsPerPixel,
                     double mmPerPixel)
    : m_connection(connection), m_root(root), m_version12(version12), m_bitsPerPixel(bitsPerPixel),
      m_mmPerPixel(mmPerPixel)
{
}

HostRandR::~HostRandR()
{
    if (m_connection)
        xcb_disconnect(m_connection);
}

void HostRandR::lose(const char *why)
{
    TQSystemLog("Host display: %s; display modes go on without the host's RandR", why);
    xcb_disconnect(m_connection);
    m_connection = nullptr;
}

// The reply to a request, waited for at most kReplyTimeout; nullptr after an error (which is
// the host's answer) or when the host is gone.
void *HostRandR::reply(unsigned sequence, const char *what)
{
    if (!m_connection)
        return nullptr;
    xcb_flush(m_connection);
    const auto deadline = std::chrono::steady_clock::now() + kReplyTimeout;
    for (;;) {
        void *answer = nullptr;
        xcb_generic_error_t *error = nullptr;
        if (xcb_poll_for_reply(m_connection, sequence, &answer, &error)) {
            free(error);
            if (!answer && xcb_connection_has_error(m_connection))
                lose("the connection broke");
            return answer;
        }
        if (xcb_connection_has_error(m_connection)) {
            lose("the connection broke");
            return nullptr;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            TQSystemLog("Host display: no answer to %s", what);
            lose("it does not answer");
            return nullptr;
        }
        pollfd p{xcb_get_file_descriptor(m_connection), POLLIN, 0};
        poll(&p, 1, int(left.count()));
    }
}

// Whether a checked request without reply succeeded: a later request's reply, waited for with
// the time limit, tells that the host has handled it.
bool HostRandR::check(unsigned sequence, const char *what)
{
    Freed<xcb_get_input_focus_reply_t> sync(reply(xcb_get_input_focus(m_connection).sequence, what));
    if (!sync)
        return false;
    xcb_void_cookie_t cookie{sequence};
    xcb_generic_error_t *error = xcb_request_check(m_connection, cookie);
    if (error) {
        TQSystemLog("Host display: %s refused (error %d)", what, error->error_code);
        free(error);
        return false;
    }
    return true;
}

bool HostRandR::screenSize(int &width, int &height)
{
    Freed<xcb_get_geometry_reply_t> g(reply(xcb_get_geometry(m_connection, m_root).sequence, "the screen size"));
    if (!g)
        return false;
    width = g->width;
    height = g->height;
    return true;
}

bool HostRandR::setScreenSize(int width, int height)
{
    const auto mmWidth = uint32_t(std::lround(width * m_mmPerPixel));
    const auto mmHeight = uint32_t(std::lround(height * m_mmPerPixel));
    return check(xcb_randr_set_screen_size_checked(m_connection, m_root, uint16_t(width), uint16_t(height),
                                                   mmWidth, mmHeight).sequence,
                 "the screen size");
}

bool HostRandR::readModes(hostmodes::ModeList &list)
{
    list = {};
    if (!m_connection)
        return false;
    return m_version12 ? readModes12(list) : readModes10(list);
}

bool HostRandR::switchTo(const hostmodes::Entry &entry)
{
    if (!m_connection)
        return false;
    if (m_version12)
        return switchTo12(entry.hostMode);
    return switchTo10(entry.sizeIndex, entry.rate, -1);
}

bool HostRandR::restoreOriginal()
{
    if (!m_original.kept)
        return true;
    if (!m_connection)
        return false;
    bool restored;
    if (m_version12) {
        // The CRTC as it was (mode, place, rotation, outputs) on a screen of the size it had.
        restored = setCrtc(m_original.crtc, m_original.crtc.mode, m_original.screenWidth, m_original.screenHeight);
    } else {
        restored = switchTo10(m_original.sizeIndex, m_original.rate, m_original.rotation);
    }
    if (restored)
        m_original = {};
    return restored;
}

// ---------------------------------------------------------------- RandR 1.0

bool HostRandR::readModes10(hostmodes::ModeList &list)
{
    Freed<xcb_randr_get_screen_info_reply_t> info(
        reply(xcb_randr_get_screen_info(m_connection, m_root).sequence, "the screen sizes"));
    if (!info || info->nSizes == 0)
        return false;
    std::vector<hostmodes::HostSize> sizes;
    const xcb_randr_screen_size_t *s = xcb_randr_get_screen_info_sizes(info.p);
    xcb_randr_refresh_rates_iterator_t rates = xcb_randr_get_screen_info_rates_iterator(info.p);
    for (int i = 0; i < info->nSizes; i++) {
        hostmodes::HostSize size{s[i].width, s[i].height, {}};
        if (rates.rem) {
            const uint16_t *r = xcb_randr_refresh_rates_rates(rates.data);
            size.rates.assign(r, r + xcb_randr_refresh_rates_rates_length(rates.data));
            xcb_randr_refresh_rates_next(&rates);
        }
        sizes.push_back(size);
    }
    list = hostmodes::listFromSizes(sizes, info->sizeID, info->rate, m_bitsPerPixel);
    return !list.entries.empty();
}

bool HostRandR::switchTo10(int sizeIndex, int rate, int rotation)
{
    Freed<xcb_randr_get_screen_info_reply_t> info(
        reply(xcb_randr_get_screen_info(m_connection, m_root).sequence, "the screen sizes"));
    if (!info || sizeIndex < 0 || sizeIndex >= info->nSizes)
        return false;
    const auto rotate = uint16_t(rotation >= 0 ? rotation : info->rotation);
    if (info->sizeID == sizeIndex && info->rate == rate && info->rotation == rotate)
        return true;
    const bool keeping = !m_original.kept;
    if (keeping) {
        m_original.kept = true;
        m_original.sizeIndex = info->sizeID;
        m_original.rate = info->rate;
        m_original.rotation = info->rotation;
    }
    Freed<xcb_randr_set_screen_config_reply_t> set(
        reply(xcb_randr_set_screen_config(m_connection, m_root, XCB_CURRENT_TIME, info->config_timestamp,
                                          uint16_t(sizeIndex), rotate, uint16_t(rate))
                  .sequence,
              "the screen configuration"));
    const bool switched = set && set->status == XCB_RANDR_SET_CONFIG_SUCCESS;
    if (!switched) {
        TQSystemLog("Host display: screen size %d at %d Hz refused", sizeIndex, rate);
        if (keeping)
            m_original = {};
    }
    return switched;
}

} // namespace tq
