set(_xpr ${CMAKE_CURRENT_LIST_DIR})
add_library(tq_xlist STATIC ${_xpr}/x-list.c)
target_include_directories(tq_xlist PUBLIC ${_xpr})
target_link_libraries(tq_xlist PUBLIC Threads::Threads)

# The window-plugin display mode (X server thread). The plugin itself is opened at run time.
if(TARGET tq_rootless AND TARGET tq_display)
  add_library(tq_xpr OBJECT ${_xpr}/xprScreen.c ${_xpr}/xprRootImage.c ${_xpr}/xprFrame.c ${_xpr}/xprWorkArea.c
    ${_xpr}/xprHostEvents.c ${_xpr}/xprCursor.c ${_xpr}/xprGamma.c
    ${_xpr}/xprRandR.c ${_xpr}/dri.c ${_xpr}/appledri.c)
  target_include_directories(tq_xpr PUBLIC ${_xpr} ${CMAKE_SOURCE_DIR}/platform)
  target_link_libraries(tq_xpr PUBLIC xcore tq_ddx tq_rootless tq_xlist tq_display tq_displaymodes tq_gamma tq_log ${CMAKE_DL_LIBS})
  target_compile_options(tq_xpr PRIVATE -Wall -Wno-unused-parameter)
endif()
