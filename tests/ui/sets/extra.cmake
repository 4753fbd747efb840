# The set's screen test records Kestrolin's output through a JACK client of its own.
pkg_check_modules(KS_JACK REQUIRED IMPORTED_TARGET jack)
target_link_libraries(${target} PRIVATE PkgConfig::KS_JACK)
# The drag source the drop tests start: a window that drags real files out, as a file manager does.
add_executable(ks_drag_source ${CMAKE_CURRENT_SOURCE_DIR}/support/DragSource.cpp)
target_link_libraries(ks_drag_source PRIVATE ks_juce ks_warnings)
set_target_properties(ks_drag_source PROPERTIES KS_MODAL_LOOPS ON)
add_dependencies(${target} ks_drag_source)
