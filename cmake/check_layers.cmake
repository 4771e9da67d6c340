# Fails when a file of src/ includes a header of a layer above its own.
# The layers, bottom up: platform; core; listing and transfer (side by side,
# neither sees the other); intake. Tests and benchmarks beside the code may
# also include the test support of tests/support/.
# Run as: cmake -DSOURCE_DIR=<top> -P check_layers.cmake
cmake_minimum_required(VERSION 3.20)
set(allowed_platform platform)
set(allowed_core platform core)
set(allowed_listing platform core listing)
set(allowed_transfer platform core transfer)
set(allowed_intake platform core listing transfer intake)

set(failures "")
foreach(layer platform core listing transfer intake)
  file(GLOB files ${SOURCE_DIR}/src/${layer}/*.h ${SOURCE_DIR}/src/${layer}/*.cc)
  foreach(file ${files})
    set(allowed ${allowed_${layer}})
    if(file MATCHES "_(test|perftest)\\.cc$")
      list(APPEND allowed support)
    endif()
    file(STRINGS ${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${includes})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" header "${line}")
      if(header MATCHES "^([a-z_]+)/")
        set(folder ${CMAKE_MATCH_1})
      else()
        set(folder ${layer})  # a header beside the file
      endif()
      if(NOT folder IN_LIST allowed)
        file(RELATIVE_PATH shown ${SOURCE_DIR} ${file})
        string(APPEND failures "  ${shown} includes ${header}: ${layer}/ may include ${allowed}\n")
      endif()
    endforeach()
  endforeach()
endforeach()
if(failures)
  message(FATAL_ERROR "An include goes up the layers:\n${failures}")
endif()
