// Table-driven checks of the rootless layer's pure rules.
#include <gtest/gtest.h>

#include "windows_probe.h"

namespace {

TEST(FrameGravity, FollowsTheCornerThatStays)
{
    struct Case {
        const char *what;
        int ox, oy;
        unsigned ow, oh, obw;
        int nx, ny;
        unsigned nw, nh, nbw;
        unsigned expected;
    } cases[] = {
        { "border width changed", 10, 10, 100, 100, 1, 10, 10, 100, 100, 2, 0 },
        { "border change wins over a kept corner", 0, 0, 50, 50, 0, 0, 0, 60, 60, 3, 0 },
        { "top-left corner kept, both grow", 10, 20, 100, 80, 0, 10, 20, 150, 90, 0, 1 },
        { "top-left corner kept, both shrink", 10, 20, 100, 80, 0, 10, 20, 50, 40, 0, 1 },
        { "same x and height, y moves", 10, 20, 100, 80, 0, 10, 40, 120, 80, 0, 4 },
        { "same size, moved", 10, 20, 100, 80, 0, 30, 40, 100, 80, 0, 3 },
        { "same y and width, x moves", 10, 20, 100, 80, 0, 30, 20, 100, 90, 0, 2 },
        { "everything changes", 10, 20, 100, 80, 0, 30, 40, 120, 90, 0, 0 },
    };
    for (const Case &c : cases)
        EXPECT_EQ(probe_frame_gravity(c.ox, c.oy, c.ow, c.oh, c.obw, c.nx, c.ny, c.nw, c.nh,
                                      c.nbw),
                  c.expected)
            << c.what;
}

TEST(TopLevelParent, IsTheAncestorJustBelowTheRoot)
{
    // 0 root; 1, 2 children of the root; 3 child of 1; 4 child of 3; 5 a parentless window.
    const int parents[] = { -1, 0, 0, 1, 3, -1 };
    struct Case {
        const char *what;
        int window, expected;
    } cases[] = {
        { "the root is its own", 0, 0 },
        { "a child of the root is itself", 2, 2 },
        { "a grandchild", 3, 1 },
        { "deeper down", 4, 1 },
    };
    for (const Case &c : cases)
        EXPECT_EQ(probe_top_level(parents, 6, c.window), c.expected) << c.what;
}

} // namespace
