# Regular expressions of the text functions: PCRE2 (8-bit code units, UTF mode).
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)
target_link_libraries(noravik_foundation PUBLIC PkgConfig::PCRE2)
