if(TARGET tq_plist)
  tq_platform_test(test_platform_plist SOURCES test_plist.cpp TestMain.cpp LIBS tq_plist)
endif()
