# The application side of the front-end beyond the delegate's start-up: keyboard mapping from
# the host layout (included by CMakeLists.txt in this folder's parent).
target_sources(tq_quartz PRIVATE
  quartz/quartzKeyboard.cpp quartz/QuartzKeymap.h quartz/quartzKeyboard.h
  quartz/ucs2keysym.c quartz/ucs2keysym.h quartz/keysymtable.h)
target_link_libraries(tq_quartz PUBLIC tq_keyboard)
