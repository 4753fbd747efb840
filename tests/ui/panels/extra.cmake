# The tuner's screen tests play into the application's input and record its output through JACK.
pkg_check_modules(KS_JACK REQUIRED IMPORTED_TARGET jack)
target_link_libraries(${target} PRIVATE PkgConfig::KS_JACK)
