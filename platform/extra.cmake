# Extra link needs of the platform layer (included by ks_add_subsystem for ks_platform).
pkg_check_modules(KS_FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libswresample libavutil)
target_link_libraries(ks_platform PUBLIC PkgConfig::KS_FFMPEG ${CMAKE_DL_LIBS})
# The ALSA card list, for telling built-in devices apart.
pkg_check_modules(KS_ALSA REQUIRED IMPORTED_TARGET alsa)
target_link_libraries(ks_platform PUBLIC PkgConfig::KS_ALSA)
# The keyboard map and the global keys: the X server's key tables and its RECORD extension.
pkg_check_modules(KS_X11 REQUIRED IMPORTED_TARGET x11 xtst)
target_link_libraries(ks_platform PUBLIC PkgConfig::KS_X11)
