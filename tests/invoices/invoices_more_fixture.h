/*
 * Gives tests a company folder they fill directly, row by row, in the form a save leaves. add
 * appends one row to any table of the fixture's source, or of another source when one is given,
 * and returns its record number. invoice writes a series-"A" invoice as a CFDDocs row plus a
 * Facturas row whose defaults the given fields override or extend, while line and customer append
 * FactPar and Clientes rows. row and lineCodes read an invoice and its lines back, and voucherXml
 * builds a CFDI 4.0 voucher text for the XML-reading tests. Folios pass through folioKey, so a
 * short folio such as "7" is stored in key form.
 */
#pragma once

// An installed company folder with a few invoices written row by row, as a save leaves them.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "data/row_fields.h"
#include "documents/document_rows.h"
#include "invoices/invoice_helpers.h"
#include "platform/core/value.h"
#include "sales/sales_testing.h"

namespace noravik::invoices::testing {

using sales::testing::dec;
using Fields = std::vector<std::pair<const char*, core::Value>>;

class InvoiceFolderTest : public sales::testing::CompanyTest {
 protected:
  // Failures to open, append or write are recorded as non-fatal expectations, so the test goes on
  // and reports them all; the returned record number is the new row's.
  uint32_t add(const char* table, const Fields& fields, std::shared_ptr<data::TDataSource> on = nullptr) {
    auto ds = data::ZDBUSE(table, true, on ? on : source);
    EXPECT_TRUE(ds) << table;
    EXPECT_TRUE(ds->AddNew());
    for (const auto& [name, value] : fields) ds->FieldPut(name, value);
    EXPECT_TRUE(ds->Update(true));
    return ds->RecNo();
  }

  // An invoice of series "A": its row (the fields given override the defaults) and its CFDDocs row.
  uint32_t invoice(const std::string& folio, Fields over = {}) {
    Fields f = {{"SERIE", "A"},       {"FOLIO", folioKey(folio)},
                {"CLIENTE", "00001"}, {"FECHA", core::Date(2026, 6, 1)},
                {"HORA", "10:15:00"}, {"CONDICION", "C"},
                {"STATUS", "A"},      {"CFDTIPO", "2"},
                {"PROCEDE", "D"},     {"TOTAL", dec("116")},
                {"SALDO", dec("0")},  {"IVATASA", dec("0.16")}};
    // A field named in `over` replaces the default of the same name and any other field is
    // appended, so {"STATUS","C"} cancels the invoice while {"DOCUMENTO",...} adds a field the
    // defaults lack.
    for (auto& o : over) {
      bool replaced = false;
      for (auto& d : f)
        if (std::string(d.first) == o.first) d.second = o.second, replaced = true;
      if (!replaced) f.push_back(o);
    }
    // The CFDDocs row goes in before the Facturas row, so a CFDDocs row a test added earlier for
    // the same folio stays ahead of the invoice's own one.
    add("CFDDocs", {{"SERIE", "A"}, {"FOLIO", folioKey(folio)}, {"COMPROBANT", "I"}, {"CFDDOCTO", "F"}});
    return add("Facturas", f);
  }
  void line(const std::string& folio, const char* codigo, const char* cantidad, const char* precio,
            Fields extra = {}) {
    Fields f = {{"SERIE", "A"},
                {"FOLIO", folioKey(folio)},
                {"CODIGO", codigo},
                {"CANTIDAD", dec(cantidad)},
                {"PRECIO", dec(precio)}};
    // Extra fields are put after the base ones, so one repeating a base name is written last and
    // its value is the one kept.
    f.insert(f.end(), extra.begin(), extra.end());
    add("FactPar", f);
  }
  void customer(const char* clave, const char* nombre) {
    add("Clientes", {{"CLAVE", clave}, {"NOMBRE", nombre}, {"STATUS", "A"}, {"RFC", "XAXX010101000"}});
  }

  // Opens the series-"A" invoice with this folio and flags a failure when it is missing.
  std::shared_ptr<data::TDBFDataSet> row(const std::string& folio) {
    auto f = openInvoice(source, "A", folio);
    EXPECT_TRUE(f) << folio;
    return f;
  }
  std::vector<std::string> lineCodes(const std::string& folio) {
    auto lines = open("FactPar");
    std::vector<std::string> codes;
    // Collects CODIGO in the order forEachLine visits the FactPar rows that match the invoice's
    // lines key.
    documents::forEachLine(*lines, documents::linesKey(*row(folio)),
                           [&](data::TDBFDataSet& l) { codes.push_back(data::textField(l, "CODIGO")); });
    return codes;
  }
};

// A stamped voucher's text with the given header attributes and concepts.
inline std::string voucherXml(const std::string& headerAttributes,
                              const std::vector<std::string>& conceptos) {
  // The header attributes are pasted into the root element unchanged, and each concept string
  // becomes the attributes of one self-closing Concepto element.
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<cfdi:Comprobante xmlns:cfdi=\"http://www.sat.gob.mx/cfd/4\" Version=\"4.0\" " +
      headerAttributes + ">\n <cfdi:Conceptos>\n";
  for (const auto& c : conceptos) xml += "  <cfdi:Concepto " + c + "/>\n";
  return xml + " </cfdi:Conceptos>\n</cfdi:Comprobante>\n";
}

}  // namespace noravik::invoices::testing
