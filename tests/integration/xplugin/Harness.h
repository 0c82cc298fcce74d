// Test harness of the window plugin: the test thread plays the X server thread, the process's
// main thread runs the QGuiApplication. Host checks go through the stock X tools (xwininfo,
// xwd, xprop, xdotool) on the host display.
#pragma once

#include "xplugin/xplugin.h"

#include <QMetaObject>
#include <QCoreApplication>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace harness {

struct Output {
    int status = -1;
    std::string out;
};
// Runs a shell command and collects its standard output.
Output run(const std::string &command);

// Polls pred every 20 ms until it holds or the timeout passes.
bool waitFor(const std::function<bool()> &pred,
             std::chrono::milliseconds timeout = std::chrono::seconds(20));

// Queues fn to the GUI thread.
void postToGui(const std::function<void()> &fn);
// Runs fn on the GUI thread and waits for it (test only: the plugin never does this).
void onGui(const std::function<void()> &fn);
// Waits until the GUI thread has handled everything queued so far.
void settleGui();

// The host window of a frame (0 while it does not exist yet).
uint32_t hostWindow(xp_window_id frame);
uint32_t waitHostWindow(xp_window_id frame);
std::string hex(uint32_t xid);

struct WinInfo {
    bool exists = false;
    int x = 0, y = 0, width = 0, height = 0;
    std::string mapState;  // IsViewable, IsUnMapped, IsUnviewable
    std::string name;
};
WinInfo winInfo(uint32_t xid);
// Top-level windows from `xwininfo -root -tree`, topmost first.
std::vector<uint32_t> rootChildren();

struct Image {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;  // 0xRRGGBB
    uint32_t at(int x, int y) const { return pixels[size_t(y) * width + x]; }
};
// `xwd -id` of a host window, decoded.
Image grab(uint32_t xid);
// Waits until the host shows colour at (x, y) of the window.
bool waitPixel(uint32_t xid, int x, int y, uint32_t rgb);

// Events received by the handler given to xp_select_events.
struct Received {
    unsigned type;
    std::vector<uint32_t> words;
};
void installHandler(unsigned mask);
std::vector<Received> received();
void clearReceived();
bool waitEvent(const std::function<bool(const Received &)> &pred);

// Mouse and key presses the application saw on frames: native number, local x and y of a
// mouse press, or the key of a key press (0 for mouse presses).
struct Press {
    uint32_t native;
    int x, y;
    int key;
};
void installInputRecorder();
std::vector<Press> presses();

// Creation helpers.
xp_window_id makeFrame(int x, int y, int w, int h, bool mapped = true,
                       uint32_t depth = XP_DEPTH_RGB24);
void fill(xp_window_id id, uint32_t value, int x = 0, int y = 0, int w = -1, int h = -1);
void flushAll(xp_window_id id);

}  // namespace harness
