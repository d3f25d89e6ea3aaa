// zcompile --dump <format.z> [--formats <folder>] [--drivers <folder>]: the compiled lists of a print
// format, as text. Folders default to the format's own folder.
#include <filesystem>
#include <iostream>
#include <string>

#include "printing/format/format_compiler.h"

int main(int argc, char** argv) {
  std::filesystem::path file;
  std::filesystem::path formats, drivers;
  bool dump = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--dump") {
      dump = true;
    } else if (a == "--formats" && i + 1 < argc) {
      formats = argv[++i];
    } else if (a == "--drivers" && i + 1 < argc) {
      drivers = argv[++i];
    } else {
      file = a;
    }
  }
  if (!dump || file.empty()) {
    std::cerr << "uso: zcompile --dump <formato.z> [--formats <carpeta>] [--drivers <carpeta>]\n";
    return 2;
  }
  if (formats.empty()) formats = file.has_parent_path() ? file.parent_path() : ".";
  if (drivers.empty()) drivers = formats;
  noravik::printing::zCompiler compiler({formats, drivers}, file.filename().string());
  compiler.Load();
  std::cout << noravik::printing::dumpProgram(compiler);
  return compiler.nError == 0 ? 0 : 1;
}
