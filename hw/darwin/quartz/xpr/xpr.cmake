set(_xpr ${CMAKE_CURRENT_LIST_DIR})
add_library(tq_xlist STATIC ${_xpr}/x-list.c)
target_include_directories(tq_xlist PUBLIC ${_xpr})
target_link_libraries(tq_xlist PUBLIC Threads::Threads)
