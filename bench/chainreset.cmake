# The interposed lock functions count what the stand-in audio thread finds busy.
target_link_options(${target} PRIVATE -rdynamic)
target_link_libraries(${target} PRIVATE ${CMAKE_DL_LIBS})
target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/AudioThreadCounters.cpp)
target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
