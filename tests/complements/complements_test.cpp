// The complement services on an installed company folder: what the capture keeps, what it writes
// and what it refuses.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "complements/impuestos_locales.h"
#include "complements/ine.h"
#include "complements/leyendas.h"
#include "complements_fixture.h"
#include "data/row_fields.h"
#include "foundation/text/guid.h"
#include "platform/core/error.h"
#include "platform/core/letter_case.h"
#include "platform/dbf/table.h"

namespace noravik::complements {
namespace {

using core::Decimal;
using core::Value;
using noravik::testing::runCommand;
using noravik::testing::systemPython;
using noravik::testing::writeFile;
using testing::CfdiFolder;
using testing::dec;

const DocumentoClave kFactura{"F", "", "A", "000101"};
const DocumentoClave kOtra{"F", "", "A", "000102"};
const DocumentoClave kCfd{"", "", "A", "000101"};
const DocumentoClave kCfdOtra{"", "", "A", "000102"};

// Counts the rows that forEachRowOf visits for the key, read through the open dataset rather than
// the file. Zero means the key has no rows there, which is how the tests show that nothing was
// written.
size_t rowsOf(data::TDBFDataSet& ds, const DocumentoClave& clave) {
  size_t n = 0;
  forEachRowOf(ds, clave, [&] { ++n; });
  return n;
}

// Finds the table's file by comparing ASCII-uppercased file names, so "CPCarta" also matches a
// file stored in another letter case. If no file matches, it returns the name as spelled, and
// dbfRows hands that path to the reader unchanged.
std::filesystem::path dbfFile(const CfdiFolder& folder, const std::string& table) {
  for (const auto& e : std::filesystem::directory_iterator(folder.dir.path()))
    if (core::asciiUpper(e.path().filename().string()) == core::asciiUpper(table + ".dbf")) return e.path();
  return folder.dir.path() / (table + ".dbf");
}

// Reads a table of the folder with python3-dbfread (live rows only) and answers one line per row:
// the named fields joined by "|".
std::string dbfRows(const CfdiFolder& folder, const std::string& table, const std::string& fields) {
  // Strict cp1252 decoding makes an undecodable byte fail the run rather than be replaced. Rows
  // print in file order, and the expected strings depend on that order: a document saved or
  // replaced later appears after the rows already in the file.
  const std::string script =
      "import sys, dbfread\n"
      "t = dbfread.DBF(sys.argv[1], encoding='cp1252', char_decode_errors='strict')\n"
      "for r in t:\n"
      "    print('|'.join(str(r[f]) for f in sys.argv[2].split(',')))\n";
  // The script runs through -c and gets the table path and the comma-separated field list as
  // argv[1] and argv[2]. The exit code is checked, so a reader error shows its output in the
  // failure message.
  auto out = runCommand({systemPython(), "-c", script, dbfFile(folder, table).string(), fields});
  EXPECT_EQ(out.exitCode, 0) << out.output;
  return out.output;
}

// Each test gets a fresh CfdiFolder. Tests open datasets on folder.data and read the written files
// back from folder.dir.
class Complements : public ::testing::Test {
 protected:
  CfdiFolder folder;
};

// ---- identifiers ----

TEST(IdCCP, TenThousandDistinctInTheSchemaForm) {
  // The pattern is three C's followed by hex groups of 5-4-4-4-12. That gives 3+5+1+4+1+4+1+4+1+12
  // = 36 characters, which matches the size assertion.
  const std::regex xsd("[C]{3}[a-f0-9A-F]{5}-[a-f0-9A-F]{4}-[a-f0-9A-F]{4}-[a-f0-9A-F]{4}-[a-f0-9A-F]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 10000; ++i) {
    const std::string id = foundation::ZIDCCP();
    ASSERT_EQ(id.size(), 36u);
    ASSERT_TRUE(std::regex_match(id, xsd)) << id;
    seen.insert(id);
  }
  // A set size equal to the loop count shows that no identifier repeated in 10000 calls.
  EXPECT_EQ(seen.size(), 10000u);
  // A generator that yields a null QUuid must make ZIDCCP throw rather than return an identifier.
  EXPECT_THROW(foundation::ZIDCCP([] { return QUuid(); }), core::Error);
}

TEST(IdCCP, LocationIdsAreTheSchemaForm) {
  std::vector<UbicacionRow> rows = {nuevaUbicacion(kOrigen), nuevaUbicacion(kDestino),
                                    nuevaUbicacion(kDestino)};
  // Row 1 already holds DE000003 before numbering, to show that a taken number is skipped.
  rows[1][ubic::Id] = Value(std::string("DE000003"));
  // Numbering follows the row's position: row 0 gets 000001 and row 2 would get 000003. Row 1
  // keeps its own DE000003, so row 2 moves on to DE000004.
  asignaIdsUbicacion(rows);
  EXPECT_EQ(rows[0].text(ubic::Id), "OR000001");
  EXPECT_EQ(rows[1].text(ubic::Id), "DE000003");
  EXPECT_EQ(rows[2].text(ubic::Id), "DE000004");  // its own number was taken
  // Each of these is rejected: too few digits, a prefix other than the two used above, a lowercase
  // prefix, and seven digits.
  for (const char* bad : {"OR12345", "XX000001", "or000001", "DE0000012"})
    EXPECT_FALSE(idUbicacionValido(bad)) << bad;
}

TEST_F(Complements, AFailingGeneratorWritesNothing) {
  auto t = CartaPorteTablas::open(folder.data);
  // Saving another document first gives the file a known prior state, which the failing save below
  // must leave as it was.
  grabarCartaPorte(t, kOtra, testing::cartaPorteDePrueba());
  const auto before = dbfRows(folder, "CPCarta", "FOLIO,IDCCP");
  // The generator passed as the fourth argument throws. The test then expects no kFactura rows in
  // any of the four tables and unchanged CPCarta contents.
  EXPECT_THROW(grabarCartaPorte(t, kFactura, testing::cartaPorteDePrueba(),
                                [] { return foundation::ZIDCCP([] { return QUuid(); }); }),
               core::Error);
  for (auto* ds : {t.cartaPorte.get(), t.ubicaciones.get(), t.mercancia.get(), t.figuras.get()})
    EXPECT_EQ(rowsOf(*ds, kFactura), 0u) << ds->cName;
  EXPECT_EQ(dbfRows(folder, "CPCarta", "FOLIO,IDCCP"), before);
  // Saved again, the document keeps its identifier.
  const std::string id = leerCartaPorte(t, kOtra).encabezado.idCCP;
  // The generator would return "CCC-not-used". The check below expects the stored identifier to
  // survive, so a document that already has one does not take the generator's value.
  grabarCartaPorte(t, kOtra, leerCartaPorte(t, kOtra), [] { return std::string("CCC-not-used"); });
  EXPECT_EQ(leerCartaPorte(t, kOtra).encabezado.idCCP, id);
  // Still exactly one header row: saving the same key again replaced the row instead of adding a
  // second one.
  EXPECT_EQ(rowsOf(*t.cartaPorte, kOtra), 1u);
}

// ---- Carta Porte ----

TEST_F(Complements, CartaPorteRoundTripAndReplaceByKey) {
  auto t = CartaPorteTablas::open(folder.data);
  CartaPorteCaptura c = testing::cartaPorteDePrueba();
  // Grid order, whatever the rows were numbered before.
  std::swap(c.mercancias.filas[0], c.mercancias.filas[2]);
  // An empty string means the validation found nothing to report.
  EXPECT_EQ(cartaPorteValiDatos(c), "");
  grabarCartaPorte(t, kOtra, c);  // another document's rows stay as they are
  grabarCartaPorte(t, kFactura, c);

  // DISTANCIA 200.0 is the sum of the two destination distances stored in CPUbica, 120 + 80. The
  // origin's 0 adds nothing.
  EXPECT_EQ(dbfRows(folder, "CPCarta", "FOLIO,DISTANCIA,VIA,INTERNAL"),
            "000102|200.0|01|No\n000101|200.0|01|No\n");
  // Three goods rows give NUMTOTMERC 3. The gross weight 60.5 is 30.5 + 20.0 + 10.0 from the
  // CPMerc rows below.
  EXPECT_EQ(dbfRows(folder, "CPMercs", "FOLIO,NUMTOTMERC,NUMMERCS,PESOBRUTOT,PESONETOT,UNIDADPESO"),
            "000102|3|3|60.5|60.5|KGM\n000101|3|3|60.5|60.5|KGM\n");
  // PARTIDA runs 00001 to 00003 after the swap, so the stored numbers come from grid position, not
  // from numbers the rows carried. Only the hazardous row ("Sí") has a packing code.
  EXPECT_EQ(dbfRows(folder, "CPMerc", "FOLIO,PARTIDA,BIENTRANSP,PESOKG,MATPELIGRO,EMBALAJE,MONEDA"),
            "000102|00001|14111514|30.5|No||MXN\n000102|00002|12352100|20.0|Sí|4G|MXN\n"
            "000102|00003|24101500|10.0|No||MXN\n"
            "000101|00001|14111514|30.5|No||MXN\n000101|00002|12352100|20.0|Sí|4G|MXN\n"
            "000101|00003|24101500|10.0|No||MXN\n");
  // Ids in the schema's form; the origin's distance is never stored; a neighbourhood chosen from
  // the list ("key-name") is stored as its key.
  EXPECT_EQ(dbfRows(folder, "CPUbica", "FOLIO,UBICTIPO,UBICID,KM,COLONIA,ID_COLONIA,ESHORA"),
            "000102|Origen|OR000001|0.0|0001|0001|08:00:00\n000102|Destino|DE000002|120.0|||12:00:00\n"
            "000102|Destino|DE000003|80.0|0002|0002|18:00:00\n"
            "000101|Origen|OR000001|0.0|0001|0001|08:00:00\n000101|Destino|DE000002|120.0|||12:00:00\n"
            "000101|Destino|DE000003|80.0|0002|0002|18:00:00\n");
  // The figure row stores the type name "Operador" in TIPO and the full choice "01-Operador" in
  // IDFIGURA.
  EXPECT_EQ(dbfRows(folder, "CPFigura", "FOLIO,TIPO,IDFIGURA,LICENCIA"),
            "000102|Operador|01-Operador|LIC-0001\n000101|Operador|01-Operador|LIC-0001\n");
  EXPECT_EQ(dbfRows(folder, "CPAutotr", "FOLIO,PLACA,CONFVEHIC"), "000102|ABC1234|C2\n000101|ABC1234|C2\n");

  // Read back into the pages.
  const CartaPorteCaptura read = leerCartaPorte(t, kFactura);
  ASSERT_EQ(read.ubicaciones.size(), 3u);
  EXPECT_EQ(read.ubicaciones[2].text(ubic::Colonia), "0002");
  // UbicacionesCalcKM adds the destinations' distances of the read-back rows: 120 + 80 = 200,
  // matching the stored header.
  EXPECT_EQ(UbicacionesCalcKM(read.ubicaciones), Decimal(200));
  EXPECT_EQ(BrwCPMercanciasCalcDatos(read.mercancias.filas).pesoBruto, dec("60.5"));
  EXPECT_EQ(read.mercancias.vehiculo.polizaAmbiente, "MA-1");
  EXPECT_TRUE(read.mercancias.autotransporte);
  EXPECT_EQ(read.figuras.size(), 1u);

  // The edit window's locations page: one location deleted in the grid, one edited; every stored
  // location of the document is replaced, the other document's are untouched.
  std::vector<UbicacionRow> edited = read.ubicaciones;
  // Erasing index 1 drops DE000002 with its 120 km. The former third row becomes index 1 and its
  // distance is set to 95.
  edited.erase(edited.begin() + 1);
  edited[1][ubic::Km] = Value(Decimal(95));
  grabarUbicaciones(*t.ubicaciones, kFactura, edited);
  // Only 000101's rows are rewritten. The remaining destination keeps its id DE000003 rather than
  // being renumbered, and 000102's three rows stay in place.
  EXPECT_EQ(dbfRows(folder, "CPUbica", "FOLIO,UBICID,KM"),
            "000102|OR000001|0.0\n000102|DE000002|120.0\n000102|DE000003|80.0\n"
            "000101|OR000001|0.0\n000101|DE000003|95.0\n");
  // A vehicle without a plate writes no road row.
  Mercancias sinPlaca = read.mercancias;
  sinPlaca.vehiculo.placa.clear();
  // The validator reports the missing plate, but the save below still runs and is tested on its
  // own.
  EXPECT_EQ(mercanciasValiDatos(sinPlaca),
            "Debe específicar la Unidad de Transporte para las Mercancías\r\n");
  grabarMercancias(*t.mercancias, *t.mercancia, *t.autotransporte, kFactura, sinPlaca);
  // kFactura's earlier road row is gone and no new one was written, so only 000102's row remains.
  EXPECT_EQ(dbfRows(folder, "CPAutotr", "FOLIO"), "000102\n");
}

TEST(CartaPorteChecks, LocationsPageMessages) {
  const core::Date fecha = *core::Date::fromIso("2021-06-05");
  // Builds a location row from type, postal code, whether the fixed date is set, hour text and
  // kilometres.
  auto row = [&](const char* tipo, const char* cp, bool conFecha, const char* hora, int km) {
    UbicacionRow r = nuevaUbicacion(tipo);
    r[ubic::CodPostal] = Value(std::string(cp));
    if (conFecha) r[ubic::Fecha] = Value(fecha);
    r[ubic::Hora] = Value(std::string(hora));
    r[ubic::Km] = Value(Decimal(km));
    return r;
  };
  // A complete origin, reused by most cases, so each case differs from the valid one in a single
  // place.
  const UbicacionRow origen = row(kOrigen, "42501", true, "08:00:00", 0);
  struct Case {
    const char* name;
    std::vector<UbicacionRow> rows;
    std::string expected;
  };
  // Messages end in "\r\n" and are concatenated. An hour of "  :  :  " counts as missing, and the
  // first case's expected text has an empty line between the date and hour messages. When the
  // distances add up to zero, the total-kilometre message follows the row's own message.
  const std::vector<Case> cases = {
      {"valid", {origen, row(kDestino, "86991", true, "10:00:00", 120)}, ""},
      {"origin without anything",
       {row(kOrigen, "", false, "  :  :  ", 0), row(kDestino, "86991", true, "10:00:00", 120)},
       "Debe Ingresar la dirección Origen (Código Postal)\r\nDebe Ingresar la Fecha de Salida\r\n\r\n"
       "Debe Ingresar la Hora de Salida\r\n"},
      // The check stops after the first row with a problem.
      {"destination without distance",
       {origen, row(kDestino, "86991", true, "10:00:00", 0), row(kDestino, "", false, "", 0)},
       "Debe Ingresar el Kilometraje a recorrer\r\nNo se registró el total de kilometros recorridos.\r\n"},
      {"destination without date",
       {origen, row(kDestino, "", false, "10:00:00", 5)},
       "Debe Ingresar la dirección Destino (Código Postal)\r\n\r\nDebe Ingresar la Fecha de Llegada\r\n"},
      {"no destination",
       {origen},
       "Debe Ingresar la Ubicación Destino\r\nNo se registró el total de kilometros recorridos.\r\n"},
  };
  // The case name is streamed so a failure tells which case broke.
  for (const Case& c : cases) EXPECT_EQ(ubicacionesValiDatos(c.rows), c.expected) << c.name;

  // ubicacionFinEdicion returns one prompt or nullopt. Here a destination with 0 km gets the
  // distance prompt, an origin without a date gets the departure prompt, and a destination with an
  // empty hour gets the arrival prompt.
  EXPECT_EQ(ubicacionFinEdicion(row(kDestino, "86991", true, "10:00:00", 0)),
            "Indique el Kilometraje recorrido en el envío");
  EXPECT_EQ(ubicacionFinEdicion(row(kOrigen, "42501", false, "10:00:00", 0)),
            "Indique la Fecha y Hora de Salida del envío");
  EXPECT_EQ(ubicacionFinEdicion(row(kDestino, "86991", true, "", 3)),
            "Indique la Fecha y Hora de Llegada del envío");
  EXPECT_EQ(ubicacionFinEdicion(origen), std::nullopt);
}

TEST(CartaPorteChecks, AddressPanelMappingRoundTrips) {
  UbicacionRow r = nuevaUbicacion(kDestino);
  // Fills fields 5 to 14 and 24 with "v" plus the field number, so each slot of the panel shows
  // where it came from.
  for (int p : {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 24}) r[p] = Value("v" + std::to_string(p));
  const Value panel = LeerDir(r);
  const core::Array& a = panel.asArray();
  // The panel array has 24 slots. The assertions pin slot 0 to field 5, slot 19 to field 24, and
  // slots 20 and 23 to fields 10 and 14.
  ASSERT_EQ(a.size(), 24u);
  EXPECT_EQ(a[0].asText(), "v5");
  EXPECT_EQ(a[19].asText(), "v24");
  EXPECT_EQ(a[20].asText(), "v10");
  EXPECT_EQ(a[23].asText(), "v14");
  UbicacionRow back = nuevaUbicacion(kDestino);
  // Writing the panel back into a blank row must restore all eleven filled fields, which the loop
  // checks one by one.
  GuardarDir(back, panel);
  for (int p : {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 24}) EXPECT_EQ(back.text(p), r.text(p)) << p;
}

TEST(CartaPorteChecks, GoodsAndFigures) {
  CartaPorteCaptura c = testing::cartaPorteDePrueba();
  // The sample goods give 3 rows, and gross and net weights of 60.5 each.
  const MercanciasTotales totales = BrwCPMercanciasCalcDatos(c.mercancias.filas);
  EXPECT_EQ(totales.numero, 3);
  EXPECT_EQ(totales.pesoBruto, dec("60.5"));
  EXPECT_EQ(totales.pesoNeto, dec("60.5"));
  Mercancias m = c.mercancias;
  struct Case {
    std::function<void(Mercancias&)> change;
    const char* expected;
  };
  // Each case changes one thing on a copy of m. A zero weight on the second row is reported with
  // its 1-based number 2. Without road transport, an empty vehicle draws no message.
  const std::vector<Case> cases = {
      {[](Mercancias& x) { x.filas.clear(); }, "Debe específicar al menos una Mercancía\r\n"},
      {[](Mercancias& x) { x.filas[1][merc::PesoKg] = Value(Decimal(0)); },
       "Debe específicar el Peso en KG de la Mercancía 2\r\n"},
      {[](Mercancias& x) { x.unidadPeso.clear(); },
       "Debe específicar la Unidad de Peso de las Mercancías\r\n"},
      {[](Mercancias& x) { x.vehiculo.configuracion.clear(); }, "Debe específicar un Tipo de Vehículo\r\n"},
      {[](Mercancias& x) { x.autotransporte = false, x.vehiculo = {}; }, ""},
  };
  for (const Case& k : cases) {
    Mercancias x = m;
    k.change(x);
    EXPECT_EQ(mercanciasValiDatos(x), k.expected);
  }
  EXPECT_EQ(figurasValiDatos({}), "Debe específicar un elemento de Figura de Transporte\r\n");
  // A list holding only a blank new figure fails in the same way as an empty list.
  EXPECT_EQ(figurasValiDatos({nuevaFigura()}), "Debe específicar un elemento de Figura de Transporte\r\n");
  EXPECT_TRUE(licenciaEditable(c.figuras[0]));
  EXPECT_EQ(ordenDireccionFigura("02-Propietario"), "Propiet");
  EXPECT_EQ(ordenDireccionFigura("05-Otro"), std::nullopt);
  // Zeroing both destination distances makes the full validation end with the total-kilometre
  // message.
  c.ubicaciones[1][ubic::Km] = Value(Decimal(0));
  c.ubicaciones[2][ubic::Km] = Value(Decimal(0));
  EXPECT_TRUE(cartaPorteValiDatos(c).ends_with("No se registró los Kilometros Totales"));
}

TEST(CartaPorteChecks, MenuStates) {
  struct Case {
    const char* name;
    std::string status;
    bool header;
    std::string cfdTipo, folFiscal;
    int drivers;
    bool visible, enabled;
  };
  // A cancelled status or a missing header hides the menu. A non-empty fiscal folio or a cfdTipo
  // other than "2" shows it disabled. The driver count is only compared when the menu is visible.
  const std::vector<Case> cases = {
      {"cancelled", "C", true, "2", "", 1, false, false},
      {"no header", "A", false, "2", "", 1, false, false},
      {"open", "A", true, "2", "", 1, true, true},
      {"stamped", "A", true, "2", "8E5C4A2B-1F3D-4C6E-9A7B-2D1E0F3A4B5C", 1, true, false},
      {"not a CFDI", "A", true, "1", "", 1, true, false},
      {"two drivers", "A", true, "2", "", 2, true, true},
  };
  for (const Case& c : cases) {
    const CartaPorteMenu m = cartaPorteMenu(c.status, c.header, c.cfdTipo, c.folFiscal, c.drivers);
    EXPECT_EQ(m.visible, c.visible) << c.name;
    EXPECT_EQ(m.enabled, c.enabled) << c.name;
    if (m.visible) {
      EXPECT_EQ(m.figurasOperador, c.drivers) << c.name;
    }
  }
}

TEST_F(Complements, FigureFromAParticipantAndItsAddress) {
  {
    // A minimal participant table. STATUS and NREGIDTRIB stay blank, so the test only needs the
    // fields it reads.
    auto t = dbf::Table::create(folder.dir.path() / "Operador.dbf", {{"CLAVE", 'C', 5, 0},
                                                                     {"STATUS", 'C', 1, 0},
                                                                     {"RFC", 'C', 13, 0},
                                                                     {"NOMBRE", 'C', 60, 0},
                                                                     {"LICENCIA", 'C', 16, 0},
                                                                     {"NREGIDTRIB", 'C', 40, 0}});
    t->append();
    t->setValue(t->fieldIndex("CLAVE"), std::string("00007"));
    t->setValue(t->fieldIndex("RFC"), std::string("URE180429TM6"));
    t->setValue(t->fieldIndex("NOMBRE"), std::string("PEDRO CHOFER"));
    t->setValue(t->fieldIndex("LICENCIA"), std::string("LIC-7"));
    // The row is flushed and the table closed before the dataset below opens the same file.
    t->flushRecord();
    t->close();
  }
  auto people = data::TDBFDataSet::make(folder.data, "Operador");
  people->Open();
  people->GoTop();
  // An address of kind "R" under the same key. The expected street below comes from the "D" row,
  // so this one is not used.
  folder.append("Direccns", {{"TIPO", "R"}, {"CLAVE", "00007"}, {"CALLE", "De otro tipo"}});
  folder.append("Direccns", {{"TIPO", "D"},
                             {"CLAVE", "00007"},
                             {"CALLE", "Av. Juárez"},
                             {"CODPOSTAL", "42501"},
                             {"ID_COLONIA", "0001"},
                             {"ID_ESTADO", "HID"},
                             {"ID_PAIS", "MEX"}});
  auto addresses = folder.table("Direccns");
  // The operator's address index, so figuraDesdeParticipante reads the participant's address
  // through it.
  addresses->OrdSetFocus(*ordenDireccionFigura("01-Operador"), {}, false);
  FiguraRow row = nuevaFigura();
  row[fig::Figura] = Value(std::string("01-Operador"));
  figuraDesdeParticipante(row, *people, addresses.get());
  EXPECT_EQ(row.text(fig::Rfc), "URE180429TM6");
  EXPECT_EQ(row.text(fig::Nombre), "PEDRO CHOFER");
  EXPECT_EQ(row.text(fig::Licencia), "LIC-7");
  EXPECT_EQ(row.text(fig::Calle), "Av. Juárez");
  EXPECT_EQ(row.text(fig::Colonia), "0001");
  EXPECT_EQ(row.text(fig::Estado), "HID");
  // An owner has no licence.
  FiguraRow owner = nuevaFigura();
  owner[fig::Figura] = Value(std::string("02-Propietario"));
  // With no address dataset, only the participant fields are copied. For an owner, the licence
  // stays empty even though the participant has one.
  figuraDesdeParticipante(owner, *people, nullptr);
  EXPECT_EQ(owner.text(fig::Licencia), "");
  people->Close();
}

TEST_F(Complements, MenuOfTheRegistersDocument) {
  auto t = CartaPorteTablas::open(folder.data);
  cfdi_xml::testing::Documento d;
  folder.write(d);
  auto facturas = folder.table("Facturas");
  facturas->GoTop();
  ASSERT_FALSE(facturas->Eof());
  // Before any Carta Porte is saved for the document, the menu is hidden.
  EXPECT_FALSE(cartaPorteMenu(*facturas, t, "F").visible);  // no header yet
  CartaPorteCaptura c = testing::cartaPorteDePrueba();
  // Two more copies of the operator are added and the third becomes an owner, so the menu counts 2
  // operators.
  c.figuras.push_back(c.figuras[0]);
  c.figuras.push_back(c.figuras[0]);
  c.figuras[2][fig::Figura] = Value(std::string("02-Propietario"));
  grabarCartaPorte(t, kFactura, c);
  CartaPorteMenu m = cartaPorteMenu(*facturas, t, "F");
  EXPECT_TRUE(m.visible);
  EXPECT_TRUE(m.enabled);
  EXPECT_EQ(m.figurasOperador, 2);
  // Kind "T" builds a different key, under which nothing is stored.
  EXPECT_FALSE(cartaPorteMenu(*facturas, t, "T").visible);  // a transfer's key is another
  // A failed ASSERT inside the lambda returns only from the lambda, so the test keeps running
  // after it.
  auto edit = [&](const char* field, const char* value) {
    ASSERT_TRUE(facturas->Edit());
    facturas->FieldPut(field, std::string(value));
    ASSERT_TRUE(facturas->Update(true));
  };
  edit("FOLFISCAL", "8E5C4A2B-1F3D-4C6E-9A7B-2D1E0F3A4B5C");
  m = cartaPorteMenu(*facturas, t, "F");
  EXPECT_TRUE(m.visible);
  EXPECT_FALSE(m.enabled);
  edit("STATUS", "C");
  EXPECT_FALSE(cartaPorteMenu(*facturas, t, "F").visible);
}

TEST_F(Complements, GoodsFromTheDocumentLinesInItsCurrency) {
  // The document is in USD at 19.5 per peso. The first line carries a product key and the second
  // does not.
  cfdi_xml::testing::Documento d{.moneda = "USD", .tipoCambio = "19.5"};
  d.lineas = {
      cfdi_xml::testing::Linea{.codigo = "ART-1", .cantidad = "3", .precio = "12.5", .cveProSer = "14111514"},
      cfdi_xml::testing::Linea{.cantidad = "2", .precio = "7"}};
  folder.write(d);
  auto partidas = folder.table("FactPar");
  // Lines are matched with the empty-kind key that folder.write stores, and the currency is passed
  // with its name after a colon.
  const std::vector<MercanciaRow> rows =
      Actualiza(*partidas, {"", "", "A", "000101"}, "USD: Dólar americano");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].text(merc::ClaveProd), "14111514");
  EXPECT_EQ(rows[0].number(merc::Cantidad), Decimal(3));
  // The value is the line's price 12.5, not 12.5 × 19.5 = 243.75, so goods keep the document's
  // currency.
  EXPECT_EQ(rows[0].number(merc::Valor), dec("12.5"));
  // The unit and description were not set in the Linea. They come from what folder.write stored
  // for the line.
  EXPECT_EQ(rows[0].text(merc::Unidad), "H87");
  EXPECT_EQ(rows[0].text(merc::Codigo), "ART-1");
  EXPECT_EQ(rows[0].text(merc::Descripcion), "Artículo de prueba");
  EXPECT_TRUE(rows[0].number(merc::PesoKg).isZero());  // left for the clerk
  // The currency text "USD: Dólar americano" comes back as the code USD on the row.
  EXPECT_EQ(rows[1].text(merc::Moneda), "USD");
  // A line of another document adds nothing.
  EXPECT_TRUE(Actualiza(*partidas, {"", "", "A", "000999"}, "MXN").empty());
}

TEST_F(Complements, PurchaseXml) {
  const auto dir = folder.dir.path();
  const std::string cfdi40 =
      R"(<?xml version="1.0" encoding="UTF-8"?>
<cfdi:Comprobante xmlns:cfdi="http://www.sat.gob.mx/cfd/4" Version="4.0" Moneda="USD">
  <cfdi:Conceptos>
    <cfdi:Concepto ClaveProdServ="14111514" Cantidad="3" ClaveUnidad="H87" Descripcion="Cuadernos" ValorUnitario="2.50"/>
    <cfdi:Concepto ClaveProdServ="" Cantidad="1" ClaveUnidad="E48" Descripcion="Flete" ValorUnitario="100"/>
    <cfdi:Concepto ClaveProdServ="24101500" Cantidad="1" ClaveUnidad="H87" Descripcion="Montacargas" ValorUnitario="900"/>
  </cfdi:Conceptos>
</cfdi:Comprobante>)";
  writeFile(dir / "c40.xml", cfdi40);
  const CompraXML c40 = LeeCompraXML(dir / "c40.xml");
  EXPECT_EQ(c40.error, "");
  // The three concepts yield two goods rows.
  ASSERT_EQ(c40.filas.size(), 2u);
  EXPECT_EQ(c40.filas[0].text(merc::Descripcion), "Cuadernos");
  EXPECT_EQ(c40.filas[0].number(merc::Cantidad), Decimal(3));
  EXPECT_EQ(c40.filas[0].number(merc::Valor), dec("2.50"));
  for (const MercanciaRow& r : c40.filas) {
    // Each row gets a placeholder weight of 0.001 kg and the purchase's currency.
    EXPECT_EQ(r.number(merc::PesoKg), dec("0.001"));
    EXPECT_EQ(r.text(merc::Moneda), "USD");
  }
  // Stored in the purchase's currency.
  auto t = CartaPorteTablas::open(folder.data);
  Mercancias m{.filas = c40.filas, .unidadPeso = "KGM", .autotransporte = false};
  grabarMercancias(*t.mercancias, *t.mercancia, *t.autotransporte, kFactura, m);
  // Saved without road transport, the rows are numbered 00001 and 00002 and keep USD.
  EXPECT_EQ(dbfRows(folder, "CPMerc", "PARTIDA,MONEDA,PESOKG"), "00001|USD|0.001\n00002|USD|0.001\n");

  writeFile(
      dir / "c32.xml",
      R"(<cfdi:Comprobante xmlns:cfdi="http://www.sat.gob.mx/cfd/3" version="3.2"><cfdi:Conceptos>)"
      R"(<cfdi:Concepto cantidad="1" descripcion="x" valorUnitario="1"/></cfdi:Conceptos></cfdi:Comprobante>)");
  // A version 3.2 document yields no rows and also no error text.
  EXPECT_TRUE(LeeCompraXML(dir / "c32.xml").filas.empty());
  EXPECT_EQ(LeeCompraXML(dir / "c32.xml").error, "");

  // A document that declares nested entities used in attributes yields no rows and the generic XML
  // error message.
  writeFile(dir / "bomb.xml",
            R"(<?xml version="1.0"?><!DOCTYPE lolz [<!ENTITY lol "lol"><!ENTITY lol2 "&lol;&lol;&lol;&lol;">)"
            R"(<!ENTITY lol3 "&lol2;&lol2;&lol2;&lol2;">]>)"
            R"(<cfdi:Comprobante xmlns:cfdi="http://www.sat.gob.mx/cfd/4" Version="4.0"><cfdi:Conceptos>)"
            R"(<cfdi:Concepto ClaveProdServ="&lol3;" Cantidad="1" ClaveUnidad="H87" Descripcion="&lol3;"/>)"
            R"(</cfdi:Conceptos></cfdi:Comprobante>)");
  const CompraXML bomb = LeeCompraXML(dir / "bomb.xml");
  EXPECT_TRUE(bomb.filas.empty());
  EXPECT_EQ(bomb.error, "Existe un Error en el XML.");
  // An unterminated document reports the same message.
  writeFile(dir / "roto.xml", "<cfdi:Comprobante Version=\"4.0\"><cfdi:Conceptos>");
  EXPECT_EQ(LeeCompraXML(dir / "roto.xml").error, "Existe un Error en el XML.");
}

// ---- INE, legends, local taxes ----

TEST(Ine, EnablingRules) {
  struct Case {
    const char* proceso;
    const char* comite;
    bool comiteOn, idOn, entidadOn, ambitoOn;
  };
  // Only the ordinary process enables the committee. Within it, the national committee enables the
  // accounting id and the state committee enables the entity. Precampaign and campaign enable
  // entity and scope only.
  const std::vector<Case> cases = {
      {"", "", false, false, false, false},
      {kProcesoOrdinario, "", true, false, false, false},
      {kProcesoOrdinario, kComiteNacional, true, true, false, false},
      {kProcesoOrdinario, kComiteEstatal, true, false, true, false},
      {kProcesoOrdinario, kComiteDirectivo, true, false, false, false},
      {kProcesoPrecampana, "", false, false, true, true},
      {kProcesoCampana, kComiteNacional, false, false, true, true},
  };
  for (const Case& c : cases) {
    const IneHabilitados h = ineHabilitados(c.proceso, c.comite);
    EXPECT_EQ(h.comite, c.comiteOn) << c.proceso << "/" << c.comite;
    EXPECT_EQ(h.idContable, c.idOn) << c.proceso << "/" << c.comite;
    EXPECT_EQ(h.entidad, c.entidadOn) << c.proceso << "/" << c.comite;
    EXPECT_EQ(h.ambito, c.ambitoOn) << c.proceso << "/" << c.comite;
  }
  // A campaign clears what was typed for an ordinary process.
  const IneDatos d = ineAjustaProceso({kProcesoCampana, kComiteNacional, "123", "", "JAL", "1"});
  EXPECT_EQ(d.comite, "");
  EXPECT_EQ(d.idContable, "");
  EXPECT_EQ(d.entidad, "JAL");
  // Blank lines, including one holding only a space and CRLF endings, are dropped, and the ids are
  // joined with commas: "1\n\n3" becomes "1,3".
  EXPECT_EQ(idsContabilidad("1\n\n3"), "1,3");
  EXPECT_EQ(idsContabilidad("1\r\n \r\n3\r\n"), "1,3");
  // A campaign without scope, and an id list whose second id has seven digits, give both messages
  // in that order.
  EXPECT_EQ(ineValiDatos({kProcesoCampana, "", "", "", "JAL", "1\n1234567"}),
            "Indique el Ámbito\r\nLos Id's de Contabilidad deben tener de 1 a 6 dígitos\r\n");
  EXPECT_EQ(ineValiDatos({kProcesoOrdinario, kComiteNacional, "", "", "", ""}), "Indique el Id Contable\r\n");
}

TEST_F(Complements, IneRowReplacedByKeyAndErrorsReported) {
  auto ine = folder.table("CFDINE");
  // kCfdOtra is saved first. kCfd is then saved twice, and the second save must replace the first.
  grabarIne(*ine, kCfdOtra, {kProcesoOrdinario, kComiteNacional, "123456", "", "", ""});
  grabarIne(*ine, kCfd, {kProcesoOrdinario, kComiteNacional, "111", "", "", ""});
  grabarIne(*ine, kCfd, {kProcesoPrecampana, "", "", "Local", "JAL", "1\n\n3"});
  // Process and committee are stored as their names. The id list "1\n\n3" is stored as "1,3", and
  // kCfd's earlier committee and id are gone.
  EXPECT_EQ(dbfRows(folder, "CFDINE", "FOLIO,TIPPROCESO,TIPCOMITE,IDCONTNAL,TIPAMBITO,CVENTIDAD,IDCONTENT"),
            "000102|Ordinario|Ejecutivo Nacional|123456|||\n000101|Precampaña|||Local|JAL|1,3\n");
  // Reading back turns the stored "1,3" into newline-separated text for the edit box.
  EXPECT_EQ(leerIne(*ine, kCfd).idsTexto, "1\n3");
  // A table that cannot be written reports it; nothing is said to have been saved.
  auto readOnly = data::TDBFDataSet::make(folder.data, "CFDINE");
  readOnly->lReadOnly = true;
  readOnly->Open();
  // The read-only dataset throws. The row seen through the writable dataset still shows the
  // earlier precampaign process.
  EXPECT_THROW(grabarIne(*readOnly, kCfd, {kProcesoOrdinario, kComiteNacional, "1", "", "", ""}),
               core::Error);
  EXPECT_EQ(leerIne(*ine, kCfd).proceso, kProcesoPrecampana);
}

TEST_F(Complements, LegendsKeepEveryRowWithAText) {
  // A row with text and no norm is kept, and an all-blank row is skipped.
  const std::vector<Leyenda> typed = {
      {"LEYENDA SIN NORMA", "", ""}, {"", "", ""}, {"ART. 1", "NORMA 1", "DISP 1"}};
  EXPECT_EQ(leyendasValiDatos(typed), "");
  // A row with a norm but no text fails, with its 1-based number.
  EXPECT_EQ(leyendasValiDatos({{"", "NORMA", ""}}), "La Leyenda 1 no tiene Texto\r\n");
  auto ds = folder.table("CFDLeynd");
  grabarLeyendas(*ds, kCfdOtra, {{"OTRA", "", ""}});
  grabarLeyendas(*ds, kCfd, {{"VIEJA", "", ""}});
  grabarLeyendas(*ds, kCfd, typed);
  // VIEJA was replaced, the blank row left nothing, and 000102's legend stayed.
  EXPECT_EQ(dbfRows(folder, "CFDLeynd", "FOLIO,TEXTO,NORMA,DISPFISCAL"),
            "000102|OTRA||\n000101|LEYENDA SIN NORMA||\n000101|ART. 1|NORMA 1|DISP 1\n");
}

TEST_F(Complements, LocalTaxesAmountsAndReplaceByKey) {
  // 1000.004 × 2.5% = 25.0001, which becomes "25.00" at two decimals.
  EXPECT_EQ(montoImpuestoLocal(dec("1000.004"), dec("2.5")).toString(), "25.00");
  // The rate is rounded to two decimals: 2.456789 becomes 2.46.
  EXPECT_EQ(tasaLocal(dec("2.456789")), dec("2.46"));
  std::vector<ImpuestoLocal> taxes = {{'R', "Cedular", dec("2.5"), {}},
                                      {'T', "Hospedaje", dec("3"), {}},
                                      {'T', "Fijo", Decimal(0), dec("7")}};
  // Retention R subtracts and transfers T add: 1160 − 25 + 30.00 (3% of 1000.004) + 7 (a fixed
  // amount at rate 0) = 1172.
  EXPECT_EQ(Calcular(dec("1160"), taxes, dec("1000.004")), dec("1160") - dec("25") + dec("30") + dec("7"));
  // Calcular writes each computed amount back into the vector.
  EXPECT_EQ(taxes[1].monto, dec("30.00"));

  auto ds = folder.table("CFDRtLoc");
  grabarImpuestosLocales(*ds, kCfdOtra, {{'R', "Otra", dec("1"), dec("10")}});
  grabarImpuestosLocales(*ds, kCfd,
                         {{'T', "Vieja", dec("1"), dec("1")}, {'T', "Vieja 2", dec("1"), dec("1")}});
  // With the extra row added, kCfd's two old rows must give way to three new rows, since the
  // undescribed row is not stored.
  taxes.push_back({'T', "", dec("9"), dec("9")});  // a row without description is not a tax
  grabarImpuestosLocales(*ds, kCfd, taxes);
  // The fixed tax keeps rate 0.0 and amount 7.0, and 000102's row is untouched.
  EXPECT_EQ(dbfRows(folder, "CFDRtLoc", "FOLIO,TIPO,DESCRIP,PORCENT,MONTO"),
            "000102|R|Otra|1.0|10.0\n000101|R|Cedular|2.5|25.0\n000101|T|Hospedaje|3.0|30.0\n"
            "000101|T|Fijo|0.0|7.0\n");
}

// A document's address is replaced by its own key (kind, warehouse, serie, folio); the addresses of
// other documents, of another kind under the same folio included, stay; a failing fill keeps the
// stored one.
TEST_F(Complements, AddressReplacedByItsKey) {
  auto addresses = folder.table("Direccns");
  addresses->OrdSetFocus("Traslado", {}, false);
  // Returns a filler that writes only CALLE, which replaceAddressOf calls on the row it prepares.
  auto street = [](const char* calle) {
    return [calle](data::TDBFDataSet& row) { row.FieldPut("CALLE", std::string(calle)); };
  };
  const DocumentoClave t101{"T", "", "A", "000101"}, t102{"T", "", "A", "000102"},
      f101{"F", "", "A", "000101"};
  replaceAddressOf(*addresses, t101, street("Primera"));
  replaceAddressOf(*addresses, t102, street("Vecina"));
  // Same folio and serie as t101 but kind F, so it is a separate key.
  replaceAddressOf(*addresses, f101, street("Otra clase"));
  // Replacing t101 again leaves one row, "Segunda", placed after the others in the file.
  replaceAddressOf(*addresses, t101, street("Segunda"));
  EXPECT_EQ(dbfRows(folder, "Direccns", "TIPO,FOLIO,CALLE"),
            "T|000102|Vecina\nF|000101|Otra clase\nT|000101|Segunda\n");
  // The filler writes CALLE and then throws. The error reaches the caller, and the file still
  // shows "Segunda".
  EXPECT_THROW(replaceAddressOf(*addresses, t101,
                                [](data::TDBFDataSet& row) {
                                  row.FieldPut("CALLE", std::string("A medias"));
                                  throw core::Error("sin código postal", "Direcciones", {});
                                }),
               core::Error);
  EXPECT_EQ(dbfRows(folder, "Direccns", "TIPO,FOLIO,CALLE"),
            "T|000102|Vecina\nF|000101|Otra clase\nT|000101|Segunda\n");
}

TEST_F(Complements, JoinsTheCallersTransaction) {
  auto ds = folder.table("CFDLeynd");
  folder.data->BeginTrans();
  grabarLeyendas(*ds, kCfd, {{"DENTRO", "", ""}});
  // After rollback, dbfRows returns an empty string, meaning the legend written inside the
  // transaction has no live row.
  folder.data->RollBackTrans();
  EXPECT_EQ(dbfRows(folder, "CFDLeynd", "FOLIO"), "");
  folder.data->BeginTrans();
  grabarLeyendas(*ds, kCfd, {{"DENTRO", "", ""}});
  // After commit, the same write is kept.
  folder.data->CommitTrans();
  EXPECT_EQ(dbfRows(folder, "CFDLeynd", "TEXTO"), "DENTRO\n");
}

// ---- the register's Carta Porte actions ----

// A catalogue table of the folder with one row of `values`.
std::shared_ptr<data::TDBFDataSet> catalogue(CfdiFolder& folder, const char* name,
                                             const std::vector<std::pair<std::string, std::string>>& values) {
  // Every field becomes a 60-character text field. The dataset is returned open and positioned on
  // its single row, so actions can read it as the current participant or vehicle.
  std::vector<dbf::FieldSpec> specs;
  for (const auto& [field, value] : values) specs.push_back({field, 'C', 60, 0});
  auto t = dbf::Table::create(folder.dir.path() / (std::string(name) + ".dbf"), specs);
  t->append();
  for (const auto& [field, value] : values) t->setValue(t->fieldIndex(field), value);
  t->flushRecord();
  t->close();
  auto ds = data::TDBFDataSet::make(folder.data, name);
  ds->Open();
  ds->GoTop();
  return ds;
}

// "Actualizar IdCCP" renews the identifier in the schema's form, and a failing generator writes
// nothing; with two drivers, updating the second leaves the first as it was; the road row takes the
// vehicle of its plate; a document without the rows an action needs is left alone.
TEST_F(Complements, TheRegistersActionsChangeOnlyWhatTheyName) {
  auto t = CartaPorteTablas::open(folder.data);
  CartaPorteCaptura c = testing::cartaPorteDePrueba();
  // A second driver copied from the first, with a different RFC and name, so updating one can be
  // told apart from the other.
  FiguraRow second = c.figuras.front();
  second[fig::Rfc] = Value(std::string("EKU9003173C9"));
  second[fig::Nombre] = Value(std::string("Juan Segundo"));
  c.figuras.push_back(second);
  grabarCartaPorte(t, kFactura, c);

  const std::string before = leerCartaPorte(t, kFactura).encabezado.idCCP;
  // actualizaIdCCP returns true and stores a new identifier in the schema's form.
  ASSERT_TRUE(actualizaIdCCP(t, kFactura));
  const std::string renewed = leerCartaPorte(t, kFactura).encabezado.idCCP;
  EXPECT_NE(renewed, before);
  EXPECT_TRUE(std::regex_match(
      renewed,
      std::regex("[C]{3}[a-f0-9A-F]{5}-[a-f0-9A-F]{4}-[a-f0-9A-F]{4}-[a-f0-9A-F]{4}-[a-f0-9A-F]{12}")))
      << renewed;
  // When the generator fails, the call throws and the renewed identifier stays stored.
  EXPECT_THROW(actualizaIdCCP(t, kFactura, [] { return foundation::ZIDCCP([] { return QUuid(); }); }),
               core::Error);
  EXPECT_EQ(leerCartaPorte(t, kFactura).encabezado.idCCP, renewed);
  // kOtra has no Carta Porte, so the action returns false.
  EXPECT_FALSE(actualizaIdCCP(t, kOtra)) << "no Carta Porte";

  auto choferes = catalogue(
      folder, "Operador",
      {{"CLAVE", "00007"}, {"RFC", "URE180429TM6"}, {"NOMBRE", "PEDRO NUEVO"}, {"LICENCIA", "LIC-7"}});
  folder.append("Direccns",
                {{"TIPO", "D"}, {"CLAVE", "00007"}, {"CALLE", "Av. Juárez"}, {"CODPOSTAL", "42501"}});
  auto direcciones = folder.table("Direccns");
  direcciones->OrdSetFocus("Chofer", {}, false);
  const std::string figures = "RFC,NOMBRE,LICENCIA,CALLE,CODPOSTAL";
  // Before the update, both driver rows carry LIC-0001, an empty street and postal code 42501.
  ASSERT_EQ(dbfRows(folder, "CPFigura", figures),
            "URE180429TM6|Pedro Chofer|LIC-0001||42501\nEKU9003173C9|Juan Segundo|LIC-0001||42501\n");
  // Index 2 is the second driver row. It takes the catalogue's name, licence and the "Chofer"
  // address, while the first row stays as it was.
  ASSERT_TRUE(actualizaFigura(t, kFactura, 2, *choferes, direcciones.get()));
  EXPECT_EQ(dbfRows(folder, "CPFigura", figures),
            "URE180429TM6|Pedro Chofer|LIC-0001||42501\nURE180429TM6|PEDRO NUEVO|LIC-7|Av. Juárez|42501\n");
  // Index 3 has no driver row, so the call returns false.
  EXPECT_FALSE(actualizaFigura(t, kFactura, 3, *choferes, direcciones.get())) << "a third driver row";

  const std::string road = "PLACA,MODELO,CONFVEHIC,SCTPERMISO,SCTNUMPERM,ASEGCIVIL";
  const std::string stored = dbfRows(folder, "CPAutotr", road);
  auto otros = catalogue(folder, "Vehiculo", {{"PLACA", "XYZ9999"}, {"MODELO", "1999"}});
  // A catalogue with no row for the stored plate ABC1234 returns false, and so does a null
  // catalogue. The road row must be unchanged after both.
  EXPECT_FALSE(actualizaTransporte(t, kFactura, otros.get())) << "its plate is not in the catalogue";
  EXPECT_FALSE(actualizaTransporte(t, kFactura, nullptr));
  EXPECT_EQ(dbfRows(folder, "CPAutotr", road), stored);
  // Closed before the next catalogue table is created in the same folder.
  otros->Close();
  auto vehiculos = catalogue(folder, "Vehiculo2",
                             {{"PLACA", "ABC1234"},
                              {"MODELO", "2024"},
                              {"TIPOVEHIC", "C3"},
                              {"SCTTIPO", "TPAF02"},
                              {"SCTPERMISO", "PERM-2"},
                              {"ASEGCIVIL", "Seguros Nuevos"}});
  // The stored plate ABC1234 is found. Per the expected row, TIPOVEHIC goes to CONFVEHIC, SCTTIPO
  // to SCTPERMISO and SCTPERMISO to SCTNUMPERM.
  ASSERT_TRUE(actualizaTransporte(t, kFactura, vehiculos.get()));
  EXPECT_EQ(dbfRows(folder, "CPAutotr", road), "ABC1234|2024|C3|TPAF02|PERM-2|Seguros Nuevos\n");
  // Both catalogue datasets are closed before the fixture's folder is torn down.
  choferes->Close();
  vehiculos->Close();
}

}  // namespace
}  // namespace noravik::complements
