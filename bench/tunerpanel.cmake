# The benchmark plays the notes into the engine through a JACK client of its own.
pkg_check_modules(KS_JACK REQUIRED IMPORTED_TARGET jack)
target_link_libraries(${target} PRIVATE PkgConfig::KS_JACK)
