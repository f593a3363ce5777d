# The build keeps the layers apart: a file of a layer is compiled with that layer's
# include folders alone, once for each header below. A header the layer may use must
# compile; one of a layer above, beside it, or of a platform's own folder must fail
# for want of the file. The probes are built by the test, not with the rest.
#
# layer  may: header it may include  |  must not: headers it must not find
set(TGW_REACH_TABLE
  "platform   platform/device.h  console/console.h store/record.h flows/flows.h screens/screens.h startup/dispatch.h"
  "console    platform/device.h  store/record.h flows/flows.h screens/screens.h startup/dispatch.h platform/linux/terminal_output.h"
  "store      platform/crypto.h  console/console.h flows/flows.h screens/screens.h startup/dispatch.h platform/linux/psf_font.h"
  "flows      console/console.h  screens/screens.h startup/dispatch.h platform/linux/signals.h"
  "screens    console/console.h  flows/flows.h store/record.h startup/dispatch.h"
  "startup    flows/flows.h      platform/linux/terminal_output.h"
)
set(reach_cases)
foreach(row ${TGW_REACH_TABLE})
  string(REGEX REPLACE " +" ";" row "${row}")
  list(POP_FRONT row layer allowed)
  set(number 0)
  foreach(header ${allowed} ${row})
    if(header STREQUAL allowed)
      set(expect compiles)
    else()
      set(expect fails)
    endif()
    set(probe reach_${layer}_${number})
    math(EXPR number "${number} + 1")
    file(GENERATE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/reach/${probe}.cpp
      CONTENT "// A file of the ${layer} layer that includes ${header}.\n#include \"${header}\"\n")
    add_library(${probe} OBJECT EXCLUDE_FROM_ALL ${CMAKE_CURRENT_BINARY_DIR}/reach/${probe}.cpp)
    # Exactly what the layer's own sources see, not the folders the tests add.
    set_target_properties(${probe} PROPERTIES
      INCLUDE_DIRECTORIES "$<TARGET_PROPERTY:${layer},INCLUDE_DIRECTORIES>")
    target_compile_options(${probe} PRIVATE ${TGW_PRODUCT_FLAGS})
    list(APPEND reach_cases "${probe}:${expect}:${header}")
  endforeach()
endforeach()
add_test(NAME layers_reach_only_down
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/check_reach.sh ${CMAKE_COMMAND} ${CMAKE_BINARY_DIR} ${reach_cases})
# It builds in this build tree; a second one at the same time would race it.
set_tests_properties(layers_reach_only_down PROPERTIES RESOURCE_LOCK build_tree)
