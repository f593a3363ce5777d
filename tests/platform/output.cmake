# Terminal output and profile tests.
set(OUTPUT_TESTS ${CMAKE_CURRENT_LIST_DIR})

tgw_test(cp437_test ${OUTPUT_TESTS}/cp437_test.cpp LIBS platform)
tgw_test(psf_font_test ${OUTPUT_TESTS}/psf_font_test.cpp LIBS platform)
tgw_test(glyph_shaping_test ${OUTPUT_TESTS}/glyph_shaping_test.cpp LIBS platform PkgConfig::ZLIB)
tgw_test(profile_test ${OUTPUT_TESTS}/profile_test.cpp LIBS platform)
tgw_test(output_writer_test ${OUTPUT_TESTS}/output_writer_test.cpp LIBS platform)

# The frame writer in a real terminal emulator: a painter runs inside tmux.
add_executable(output_tmux_painter ${OUTPUT_TESTS}/output_tmux_painter.cpp)
target_link_libraries(output_tmux_painter PRIVATE platform)
target_include_directories(output_tmux_painter PRIVATE ${PROJECT_SOURCE_DIR})
tgw_test(output_tmux_check ${OUTPUT_TESTS}/output_tmux_check.cpp LIBS platform)
target_compile_definitions(output_tmux_check PRIVATE
  TGW_OUTPUT_PAINTER="$<TARGET_FILE:output_tmux_painter>")
add_dependencies(output_tmux_check output_tmux_painter)
tgw_test(bell_queue_test ${OUTPUT_TESTS}/bell_queue_test.cpp LIBS platform)
tgw_test(custom_entry_test ${OUTPUT_TESTS}/custom_entry_test.cpp LIBS platform)
