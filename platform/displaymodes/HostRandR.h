// The host display's RandR, for the main display's modes and its full-screen switch: the
// main output (the primary one, else the first connected output with a CRTC) and its CRTC with
// RandR 1.2, or the screen's sizes with RandR 1.0. Not thread-safe: the display service calls
// it under its own lock. Every reply is waited for a bounded time; a host that does not
// answer in time is let go and the display service goes on without it.
#pragma once

#include "HostModeList.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

struct xcb_connection_t;

namespace tq {

// A reply of the client library, freed when it goes.
template <typename T>
struct Freed {
    T *p;
    explicit Freed(void *reply) : p(static_cast<T *>(reply)) {}
    ~Freed() { free(p); }
    Freed(const Freed &) = delete;
    Freed &operator=(const Freed &) = delete;
    T *operator->() const { return p; }
    explicit operator bool() const { return p != nullptr; }
};

class HostRandR
{
public:
    // The host named, or nullptr when it cannot be reached or has no RandR.
    static std::unique_ptr<HostRandR> open(const char *display);
    ~HostRandR();

    // The main display's modes and the current one, read from the host now; false when the
    // host has no usable output (or is gone).
    bool readModes(hostmodes::ModeList &list);
    // Shows an entry of the list readModes gave on the main output; the host's configuration
    // before the first switch is kept for restoreOriginal. False when the host refuses: then
    // nothing changed.
    bool switchTo(const hostmodes::Entry &entry);
    // The configuration before the first switch back on the host; true when there was none.
    bool restoreOriginal();
    bool hasOriginal() const { return m_original.kept; }
    bool usable() const { return m_connection != nullptr; }

private:
    struct Crtc {
        uint32_t id = 0;
        uint32_t mode = 0;
        int x = 0, y = 0, width = 0, height = 0;
        uint16_t rotation = 1;
        std::vector<uint32_t> outputs;
    };
    // What a restore puts back.
    struct Original {
        bool kept = false;
        Crtc crtc;                    // RandR 1.2
        int screenWidth = 0, screenHeight = 0;
        int sizeIndex = -1, rate = 0; // RandR 1.0
        uint16_t rotation = 1;
    };

    HostRandR(xcb_connection_t *connection, uint32_t root, bool version12, int bitsPerPixel, double mmPerPixel);

    void *reply(unsigned sequence, const char *what);
    bool check(unsigned sequence, const char *what);
    void lose(const char *why);
    bool screenSize(int &width, int &height);
    bool setScreenSize(int width, int height);

    // RandR 1.2: the main output and the CRTCs (HostRandROutputs.cpp).
    struct Snapshot;
    bool snapshot(Snapshot &s);
    bool readModes12(hostmodes::ModeList &list);
    bool setCrtc(const Crtc &crtc, uint32_t mode, int screenWidth, int screenHeight);
    bool switchTo12(uint32_t mode);
    // RandR 1.0: the screen's sizes; a rotation of -1 keeps the current one.
    bool readModes10(hostmodes::ModeList &list);
    bool switchTo10(int sizeIndex, int rate, int rotation);

    xcb_connection_t *m_connection;
    uint32_t m_root;
    bool m_version12;
    int m_bitsPerPixel;
    double m_mmPerPixel;
    Original m_original;
};

} // namespace tq
