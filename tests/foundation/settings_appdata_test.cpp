/*
 * Checks the process-wide application data reached through APPDATA(): the members it starts with
 * after resetAppData, how members are set and read by name, the INI loaders that fill it, and the
 * shared tables and data sources it keeps. The fixture resets the data before and after each test,
 * so members set by one test never reach another. Loaders type each INI entry and store it as a
 * member named SECTION_KEY unless told not to store. The guarded readers appdataGet and
 * appdataNumber fall back to a default where a plain get would throw.
 */
#include <gtest/gtest.h>

#include "foundation/logs/debug.h"
#include "foundation/settings/appdata.h"
#include "foundation/settings/loaders.h"
#include "platform/core/error.h"
#include "test_support.h"

namespace noravik::foundation {
namespace {

using core::Decimal;
using core::Value;
using noravik::testing::TempDir;
using noravik::testing::writeFile;

class Settings : public ::testing::Test {
 protected:
  void SetUp() override { resetAppData(); }
  void TearDown() override {
    resetAppData();
    // A debug sink installed by a test may capture that test's locals, so it is replaced with an
    // empty one and later output cannot reach them.
    setDebugOutput({});
  }
};

// Every name in the table must exist after reset and hold exactly that value; oDataSource and RDD
// exist but hold nil.
TEST_F(Settings, DeclaredMembersStartWithTheirValues) {
  struct Case {
    const char* name;
    Value value;
  } cases[] = {
      {"cApplication", "Tolvane"}, {"cVersion", "1.0"},      {"cFHelp", "ayuda\\Morvane.chm"},
      {"cAppExeName", ""},         {"nFolioDigs", 6},        {"nClienteDigs", 5},
      {"nSerieDigs", 10},          {"nMailType", 3},         {"cAlmacen", "0"},
      {"cAlmacenClave", "  "},     {"cAlmacenNombre", " "},  {"lConected", true},
      {"lMonoUser", false},        {"USERS_Version3", true}, {"lCajaChica", false},
      {"lNkConceptos", true},      {"Config_Tasa33", 6},     {"FORMS_CFDPagos", "REPagosCFDi20.z"},
      {"oDataSource", Value()},    {"RDD", Value()},
  };
  const auto& data = APPDATA();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(data.has(c.name));
    EXPECT_EQ(data.get(c.name), c.value);
  }
  // LPT_CFDPagos, oDBF and hPACs hold containers, so their shape is checked apart from the table.
  const Value printer = data.get("LPT_CFDPagos");
  ASSERT_TRUE(printer.isArray());
  EXPECT_EQ(printer.asArray(), (core::Array{"Default", "Sí"}));
  EXPECT_TRUE(data.get("oDBF").asArray().empty());
  EXPECT_TRUE(data.get("hPACs").asHash().empty());
}

TEST_F(Settings, WorkingDateIsTheDateAtStartAndReadThroughItsBlock) {
  // The clock starts at 13/12/2026 23:00, one hour before midnight.
  core::FixedClock clock(core::Timestamp(*core::Date::fromText("13/12/2026"), std::chrono::hours(23)));
  core::ScopedClock scoped(clock);
  // SetUp reset the data against the real clock; resetting again makes the working date come from
  // the fixed one.
  resetAppData();
  // Moving the clock past midnight to 14/12 shows the block returns the date captured at reset,
  // not the current day.
  clock.set(core::Timestamp(*core::Date::fromText("14/12/2026"), std::chrono::hours(1)));
  EXPECT_EQ(APPDATA().get("bFechadeTrabajo").call(), Value(*core::Date::fromText("13/12/2026")));
  // Replacing dFechadeTrabajo changes what the block returns, and the block is still found under
  // an upper-case name.
  ZSETAPPDATA("dFechadeTrabajo", *core::Date::fromText("01/01/2027"));
  EXPECT_EQ(APPDATA().get("BFECHADETRABAJO").call(), Value(*core::Date::fromText("01/01/2027")));
}

// Names differing only in letter case address one member: 0.16 written as Config_TasaIVA is
// replaced by 0.08 written as CONFIG_TASAIVA. A plain get of an unknown name throws core::Error.
TEST_F(Settings, MemberNamesIgnoreLetterCase) {
  ZSETAPPDATA("Config_TasaIVA", Decimal::fromText("0.16"));
  ZSETAPPDATA("CONFIG_TASAIVA", Decimal::fromText("0.08"));
  EXPECT_EQ(APPDATA().get("config_tasaiva"), Value(Decimal::fromText("0.08")));
  ZSETAPPDATA("nfoliodigs", 8);
  EXPECT_EQ(appdataGet<int>("NFOLIODIGS", 0), 8);
  EXPECT_THROW(APPDATA().get("CONFIG_NoExiste"), core::Error);
}

// appdataGet returns the stored value only when the member exists and already has the requested
// type; appdataNumber also accepts numeric text.
TEST_F(Settings, GuardedReadsFallBackToTheCallSiteDefault) {
  ZSETAPPDATA("CFD_PAC", "Proveedor");
  ZSETAPPDATA("CONFIG_Salir", true);
  ZSETAPPDATA("CONFIG_TasaIVA", "0.16");
  ZSETAPPDATA("CONFIG_TasaIEPS", Decimal::fromText("0.08"));
  ZSETAPPDATA("CONFIG_Tasa", "dieciséis");
  EXPECT_EQ(appdataGet<std::string>("CFD_PAC", "ninguno"), "Proveedor");
  EXPECT_EQ(appdataGet<std::string>("CFD_Falta", "ninguno"), "ninguno");
  EXPECT_EQ(appdataGet<std::string>("CONFIG_Salir", "x"), "x");  // present with another type
  EXPECT_TRUE(appdataGet<bool>("config_salir", false));
  EXPECT_TRUE(appdataGet<bool>("CONFIG_Falta", true));
  // The text "0.16" is not a Decimal, so this read gets the default 0, while appdataNumber below
  // converts it.
  EXPECT_EQ(appdataGet<Decimal>("CONFIG_TasaIVA", Decimal(0)), Decimal(0));
  EXPECT_EQ(appdataGet<Value>("CONFIG_Falta", Value()), Value());

  struct Case {
    const char* name;
    Decimal expected;
  } rates[] = {
      {"CONFIG_TasaIVA", Decimal::fromText("0.16")},   // loaded as text
      {"CONFIG_TasaIEPS", Decimal::fromText("0.08")},  // loaded as number
      {"CONFIG_Tasa", Decimal::fromText("0.5")},       // not a number: the default
      {"CONFIG_Salir", Decimal::fromText("0.5")},     {"CONFIG_Falta", Decimal::fromText("0.5")},
  };
  for (const auto& c : rates) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(appdataNumber(c.name, Decimal::fromText("0.5")), c.expected);
  }
}

// Two sections both hold key X, and the entries cover a logical, decimal text, a 0# number, plain
// text, an empty value and a 0& text.
const char* kIni =
    "[CONFIG]\r\nX=.T.\r\nTasaIVA=0.16\r\nFolios=0#007\r\nSerie=A\r\nVacio=\r\n"
    "[CFD]\r\nX=0&Si\r\nVersionXML=CFDV4.0\r\nDigitos=12\r\n";

// The file is written as Noravik.Ini and loaded as noravik.ini, so the name is matched ignoring
// case. keys holds only the last section's keys, values holds all eight typed entries in file
// order (.T. to true, 0#007 to 7, 0&Si to Si, 12 to a Decimal), and last is the final value. The
// two X entries become the separate members CONFIG_X and CFD_X.
TEST_F(Settings, LoadingAnIniMakesOneTypedMemberPerSectionAndKey) {
  TempDir dir;
  writeFile(dir / "Noravik.Ini", kIni);
  IniData data = DATAFROMINI(dir / "noravik.ini");
  EXPECT_EQ(data.sections, (std::vector<std::string>{"CONFIG", "CFD"}));
  EXPECT_EQ(data.keys, (std::vector<std::string>{"X", "VersionXML", "Digitos"}));
  EXPECT_EQ(data.values, (core::Array{true, "0.16", Decimal(7), "A", "", "Si", "CFDV4.0", Decimal(12)}));
  EXPECT_EQ(data.last, Value(Decimal(12)));
  const auto& app = APPDATA();
  EXPECT_EQ(app.get("CONFIG_X"), Value(true));
  EXPECT_EQ(app.get("CFD_X"), Value("Si"));
  EXPECT_EQ(app.get("config_folios"), Value(Decimal(7)));
  EXPECT_EQ(app.get("CONFIG_Vacio"), Value(""));
  // The stored text "0.16" still reads as a number through appdataNumber.
  EXPECT_EQ(appdataNumber("CONFIG_TasaIVA", Decimal(0)), Decimal::fromText("0.16"));
}

TEST_F(Settings, LoadingOneSectionOrKeyOrWithoutStoring) {
  TempDir dir;
  writeFile(dir / "a.ini", kIni);
  ZSETAPPDATA("CONFIG_Serie", "B");

  // With the fourth argument true the entries are read and returned but not stored: CFD_VersionXML
  // stays absent and CONFIG_Serie keeps the B set above.
  IniData noSet = DATAFROMINI(dir / "a.ini", std::nullopt, std::nullopt, true);
  EXPECT_EQ(noSet.values.size(), 8u);
  EXPECT_FALSE(APPDATA().has("CFD_VersionXML"));
  EXPECT_EQ(APPDATA().get("CONFIG_Serie"), Value("B"));

  // The section name matches CFD ignoring case, and only that section's members are stored.
  IniData section = DATAFROMINI(dir / "a.ini", "cfd");
  EXPECT_EQ(section.keys, (std::vector<std::string>{"X", "VersionXML", "Digitos"}));
  EXPECT_TRUE(APPDATA().has("CFD_VersionXML"));
  EXPECT_FALSE(APPDATA().has("CONFIG_X"));

  // Naming a section and a key loads that single entry and overwrites the earlier member.
  IniData key = DATAFROMINI(dir / "a.ini", "CONFIG", "Serie");
  EXPECT_EQ(key.values, (core::Array{"A"}));
  EXPECT_EQ(APPDATA().get("CONFIG_Serie"), Value("A"));  // a later load replaces the member

  // A missing file gives empty lists and a nil last value without throwing.
  IniData missing = DATAFROMINI(dir / "no-existe.ini");
  EXPECT_TRUE(missing.sections.empty());
  EXPECT_TRUE(missing.values.empty());
  EXPECT_TRUE(missing.last.isNil());
}

// HASHFROMINI keys its hash by entry name without the section, so the two X entries collapse and
// eight entries give seven keys. Neither this reader nor INFOFROMINI stores members.
TEST_F(Settings, HashAndInfoReadersShapeTheirResults) {
  TempDir dir;
  writeFile(dir / "a.ini", kIni);
  Value hash = HASHFROMINI(dir / "a.ini");
  EXPECT_EQ(hash.asHash().get("X"), Value("Si"));  // the later section wins
  EXPECT_EQ(hash.asHash().get("Folios"), Value(Decimal(7)));
  EXPECT_EQ(hash.asHash().size(), 7u);
  EXPECT_FALSE(APPDATA().has("CONFIG_X"));

  // Short typing: "0#007" stays text and an empty entry is 0.
  EXPECT_EQ(INFOFROMINI(dir / "a.ini", "CONFIG", "Folios").asArray(), (core::Array{"0#007"}));
  // Without a section, the values of all eight entries are returned.
  EXPECT_EQ(INFOFROMINI(dir / "a.ini").asArray().size(), 8u);
  // With a section the result is a pair: the key names, then their values in the same order, typed
  // the short way.
  Value bySection = INFOFROMINI(dir / "a.ini", "CONFIG");
  ASSERT_EQ(bySection.asArray().size(), 2u);
  EXPECT_EQ(bySection.asArray()[0].asArray(), (core::Array{"X", "TasaIVA", "Folios", "Serie", "Vacio"}));
  EXPECT_EQ(bySection.asArray()[1].asArray(), (core::Array{true, "0.16", "0#007", "A", Decimal(0)}));
  EXPECT_FALSE(APPDATA().has("CONFIG_X"));
}

// Records each end and reopen call with the table's alias in a log shared with the test, so the
// order of calls across tables can be checked. The log is held by reference and must outlive any
// call.
class FakeTable : public SharedTable {
 public:
  FakeTable(std::string alias, std::vector<std::string>& log) : alias_(std::move(alias)), log_(log) {}
  std::string alias() const override { return alias_; }
  void end() override { log_.push_back("end " + alias_); }
  void reopen() override { log_.push_back("open " + alias_); }

 private:
  std::string alias_;
  std::vector<std::string>& log_;
};

// Records each closeAll call and, when fails is set, throws core::Error after recording it, so the
// test can show that one failing source does not stop the others.
class FakeSource : public SharedDataSource {
 public:
  FakeSource(std::string name, bool fails, std::vector<std::string>& log)
      : name_(name), fails_(fails), log_(log) {}
  void closeAll() override {
    log_.push_back("close " + name_);
    if (fails_) throw core::Error("falla");
  }

 private:
  std::string name_;
  bool fails_;
  std::vector<std::string>& log_;
};

TEST_F(Settings, SharedTablesAndSourcesCloseAndReopenTogether) {
  std::vector<std::string> log, debug;
  setDebugOutput([&](std::string_view text) { debug.emplace_back(text); });
  // Tables and sources are registered directly on the shared data, and their registration order
  // fixes the expected log.
  APPDATA().openTables.push_back(std::make_shared<FakeTable>("Facturas", log));
  APPDATA().openTables.push_back(std::make_shared<FakeTable>("Clientes", log));
  APPDATA().dataSources.push_back(std::make_shared<FakeSource>("datos", false, log));
  APPDATA().dataSources.push_back(std::make_shared<FakeSource>("temp", true, log));
  APPDATA().dataSources.push_back(std::make_shared<FakeSource>("sistema", false, log));
  // Tables end and then reopen in registration order. Sources close in reverse order, carry on
  // past the one that throws, and are then removed from the list.
  ZCLOSEDATABASES();
  ZOPENDATABASES("x");
  ZDATASOURCECLOSEALL();
  EXPECT_EQ(log, (std::vector<std::string>{"end Facturas", "end Clientes", "open Facturas", "open Clientes",
                                           "close sistema", "close temp", "close datos"}));
  // Reopening writes a debug line with the alias and the argument given to ZOPENDATABASES.
  EXPECT_EQ(debug[0], "Abriendo... Facturas x");
  EXPECT_TRUE(APPDATA().dataSources.empty());
}

}  // namespace
}  // namespace noravik::foundation
