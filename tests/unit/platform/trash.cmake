if(TARGET tq_trash)
  tq_platform_test(test_platform_trash SOURCES test_trash.cpp TestMain.cpp LIBS tq_trash)
endif()
