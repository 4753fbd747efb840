# The tuner's screen tests play into the application's input and record its output through JACK.
pkg_check_modules(KS_JACK REQUIRED IMPORTED_TARGET jack)
target_link_libraries(${target} PRIVATE PkgConfig::KS_JACK ks_testjack)
# The settings dialog's tests open the tests' JACK server: they take turns with its other users.
list(APPEND ARG_PROPERTIES RESOURCE_LOCK jack_server)
# The panels in the real executable, opened and changed by xdotool clicks at zoom 1.25 and 2.0.
ks_add_screen_test(PanelsApp ${target} "PanelsApp.*" LABEL panels TIMEOUT 600 JACK SCREEN 2560x1440x24 SHARDS 3)
