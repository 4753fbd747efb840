# The framework's modules, compiled once into ks_juce; everything else links that library.

pkg_check_modules(KS_CODECS REQUIRED IMPORTED_TARGET flac vorbis vorbisenc vorbisfile ogg)
pkg_check_modules(KS_CURL REQUIRED IMPORTED_TARGET libcurl)

set(KS_JUCE_MODULES
  juce_core juce_events juce_data_structures juce_graphics juce_gui_basics juce_gui_extra
  juce_audio_basics juce_audio_devices juce_audio_formats juce_audio_processors juce_audio_utils
  juce_dsp juce_cryptography)

set(KS_JUCE_DEFINITIONS
  JUCE_ALSA=1
  JUCE_JACK=1
  JUCE_PLUGINHOST_VST3=1
  JUCE_USE_CURL=1
  JUCE_WEB_BROWSER=0
  JUCE_DISPLAY_SPLASH_SCREEN=0
  JUCE_USE_MP3AUDIOFORMAT=0
  JUCE_STRICT_REFCOUNTEDPOINTER=1
  JUCE_SILENCE_XCODE_15_LINKER_WARNING=1)

# ks_juce_library(<target> [PIC]): a static library of the framework's modules. The include paths and
# definitions of the modules are re-exported as system includes, so that consumers do not compile the
# modules' sources a second time.
function(ks_juce_library target)
  cmake_parse_arguments(ARG "PIC" "" "DEFINITIONS" ${ARGN})
  add_library(${target} STATIC)
  set(mods)
  foreach(m IN LISTS KS_JUCE_MODULES)
    list(APPEND mods juce::${m})
  endforeach()
  target_link_libraries(${target} PRIVATE ${mods})
  target_compile_definitions(${target} PUBLIC ${KS_JUCE_DEFINITIONS} ${ARG_DEFINITIONS})
  target_compile_definitions(${target} INTERFACE
    $<TARGET_PROPERTY:${target},COMPILE_DEFINITIONS>)
  target_include_directories(${target} SYSTEM INTERFACE
    $<TARGET_PROPERTY:${target},INCLUDE_DIRECTORIES>)
  target_link_libraries(${target} PUBLIC
    PkgConfig::KS_CODECS PkgConfig::KS_CURL juce::pkgconfig_JUCE_IMG_LINUX_DEPS
    juce::juce_recommended_config_flags)
  # Modal loops: the library has them (tests run the message loop with runDispatchLoopUntil), but only
  # a target with the property KS_MODAL_LOOPS set sees them; the application's dialogs are asynchronous.
  target_compile_options(${target} PRIVATE -DJUCE_MODAL_LOOPS_PERMITTED=1)
  target_compile_definitions(${target} INTERFACE
    JUCE_MODAL_LOOPS_PERMITTED=$<BOOL:$<TARGET_PROPERTY:KS_MODAL_LOOPS>>)
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ${ARG_PIC})
  # The framework's own warnings are not ours to fix.
  target_compile_options(${target} PRIVATE -w)
endfunction()

# The JACK client's name in the server's graph; only the device module reads it.
# Its JACK functions are looked up through our own hook, so that client opens and closes take the lock of
# platform/JackClients.h (sources in a framework/ folder are compiled into the framework's library).
set_source_files_properties(${JUCE_MODULES_DIR}/juce_audio_devices/juce_audio_devices.cpp
  PROPERTIES COMPILE_DEFINITIONS "JUCE_JACK_CLIENT_NAME=\"Kestrolin\";dlsym=ksFrameworkJackSymbol")

ks_juce_library(ks_juce)
file(GLOB ks_framework_hooks CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/platform/framework/*.cpp)
target_sources(ks_juce PRIVATE ${ks_framework_hooks})

# Warnings for our own code.
add_library(ks_warnings INTERFACE)
target_compile_options(ks_warnings INTERFACE -Wall -Wextra -Wno-missing-field-initializers)

# ks_add_subsystem(<name> [FOLDER <dir>] [DEPS ...]): the static library ks_<name> from the .cpp files of
# the folder. A folder that holds no sources yet gives an interface library.
function(ks_add_subsystem name)
  cmake_parse_arguments(ARG "" "FOLDER" "DEPS" ${ARGN})
  if(NOT ARG_FOLDER)
    set(ARG_FOLDER ${name})
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${ARG_FOLDER}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "/${ARG_FOLDER}/(exe|site|framework)/")
  if(sources)
    add_library(ks_${name} STATIC ${sources})
    target_link_libraries(ks_${name} PUBLIC ks_juce ${ARG_DEPS} PRIVATE ks_warnings)
    target_include_directories(ks_${name} PUBLIC ${CMAKE_SOURCE_DIR})
    if(EXISTS ${CMAKE_SOURCE_DIR}/${ARG_FOLDER}/extra.cmake)
      include(${CMAKE_SOURCE_DIR}/${ARG_FOLDER}/extra.cmake)
    endif()
  else()
    add_library(ks_${name} INTERFACE)
    target_link_libraries(ks_${name} INTERFACE ks_juce ${ARG_DEPS})
    target_include_directories(ks_${name} INTERFACE ${CMAKE_SOURCE_DIR})
  endif()
endfunction()
