// One application object for all tests (an X front-end application on the offscreen platform).
#include "XApplication.h"

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    // The delegate's windows and menus need a widgets application, not a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    XApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
