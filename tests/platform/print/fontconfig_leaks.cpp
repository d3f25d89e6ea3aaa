// In the sanitizer build: fontconfig, which Qt loads to measure and draw text, keeps a few blocks of
// its configuration to the end of the process.
extern "C" __attribute__((used, visibility("default"), no_sanitize("address", "undefined"))) const char*
__lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}
