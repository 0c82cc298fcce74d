if(TARGET tq_bundles)
  tq_platform_test(test_platform_bundles SOURCES test_bundles.cpp TestMain.cpp LIBS tq_bundles tq_plist)
endif()
