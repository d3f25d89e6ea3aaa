#include "cfdi_services/archivos_cfdi.h"

#include <gtest/gtest.h>

#include "cfdi_source_fixture.h"
#include "foundation/settings/appdata.h"
#include "platform/core/error.h"
#include "test_support.h"

namespace noravik::cfdi_services {
namespace {

namespace fs = std::filesystem;
using cfdi_xml::testing::CfdiFolder;
using cfdi_xml::testing::Documento;

void writeFile(const fs::path& file, const std::string& bytes) {
  fs::create_directories(file.parent_path());
  noravik::testing::writeFile(file, bytes);
}

using Fuente = testing::DocumentoSource;

void put(data::TDBFDataSet& ds, const std::string& field, const core::Value& value) {
  ASSERT_TRUE(ds.Edit());
  ds.FieldPut(field, value);
  ASSERT_TRUE(ds.Update());
}

core::Date date(const char* iso) {
  return *core::Date::fromIso(iso);
}

// A stamped voucher of the fixture's documents (series A, total 116.00) with that folio and UUID.
std::string voucher(const std::string& folio, const std::string& uuid = testing::Voucher{}.uuid,
                    const std::string& tipo = "I", const std::string& total = "116.00") {
  testing::Voucher v;
  v.folio = folio;
  v.uuid = uuid;
  v.tipo = tipo;
  v.total = total;
  return testing::voucherXml(v);
}

TEST(ZDirOrganiza, DatesFoldersOnceAndOnlyWhenTheCompanyFilesByDate) {
  noravik::testing::TempDir dir;
  foundation::resetAppData();
  const fs::path root = dir / "XML/CFDi";
  const fs::path alreadyDated = dir / "XML/2024/05/03";
  struct Case {
    const char* organiza;  // nullptr: setting missing
    fs::path root;
    std::optional<core::Date> date;
    const char* sub;
    const char* format;
    fs::path expected;
  } cases[] = {
      {"Si", root, date("2026-12-13"), "Facturas", "yyyy\\MM\\dd", root / "2026/12/13/Facturas/"},
      {nullptr, root, date("2026-12-13"), "", "yyyy\\MM\\dd", root / "2026/12/13/"},
      {"No", root, date("2026-12-13"), "Facturas", "yyyy\\MM\\dd", root},
      {"Si", root, core::Date(), "", "yyyy\\MM\\dd", root},
      {"Si", alreadyDated, date("2024-05-03"), "", "yyyy\\MM\\dd", alreadyDated / ""},
      {"Si", root, date("2026-01-31"), "", "yyyy\\MM", root / "2026/01/"},
  };
  for (const Case& c : cases) {
    foundation::ZSETAPPDATA("CFD_OrganizaCFD", c.organiza ? c.organiza : "");
    const fs::path got = ZDIRORGANIZA(c.root, c.date, c.sub, c.format);
    EXPECT_EQ(got, c.expected) << (c.organiza ? c.organiza : "(none)") << " " << c.root;
    EXPECT_TRUE(got == c.root || fs::is_directory(got)) << got;
  }
  foundation::ZSETAPPDATA("CFD_OrganizaCFD", "Si");
  foundation::ZSETAPPDATA("dFechadeTrabajo", date("2025-02-14"));
  EXPECT_EQ(ZDIRORGANIZA(root), root / "2025/02/14/");  // the working date, not the clock
  EXPECT_THROW(ZDIRORGANIZA(root, date("2026-12-13"), "../fuera"), core::Error);
  EXPECT_FALSE(fs::exists(dir / "XML/CFDi/2026/12/fuera"));
  // A dated folder planted as a link in the shared tree is refused, and nothing is made where it leads.
  fs::create_directories(dir / "otra");
  fs::create_directory_symlink(dir / "otra", root / "2027");
  EXPECT_THROW(ZDIRORGANIZA(root, date("2027-01-02")), core::Error);
  EXPECT_TRUE(fs::is_empty(dir / "otra"));
}

class ArchivosCfdi : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::setCfdiFolders(folder.dir.path());
    foundation::ZSETAPPDATA("DIR_PDF", (folder.dir.path() / "PDF").string() + "/");
    foundation::ZSETAPPDATA("DIR_SISTEMA", folder.dir.path().string() + "/");
    foundation::ZSETAPPDATA("CFD_NombreCFD", "[RFC]_[Serie]_[Folio]");
    foundation::ZSETAPPDATA("CFD_NombrePDF", "[Serie][Folio]");
  }
  Fuente fuente(const std::string& serie, const std::string& folio, const std::string& fecha = "2021-06-05") {
    Documento d;
    d.serie = serie;
    d.folio = folio;
    d.fechaIso = fecha;
    folder.write(d);
    return Fuente(folder.source(d));
  }
  fs::path xml(const char* dated) const { return folder.dir.path() / "XML" / dated; }

  CfdiFolder folder;
};

TEST_F(ArchivosCfdi, NamesExpandEveryTokenAndRefuseValuesThatWouldLeaveTheFolder) {
  Fuente f = fuente("A 1", "000123");
  put(*f.documento().oDBFCFDDocumentos, "FOLFISCAL", "5FB2822E-396D-4725-8521-CDC4BDD20CCF");
  EXPECT_EQ(ARCHIVOCFD(f, kPatronCfdDefault), "EKU9003173C9_A1_000123_5FB2822E-396D-4725-8521-CDC4BDD20CCF");
  EXPECT_EQ(ARCHIVOCFD(f, "[Tipo][Almacen][Serie][Folio]"), "Fact_A1000123");
  EXPECT_EQ(ARCHIVOCFD(f, "[Serie]-[Folio] [Cliente][*][Otro]"), "A1-00012300002*[Otro]");
  EXPECT_EQ(ARCHIVOCFD(f, "[Serie][Folio]", 1), "A100123");  // older files: one folio digit less

  // A value is never taken as a token of the pattern.
  Fuente tricky = fuente("[RFC]", "000124");
  EXPECT_EQ(ARCHIVOCFD(tricky, "[Serie]_[Folio]"), "[RFC]_000124");

  for (const char* serie : {"../x", "A/B", "A\\B", "A:B", "A*", "A\x01"}) {
    Fuente bad = fuente(serie, "000200");
    try {
      ARCHIVOCFD(bad, kPatronCfdDefault);
      ADD_FAILURE() << "accepted " << serie;
    } catch (const core::Error& e) {
      EXPECT_NE(std::string(e.what()).find("SERIE"), std::string::npos) << e.what();
    }
  }
  EXPECT_THROW(ARCHIVOCFD(f, "../[Serie]"), core::Error);

  DatosNombreCfd datos{"Nom_", "N 1", "000007", "UUID-1", "XAXX010101000", "E-15"};
  foundation::ZSETAPPDATA("EMPRESA_RegistroPatronal", " Y5012345100 ");
  EXPECT_EQ(
      NameCFDFile("[Tipo][RFC]_[Serie]_[Folio]_[FolioFiscal]_[Patron]_[Nomina]_[RFCEmpleado]_[Empleado]",
                  datos),
      "Nom_EKU9003173C9_N1_000007_UUID-1_Y5012345100_N1000007_XAXX010101000_E-15");
  datos.cSerie = "..";
  EXPECT_THROW(NameCFDFile(kPatronCfdDefault, datos), core::Error);
}

TEST_F(ArchivosCfdi, NeighbouringFoliosNeverCrossMatch) {
  // Folio 12 and folio 120 in one dated folder: "A00012*" would find 120's files.
  Documento d120;
  d120.folio = "000120";
  folder.write(d120);
  Fuente doce = fuente("A", "000012");  // the fixture's data sets stand on the last one made
  put(*doce.documento().oDBFCFDDocumentos, "FOLFISCAL", "12121212-1212-4212-8212-121212121212");
  writeFile(xml("2021/06/05/EKU9003173C9_A_000120.xml"), voucher("000120"));
  writeFile(folder.dir / "PDF/2021/06/05/A000120.pdf", "%PDF");
  writeFile(folder.dir / "XML/Fact_A000120.xml", "<sellado/>");
  writeFile(folder.dir / "XML/Fact_A000012_copia.xml",
            "<otro/>");  // the voucher to send is only its own name
  // Older files named with one digit less, as round 2 looks for them: 120's file, not 12's.
  writeFile(xml("2021/06/05/EKU9003173C9_A_00120_x.xml"), voucher("000120", "otro"));

  EXPECT_TRUE(ARCHIVOS_PAC(doce).empty());
  EXPECT_FALSE(CFDXMLTIMBRADO(doce).found);
  EXPECT_FALSE(CFDXMLSINTIMBRE(doce).found);

  Fuente cientoVeinte(folder.source(d120));
  const std::vector<fs::path> files = ARCHIVOS_PAC(cientoVeinte);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].filename(), "EKU9003173C9_A_000120.xml");
  EXPECT_EQ(files[1].filename(), "A000120.pdf");
  EXPECT_EQ(CFDXMLSINTIMBRE(cientoVeinte).path.filename(), "Fact_A000120.xml");
}

TEST_F(ArchivosCfdi, OlderNamesCountOnlyWhenTheyCarryTheStampsUuid) {
  Fuente f = fuente("A", "000012");
  const std::string uuid = "12121212-1212-4212-8212-121212121212";
  put(*f.documento().oDBFCFDDocumentos, "FOLFISCAL", uuid);
  // Round 2 (one folio digit less): a file of another stamp, then this stamp's own.
  writeFile(xml("2021/06/05/EKU9003173C9_A_00012_a.xml"),
            voucher("000012", "99999999-0000-4000-8000-000000000000"));
  EXPECT_TRUE(ARCHIVOS_PAC(f).empty());
  writeFile(xml("2021/06/05/EKU9003173C9_A_00012_b.xml"), voucher("000012", uuid));
  const std::vector<fs::path> files = ARCHIVOS_PAC(f);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].filename(), "EKU9003173C9_A_00012_b.xml");
}

TEST_F(ArchivosCfdi, FindsFilesAcrossDateFoldersCaseAndCodePage) {
  Fuente f = fuente("A", "000101");
  data::TDBFDataSet& header = *f.documento().oDataSet;
  const std::string uuid = testing::Voucher{}.uuid;
  put(*f.documento().oDBFCFDDocumentos, "TIMBRAFECH", date("2021-06-06"));
  put(*f.documento().oDBFCFDDocumentos, "FOLFISCAL", uuid);
  put(header, "FCANCELADA", date("2021-07-01"));
  // Stamped the day after issue; the acknowledgement's name written by Windows in its code page,
  // the extensions in capitals.
  writeFile(xml("2021/06/06/EKU9003173C9_A_000101.XML"), voucher("000101"));
  writeFile(xml("2021/07/01/EKU9003173C9_A_000101_AcuseCancelaci\xF3n.XML"),
            "<acuse UUID=\"" + uuid + "\"/>");
  writeFile(folder.dir / "PDF/2021/06/05/a000101.PDF", "%PDF");

  std::vector<fs::path> files = ARCHIVOS_PAC(f);
  ASSERT_EQ(files.size(), 3u);
  EXPECT_EQ(files[0], xml("2021/06/06/EKU9003173C9_A_000101.XML"));
  EXPECT_EQ(files[1], xml("2021/07/01/EKU9003173C9_A_000101_AcuseCancelaci\xF3n.XML"));
  EXPECT_EQ(files[2].filename(), "a000101.PDF");
  EXPECT_EQ(ARCHIVOS_PAC(f, true, false, false).size(), 1u);

  // The stamped look-up is by issue date and never answers the acknowledgement.
  writeFile(xml("2021/06/05/EKU9003173C9_A_000101_AcuseCancelación.xml"), "<acuse UUID=\"" + uuid + "\"/>");
  EXPECT_FALSE(CFDXMLTIMBRADO(f).found);
  writeFile(xml("2021/06/05/EKU9003173C9_A_000101_5FB2822E.xml"), voucher("000101"));
  EXPECT_EQ(CFDXMLTIMBRADO(f).path.filename(), "EKU9003173C9_A_000101_5FB2822E.xml");
}

// Several kinds share series and folios, and a document without its UUID yet is named as the start
// of a stamped one's name: only the content says whose a voucher is (type, series, folio, total, UUID).
TEST_F(ArchivosCfdi, AStampedFileIsTheDocumentsOnlyByItsContent) {
  foundation::ZSETAPPDATA("CFD_NombreCFD", std::string(kPatronCfdDefault));
  foundation::ZSETAPPDATA("CFD_NombrePDF", std::string(kPatronCfdDefault));
  Documento nota;
  nota.tipo = "E";
  folder.write(nota);
  Fuente f(folder.source(nota));
  const std::string uuidFactura = "6F0C1C3A-0000-4000-8000-000000000042";
  const std::string uuidNota = "7A1D2B3C-0000-4000-8000-000000000043";
  const std::string dia = "2021/06/05/EKU9003173C9_A_000101_";
  // The invoice A000101 and a note A000101 of another total: neither is this note's.
  writeFile(xml((dia + uuidFactura + ".xml").c_str()), voucher("000101", uuidFactura, "I"));
  writeFile(folder.dir / ("PDF/" + dia + uuidFactura + ".pdf"), "%PDF");
  writeFile(xml((dia + "1111.xml").c_str()), voucher("000101", "1111", "E", "99.00"));
  EXPECT_FALSE(CFDXMLTIMBRADO(f).found);
  EXPECT_TRUE(ARCHIVOS_PAC(f).empty()) << ::testing::PrintToString(ARCHIVOS_PAC(f));

  // Its own voucher is found, then, once its UUID is recorded, only a voucher stamped with it.
  writeFile(xml((dia + uuidNota + ".xml").c_str()), voucher("000101", uuidNota, "E"));
  EXPECT_EQ(CFDXMLTIMBRADO(f).path.filename().string(), "EKU9003173C9_A_000101_" + uuidNota + ".xml");
  put(*f.documento().oDBFCFDDocumentos, "FOLFISCAL", uuidNota);
  writeFile(xml("2021/06/05/EKU9003173C9_A_000101_"
                "7A1D2B3C-0000-4000-8000-000000000043_copia.xml"),
            voucher("000101", "0000", "E"));
  const std::vector<fs::path> files = ARCHIVOS_PAC(f);
  ASSERT_EQ(files.size(), 1u) << ::testing::PrintToString(files);
  EXPECT_EQ(files[0].filename().string(), "EKU9003173C9_A_000101_" + uuidNota + ".xml");
}

TEST_F(ArchivosCfdi, WithoutDatedFoldersEverythingIsInTheRootAndTheFormerLayoutIsTheLastResort) {
  Fuente f = fuente("A", "000101");
  foundation::ZSETAPPDATA("CFD_OrganizaCFD", "No");
  writeFile(xml("EKU9003173C9_A_000101.xml"), voucher("000101"));
  writeFile(xml("2021/06/05/EKU9003173C9_A_000101.xml"), voucher("000101"));
  std::vector<fs::path> files = ARCHIVOS_PAC(f);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0], xml("EKU9003173C9_A_000101.xml"));

  fs::remove(xml("EKU9003173C9_A_000101.xml"));
  const fs::path former = folder.dir / "FACTURAS/2021-JUN-05";
  writeFile(former / "CFD/EKU9003173C9_A_0001010.xml", voucher("0001010"));  // folio 1010's
  writeFile(former / "CFD/Fact_EKU9003173C9_A_000101.xml", voucher("000101"));
  writeFile(former / "PDF/Factura_A000101_copia.pdf", "%PDF");
  files = ARCHIVOS_PAC(f);
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[0].filename(), "Fact_EKU9003173C9_A_000101.xml");
  EXPECT_EQ(files[1].filename(), "Factura_A000101_copia.pdf");
}

}  // namespace
}  // namespace noravik::cfdi_services
