# The amp benchmark hosts its peer, an LV2 amplifier, through lilv.
pkg_check_modules(KS_LILV REQUIRED IMPORTED_TARGET lilv-0)
target_link_libraries(${target} PRIVATE PkgConfig::KS_LILV)
