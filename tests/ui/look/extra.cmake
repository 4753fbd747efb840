# The tests that drive a real window with xdotool run on a display of their own, so that no other test's
# window or pointer gets in their way; run in the shared test display they skip.
add_test(NAME OnScreen.OwnDisplay
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/support/small-screen.sh $<TARGET_FILE:${target}> --gtest_filter=OnScreen.*)
set_tests_properties(OnScreen.OwnDisplay PROPERTIES LABELS look TIMEOUT 120 ENVIRONMENT KS_TEST_OWN_DISPLAY=1)
