#include "DisplayGamma.h"

#include "environment/Environment.h"

#include <xcb/randr.h>
#include <xcb/xcb.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

constexpr int kCapacity = 256;

struct Transfer {
    float min[3]{0, 0, 0};
    float max[3]{1, 1, 1};
    float exponent[3]{1, 1, 1};
    std::vector<float> table[3];  // kCapacity samples each
};

std::mutex gammaMutex;
bool initialised = false;
Transfer native, current;

// The host's own gamma, when it is an X server whose CRTCs have gamma ramps.
xcb_connection_t *host = nullptr;
std::vector<xcb_randr_crtc_t> hostCrtcs;

void tableFromFormula(Transfer &t)
{
    for (int c = 0; c < 3; c++) {
        t.table[c].resize(kCapacity);
        for (int i = 0; i < kCapacity; i++) {
            double x = double(i) / (kCapacity - 1);
            t.table[c][size_t(i)] = float(t.min[c] + (t.max[c] - t.min[c]) * std::pow(x, double(t.exponent[c])));
        }
    }
}

void openHost()
{
    // The host the application runs on, never the embedded server that DISPLAY names once it
    // runs: this is called on that server's own thread.
    const char *display = TQEnvHostDisplay();
    if (!*display)
        return;
    xcb_connection_t *c = xcb_connect(display, nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return;
    }
    const xcb_query_extension_reply_t *ext = xcb_get_extension_data(c, &xcb_randr_id);
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    if (!ext || !ext->present || !screen) {
        xcb_disconnect(c);
        return;
    }
    xcb_randr_get_screen_resources_current_reply_t *res = xcb_randr_get_screen_resources_current_reply(
        c, xcb_randr_get_screen_resources_current(c, screen->root), nullptr);
    if (res) {
        xcb_randr_crtc_t *crtcs = xcb_randr_get_screen_resources_current_crtcs(res);
        for (int i = 0; i < xcb_randr_get_screen_resources_current_crtcs_length(res); i++) {
            xcb_randr_get_crtc_gamma_size_reply_t *size = xcb_randr_get_crtc_gamma_size_reply(
                c, xcb_randr_get_crtc_gamma_size(c, crtcs[i]), nullptr);
            if (size && size->size > 1)
                hostCrtcs.push_back(crtcs[i]);
            free(size);
        }
        free(res);
    }
    if (hostCrtcs.empty()) {
        xcb_disconnect(c);
        return;
    }
    host = c;
    // The host's first ramp is the native table.
    xcb_randr_get_crtc_gamma_reply_t *g = xcb_randr_get_crtc_gamma_reply(
        c, xcb_randr_get_crtc_gamma(c, hostCrtcs[0]), nullptr);
    if (g && g->size > 1) {
        uint16_t *ramps[3] = {xcb_randr_get_crtc_gamma_red(g), xcb_randr_get_crtc_gamma_green(g),
                              xcb_randr_get_crtc_gamma_blue(g)};
        for (int ch = 0; ch < 3; ch++) {
            native.table[ch].resize(kCapacity);
            for (int i = 0; i < kCapacity; i++)
                native.table[ch][size_t(i)] = ramps[ch][size_t(i) * (g->size - 1) / (kCapacity - 1)] / 65535.0f;
        }
    }
    free(g);
}

void init()
{
    if (initialised)
        return;
    initialised = true;
    tableFromFormula(native);
    openHost();
    current = native;
}

uint16_t sample16(float v)
{
    if (!(v > 0))
        return 0;
    if (v >= 1)
        return 65535;
    return uint16_t(std::trunc(double(v) * 65535 + 0.5));
}

// The current table to the host (and to the recording file); true when nothing failed.
bool apply()
{
    bool ok = true;
    if (host) {
        for (xcb_randr_crtc_t crtc : hostCrtcs) {
            xcb_randr_get_crtc_gamma_size_reply_t *size = xcb_randr_get_crtc_gamma_size_reply(
                host, xcb_randr_get_crtc_gamma_size(host, crtc), nullptr);
            int n = size ? size->size : 0;
            free(size);
            if (n < 2)
                continue;
            std::vector<uint16_t> ramps[3];
            for (int c = 0; c < 3; c++) {
                ramps[c].resize(size_t(n));
                for (int i = 0; i < n; i++)
                    ramps[c][size_t(i)] = sample16(current.table[c][size_t(i) * (kCapacity - 1) / (n - 1)]);
            }
            xcb_generic_error_t *err = xcb_request_check(
                host, xcb_randr_set_crtc_gamma_checked(host, crtc, uint16_t(n), ramps[0].data(),
                                                       ramps[1].data(), ramps[2].data()));
            if (err) {
                ok = false;
                free(err);
            }
        }
    }
    const char *record = getenv("TQ_GAMMA_RECORD");
    if (record && *record) {
        if (FILE *f = fopen(record, "w")) {
            for (int c = 0; c < 3; c++) {
                for (int i = 0; i < kCapacity; i++)
                    fprintf(f, i ? " %u" : "%u", unsigned(sample16(current.table[c][size_t(i)])));
                fputc('\n', f);
            }
            fclose(f);
        }
    }
    return ok;
}

bool known(uint32_t display)
{
    return display == TQDisplayMainID();
}

} // namespace

extern "C" uint32_t TQDisplayMainID(void)
{
    return 1;
}

extern "C" int TQDisplayGammaTableCapacity(uint32_t display)
{
    return known(display) ? kCapacity : 0;
}

extern "C" int TQDisplayGetTransferFormula(uint32_t display, float min[3], float max[3], float exponent[3])
{
    std::lock_guard<std::mutex> lock(gammaMutex);
    if (!known(display))
        return -1;
    init();
    for (int c = 0; c < 3; c++) {
        min[c] = current.min[c];
        max[c] = current.max[c];
        exponent[c] = current.exponent[c];
    }
    return 0;
}

extern "C" int TQDisplaySetTransferFormula(uint32_t display, const float min[3], const float max[3],
                                           const float exponent[3])
{
    std::lock_guard<std::mutex> lock(gammaMutex);
    if (!known(display))
        return -1;
    init();
    for (int c = 0; c < 3; c++) {
        if (!(exponent[c] > 0) || !std::isfinite(exponent[c]))
            return -1;
        current.min[c] = min[c];
        current.max[c] = max[c];
        current.exponent[c] = exponent[c];
    }
    tableFromFormula(current);
    return apply() ? 0 : -1;
}

extern "C" int TQDisplayGetTransferTable(uint32_t display, int capacity, float *red, float *green,
                                         float *blue, int *samples)
{
    std::lock_guard<std::mutex> lock(gammaMutex);
    if (!known(display) || capacity < 1)
        return -1;
    init();
    float *out[3] = {red, green, blue};
    int n = capacity < kCapacity ? capacity : kCapacity;
    for (int c = 0; c < 3; c++)
        for (int i = 0; i < n; i++)
            out[c][i] = current.table[c][size_t(i)];
    *samples = n;
    return 0;
}

extern "C" int TQDisplaySetTransferTable(uint32_t display, int size, const float *red,
                                         const float *green, const float *blue)
{
    std::lock_guard<std::mutex> lock(gammaMutex);
    if (!known(display) || size < 2)
        return -1;
    init();
    const float *in[3] = {red, green, blue};
    // The display holds kCapacity samples: a table of another size is resampled.
    for (int c = 0; c < 3; c++) {
        current.table[c].resize(kCapacity);
        for (int i = 0; i < kCapacity; i++)
            current.table[c][size_t(i)] = in[c][size_t(i) * size_t(size - 1) / (kCapacity - 1)];
    }
    return apply() ? 0 : -1;
}

extern "C" void TQDisplayRestoreColorSettings(void)
{
    std::lock_guard<std::mutex> lock(gammaMutex);
    init();
    current = native;
    apply();
}
