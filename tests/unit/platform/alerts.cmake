if(TARGET tq_alerts)
  tq_platform_test(test_platform_alerts WIDGETS SOURCES test_alerts.cpp TestMain.cpp LIBS tq_alerts)
endif()
