# Screens, input devices, the bell and the pasteboard bridge of the device layer, the
# display-mode table with its in-memory mode, and the X11 preferences (included by
# CMakeLists.txt in this folder).
target_sources(tq_ddx PRIVATE
  darwinScreens.c darwinInput.c darwinGlx.c
  quartz/quartzDisplay.c quartz/quartzMemoryMode.c quartz/quartzAudio.c quartz/quartzPreferences.c
  quartz/quartzPasteboard.c quartz/quartzPasteboard.h)
target_link_libraries(tq_ddx PUBLIC tq_audio tq_pathmend tq_preferences ${CMAKE_DL_LIBS})

# The host pasteboard in Latin-1 for the bridge, over the host clipboard's main-thread mirror.
target_sources(tq_quartz PRIVATE quartz/quartzCocoaPasteboard.cpp)
target_link_libraries(tq_quartz PUBLIC tq_pasteboard)

# The X11 preferences and their panel (C++; the server reads them through quartzCommon.h).
add_library(tq_preferences STATIC quartz/Preferences.cpp quartz/Preferences.h)
set_target_properties(tq_preferences PROPERTIES AUTOUIC_SEARCH_PATHS ${CMAKE_SOURCE_DIR}/resources/ui)
target_include_directories(tq_preferences PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/quartz)
target_link_libraries(tq_preferences PUBLIC Qt6::Widgets tq_defaults tq_keyboard)

# Desktop services the server thread asks the application side for (system beep, acceleration).
pkg_check_modules(TQ_XCB REQUIRED IMPORTED_TARGET xcb)
target_sources(tq_quartz PRIVATE quartz/quartzServices.cpp)
target_link_libraries(tq_quartz PUBLIC tq_preferences PRIVATE PkgConfig::TQ_XCB tq_environment)
