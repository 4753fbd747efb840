# The editor driven by xdotool owns the pointer: it runs on a display of its own, and skips on the shared one.
ks_add_screen_test(AmpEditorWindow ${target} "AmpEditorWindow.*" LABEL amp TIMEOUT 120)
