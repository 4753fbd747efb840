# Reads the sources: the engine, the documents, the plug-ins and the platform layer stand below the
# screens, so none of them may include anything from ui/; and the documents deal in take references and
# snapshots, never in the recorder itself (audio/Take.h); the screen's flows (ui/flows/) include nothing
# from ui/main/, and one flow reaches another only through a narrow interface it is handed: a flow's file
# includes from ui/flows/ only its own header, the headers named *Interface.h and the texts (*Texts.h).
# Run as a test:
#   cmake -DROOT=<source dir> -P IncludeRules.cmake
# It also runs itself once on a fixture with one breach, so a rule that sees nothing cannot pass.
if(NOT ROOT)
  message(FATAL_ERROR "ROOT not given")
endif()

# find_breaches(<root> <out> <included path regex> <folder>...)
function(find_breaches root out included)
  set(found)
  foreach(folder IN LISTS ARGN)
    file(GLOB_RECURSE sources ${root}/${folder}/*.h ${root}/${folder}/*.cpp ${root}/${folder}/*.hpp)
    foreach(source IN LISTS sources)
      file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]${included}")
      foreach(line IN LISTS lines)
        file(RELATIVE_PATH rel ${root} ${source})
        string(STRIP "${line}" line)
        list(APPEND found "${rel}: ${line}")
      endforeach()
    endforeach()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# find_flow_breaches(<root> <out>): includes of another flow's header in ui/flows/.
function(find_flow_breaches root out)
  set(found)
  file(GLOB_RECURSE sources ${root}/ui/flows/*.h ${root}/ui/flows/*.cpp ${root}/ui/flows/*.hpp)
  foreach(source IN LISTS sources)
    file(RELATIVE_PATH rel ${root} ${source})
    get_filename_component(own ${source} NAME_WE)
    file(STRINGS ${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]ui/flows/")
    foreach(line IN LISTS lines)
      string(STRIP "${line}" line)
      if(line MATCHES "ui/flows/([^\">]*)")
        get_filename_component(included ${CMAKE_MATCH_1} NAME_WE)
        if(NOT included STREQUAL own AND NOT included MATCHES "(Interface|Texts)$")
          list(APPEND found "${rel}: ${line}")
        endif()
      endif()
    endforeach()
  endforeach()
  set(${out} "${found}" PARENT_SCOPE)
endfunction()

# The fixture: a folder with one lawful and one unlawful include.
set(fixture ${CMAKE_CURRENT_BINARY_DIR}/include-rules-fixture)
file(REMOVE_RECURSE ${fixture})
file(WRITE ${fixture}/audio/Fine.cpp "#include \"audio/Fine.h\"\n#include <juce_core/juce_core.h>\n")
file(WRITE ${fixture}/plugins/amp/Bad.cpp "// a comment naming ui/look is fine\n  #  include \"ui/look/Look.h\"\n")
find_breaches(${fixture} fixtureBreaches "ui/" audio documents plugins platform)
file(REMOVE_RECURSE ${fixture})
list(LENGTH fixtureBreaches n)
if(NOT n EQUAL 1)
  message(FATAL_ERROR "The include rule should find exactly the one breach in its fixture, found: ${fixtureBreaches}")
endif()

# The flows' fixture: its own header, an interface and the texts are lawful; another flow is not.
file(WRITE ${fixture}/ui/flows/Rack.cpp "#include \"ui/flows/Rack.h\"\n#include \"ui/flows/SessionInterface.h\"\n#include \"ui/flows/StatusTexts.h\"\n")
file(WRITE ${fixture}/ui/flows/Sets.cpp "#include \"ui/flows/Sets.h\"\n#include \"ui/flows/Rack.h\"\n")
find_flow_breaches(${fixture} fixtureFlowBreaches)
file(REMOVE_RECURSE ${fixture})
list(LENGTH fixtureFlowBreaches n)
if(NOT n EQUAL 1)
  message(FATAL_ERROR "The flows' include rule should find exactly the one breach in its fixture, found: ${fixtureFlowBreaches}")
endif()

find_breaches(${ROOT} breaches "ui/" audio documents plugins platform)
find_breaches(${ROOT} recorder "audio/Take\\.h\"" documents)
# The flows hold state and reach the screen through callbacks; ui/main/ builds on them, never the reverse.
find_breaches(${ROOT} flowIncludes "ui/main/" ui/flows)
if(flowIncludes)
  string(REPLACE ";" "\n  " text "${flowIncludes}")
  message(FATAL_ERROR "ui/flows/ include nothing from ui/main/:\n  ${text}")
endif()
# Flows reach each other through what they are handed, never through each other's headers.
find_flow_breaches(${ROOT} flows)
if(flows)
  string(REPLACE ";" "\n  " text "${flows}")
  message(FATAL_ERROR "ui/flows/ include of the other flows only their *Interface.h and texts:\n  ${text}")
endif()
if(breaches OR recorder)
  string(REPLACE ";" "\n  " text "${breaches}")
  string(REPLACE ";" "\n  " text2 "${recorder}")
  message(FATAL_ERROR "audio/, documents/, plugins/ and platform/ include nothing from ui/:\n  ${text}\n"
                      "documents/ include no recorder (audio/Take.h):\n  ${text2}")
endif()
message(STATUS "Include rules hold")
