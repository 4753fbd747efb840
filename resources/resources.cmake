# The two manuals, typeset from their groff sources into PDF, and the audio badge drawn with ImageMagick.
# The binary data needs its files when CMake configures, so they are made then, and again whenever a source
# changes (the sources are configure dependencies). The file names give the resource names
# (Tovarin-Manual.pdf becomes TovarinManual_pdf).
find_program(KS_GROFF groff REQUIRED)
find_program(KS_PS2PDF ps2pdf REQUIRED)
find_program(KS_CONVERT convert REQUIRED)

# ks_make_resource(<output> <input>... COMMAND ...): runs the command when the output is missing or older
# than one of its inputs.
function(ks_make_resource output)
  cmake_parse_arguments(ARG "" "" "INPUTS;COMMAND" ${ARGN})
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ARG_INPUTS})
  set(stale FALSE)
  foreach(input IN LISTS ARG_INPUTS)
    if(NOT EXISTS ${output} OR ${input} IS_NEWER_THAN ${output})
      set(stale TRUE)
    endif()
  endforeach()
  if(stale)
    execute_process(COMMAND ${ARG_COMMAND} RESULT_VARIABLE result ERROR_VARIABLE errors)
    if(NOT result EQUAL 0 OR NOT EXISTS ${output})
      file(REMOVE ${output})
      message(FATAL_ERROR "Could not make ${output}: ${errors}")
    endif()
  endif()
endfunction()

set(src ${CMAKE_CURRENT_SOURCE_DIR})
foreach(manual "TovarinManual.ms;Tovarin-Manual.pdf" "KestrolinManual.ms;Kestrolin-Manual-Windows.pdf")
  list(GET manual 0 source)
  list(GET manual 1 output)
  ks_make_resource(${gen}/${output}
    INPUTS ${src}/${source} ${src}/make-pdf.sh
    COMMAND sh ${src}/make-pdf.sh ${KS_GROFF} ${KS_PS2PDF} ${src}/${source} ${gen}/${output})
endforeach()

ks_make_resource(${gen}/ASIO-Compatible-Logo.png
  INPUTS ${src}/make-badge.sh
  COMMAND sh ${src}/make-badge.sh ${KS_CONVERT} ${KS_LATO_DIR}/Lato-Bold.ttf ${gen}/ASIO-Compatible-Logo.png)

list(APPEND resource_files ${gen}/Tovarin-Manual.pdf ${gen}/Kestrolin-Manual-Windows.pdf ${gen}/ASIO-Compatible-Logo.png)
