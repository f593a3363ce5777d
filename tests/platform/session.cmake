# Terminal session, signal and speaker tests.
add_library(session_support STATIC session_child.cpp session_pty.cpp)
target_include_directories(session_support PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(session_support PUBLIC platform util pty_harness)
find_package(Threads REQUIRED)
target_link_libraries(session_support PUBLIC Threads::Threads)

tgw_test(session_terminal_test session_terminal_test.cpp LIBS session_support)
tgw_test(signals_test signals_test.cpp LIBS session_support)
tgw_test(speaker_schedule_test speaker_schedule_test.cpp LIBS platform)
tgw_test(speaker_alsa_test speaker_alsa_test.cpp LIBS platform)
tgw_test(vt_key_codes_test vt_key_codes_test.cpp LIBS platform)
tgw_test(vt_keyboard_test vt_keyboard_test.cpp LIBS platform)
tgw_test(kept_record_test kept_record_test.cpp LIBS platform)
tgw_test(control_group_unit_test control_group_unit_test.cpp LIBS platform)

tgw_test(typed_characters_test typed_characters_test.cpp LIBS platform console test_support)
