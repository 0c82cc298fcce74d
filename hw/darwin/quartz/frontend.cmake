# The application side of the front-end: the delegate's event translation and X11 activation,
# the focus placeholder and full-screen root window, and the keyboard mapping from the host
# layout (included by CMakeLists.txt in this folder's parent).
target_sources(tq_quartz PRIVATE
  quartz/InvisibleKeyWindow.cpp quartz/InvisibleKeyWindow.h
  quartz/QuartzRootWindow.cpp quartz/QuartzRootWindow.h
  quartz/QuartzEventState.cpp quartz/QuartzEventState.h
  quartz/quartzKeyboard.cpp quartz/QuartzKeymap.h quartz/quartzKeyboard.h
  quartz/ucs2keysym.c quartz/ucs2keysym.h quartz/keysymtable.h)
pkg_check_modules(TQ_QUARTZ_XCB REQUIRED IMPORTED_TARGET xcb xcb-shape)
target_link_libraries(tq_quartz PUBLIC tq_keyboard tq_alerts PRIVATE PkgConfig::TQ_QUARTZ_XCB tq_displaymodes)

# The script that starts the X clients of the base delegate, among the bundle's resources.
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/quartz/startXClients ${TQ_RESOURCES_DIR}/startXClients
  COPYONLY)
