# The quit is measured on the real executable, started as the tests start it.
target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/AppProcess.cpp)
target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
target_compile_definitions(${target} PRIVATE KS_BINARY_DIR="${CMAKE_BINARY_DIR}")
# The export's quit drives the window as the screen tests do.
find_package(GTest REQUIRED)
target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/AppScreen.cpp)
target_link_libraries(${target} PRIVATE GTest::gtest)
