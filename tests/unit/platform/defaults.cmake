if(TARGET tq_defaults)
  # A second program that reads and writes a domain: a real restart between two processes.
  add_executable(tq_defaults_probe defaults_probe.cpp)
  target_link_libraries(tq_defaults_probe PRIVATE tq_defaults)
  tq_platform_test(test_platform_defaults SOURCES test_defaults.cpp TestMain.cpp LIBS tq_defaults tq_plist)
  target_compile_definitions(test_platform_defaults PRIVATE
    TQ_DEFAULTS_PROBE="$<TARGET_FILE:tq_defaults_probe>")
  add_dependencies(test_platform_defaults tq_defaults_probe)
endif()
