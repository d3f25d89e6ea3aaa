// Entry of the program. Start-up runs as far as the program is built: the foundation is set up and
// the main INI of the program's folder is loaded into the settings object.
#include <QApplication>
#include <QCoreApplication>
#include <filesystem>

#include "foundation/boxes/fonts.h"
#include "foundation/boxes/message_box.h"
#include "foundation/logs/debug.h"
#include "foundation/settings/appdata.h"
#include "foundation/settings/loaders.h"

namespace fs = std::filesystem;
using namespace noravik::foundation;

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  installFontAliases();
  installMessageBoxHook();

  const fs::path programFolder = QCoreApplication::applicationDirPath().toStdString();
  ZFILELOGDEBUG(programFolder / "bitacora.txt");
  ZSETAPPDATA("cFileIni", (programFolder / "Noravik.Ini").string());
  DATAFROMINI(programFolder / "Noravik.Ini");

  const std::string name = appdataGet<std::string>("cApplication", "Noravik");
  const std::string version = appdataGet<std::string>("cVersion", "1.0");
  ZMSGINFO(name + " " + version, name);
  return 0;
}
