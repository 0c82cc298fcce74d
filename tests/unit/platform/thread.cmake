if(TARGET tq_thread AND TARGET tq_operations)
  tq_platform_test(test_platform_thread SOURCES test_thread.cpp TestMain.cpp LIBS tq_thread)
  tq_platform_test(test_platform_operations SOURCES test_operations.cpp TestMain.cpp LIBS tq_operations)
endif()
