// The cancel dialog's rules over stored invoices and their stamped files: a substitute is taken only
// when it relates to the CFDI cancelled both in its CFDI row and in its XML.
#include "cfdi_services/cancelacion_cfdi.h"

#include <gtest/gtest.h>

#include "cfdi_source_fixture.h"
#include "foundation/settings/appdata.h"
#include "sat_catalog_files.h"

namespace noravik::cfdi_services {
namespace {

namespace fs = std::filesystem;
using cfdi_xml::testing::CfdiFolder;
using cfdi_xml::testing::Documento;
using noravik::testing::writeFile;

// The CFDI being cancelled, its substitute, and an unrelated UUID used to break the relation on
// either side.
const char* const kCancelado = "AD662D33-6934-459C-A128-BDF0393F0F44";
const char* const kSustituto = "0E5F0B25-D8F4-4D1A-9F63-6A1F4C1C3C11";
const char* const kOtro = "5FB2822E-396D-4725-8521-CDC4BDD20CCF";

// Three motives in catalog order. As the tests below show, only the first asks for a substitute.
const std::vector<MotivoCancelacion> kMotivos = {
    {"01", "Comprobante emitido con errores con relación"},
    {"02", "Comprobante emitido con errores sin relación"},
    {"03", "No se llevó a cabo la operación"},
};

// A stamped voucher of `uuid` relating `relacionados` (substitution, type 04).
std::string voucherRelacionado(const std::string& uuid, const std::vector<std::string>& relacionados) {
  testing::Voucher v;
  v.folio = "000102";
  v.uuid = uuid;
  std::string xml = testing::voucherXml(v);
  std::string rel = R"(<cfdi:CfdiRelacionados TipoRelacion="04">)";
  for (const auto& r : relacionados) rel += R"(<cfdi:CfdiRelacionado UUID=")" + r + R"("/>)";
  rel += "</cfdi:CfdiRelacionados>";
  // The relations are inserted right ahead of the issuer. The text from voucherXml must contain
  // "<cfdi:Emisor"; otherwise insert gets npos and throws std::out_of_range.
  const size_t emisor = xml.find("<cfdi:Emisor");
  xml.insert(emisor, rel);
  return xml;
}

// The substitute invoice 000102 of a new company folder, stored with FOLFISREL `rel`, stamped on 6 June,
// its XML written with `xml` (nothing: no file).
SustitutoCFDi sustituto(CfdiFolder& folder, const std::string& rel, const std::optional<std::string>& xml) {
  // The CFDI folders are pointed at this case's folder before the row and the file are written, so
  // each case's lookup works in its own folder.
  testing::setCfdiFolders(folder.dir.path());
  Documento d;
  d.folio = "000102";
  d.relUuid = rel;
  d.relTipo = "04";
  folder.write(d);
  auto s = folder.source(d);
  // The row is edited after write() to carry the substitute's UUID and stamp date. The date is the
  // same one used for the dated XML folder below.
  EXPECT_TRUE(s.oDBFCFDDocumentos->Edit());
  s.oDBFCFDDocumentos->FieldPut("FOLFISCAL", std::string(kSustituto));
  s.oDBFCFDDocumentos->FieldPut("TIMBRAFECH", core::Date(2021, 6, 6));
  EXPECT_TRUE(s.oDBFCFDDocumentos->Update());
  testing::FacturaSource fuente(folder, d);
  if (xml) {
    const fs::path dir = fuente.carpetaPorFecha(folder.dir.path() / "XML", core::Date(2021, 6, 6));
    // The stamped file is written only when `xml` has a value, named with the RFC, series, folio
    // and fiscal-folio pattern inside the dated folder.
    writeFile(dir / (fuente.nombreArchivo("[RFC]_[Serie]_[Folio]_[FolioFiscal]") + ".xml"), *xml);
  }
  return sustitutoDe(fuente);
}

TEST(Cancelacion, ASubstituteIsTakenOnlyWhenItsRowAndItsXmlRelateToTheCfdiCancelled) {
  struct Caso {
    const char* nombre;
    std::string rel;
    std::optional<std::string> xml;
    bool tomado;
  };
  // Only the first case relates the cancelled CFDI in both the row and the XML. Each other case
  // breaks one side: the row's relation, the XML's relations, the XML's syntax, or the presence of
  // the file.
  const std::vector<Caso> casos = {
      {"related in both", kCancelado, voucherRelacionado(kSustituto, {kOtro, kCancelado}), true},
      {"row relates another CFDI", kOtro, voucherRelacionado(kSustituto, {kCancelado}), false},
      {"row relates nothing", "", voucherRelacionado(kSustituto, {kCancelado}), false},
      {"XML relates another CFDI", kCancelado, voucherRelacionado(kSustituto, {kOtro}), false},
      {"XML not well formed", kCancelado, std::string("<cfdi:Comprobante"), false},
      {"no stamped file", kCancelado, std::nullopt, false},
  };
  for (const Caso& c : casos) {
    SCOPED_TRACE(c.nombre);
    CfdiFolder folder;  // a company folder per case: one substitute each
    const SustitutoCFDi s = sustituto(folder, c.rel, c.xml);
    // The substitute's UUID is read from its row even when the substitute is not taken.
    EXPECT_EQ(s.uuid, kSustituto);
    CancelaCFDi dialogo(kCancelado, kMotivos);
    ASSERT_TRUE(dialogo.pideSustituto());
    // tomarSustituto returns an empty text when the substitute is taken and kSinRelacionSustituto
    // otherwise. A refused substitute leaves no folio in the dialog or the request.
    EXPECT_EQ(dialogo.tomarSustituto(s), c.tomado ? "" : kSinRelacionSustituto);
    EXPECT_EQ(dialogo.folioSustitucion(), c.tomado ? kSustituto : "");
    const PeticionCancelacion p = dialogo.peticion();
    EXPECT_EQ(p.motivo, "01");
    EXPECT_EQ(p.folioSustitucion, c.tomado ? kSustituto : "");
    // With motive 01 chosen and no substitute taken, Solicitar reports kFaltaSustituto.
    EXPECT_EQ(dialogo.Solicitar(), c.tomado ? "" : kFaltaSustituto);
  }
}

TEST(CancelaCFDi, OnlyTheFirstMotiveAsksForASubstituteAndCarriesIt) {
  CancelaCFDi d(kCancelado, kMotivos);
  // A new dialog starts on the first motive, which needs a substitute, so asking at once fails.
  EXPECT_EQ(d.Solicitar(), kFaltaSustituto);
  // elegirMotivo takes a zero-based index into the motive list, so 1 selects "02".
  d.elegirMotivo(1);
  EXPECT_FALSE(d.pideSustituto());
  EXPECT_EQ(d.Solicitar(), "");
  EXPECT_EQ(d.peticion().motivo, "02");
  EXPECT_EQ(d.peticion().folioSustitucion, "");
  d.elegirMotivo(7);  // out of the list: nothing changes
  EXPECT_EQ(d.peticion().motivo, "02");

  // With no motives, none is chosen, and Solicitar reports kFaltaMotivo.
  CancelaCFDi sinCatalogo(kCancelado, {});
  EXPECT_FALSE(sinCatalogo.pideSustituto());
  EXPECT_EQ(sinCatalogo.peticion().motivo, "");
  EXPECT_EQ(sinCatalogo.Solicitar(), kFaltaMotivo);
}

// The motive keys are the SAT's two-digit texts, also when the catalog's reader takes them for
// numbers; without the catalog the SAT's four motives are offered.
TEST(CancelaCFDi, MotiveKeysAreTwoDigitTextsWithOrWithoutTheCatalog) {
  noravik::testing::TempDir tmp;
  // The cache location is moved into the temporary directory for the span of the test.
  noravik::testing::ScopedEnv cache("XDG_CACHE_HOME", (tmp / "cache").c_str());
  // An empty catalog directory: motivosCancelacion gives the four keys 01 to 04 without reading a
  // file.
  foundation::ZSETAPPDATA("DIR_CATSAT", (tmp / "vacio").string() + "/");
  std::vector<std::string> claves;
  for (const MotivoCancelacion& m : motivosCancelacion()) claves.push_back(m.clave);
  EXPECT_EQ(claves, (std::vector<std::string>{"01", "02", "03", "04"}));

  // A catalog whose keys look like numbers; the reader must still give them back as two-digit
  // text, "01" and not "1".
  noravik::testing::satWriteCatalogs(tmp / "cat", {{"catMotivoCancelacion.txt",
                                                    {{"clave", "descripcion"},
                                                     {{"01", "Con relación"},
                                                      {"02", "Sin relación"},
                                                      {"03", "No se llevó a cabo"},
                                                      {"04", "Nominativa en factura global"}}}}});
  foundation::ZSETAPPDATA("DIR_CATSAT", (tmp / "cat").string() + "/");
  const std::vector<MotivoCancelacion> leidos = motivosCancelacion();
  ASSERT_EQ(leidos.size(), 4u);
  EXPECT_EQ(leidos[0].clave, "01");
  EXPECT_EQ(leidos[3].clave, "04");
  EXPECT_EQ(leidos[3].descripcion, "Nominativa en factura global");
  CancelaCFDi d(kCancelado, leidos);
  EXPECT_TRUE(d.pideSustituto());
  // Index 2 is the third motive, whose key is "03".
  d.elegirMotivo(2);
  EXPECT_EQ(d.peticion().motivo, "03");
}

TEST(XmlValidaRelacion, FindsTheRelatedUuidOnlyAmongTheVouchersRelations) {
  noravik::testing::TempDir tmp;
  const std::string sinRelacion = testing::voucherXml(testing::Voucher{});
  // A UUID elsewhere in the voucher (its own stamp) is no relation.
  writeFile(tmp / "propio.xml", sinRelacion);
  // The voucher's own stamp UUID is not among its relations, so it is not found.
  EXPECT_FALSE(XMLVALIDARELACION(tmp / "propio.xml", testing::Voucher{}.uuid));
  writeFile(tmp / "rel.xml", voucherRelacionado(kSustituto, {kOtro, kCancelado}));
  EXPECT_TRUE(XMLVALIDARELACION(tmp / "rel.xml", kCancelado));
  // A lowercase UUID still matches, so the comparison ignores letter case.
  EXPECT_TRUE(XMLVALIDARELACION(tmp / "rel.xml", "ad662d33-6934-459c-a128-bdf0393f0f44"));
  // A file that does not exist gives false rather than an error.
  EXPECT_FALSE(XMLVALIDARELACION(tmp / "nada.xml", kCancelado));
}

}  // namespace
}  // namespace noravik::cfdi_services
