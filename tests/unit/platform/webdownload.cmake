# The tests' local web server, and the web download over it.
add_library(tq_http_fixture STATIC HttpFixture.cpp HttpFixture.h)
target_include_directories(tq_http_fixture PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(tq_http_fixture PUBLIC Qt6::Core)
target_compile_definitions(tq_http_fixture PRIVATE
  TQ_HTTP_FIXTURE_SCRIPT="${CMAKE_SOURCE_DIR}/tests/integration/http_fixture.py")

tq_platform_test(test_platform_webdownload WIDGETS
  SOURCES test_webdownload.cpp TestMain.cpp LIBS tq_webdownload tq_http_fixture)
