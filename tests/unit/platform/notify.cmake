if(TARGET tq_notify)
  tq_platform_test(test_platform_notify SOURCES test_notify.cpp TestMain.cpp LIBS tq_notify)
endif()
