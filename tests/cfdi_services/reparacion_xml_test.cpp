/*
 * Tests three repair operations on a stored document. ASIGNAXMLACFD finds the stamped XML that
 * belongs to the document and files it under its stamp date. CORREGIRXML rewrites a Windows-1252
 * XML as UTF-8. EXPORTARXMLS copies the files of chosen rows to a folder. Each test starts from a
 * temporary folder holding one written Documento, with the CFDI folder settings pointed at it. The
 * user's choices come in through hooks and callbacks. Results are checked through the returned
 * structs, file bytes, table fields and an outside dbfread read.
 */
#include "cfdi_services/reparacion_xml.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "cfdi_source_fixture.h"
#include "cfdi_xml/build_support.h"
#include "foundation/settings/appdata.h"
#include "platform/core/cp1252.h"
#include "test_support.h"

namespace noravik::cfdi_services {
namespace {

namespace fs = std::filesystem;
using cfdi_xml::fieldDate;
using cfdi_xml::fieldTrim;
using cfdi_xml::testing::CfdiFolder;
using cfdi_xml::testing::Documento;
using testing::FacturaSource;
using testing::Voucher;

std::string readAll(const fs::path& file) {
  // Binary mode keeps line endings untouched, so the comparisons are byte for byte.
  std::ifstream in(file, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeAll(const fs::path& file, const std::string& bytes) {
  // The parent folders are created first, so files can be dropped straight into dated subfolders.
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << bytes;
}

// Only the folder picker is set; the other hooks stay unset.
AsignacionHooks picking(std::function<fs::path(const fs::path&)> pick) {
  AsignacionHooks hooks;
  hooks.elegirCarpeta = std::move(pick);
  return hooks;
}

class ReparacionXml : public ::testing::Test {
 protected:
  void SetUp() override {
    // The CFDI folders must point into the temporary folder before anything is written; xmlDir
    // expects its XML subfolder there.
    testing::setCfdiFolders(folder.dir.path());
    folder.write(doc);
  }
  fs::path xmlDir() const { return folder.dir.path() / "XML"; }
  std::string uuid() { return fieldTrim(folder.table("CFDDocs").get(), "FOLFISCAL"); }

  CfdiFolder folder;
  Documento doc;
};

TEST_F(ReparacionXml, AssignTakesOnlyTheVoucherOfTheDocumentAndFilesItByItsStampDate) {
  const fs::path picked = folder.dir.path() / "Recuperados";
  // Only "right" matches the document. sameSecond differs in folio, otherTotal in total, and
  // sealedOnly lacks a stamp. d.xml is not XML at all.
  Voucher sameSecond;  // another invoice issued in the same second
  sameSecond.folio = "000102";
  sameSecond.uuid = "11111111-1111-4111-8111-111111111111";
  Voucher otherTotal;
  otherTotal.total = "232.00";
  otherTotal.uuid = "22222222-2222-4222-8222-222222222222";
  Voucher sealedOnly;  // the document's own, sealed but never stamped
  sealedOnly.timbrado = false;
  Voucher right;
  writeAll(picked / "0.xml", testing::voucherXml(sealedOnly));
  writeAll(picked / "a.xml", testing::voucherXml(sameSecond));
  writeAll(picked / "b.XML", testing::voucherXml(otherTotal));
  writeAll(picked / "c.xml", testing::voucherXml(right));
  writeAll(picked / "d.xml", "<no es xml");

  FacturaSource source(folder, doc);
  std::vector<std::string> seen;
  AsignacionHooks hooks;
  // The picker is started from the XML root folder and answers with the folder of candidates.
  hooks.elegirCarpeta = [&](const fs::path& root) {
    EXPECT_TRUE(fs::equivalent(root, xmlDir()));
    return picked;
  };
  hooks.examinando = [&](const std::string& name) { seen.push_back(name); };
  const ResultadoAsignacion r = ASIGNAXMLACFD(source, hooks);

  ASSERT_EQ(r.estado, ResultadoAsignacion::Estado::Asignado) << (r.aviso ? r.aviso->texto : "");
  // Files are looked at in name order, and an uppercase extension still counts. The list ends at
  // c.xml, so the scan stops at the first match and d.xml is never reported.
  EXPECT_EQ(seen, (std::vector<std::string>{"0.xml", "a.xml", "b.XML", "c.xml"}));
  EXPECT_EQ(r.archivo, picked / "c.xml");
  EXPECT_EQ(uuid(), right.uuid);
  EXPECT_EQ(fieldDate(folder.table("CFDDocs").get(), "TIMBRAFECH"), core::Date(2021, 6, 6));
  // The file goes under the stamp date 2021/06/06, not the issue-date folder 2021/06/05. Its name
  // is RFC_serie_folio_UUID, with the extension uppercased.
  const fs::path filed = xmlDir() / "2021/06/06" / ("EKU9003173C9_A_000101_" + right.uuid + ".XML");
  EXPECT_EQ(r.destino, filed);
  EXPECT_EQ(readAll(filed), testing::voucherXml(right));
  ASSERT_TRUE(r.aviso);
  EXPECT_EQ(r.aviso->texto, "Se Recuperó Archivo XML:\r\n" + filed.string());

  // What another reader finds in the tables.
  const std::string script = R"(
import sys, os
from dbfread import DBF
for r in DBF(os.path.join(sys.argv[1], 'CFDDocs.dbf'), encoding='cp1252'):
    print(r['FOLIO'].strip(), r['CFDVERSION'].strip(), r['FOLFISCAL'].strip(), r['TIMBRAFECH'], r['TIMBRAHORA'])
for r in DBF(os.path.join(sys.argv[1], 'Facturas.dbf'), encoding='cp1252'):
    print(r['FOLIO'].strip(), r['CFDVERSION'].strip())
)";
  const auto read = noravik::testing::runCommand(
      {noravik::testing::systemPython(), "-c", script, folder.dir.path().string()});
  ASSERT_EQ(read.exitCode, 0) << read.output;
  // CFDDocs gets the UUID and the stamp date and time. Both CFDDocs and Facturas get version 4.0.
  EXPECT_EQ(read.output, "000101 4.0 " + right.uuid + " 2021-06-06 09:15:42\n000101 4.0\n");
}

TEST_F(ReparacionXml, AssignWithoutAMatchKeepsTheStampTheDocumentHas) {
  {
    FacturaSource source(folder, doc);
    // The row is given a stamp and version beforehand, so the test can show that a failed search
    // leaves them as they were.
    auto& cfd = *source.documento().oDBFCFDDocumentos;
    ASSERT_TRUE(cfd.Edit());
    cfd.FieldPut("FOLFISCAL", std::string("AAAAAAAA-AAAA-4AAA-8AAA-AAAAAAAAAAAA"));
    cfd.FieldPut("CFDVERSION", std::string("4.0"));
    ASSERT_TRUE(cfd.Update());
  }
  const fs::path picked = folder.dir.path() / "Recuperados";
  Voucher other;
  other.folio = "000999";
  writeAll(picked / "otro.xml", testing::voucherXml(other));

  FacturaSource source(folder, doc);
  const ResultadoAsignacion r = ASIGNAXMLACFD(source, picking([&](const fs::path&) { return picked; }));
  EXPECT_EQ(r.estado, ResultadoAsignacion::Estado::SinCoincidencia);
  EXPECT_EQ(uuid(), "AAAAAAAA-AAAA-4AAA-8AAA-AAAAAAAAAAAA");
  EXPECT_EQ(fieldTrim(folder.table("CFDDocs").get(), "CFDVERSION"), "4.0");
  ASSERT_FALSE(r.reporte.empty());
  // The report logs each file's checks in turn. For otro.xml the series passes and the folio,
  // 000999, fails.
  EXPECT_NE(readAll(r.reporte).find("Archivo: otro.xml\r\nVerificando XML\r\nSerie: Ok\r\nFolio: Error"),
            std::string::npos);
  ASSERT_TRUE(r.aviso);
  EXPECT_EQ(r.aviso->tipo, AvisoReparacion::Tipo::Alto);
}

TEST_F(ReparacionXml, AssignReadsTheDocumentsOwnFileWithoutAskingForAFolder) {
  // The pattern without the UUID names the file before the stamp is known.
  foundation::ZSETAPPDATA("CFD_NombreCFD", "[RFC]_[Serie]_[Folio]");
  const Voucher right;
  // The file sits in the issue-date folder with the RFC and extension in lowercase. It is still
  // found without the picker, then copied under the stamp date with the uppercase name.
  writeAll(xmlDir() / "2021/06/05/eku9003173c9_A_000101.xml", testing::voucherXml(right));
  FacturaSource source(folder, doc);
  bool asked = false;
  const ResultadoAsignacion r = ASIGNAXMLACFD(source, picking([&](const fs::path&) {
                                                asked = true;
                                                return fs::path();
                                              }));
  EXPECT_EQ(r.estado, ResultadoAsignacion::Estado::Asignado);
  EXPECT_FALSE(asked);
  EXPECT_EQ(readAll(xmlDir() / "2021/06/06/EKU9003173C9_A_000101.XML"), testing::voucherXml(right));
}

TEST_F(ReparacionXml, AssignStopsOnAnEmptyFolderOrACancelledPicker) {
  const fs::path empty = folder.dir.path() / "Vacia";
  fs::create_directories(empty);
  // A folder holding only a .txt file counts as having no XML files.
  writeAll(empty / "notas.txt", "x");
  FacturaSource source(folder, doc);
  ResultadoAsignacion r = ASIGNAXMLACFD(source, picking([&](const fs::path&) { return empty; }));
  EXPECT_EQ(r.estado, ResultadoAsignacion::Estado::SinArchivos);
  ASSERT_TRUE(r.aviso);
  EXPECT_EQ(r.aviso->texto, "No Existen Archivos XML en la Carpeta Seleccionada.");
  // An empty path from the picker is taken as the user cancelling.
  r = ASIGNAXMLACFD(source, picking([](const fs::path&) { return fs::path(); }));
  EXPECT_EQ(r.estado, ResultadoAsignacion::Estado::Cancelado);
  // Without a folder for stamped files nothing is looked for or written.
  foundation::ZSETAPPDATA("DIR_XML", "");
  r = ASIGNAXMLACFD(source, picking([&](const fs::path&) { return empty; }));
  EXPECT_EQ(r.estado, ResultadoAsignacion::Estado::Error);
  // The UUID staying empty shows nothing was written to the row.
  EXPECT_EQ(uuid(), "");
}

class CorregirXml : public ReparacionXml {
 protected:
  void SetUp() override {
    ReparacionXml::SetUp();
    // A pattern without the UUID makes the stored name predictable. stored() is the issue-date
    // path where CORREGIRXML looks.
    foundation::ZSETAPPDATA("CFD_NombreCFD", "[RFC]_[Serie]_[Folio]");
  }
  fs::path stored() const { return xmlDir() / "2021/06/05/EKU9003173C9_A_000101.xml"; }
};

TEST_F(CorregirXml, AWindows1252FileBecomesUtf8WithTheSameCharacters) {
  Voucher v;
  v.nombre = "CAÑADA Y MÉXICO “DOS” €";
  const std::string utf8 = testing::voucherXml(v);
  // Both the bytes and the declaration are turned into Windows-1252, so the file agrees with
  // itself. The correction must give back the exact UTF-8 original, declaration included.
  std::string cp1252 = core::utf8ToCp1252(utf8);
  cp1252.replace(cp1252.find("UTF-8"), 5, "windows-1252");
  writeAll(stored(), cp1252);

  FacturaSource source(folder, doc);
  const ResultadoCorreccion r = CORREGIRXML(source);
  ASSERT_EQ(r.estado, ResultadoCorreccion::Estado::Corregido) << r.aviso.texto;
  EXPECT_EQ(readAll(stored()), utf8);  // every character once, the declaration UTF-8 again
  const std::string check = "iconv -f UTF-8 -t UTF-8 '" + stored().string() + "' > /dev/null 2>&1";
  // The outside UTF-8 check runs only where iconv is installed; an iconv failure gives a nonzero
  // status.
  if (fs::exists("/usr/bin/iconv")) {
    EXPECT_EQ(std::system(check.c_str()), 0);
  }

  // A second run finds UTF-8 and leaves it byte for byte.
  const ResultadoCorreccion again = CORREGIRXML(source);
  EXPECT_EQ(again.estado, ResultadoCorreccion::Estado::YaUtf8);
  EXPECT_EQ(readAll(stored()), utf8);
}

TEST_F(CorregirXml, FilesThatCannotBeCorrectedAreLeftAlone) {
  FacturaSource source(folder, doc);
  EXPECT_EQ(CORREGIRXML(source).estado, ResultadoCorreccion::Estado::NoExiste);
  // A byte that is not valid UTF-8 inside an unclosed element. The file can be read neither as XML
  // nor as UTF-8, and its bytes must stay unchanged.
  const std::string broken =
      "<cfdi:Comprobante Nombre=\"CA\xD1"
      "ADA\"><sin cerrar>";
  writeAll(stored(), broken);
  EXPECT_EQ(CORREGIRXML(source).estado, ResultadoCorreccion::Estado::NoLegible);
  EXPECT_EQ(readAll(stored()), broken);
}

TEST_F(ReparacionXml, ExportCopiesEveryFileOfTheRowsAndCountsTheFailures) {
  std::vector<uint32_t> rows;
  // 000101 is the fixture's document, so only the other two folios are written. Each row's record
  // number is kept, and an XML is written for all three but a PDF only for 000101 and 000103.
  for (const char* folio : {"000101", "000102", "000103"}) {
    Documento d;
    d.folio = folio;
    if (d.folio != doc.folio) folder.write(d);
    FacturaSource at(folder, d);
    rows.push_back(at.documento().oDataSet->RecNo());
    const fs::path day = xmlDir() / "2021/06/05";
    writeAll(day / (std::string("EKU9003173C9_A_") + folio + "_u.xml"), std::string("xml ") + folio);
    if (d.folio != "000102") writeAll(day / (std::string("EKU9003173C9_A_") + folio + "_u.pdf"), "pdf");
  }
  const fs::path target = folder.dir.path() / "Exportados";
  fs::create_directories(target);
  FacturaSource source(folder, doc);
  // This extra path makes five readable files (three XML, two PDF) and one failure, matching the
  // counts below.
  source.extra["000102"] = {folder.dir.path() / "no-existe.pdf"};  // listed, but nobody can read it
  const uint32_t before = source.documento().oDataSet->RecNo();

  // The callback answers whether to replace a file that already exists with other content. Here it
  // always keeps it.
  const ResultadoExportacion r = EXPORTARXMLS(source, rows, target, [](const fs::path&) { return false; });
  EXPECT_EQ(r.archivos, 5);
  EXPECT_EQ(r.errores, 1);
  EXPECT_EQ(r.aviso.texto.rfind("Se Exportaron 5 Archivos a la carpeta \r\n" + target.string() +
                                    ".\r\n\r\n1 Errores en Archivos XML.",
                                0),
            0u);
  EXPECT_EQ(readAll(target / "EKU9003173C9_A_000102_u.xml"), "xml 000102");
  // Exporting moves through the chosen rows but puts the data set back on the record it started
  // from.
  EXPECT_EQ(source.documento().oDataSet->RecNo(), before);

  // A file of that name with other content is kept unless the user says to replace it.
  writeAll(target / "EKU9003173C9_A_000103_u.xml", "otro");
  source.extra.clear();
  const ResultadoExportacion again =
      EXPORTARXMLS(source, {rows[2]}, target, [](const fs::path&) { return false; });
  EXPECT_EQ(again.conservados, 1);
  // The differing XML is kept and counted in conservados. The identical PDF still counts as
  // exported.
  EXPECT_EQ(again.archivos, 1);  // the PDF, already there with the same bytes
  EXPECT_EQ(readAll(target / "EKU9003173C9_A_000103_u.xml"), "otro");
  const ResultadoExportacion replaced =
      EXPORTARXMLS(source, {rows[2]}, target, [](const fs::path&) { return true; });
  // When replacing is allowed, both the XML and the PDF count, and the kept file is overwritten.
  EXPECT_EQ(replaced.archivos, 2);
  EXPECT_EQ(readAll(target / "EKU9003173C9_A_000103_u.xml"), "xml 000103");
}

}  // namespace
}  // namespace noravik::cfdi_services
