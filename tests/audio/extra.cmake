# The engine's device test plays into and records from Kestrolin through a JACK client of its own.
pkg_check_modules(KS_JACK REQUIRED IMPORTED_TARGET jack)
target_link_libraries(${target} PRIVATE PkgConfig::KS_JACK)
# The audio-thread test counts allocations and waits with interposers of its own.
target_sources(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/support/AudioThreadCounters.cpp)
