/*
 * Checks ANEXAINI, which reads a spec "SECTION|key=value|..." and writes only keys absent or empty
 * in the INI file. It keeps existing values and comments, skips pieces without '=', creates a
 * missing file, and with no section writes nothing.
 */
#include <gtest/gtest.h>

#include "foundation/settings/ini_file.h"
#include "foundation/settings/ini_merge.h"
#include "test_support.h"

namespace noravik::foundation {
namespace {

TEST(IniMerge, AddsOnlyWhatTheInstallationHasNotSet) {
  noravik::testing::TempDir dir;
  auto file = dir / "SAT.VQ";
  noravik::testing::writeFile(file, "[PAC]\r\nUsuario=propio\r\nClave=\r\n; comentario\r\n");
  // Url's value holds its own '=' and is kept whole, so only the first '=' of a piece splits key
  // from value.
  ANEXAINI(file, "PAC|Usuario=nuevo|Clave=c1|Url=https://pac.ejemplo.mx/timbrado?a=1|SinIgual|=x");
  TIni ini(file);
  EXPECT_EQ(ini.entry("PAC", "Usuario"), "propio");  // kept
  EXPECT_EQ(ini.entry("PAC", "Clave"), "c1");        // was empty
  EXPECT_EQ(ini.entry("PAC", "Url"), "https://pac.ejemplo.mx/timbrado?a=1");
  EXPECT_FALSE(ini.entry("PAC", "SinIgual"));
  EXPECT_NE(noravik::testing::readFile(file).find("; comentario"), std::string::npos);

  auto fresh = dir / "Noravik.Ini";
  ANEXAINI(fresh, "CONFIG|Version=2.0");
  EXPECT_EQ(TIni(fresh).entry("CONFIG", "Version"), "2.0");
  ANEXAINI(dir / "nada.ini", "|Clave=1");  // no section: nothing written
  EXPECT_FALSE(std::filesystem::exists(dir / "nada.ini"));
}

}  // namespace
}  // namespace noravik::foundation
