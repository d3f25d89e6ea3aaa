/*
 * Tests GRABANUEVODOCTO writing a row into the CFDDocs table, checking each result by reading the
 * DBF file with Python's dbfread rather than the program's own reader. The fixture turns on
 * electronic invoicing with scheme 4.0. grabar wraps each write in a transaction it commits, so
 * the file on disk holds the row. The tests cover how currency names, rates and catalog texts are
 * stored, what older schemes or plain documents leave blank, and that the write neither commits
 * nor survives a rollback by itself.
 */
#include "cfdi_services/registro_cfdi.h"

#include <gtest/gtest.h>

#include "cfdi_fixture.h"
#include "cfdi_xml/build_support.h"
#include "foundation/settings/appdata.h"
#include "test_support.h"

namespace noravik::cfdi_services {
namespace {

using cfdi_xml::testing::CfdiFolder;

// The rows of CFDDocs as another DBF reader sees them.
std::string cfdDocsByAnotherReader(const std::filesystem::path& dir) {
  // The file is found whatever the case of its name and decoded as cp1252. Twelve columns are
  // printed joined by "|", with text columns trimmed. TIPOCAMBIO goes through str, so an empty
  // rate prints as None.
  const char* script = R"(
import os, sys
from dbfread import DBF
name = [f for f in os.listdir(sys.argv[1]) if f.lower() == 'cfddocs.dbf'][0]
for r in DBF(os.path.join(sys.argv[1], name), encoding='cp1252'):
    print('|'.join([r['SERIE'].strip(), r['FOLIO'].strip(), r['CFDTIPO'], r['CFDDOCTO'], r['COMPROBANT'],
                    r['MONEDA'].strip(), str(r['TIPOCAMBIO']), r['METODOPAGO'].strip(), r['USOCFDI'].strip(),
                    r['CONDIPAGO'].strip(), r['FOLFISREL'].strip(), r['FOLFISTREL'].strip()]))
)";
  // A nonzero exit fails the test and shows the script's output. The output is returned either
  // way.
  const auto r = noravik::testing::runCommand({noravik::testing::systemPython(), "-c", script, dir.string()});
  EXPECT_EQ(r.exitCode, 0) << r.output;
  return r.output;
}

class RegistroCfdi : public ::testing::Test {
 protected:
  void SetUp() override {
    foundation::ZSETAPPDATA("CFD_FacturaElectronica", "Si");
    foundation::ZSETAPPDATA("CFD_VersionXML", "CFDV4.0");
  }
  // The commit makes the row visible to the outside reader. WritesInTheCallersTransaction calls
  // GRABANUEVODOCTO without it to show the write stays in the open transaction.
  void grabar(const CfdiRowData& row) {
    folder.data->BeginTrans();
    GRABANUEVODOCTO(*folder.table("CFDDocs"), row);
    folder.data->CommitTrans();
  }
  static CfdiRowData factura(const std::string& folio) {
    CfdiRowData row;
    row.serie = "A";
    row.folio = folio;
    row.cDoctoCFD = "F";
    row.cComprobante = "Ingreso";
    return row;
  }

  CfdiFolder folder;
};

TEST_F(RegistroCfdi, StoresCurrencyRateAndCatalogKeysAsAnotherReaderSeesThem) {
  CfdiRowData pesos = factura("000001");
  pesos.moneda = "Pesos";
  pesos.tipoCambio = core::Decimal::fromText("19.8");  // ignored: pesos are 1
  pesos.metodoPago = "PUE: Pago en una sola exhibición";
  pesos.usoCfdi = "G03: Gastos en general";
  pesos.condiPago = "Contado";
  grabar(pesos);

  CfdiRowData dolares = factura("000002");
  dolares.moneda = "Dólares";
  dolares.tipoCambio = core::Decimal::fromText("17.5");
  dolares.condicion = 2;  // no payment-method combo: the credit choice
  dolares.usoCfdi = "CP01: Pagos";
  dolares.folFisRel = "5FB2822E-396D-4725-8521-CDC4BDD20CCF";
  dolares.tipoRelacion = "04: Sustitución de los CFDI previos";
  grabar(dolares);

  CfdiRowData nota = factura("000003");
  nota.cDoctoCFD = "N";
  nota.cComprobante = "egreso";
  nota.condicion = 1;
  nota.condiPago = std::string(61, 'x');  // wider than its field: skipped, the row still written
  grabar(nota);

  // "Pesos" becomes MXN with rate 1.0 whatever rate was given, and "Dólares" becomes USD keeping
  // 17.5. Catalog texts keep only the key before the colon: PUE, G03, CP01, 04. With no payment
  // method, condicion 2 gives PPD and condicion 1 gives PUE. "egreso" gives E whatever its case.
  // No currency gives XXX with an empty rate. The 61-character condition leaves CONDIPAGO empty.
  EXPECT_EQ(cfdDocsByAnotherReader(folder.dir.path()),
            "A|000001|2|F|I|MXN|1.0|PUE|G03|Contado||\n"
            "A|000002|2|F|I|USD|17.5|PPD|CP01||5FB2822E-396D-4725-8521-CDC4BDD20CCF|04\n"
            "A|000003|2|N|E|XXX|None|PUE||||\n");
}

TEST_F(RegistroCfdi, OlderSchemesAndPlainDocumentsKeepTheTextsAndSkipTheCfdiColumns) {
  foundation::ZSETAPPDATA("CFD_VersionXML", "CFDV2");
  CfdiRowData row = factura("000010");
  row.moneda = "Pesos";
  row.metodoPago = "PUE: Pago en una sola exhibición";
  grabar(row);
  foundation::ZSETAPPDATA("CFD_FacturaElectronica", "No");
  row.folio = "000011";
  row.moneda = "Dólares";
  row.tipoCambio = core::Decimal::fromText("17.5");
  grabar(row);
  // Under CFDV2 the currency stays as its text and the CFDI columns stay empty. With electronic
  // invoicing off, the folio, CFDTIPO and CFDDOCTO are also left blank, while currency and rate
  // are still stored.
  EXPECT_EQ(cfdDocsByAnotherReader(folder.dir.path()),
            "A|000010|2|F||Pesos|1.0|||||\n"
            "A|000011||||Dólares|17.5|||||\n");
}

TEST_F(RegistroCfdi, WritesInTheCallersTransaction) {
  auto cfd = folder.table("CFDDocs");
  folder.data->BeginTrans();
  GRABANUEVODOCTO(*cfd, factura("000020"));
  // Inside the open transaction the table already counts the row and is positioned on it, so the
  // caller can read its fields back before committing.
  EXPECT_EQ(cfd->RecCount(), 1u);
  EXPECT_EQ(cfdi_xml::fieldTrim(cfd.get(), "FOLIO"), "000020");  // standing on the new row
  folder.data->RollBackTrans();
  EXPECT_EQ(cfdDocsByAnotherReader(folder.dir.path()), "");

  // A series the table cannot hold stops the save: the caller rolls back and nothing stays.
  folder.data->BeginTrans();
  CfdiRowData bad = factura("000021");
  bad.serie = "SERIE-DEMASIADO-LARGA";
  // The oversized series throws. Because GRABANUEVODOCTO never commits, the caller's rollback
  // leaves the file as empty as before.
  EXPECT_ANY_THROW(GRABANUEVODOCTO(*cfd, bad));
  folder.data->RollBackTrans();
  EXPECT_EQ(cfdDocsByAnotherReader(folder.dir.path()), "");
}

}  // namespace
}  // namespace noravik::cfdi_services
