# The tests that drive a real window with xdotool run on a display of their own, so that no other test's
# window or pointer gets in their way; run in the shared test display they skip.
ks_add_screen_test(OnScreen ${target} "OnScreen.*" LABEL look TIMEOUT 120)
