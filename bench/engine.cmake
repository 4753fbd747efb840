# The interposed allocation and lock functions must be seen by the plug-ins the benchmark loads.
target_link_options(${target} PRIVATE -rdynamic)
target_link_libraries(${target} PRIVATE ${CMAKE_DL_LIBS})
target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/AudioThreadCounters.cpp)
