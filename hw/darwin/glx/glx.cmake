# The OpenGL (GLX) back end: a bundle among the application's resources that the front-end's
# loader opens on first use. It is the core's own GLX extension (its vendor-neutral dispatch and
# its software-rasteriser provider, Mesa's swrast_dri.so) compiled from Debian's
# xorg-server-source against the same configuration as the rest of the core, with GLX switched
# on for these sources only (the switch changes no structure the rest of the core shares).
# The bundle resolves the core's calls against the main program, which exports its symbols.
pkg_check_modules(GLX_DEPS REQUIRED IMPORTED_TARGET gl glproto dri)
pkg_get_variable(TQ_DRI_DRIVER_PATH dri dridriverdir)

set(_glx_src ${CMAKE_CURRENT_BINARY_DIR}/glx-src)
set(_glx_tarball /usr/src/xorg-server.tar.xz)
if(NOT EXISTS ${_glx_src}/xorg-server/glx/glxext.c)
  file(MAKE_DIRECTORY ${_glx_src})
  execute_process(COMMAND tar -C ${_glx_src} -xf ${_glx_tarball} xorg-server/glx
                  RESULT_VARIABLE _glx_rc)
  if(NOT _glx_rc EQUAL 0)
    message(FATAL_ERROR "could not unpack the GLX sources from ${_glx_tarball}")
  endif()
endif()
set(_glx_dir ${_glx_src}/xorg-server/glx)

# The core's configuration header with GLX on and the driver folder named.
file(READ ${XCORE_SDK}/include/dix-config.h _glx_config)
string(REPLACE "#undef GLXEXT" "#define GLXEXT 1" _glx_config "${_glx_config}")
string(APPEND _glx_config "\n#ifndef DRI_DRIVER_PATH\n#define DRI_DRIVER_PATH \"${TQ_DRI_DRIVER_PATH}\"\n#endif\n")
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/glx-config/dix-config.h "${_glx_config}")

set(_glx_sources)
foreach(f indirect_dispatch.c indirect_dispatch_swap.c indirect_reqsize.c indirect_size_get.c
          indirect_table.c clientinfo.c createcontext.c extension_string.c indirect_util.c
          indirect_program.c indirect_texture_compression.c glxcmds.c glxcmdsswap.c glxext.c
          glxdriswrast.c glxdricommon.c glxscreens.c render2.c render2swap.c renderpix.c
          renderpixswap.c rensize.c single2.c single2swap.c singlepix.c singlepixswap.c
          singlesize.c swap_interval.c xfont.c vndcmds.c vndext.c vndservermapping.c
          vndservervendor.c)
  list(APPEND _glx_sources ${_glx_dir}/${f})
endforeach()
# The dispatch's own entry is called by the bundle's, which first registers the provider.
set_source_files_properties(${_glx_dir}/vndext.c PROPERTIES
  COMPILE_DEFINITIONS GlxExtensionInit=TQGlxDispatchInit)

set(TQ_GLX_BUNDLE glxCGL)
add_library(tq_glx MODULE ${CMAKE_CURRENT_LIST_DIR}/glxBundle.c ${_glx_sources})
target_include_directories(tq_glx BEFORE PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/glx-config ${_glx_dir})
target_include_directories(tq_glx SYSTEM PRIVATE ${XCORE_SDK}/include
  $<TARGET_PROPERTY:PkgConfig::XCORE_DEPS,INTERFACE_INCLUDE_DIRECTORIES>)
target_compile_definitions(tq_glx PRIVATE HAVE_DIX_CONFIG_H _FILE_OFFSET_BITS=64)
target_compile_options(tq_glx PRIVATE -include dix-config.h -fno-strict-aliasing
  -fvisibility=hidden -w)
target_link_libraries(tq_glx PRIVATE PkgConfig::GLX_DEPS ${CMAKE_DL_LIBS})
set_target_properties(tq_glx PROPERTIES
  PREFIX "" OUTPUT_NAME ${TQ_GLX_BUNDLE} SUFFIX ""
  LIBRARY_OUTPUT_DIRECTORY ${TQ_RESOURCES_DIR}/${TQ_GLX_BUNDLE}.bundle/Contents/MacOS)
# The display modes without a back end of their own load "glxMesa.bundle": the same one.
add_custom_command(TARGET tq_glx POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TQ_RESOURCES_DIR}/glxMesa.bundle/Contents/MacOS
  COMMAND ${CMAKE_COMMAND} -E create_symlink ../../../${TQ_GLX_BUNDLE}.bundle/Contents/MacOS/${TQ_GLX_BUNDLE}
          ${TQ_RESOURCES_DIR}/glxMesa.bundle/Contents/MacOS/glxMesa
  VERBATIM)
