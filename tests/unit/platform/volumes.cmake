if(TARGET tq_volumes)
  find_package(Qt6 REQUIRED COMPONENTS Test)
  tq_platform_test(test_platform_volumes SOURCES test_volumes.cpp TestMain.cpp LIBS tq_volumes Qt6::Test)
endif()
