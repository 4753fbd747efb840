# The set's screen test records Kestrolin's output through a JACK client of its own.
pkg_check_modules(KS_JACK REQUIRED IMPORTED_TARGET jack)
target_link_libraries(${target} PRIVATE PkgConfig::KS_JACK)
