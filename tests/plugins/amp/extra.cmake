# The editor driven by xdotool owns the pointer: it runs on a display of its own, and skips on the shared one.
add_test(NAME AmpEditorWindow.OwnDisplay
         COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/support/small-screen.sh $<TARGET_FILE:${target}> --gtest_filter=AmpEditorWindow.*)
set_tests_properties(AmpEditorWindow.OwnDisplay PROPERTIES LABELS amp TIMEOUT 120 ENVIRONMENT KS_TEST_OWN_DISPLAY=1)
