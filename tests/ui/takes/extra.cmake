# The application tests feed the input meter through a JACK client of their own.
pkg_check_modules(KS_JACK REQUIRED IMPORTED_TARGET jack)
target_link_libraries(${target} PRIVATE PkgConfig::KS_JACK)
