/*
 * Drives the customer-side catalog windows over a receivables test folder that also holds small
 * SAT catalogs. The tests type into the windows' controls, click their buttons and answer their
 * message boxes from code. Editors opened by a window are run by a ScopedFormDriver lambda, whose
 * return value is the editor's result. Stored rows are read back either through the program's data
 * sets or through python3-dbfread. python3-dbfread reads the DBF files without the program's own
 * reader.
 */
#include "catalogs/customer_windows.h"

#include <gtest/gtest.h>

#include <QTest>

#include "catalogs/small_catalog_windows.h"
#include "receivables_fixture.h"
#include "support/gui_app.h"
#include "support/sat_catalog_files.h"
#include "ui/window_test_fixture.h"

namespace noravik::catalogs {
namespace {

using data::textField;
using sales::testing::dec;

// python3-dbfread's view of some fields of a table's rows, one row a line.
std::string dbfread(const std::filesystem::path& table, const std::string& fields) {
  // The script prints the named fields of each row joined by '|', with trailing blanks stripped
  // and text decoded as cp1252.
  const std::string script =
      "import sys\nfrom dbfread import DBF\n"
      "for r in DBF(sys.argv[1], encoding='cp1252'):\n"
      "    print('|'.join(str(r[f]).rstrip() for f in sys.argv[2].split(',')))\n";
  const auto r =
      noravik::testing::runCommand({noravik::testing::systemPython(), "-c", script, table.string(), fields});
  // A failing script is reported here, but its output is still returned, so the caller's
  // comparison fails as well.
  EXPECT_EQ(r.exitCode, 0) << r.output;
  return r.output;
}

class CatalogWindows : public testing::ReceivablesTest {
 protected:
  void SetUp() override {
    noravik::testing::guiApp();
    ReceivablesTest::SetUp();
    noravik::testing::satWriteCatalogs(dir / "catSAT", noravik::testing::satSmallCatalogs());
    foundation::ZSETAPPDATA("DIR_CATSAT", (dir / "catSAT").string() + "/");
  }
  // Members are initialised after the base fixture, so dir already exists when these use it.
  noravik::testing::ScopedEnv cache{"XDG_CACHE_HOME", (dir / "cache").c_str()};
  noravik::testing::ScopedUser supervisor{true};
};

TEST_F(CatalogWindows, ConceptSavedWithoutMovementIsAChargeAndSystemConceptsStayLocked) {
  auto concepts = open("Concepto");
  TConceptos window(concepts->Clone());
  window.New();
  window.AddTab(QStringLiteral("Ctas x Cobrar"), {"CuenxCob", {}, {}});
  window.TabIndexsChange(0);
  {
    auto boxes = noravik::testing::answerAll(1);
    // The lambda's return value becomes the editor's result: 1 after a save lets AddNew succeed,
    // and 2 makes Edit report false.
    ui::ScopedFormDriver driver([&](ui::TForm& form) {
      auto& editor = dynamic_cast<TConcepEdit&>(form);
      editor.oClave->setText(QStringLiteral("10"));  // taken: refused, the editor stays
      editor.oBtnGrabar->click();
      EXPECT_EQ(noravik::testing::lastAsked(boxes), "Clave ya Existente.\r\nVerifique.");
      editor.oClave->setText(QStringLiteral("20"));
      // Lower-case input is stored in upper case, as the dbfread check below shows.
      editor.oDescrip->setText(QStringLiteral("anticipo año"));
      editor.oSAT->setCurrentIndex(editor.oSAT->findText(QStringLiteral("01: Efectivo")));
      editor.oBtnGrabar->click();
      return editor.result();
    });
    EXPECT_TRUE(window.AddNew(window.CreateEditor()));
  }
  // The stored row holds type C, the description in upper case, MOVTO C because no movement was
  // chosen, the SAT key as picked, and MODIFICA true.
  EXPECT_NE(dbfread(dir / "Concepto.dbf", "TIPO,CLAVE,DESCRIP,MOVTO,CLAVESAT,MODIFICA")
                .find("C|20|ANTICIPO AÑO|C|01: Efectivo|True"),
            std::string::npos);

  // "01" is a system concept: nothing of it can be changed.
  ASSERT_TRUE(window.oDataSet->Seek(core::Value("01")));
  ui::ScopedFormDriver driver([&](ui::TForm& form) {
    auto& editor = dynamic_cast<TConcepEdit&>(form);
    // The notice shows and the fields are disabled. Returning 2 leaves without saving.
    EXPECT_FALSE(editor.oNoModificable->isHidden());
    EXPECT_FALSE(editor.oDescrip->isEnabled());
    EXPECT_FALSE(editor.oMovto->isEnabled());
    return 2;
  });
  EXPECT_FALSE(window.Edit(window.CreateEditor()));
}

TEST_F(CatalogWindows, PlaceOfIssueOnAnEmptyBranchTableWritesTheFirstRowWithSatKeys) {
  foundation::ZSETAPPDATA("CFD_VersionXML", "CFDV4.0");
  auto branches = open("Almacens");
  // The table starts empty, so saving adds the first row rather than editing one.
  ASSERT_EQ(branches->RecCount(), 0u);
  TSucursal window(branches->Clone());
  window.oCalle->setText(QStringLiteral("Av. Juárez"));
  window.oCodPostal->setText(QStringLiteral("44100"));
  // Looking up the postal code fills country, state and city from the small SAT catalogs.
  window.CodPostalBuscar();
  EXPECT_EQ(window.oPais->currentText(), QStringLiteral("México"));
  EXPECT_EQ(window.oEstado->currentText(), QStringLiteral("Jalisco"));
  EXPECT_EQ(window.oCiudad->currentText(), QStringLiteral("Guadalajara"));
  window.oColonia->setCurrentIndex(window.oColonia->findText(QStringLiteral("Americana")));
  window.oBtnGrabar->click();
  EXPECT_EQ(window.result(), 1);
  // The row keeps the typed texts plus the SAT keys of colonia, locality, city, state and country.
  // It gets the key SU.
  EXPECT_EQ(dbfread(dir / "Almacens.dbf",
                    "CLAVE,DIRECCION,CODPOSTAL,COLONIA,ID_COLONIA,ID_LOCALID,ID_CIUDAD,ID_ESTADO,ID_PAIS"),
            "SU|Av. Juárez|44100|Americana|0002|01|039|JAL|MEX\n");

  // Opened again, it edits that row: a new street, the keys stay.
  TSucursal again(branches->Clone());
  // Reopening on the one-row table loads that row, so the colonia combo already shows it.
  EXPECT_EQ(again.oColonia->currentText(), QStringLiteral("Americana"));
  again.oCalle->setText(QStringLiteral("Av. Hidalgo"));
  again.oBtnGrabar->click();
  // Only the street changed; the keys written the first time stay.
  EXPECT_EQ(dbfread(dir / "Almacens.dbf", "CLAVE,DIRECCION,ID_COLONIA,ID_PAIS"), "SU|Av. Hidalgo|0002|MEX\n");
}

TEST_F(CatalogWindows, StudentsRefuseABadCurpAndKeepTheLevelAsOffered) {
  auto students = open("Alumnos");
  TAlumnos window(students->Clone(), tables.at("Clientes")->Clone());
  window.New();
  window.AddTab(QStringLiteral("Todos"), {"CURP", {}, {}});
  window.TabIndexsChange(0);
  auto boxes = noravik::testing::answerAll(1);
  ui::ScopedFormDriver driver([&](ui::TForm& form) {
    auto& editor = dynamic_cast<TAlumnoEdit&>(form);
    // Ten characters are too few for a CURP, so the save is refused with this box and the editor
    // stays open.
    editor.oCURP->setText(QStringLiteral("GOMA850101"));
    editor.oBtnGrabar->click();
    EXPECT_EQ(noravik::testing::lastAsked(boxes), "La Estructura de la CURP es Inválida.\r\nVerifique.");
    // A well-formed CURP typed in lower case is accepted. It and the name are stored in upper
    // case.
    editor.oCURP->setText(QStringLiteral("gomj850101hjcmrn09"));
    editor.oNombre->setText(QStringLiteral("juan gómez"));
    editor.oNivel->setCurrentIndex(1);
    editor.oTutor->setCurrentIndex(editor.oTutor->findText(QStringLiteral("XAXX010101000")));
    editor.oBtnGrabar->click();
    return editor.result();
  });
  EXPECT_TRUE(window.AddNew(window.CreateEditor()));
  // Level index 1 is stored as its offered text "Primaria", padded with blanks to the field width.
  EXPECT_EQ(data::storedText(*window.oDataSet, "NIVEL").substr(0, 10), "Primaria  ");
  EXPECT_EQ(dbfread(dir / "Alumnos.dbf", "CURP,NOMBRE,RFCTUTOR,STATUS"),
            "GOMJ850101HJCMRN09|JUAN GÓMEZ|XAXX010101000|A\n");
  EXPECT_TRUE(curpValida("GOMJ850101HJCMRN09"));
  // curpValida refuses one character too many, and a comma where a digit belongs.
  EXPECT_FALSE(curpValida("GOMJ850101HJCMRN09X"));
  EXPECT_FALSE(curpValida("GOMJ,50101HJCMRN09"));
}

TEST_F(CatalogWindows, CustomerPickListFiltersByNameAndRfcAndTheDataViewShowsTheAddress) {
  customer("00020", true, 0);
  data::TDBFDataSet& c = cliente("00020");
  c.Edit();
  c.FieldPut("NOMBRE", std::string("FERRETERÍA LÓPEZ"));
  c.FieldPut("REPRESENTA", std::string("Ana Ruiz"));
  c.FieldPut("RFC", std::string("FLO010101AB1"));
  c.FieldPut("CURP", std::string("RUAA800101MJCZNN01"));
  c.FieldPut("DIRECCION", std::string("Calle 5"));
  // The addresses have a blank after the comma; the data view shows them without it.
  c.FieldPut("CORREOS", std::string("a@x.mx, b@y.mx"));
  c.Update(true);

  auto clone = tables.at("Clientes")->Clone();
  clone->OrdSetFocus("Clave", {}, false);
  TQClientes pick;
  pick.oDataSet = clone;
  pick.New();
  ui::TDBBrowse& grid = *pick.oDBBrowse1;
  EXPECT_EQ(clone->FieldGet("cRFCURP").asText(), "XAXX010101000\n");
  // Each case clears every column filter, types one text into one column, and counts the rows
  // left. Column 2 matches on the representative and on the accented name; column 3 matches part
  // of the RFC, and "zz" matches nothing.
  for (const auto& [column, typed, rows] : {std::tuple{2, "ruiz", 1}, std::tuple{2, "ferretería", 1},
                                            std::tuple{3, "flo01", 1}, std::tuple{3, "zz", 0}}) {
    for (auto& col : grid.Columns()) col.cFilterText.clear();
    grid.Columns()[static_cast<size_t>(column)].cFilterText = QString::fromUtf8(typed);
    grid.ApplyFilter();
    EXPECT_EQ(grid.browseModel()->totalRows(), static_cast<uint64_t>(rows)) << typed;
  }
  pick.End();

  TClienteDatos view;
  view.oDataSet = tables.at("Clientes");
  view.cClave = "00020";
  // Fill loads the customer whose key is cClave into the view's fields.
  view.Fill();
  EXPECT_EQ(view.oCalle->text(), QStringLiteral("Calle 5"));
  EXPECT_EQ(view.oCorreos->text(), QStringLiteral("a@x.mx,b@y.mx"));
}

TEST_F(CatalogWindows, BranchPickListFindsTheRfcThroughTheAddressColumn) {
  auto branches = open("Almacens");
  for (const auto& [clave, nombre, rfc] :
       {std::tuple{"SU", "MATRIZ", "ABC010101AB1"}, std::tuple{"S2", "NORTE", "XYZ020202CD2"}}) {
    ASSERT_TRUE(branches->AddNew());
    branches->FieldPut("CLAVE", std::string(clave));
    branches->FieldPut("NOMBRE", std::string(nombre));
    branches->FieldPut("RFC", std::string(rfc));
    ASSERT_TRUE(branches->Update(true));
  }
  TQAlmacenes pick;
  pick.oDataSet = branches->Clone();
  pick.oDataSet->OrdSetFocus("Clave", {}, false);
  pick.New();
  ui::TDBBrowse& grid = *pick.oDBBrowse1;
  for (const auto& [column, typed, rows] :
       {std::tuple{3, "yz02", 1}, std::tuple{2, "norte", 1}, std::tuple{0, "s", 2}}) {
    for (auto& col : grid.Columns()) col.cFilterText.clear();
    grid.Columns()[static_cast<size_t>(column)].cFilterText = QString::fromUtf8(typed);
    grid.ApplyFilter();
    EXPECT_EQ(grid.browseModel()->totalRows(), static_cast<uint64_t>(rows)) << typed;
  }
  pick.End();
}

TEST_F(CatalogWindows, AjustarSaldosRunsOnAWorkerAndClosesWhenDone) {
  // The customer starts with a stored balance of 999 against one open charge of 40, and the
  // adjustment brings it to 40.
  customer("00030", true, 0, "999");
  document("A", "000030", "00030", core::Date(2026, 2, 1), "40");
  movement("A", "000030", "00030", "01", "C", core::Date(2026, 2, 1), "40");
  ui::WindowRegistry registry;
  registerCustomerCatalogWindows(registry);
  // Registering the customer catalog windows makes each of these names resolvable in the registry.
  for (const char* name : {"Ajustar Saldos", "TClienteDatos", "TConceptos", "TAlumnos", "TSucursal"})
    EXPECT_NE(registry.Find(name), nullptr) << name;

  TAjustaSaldos box(*tables.at("Clientes"));
  // Activate returns 1 once the worker has finished, with no error text and one customer counted.
  EXPECT_EQ(box.Activate(), 1);
  EXPECT_TRUE(box.cError.empty()) << box.cError;
  EXPECT_EQ(box.summary.customers, 1u);
  EXPECT_EQ(data::numberField(cliente("00030"), "SALDO"), dec("40"));
}

}  // namespace
}  // namespace noravik::catalogs
