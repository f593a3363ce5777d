# tgw_dos_program(target FILE.EXE sources... LIBS libs...): a DOS program from
# the DOS layer's start-up code, linked to an ELF at the addresses DOS gives it
# and cut to the flat image whose first bytes are the MZ header the linker
# script writes.
function(tgw_dos_program target file)
  cmake_parse_arguments(P "" "" "LIBS" ${ARGN})
  add_executable(${target} ${P_UNPARSED_ARGUMENTS})
  target_compile_options(${target} PRIVATE ${TGW_PRODUCT_FLAGS})
  target_link_libraries(${target} PRIVATE ${P_LIBS} dos_program platform)
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${file}.elf
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR} LINK_DEPENDS ${TGW_DOS_LINKER_SCRIPT})
  target_link_options(${target} PRIVATE -T ${TGW_DOS_LINKER_SCRIPT}
    -Wl,-Map=${CMAKE_BINARY_DIR}/${file}.map)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_OBJCOPY} -O binary $<TARGET_FILE:${target}> ${CMAKE_BINARY_DIR}/${file}
    BYPRODUCTS ${CMAKE_BINARY_DIR}/${file}
    VERBATIM)
endfunction()
