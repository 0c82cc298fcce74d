# Imports the X server core built by third_party/xserver/build-core.sh (cached outside the tree).
execute_process(
  COMMAND bash ${CMAKE_SOURCE_DIR}/third_party/xserver/build-core.sh
  OUTPUT_VARIABLE _xcore_out
  RESULT_VARIABLE _xcore_rc)
if(NOT _xcore_rc EQUAL 0)
  message(FATAL_ERROR "building the X server core failed")
endif()
string(STRIP "${_xcore_out}" _xcore_out)
string(REGEX REPLACE ".*\n" "" XCORE_SDK "${_xcore_out}")
message(STATUS "X server core: ${XCORE_SDK}")
file(GLOB _xcore_patches ${CMAKE_SOURCE_DIR}/third_party/xserver/*.patch)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${CMAKE_SOURCE_DIR}/third_party/xserver/build-core.sh ${_xcore_patches})

pkg_check_modules(XCORE_DEPS REQUIRED IMPORTED_TARGET pixman-1 xfont2 xau xdmcp libbsd libmd xkbfile)

add_library(xcore_archive STATIC IMPORTED)
set_target_properties(xcore_archive PROPERTIES IMPORTED_LOCATION ${XCORE_SDK}/lib/libxcore.a)
add_library(xcore_stubs STATIC IMPORTED)
set_target_properties(xcore_stubs PROPERTIES IMPORTED_LOCATION ${XCORE_SDK}/lib/libxcore_stubs.a)

# Everything that includes the core's headers: C only, with the core's config header first.
add_library(xcore INTERFACE)
target_include_directories(xcore SYSTEM INTERFACE ${XCORE_SDK}/include)
target_compile_definitions(xcore INTERFACE HAVE_DIX_CONFIG_H _FILE_OFFSET_BITS=64)
target_compile_options(xcore INTERFACE $<$<COMPILE_LANGUAGE:C>:-include dix-config.h -fno-strict-aliasing>)
target_link_libraries(xcore INTERFACE
  -Wl,--start-group xcore_archive xcore_stubs -Wl,--end-group
  PkgConfig::XCORE_DEPS m Threads::Threads)
set(XCORE_MIINITEXT ${XCORE_SDK}/src/miinitext.c)
