// The sanitizer runtimes' defaults for every program of the sanitizer build (NORAVIK_SANITIZE), so
// that a test run by hand stops at the first report just as under ctest. ASAN_OPTIONS and UBSAN_OPTIONS
// given in the environment still win. Leaks are reported too (detect_leaks).

#define NORAVIK_RUNTIME_OPTIONS \
  extern "C" __attribute__((used, visibility("default"), no_sanitize("address", "undefined")))

NORAVIK_RUNTIME_OPTIONS const char* __asan_default_options() {
  return "halt_on_error=1:detect_leaks=1:check_initialization_order=1:strict_init_order=1";
}

NORAVIK_RUNTIME_OPTIONS const char* __ubsan_default_options() {
  return "halt_on_error=1:print_stacktrace=1";
}
