# The displays' side of the device layer: XINERAMA answered from the host display list
# (included by CMakeLists.txt in this folder's parent).
target_sources(tq_ddx PRIVATE quartz/pseudoramiX.c quartz/pseudoramiX.h)
