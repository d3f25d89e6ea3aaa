/*
 * Checks TIni, which reads a Windows-1252 INI file whatever its line ends and answers section and
 * key lookups ignoring letter case. A typed get is guided by its default's type. A write rewrites
 * the file with CRLF line ends, replaces an existing key in place, and appends new keys at the end
 * of their section and new sections at the end of the file. Every other line stays as it was. A
 * refused write changes neither the file nor the object's view, and it leaves no other file in the
 * directory.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "foundation/files/atomic.h"
#include "foundation/settings/ini_file.h"
#include "platform/core/cp1252.h"
#include "platform/core/error.h"
#include "test_support.h"

namespace noravik::foundation {
namespace {

namespace fs = std::filesystem;
using core::Value;
using noravik::testing::readFile;
using noravik::testing::TempDir;
using noravik::testing::writeFile;

// The same INI in Windows-1252 with the given line end.
std::string sample(const std::string& eol) {
  // The sample covers a comment line, spaces around key and value, a blank line, non-ASCII
  // characters including the euro sign and curly quotes, an empty value, a raw 0# prefix and a
  // trailing backslash.
  return core::utf8ToCp1252("; configuración" + eol + "[CONFIG]" + eol + "TasaIVA=0.16" + eol +
                            "  Salir =  .T.  " + eol + eol + "[Empresa]" + eol +
                            "Nombre=Papelería Ñandú € “Centro”" + eol + "Vacío=" + eol + "[CFD]" + eol +
                            "TasaIVA=0#0.16" + eol + "Ruta=C:\\SAT\\XSLT\\" + eol);
}

TEST(IniFile, ReadsSectionsEntriesAndAccentsWhateverTheLineEnds) {
  for (const std::string eol : {"\r\n", "\n", "\r"}) {
    SCOPED_TRACE(eol == "\r\n" ? "CR LF" : eol == "\n" ? "LF" : "CR");
    TempDir dir;
    writeFile(dir / "Noravik.Ini", sample(eol));
    TIni ini(dir / "Noravik.Ini");
    EXPECT_EQ(ini.sections(), (std::vector<std::string>{"CONFIG", "Empresa", "CFD"}));
    EXPECT_EQ(ini.entries("config"), (std::vector<std::string>{"TasaIVA", "Salir"}));
    EXPECT_EQ(ini.entry("EMPRESA", "nombre"), "Papelería Ñandú € “Centro”");
    EXPECT_EQ(ini.entry("Empresa", "VACÍO"), "");
    // Spaces around key and value are trimmed: "  Salir =  .T.  " answers ".T.".
    EXPECT_EQ(ini.entry("Config", "Salir"), ".T.");
    // entry returns the raw text; the 0# prefix is not interpreted here.
    EXPECT_EQ(ini.entry("CFD", "TasaIVA"), "0#0.16");
    EXPECT_EQ(ini.entry("CFD", "Ruta"), "C:\\SAT\\XSLT\\");
    EXPECT_EQ(ini.entry("CFD", "Falta"), std::nullopt);
    EXPECT_EQ(ini.entry("Falta", "TasaIVA"), std::nullopt);
    EXPECT_TRUE(ini.IsSection("Empresa"));
    // IsSection alone compares letter case exactly.
    EXPECT_FALSE(ini.IsSection("EMPRESA"));
  }
}

// A key before any section, a line without '=', a key repeated in another case and the repeated
// section [a] are all ignored, so the first occurrence answers: A has only k, with value 1.
TEST(IniFile, FirstOfRepeatedSectionsAndKeysAnswers) {
  TempDir dir;
  writeFile(dir / "a.ini",
            "clave=fuera\r\n[A]\r\nk=1\r\nK=2\r\nsin igual\r\n[B]\r\nk=3\r\n[a]\r\nk=4\r\nj=5\r\n");
  TIni ini(dir / "a.ini");
  EXPECT_EQ(ini.sections(), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(ini.entries("A"), (std::vector<std::string>{"k"}));
  EXPECT_EQ(ini.entry("a", "k"), "1");
}

// The default's type chooses the conversion. A Decimal reads the leading number of "12.50x". A
// Date parses dd/mm/yyyy, and an impossible date such as 31/02 gives an empty Date. A bool reads
// .t. in either case. With no default the text comes back as it is, and a missing key returns the
// default unchanged.
TEST(IniFile, TypedReadsFollowTheDefault) {
  TempDir dir;
  writeFile(dir / "t.ini", "[S]\r\nn=12.50x\r\nd=13/12/2026\r\nl=.t.\r\nt=007\r\nmala=31/02/2026\r\n");
  TIni ini(dir / "t.ini");
  EXPECT_EQ(ini.get("S", "n", core::Decimal(0)), Value(core::Decimal::fromText("12.50")));
  EXPECT_EQ(ini.get("S", "d", core::Date()), Value(*core::Date::fromText("13/12/2026")));
  EXPECT_EQ(ini.get("S", "mala", core::Date()), Value(core::Date()));
  EXPECT_EQ(ini.get("S", "l", false), Value(true));
  // An int default still yields a Decimal, here 7 from "007".
  EXPECT_EQ(ini.get("S", "t", 0), Value(core::Decimal(7)));
  EXPECT_EQ(ini.get("S", "t"), Value("007"));
  EXPECT_EQ(ini.get("S", "falta", "x"), Value("x"));
  EXPECT_EQ(ini.get("S", "falta", 5), Value(5));
}

TEST(IniFile, WritesKeepTheRestOfTheFileAndUseWindowsLineEnds) {
  TempDir dir;
  writeFile(dir / "Noravik.Ini", sample("\n"));
  TIni ini(dir / "noravik.ini");  // found ignoring letter case
  ini.set("config", "tasaiva", core::Decimal::fromText("0.08"));
  ini.set("Empresa", "Ciudad", "  Mérida  ");
  ini.set("Nueva", "Activo", false);
  ini.set("CFD", "Fecha", *core::Date::fromText("01/02/2026"));
  // file() reports the name as it exists on disk, not as it was given.
  EXPECT_EQ(ini.file().filename(), "Noravik.Ini");
  // The comment and "  Salir =  .T.  " keep their bytes, and TasaIVA keeps its stored spelling. "
  // Mérida  " is trimmed and lands after Vacío, before [CFD]. The date is written dd/mm/yyyy and
  // false as .F., [Nueva] goes last, and every line ends in CRLF.
  EXPECT_EQ(readFile(dir / "Noravik.Ini"),
            core::utf8ToCp1252(
                "; configuración\r\n[CONFIG]\r\nTasaIVA=0.08\r\n  Salir =  .T.  \r\n\r\n[Empresa]\r\n"
                "Nombre=Papelería Ñandú € “Centro”\r\nVacío=\r\nCiudad=Mérida\r\n[CFD]\r\n"
                "TasaIVA=0#0.16\r\nRuta=C:\\SAT\\XSLT\\\r\nFecha=01/02/2026\r\n[Nueva]\r\n"
                "Activo=.F.\r\n"));
  // What was written reads back the same through a fresh object.
  TIni again(dir / "Noravik.Ini");
  EXPECT_EQ(again.entry("Empresa", "Ciudad"), "Mérida");
  EXPECT_EQ(again.entry("NUEVA", "activo"), ".F.");
  // The object that wrote sees the new value without rereading the file.
  EXPECT_EQ(ini.entry("Empresa", "Ciudad"), "Mérida");
}

// Characters with no Windows-1252 byte raise EncodingError. A line break in a value, '=' or
// brackets in a key, ']' in a section name, an empty section and a blank key raise core::Error.
TEST(IniFile, RefusedWritesLeaveTheFileAsItWas) {
  TempDir dir;
  const std::string before = sample("\r\n");
  writeFile(dir / "c.ini", before);
  TIni ini(dir / "c.ini");
  struct Case {
    const char* section;
    const char* key;
    const char* value;
    bool encoding;
  } cases[] = {
      {"CONFIG", "Nombre", "Ōsaka 東京", true},  // no Windows-1252 byte for these
      {"CONFIG", "Nombre", "✓", true},
      {"CONFIG", "Nombre", "dos\r\nlíneas", false},
      {"CONFIG", "a=b", "x", false},
      {"CONFIG", "[X]", "x", false},
      {"CON]FIG", "k", "x", false},
      {"", "k", "x", false},
      {"CONFIG", " ", "x", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.section) + "/" + c.key + "=" + c.value);
    if (c.encoding) {
      EXPECT_THROW(ini.set(c.section, c.key, c.value), core::EncodingError);
    } else {
      EXPECT_THROW(ini.set(c.section, c.key, c.value), core::Error);
    }
    EXPECT_EQ(readFile(dir / "c.ini"), before);
    // Among several entries written together, one bad entry writes none of them.
    EXPECT_THROW(ini.set(c.section, {{"Nuevo", 1}, {c.key, c.value}}), core::Error);
    EXPECT_EQ(readFile(dir / "c.ini"), before);
    // The object's own view is not updated by a refused write either.
    EXPECT_EQ(ini.entry(c.section, "Nuevo"), std::nullopt);
  }
  // Only c.ini remains, so no refused write left a temporary file behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(IniFile, SeveralEntriesGoInOneWrite) {
  TempDir dir;
  writeFile(dir / "d.ini", "[SAT]\r\nLlave=a.key\r\n\r\n[CFD]\r\nTipo=CFD\r\n");
  TIni ini(dir / "d.ini");
  // Keys match ignoring case, so LLAVE replaces the Llave line and keeps its spelling. New keys
  // follow the section's last entry, before the blank line that separates sections.
  ini.set("SAT", {{"Certificado", "b.cer"}, {"LLAVE", "b.key"}, {"Dias", 15}});
  ini.set("Nueva", {{"Uno", 1}, {"Dos", 2}});
  EXPECT_EQ(readFile(dir / "d.ini"),
            "[SAT]\r\nLlave=b.key\r\nCertificado=b.cer\r\nDias=15\r\n\r\n[CFD]\r\nTipo=CFD\r\n"
            "[Nueva]\r\nUno=1\r\nDos=2\r\n");
  EXPECT_EQ(ini.entry("sat", "dias"), "15");
}

// Without a file, exists() is false and there are no sections; the first set creates the file
// holding just that entry.
TEST(IniFile, MissingFileIsEmptyUntilWritten) {
  TempDir dir;
  TIni ini(dir / "nuevo.ini");
  EXPECT_FALSE(ini.exists());
  EXPECT_TRUE(ini.sections().empty());
  ini.set("A", "b", 1);
  EXPECT_EQ(readFile(dir / "nuevo.ini"), "[A]\r\nb=1\r\n");
}

}  // namespace
}  // namespace noravik::foundation
