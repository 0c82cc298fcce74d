if(TARGET tq_pasteboard)
  tq_platform_test(test_platform_pasteboard WIDGETS SOURCES test_pasteboard.cpp TestMain.cpp
    LIBS tq_pasteboard)
endif()
