# tgw_layer(name SOURCES files... [USES layers...] [HEADERS folder] [OWN_HEADERS folder])
#
# One static library per layer. Those above it see its headers only, and it sees
# only its own and those of the layers it USES: each layer's headers are linked into
# an include folder of the build tree of their own (as <name>/<header>.h, so the
# includes read as everywhere else), and that folder is all a layer gives. An
# include that reaches up or sideways then finds no file and fails to compile.
#
# HEADERS: the folder whose headers are the layer's face (default: the folder of
# the calling CMakeLists.txt). OWN_HEADERS: a folder whose headers only the layer's
# own sources see (a platform's own folder beside the seams); they are handed out
# as the target <name>-own, for a tool of that platform's own to link by name.
function(tgw_layer name)
  cmake_parse_arguments(L "" "HEADERS;OWN_HEADERS" "SOURCES;USES" ${ARGN})
  if(NOT L_HEADERS)
    set(L_HEADERS ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  add_library(${name} STATIC ${L_SOURCES})
  tgw_layer_headers(${L_HEADERS} ${CMAKE_BINARY_DIR}/layers/${name} face)
  target_include_directories(${name} PUBLIC ${face})
  if(L_OWN_HEADERS)
    tgw_layer_headers(${L_OWN_HEADERS} ${CMAKE_BINARY_DIR}/layers/${name}-own own)
    add_library(${name}-own INTERFACE)
    target_include_directories(${name}-own INTERFACE ${own})
    target_link_libraries(${name} PRIVATE ${name}-own)
  endif()
  target_compile_options(${name} PRIVATE ${TGW_PRODUCT_FLAGS})
  if(L_USES)
    target_link_libraries(${name} PUBLIC ${L_USES})
  endif()
endfunction()

# Links every header of `folder` into `root`, under the folder's path in the source
# tree, and sets `out` to `root`. Made again at each configure, so a header that
# went leaves no link behind.
function(tgw_layer_headers folder root out)
  file(REMOVE_RECURSE ${root})
  file(GLOB headers CONFIGURE_DEPENDS ${folder}/*.h)
  file(RELATIVE_PATH place ${PROJECT_SOURCE_DIR} ${folder})
  file(MAKE_DIRECTORY ${root}/${place})
  foreach(header ${headers})
    get_filename_component(file_name ${header} NAME)
    file(CREATE_LINK ${header} ${root}/${place}/${file_name} SYMBOLIC)
  endforeach()
  set(${out} ${root} PARENT_SCOPE)
endfunction()
