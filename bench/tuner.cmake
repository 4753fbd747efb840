pkg_check_modules(KS_AUBIO REQUIRED IMPORTED_TARGET aubio)
target_link_libraries(${target} PRIVATE PkgConfig::KS_AUBIO)
