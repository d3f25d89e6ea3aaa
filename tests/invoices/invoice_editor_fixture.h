#pragma once

#include <map>
#include <string>

#include "sales/sales_testing.h"
#include "sat_catalog_files.h"

namespace noravik::invoices::testing {

using sales::testing::dec;

// A company folder with customers, stored invoices and their CFDI rows, and a SAT catalog folder.
class InvoiceEditorTest : public sales::testing::CompanyTest {
 protected:
  void SetUp() override {
    CompanyTest::SetUp();
    auto catalogs = noravik::testing::satSmallCatalogs();
    auto& products = catalogs["catCveProdServicio.txt"].rows;
    products.push_back({"84111506", "Servicios de facturación"});
    products.push_back({"15101514", "Gasolina regular menor a 91 octanos"});
    // The look-up of product keys and its pick window read the same keys under two file names.
    catalogs["catClaveProdServicio.txt"] = catalogs["catCveProdServicio.txt"];
    noravik::testing::satWriteCatalogs(dir.path() / "catSAT", catalogs);
    foundation::ZSETAPPDATA("DIR_CATSAT", (dir.path() / "catSAT").string());
    clientes = open("Clientes");
    facturas = open("Facturas");
    cfdDocs = open("CFDDocs");
  }

  // The settings of an electronic-invoicing company whose new lines take SAT keys and 16 % IVA.
  static void electronicInvoiceSettings() {
    foundation::ZSETAPPDATA("CFD_FacturaElectronica", "Si");
    foundation::ZSETAPPDATA("CONFIG_TasaIVA", dec("0.16"));
    foundation::ZSETAPPDATA("DEFAULT_FactCveProdServ", "01010101");
    foundation::ZSETAPPDATA("DEFAULT_FactUniMedida", "H87");
  }

  // Folios of six digits from the parameters row: series `serie`, `last` the last one taken.
  void folios(const std::string& serie, const std::string& last) {
    foundation::ZSETAPPDATA("nFolioDigs", core::Value(6));
    auto params = open("Params");
    params->GoTop();
    ASSERT_TRUE(params->Eof() ? params->AddNew() : params->Edit());
    params->FieldPut("SERIE", serie);
    params->FieldPut("FOLFACTURA", last);
    ASSERT_TRUE(params->Update(true));
  }

  struct Cliente {
    std::string clave{}, rfc = "CNO010101AB1", nombre = "CONSTRUCTORA DEL NORTE SA DE CV";
    std::string colonia = "CENTRO";
    bool credito = false;
    const char* limite = "0";
    const char* saldo = "0";
    int dias = 0;
  };
  void addCliente(const Cliente& c) {
    ASSERT_TRUE(clientes->FastAddNew());
    const std::map<std::string, std::string> texts = {
        {"CLAVE", c.clave},          {"STATUS", "A"},       {"NOMBRE", c.nombre},   {"RFC", c.rfc},
        {"DIRECCION", "AV. JUAREZ"}, {"NOEXTERIOR", "100"}, {"COLONIA", c.colonia}, {"CIUDAD", "MONTERREY"},
        {"ESTADO", "NUEVO LEON"},    {"PAIS", "MEXICO"},    {"CODPOSTAL", "64000"}, {"REGFISCAL", "601"},
        {"USOCFDI", "G03"}};
    for (const auto& [field, value] : texts) clientes->FieldPut(field, value);
    // A regime the SAT admits for the RFC's kind of person (a person's RFC has 13 characters).
    if (c.rfc.size() == 13) clientes->FieldPut("REGFISCAL", std::string("612"));
    clientes->FieldPut("CREDITO", c.credito);
    clientes->FieldPut("LIMCREDITO", dec(c.limite));
    clientes->FieldPut("SALDO", dec(c.saldo));
    clientes->FieldPut("DIASCREDIT", dec(std::to_string(c.dias)));
    clientes->FastUpdate();
  }

  struct Factura {
    std::string serie = "A", folio{}, cliente{}, status = "A";
    std::string condicion = "R";
    const char* saldo = "100";
    core::Date vence{};
    std::string uuid{};
    core::Date fecha{};
  };
  void addFactura(const Factura& f) {
    ASSERT_TRUE(facturas->FastAddNew());
    facturas->FieldPut("SERIE", f.serie);
    facturas->FieldPut("FOLIO", f.folio);
    facturas->FieldPut("CLIENTE", f.cliente);
    facturas->FieldPut("STATUS", f.status);
    facturas->FieldPut("CONDICION", f.condicion);
    facturas->FieldPut("SALDO", dec(f.saldo));
    facturas->FieldPut("TOTAL", dec(f.saldo));
    facturas->FieldPut("PROCEDE", std::string("A"));
    facturas->FieldPut("CFDTIPO", std::string("2"));
    if (!f.vence.isEmpty()) facturas->FieldPut("FVENCE", f.vence);
    if (!f.fecha.isEmpty()) facturas->FieldPut("FECHA", f.fecha);
    facturas->FastUpdate();
    ASSERT_TRUE(cfdDocs->FastAddNew());
    cfdDocs->FieldPut("SERIE", f.serie);
    cfdDocs->FieldPut("FOLIO", f.folio);
    cfdDocs->FieldPut("COMPROBANT", std::string("I"));
    cfdDocs->FieldPut("FOLFISCAL", f.uuid);
    cfdDocs->FastUpdate();
  }

  std::shared_ptr<data::TDBFDataSet> clientes, facturas, cfdDocs;
};

}  // namespace noravik::invoices::testing
