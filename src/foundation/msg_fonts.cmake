# The font aliases shipped in resources/fonts are compiled into the library, so the program needs no
# file next to it to resolve "Arial", "Arial Narrow", "MS Sans Serif" and "Courier New".
set(_noravik_font_conf "${PROJECT_SOURCE_DIR}/resources/fonts/fonts.conf")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_noravik_font_conf}")
file(READ "${_noravik_font_conf}" NORAVIK_FONT_ALIASES)
configure_file("${CMAKE_CURRENT_SOURCE_DIR}/msg_fonts_conf.cpp.in"
               "${CMAKE_CURRENT_BINARY_DIR}/msg_fonts_conf.cpp" @ONLY)
target_sources(noravik_foundation_boxes PRIVATE "${CMAKE_CURRENT_BINARY_DIR}/msg_fonts_conf.cpp")
