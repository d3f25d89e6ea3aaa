# The preview window drawn on a real X server (a program of its own, run by the test under Xvfb).
add_executable(print_preview_shot "${CMAKE_CURRENT_LIST_DIR}/print_preview_shot.cpp")
target_compile_options(print_preview_shot PRIVATE ${NORAVIK_WARNINGS})
target_link_libraries(print_preview_shot PRIVATE noravik_ui)
noravik_test(ui_preview_screen_tests SOURCES "${CMAKE_CURRENT_LIST_DIR}/print_preview_screenshot.cpp"
             LIBS noravik_ui LABELS xvfb)
add_dependencies(ui_preview_screen_tests print_preview_shot)
target_compile_definitions(ui_preview_screen_tests PRIVATE
                           NORAVIK_PREVIEW_SHOT_PROGRAM="$<TARGET_FILE:print_preview_shot>")
