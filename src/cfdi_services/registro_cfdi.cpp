/*
 * Fills the CFDI identity fields of a newly appended row. SERIE and FOLIO are written unguarded so
 * their failure reaches the caller; every other field goes through put, which logs a failure and
 * goes on. The Finish guard posts the row with FastUpdate on every exit, including those throws.
 */
#include "cfdi_services/registro_cfdi.h"

#include <cctype>
#include <exception>

#include "cfdi_xml/build_support.h"
#include "foundation/logs/debug.h"
#include "foundation/settings/appdata.h"
#include "platform/core/error.h"
#include "platform/core/letter_case.h"

namespace noravik::cfdi_services {

namespace {

// Returns '\0' for an empty text, which matches none of the letters the callers test.
char firstUpper(const std::string& text) {
  return text.empty() ? '\0' : static_cast<char>(std::toupper(static_cast<unsigned char>(text.front())));
}

// One field in its own guard: a missing column or a refused value leaves the field as it is.
void put(data::TDBFDataSet& table, std::string_view field, const core::Value& value) {
  if (!table.IsField(field)) return;
  try {
    table.FieldPut(field, value);
  } catch (const std::exception& e) {
    foundation::LOGDEBUG("GRABANUEVODOCTO: " + table.cName + "." + std::string(field) +
                         " no se grabó: " + e.what());
    table.FieldSkipped();  // the rest of the row is still written
  }
}

}  // namespace

void GRABANUEVODOCTO(data::TDBFDataSet& table, const CfdiRowData& row) {
  const bool sucursal = foundation::appdataGet<bool>("SUCURSAL_Datos", false);
  const bool electronica = cfdi_xml::settingOn("CFD_FacturaElectronica", false);
  const std::string version = cfdi_xml::setting("CFD_VersionXML");
  // Only versions 3.3 and 4.0 write the catalog-key columns below; any other value, an empty
  // setting included, writes just the older fields.
  const bool cfdi33 = version == "CFDV4.0" || version == "CFDV3.3";

  // Appended under the table's append lock; the record is the caller's until the transaction ends.
  if (!table.FastAddNew())
    throw core::Error("No se pudo agregar el registro a " + table.cName, "GRABANUEVODOCTO");
  // The destructor runs even when SERIE or FOLIO throws; a FastUpdate failure is only logged,
  // since throwing from a destructor during unwinding would terminate the program.
  struct Finish {
    data::TDBFDataSet& t;
    ~Finish() {
      try {
        t.FastUpdate();
      } catch (const std::exception& e) {
        foundation::LOGDEBUG(std::string("GRABANUEVODOCTO: ") + e.what());
      }
    }
  } finish{table};

  put(table, "SUCURSAL", sucursal);
  if (foundation::appdataGet<bool>("MultiAlmacenes", false)) put(table, "ALMACEN", row.almacen);
  table.FieldPut("SERIE", row.serie);
  table.FieldPut("FOLIO", row.folio);

  if (electronica) {
    if (row.cAnoAprobado) put(table, "APROBANO", *row.cAnoAprobado);
    if (row.cNumAprobacion) put(table, "APROBANUM", *row.cNumAprobacion);
    put(table, "CFDTIPO", "2");
    if (row.cDoctoCFD) put(table, "CFDDOCTO", *row.cDoctoCFD);
  }

  // A missing currency is written as "XXX"; one starting with P, e.g. "Pesos", forces exchange
  // rate 1, otherwise the editor's rate is written if it has one.
  const std::string moneda = row.moneda.value_or("XXX");
  put(table, "MONEDA", moneda);
  if (firstUpper(moneda) == 'P')
    put(table, "TIPOCAMBIO", core::Decimal(1));
  else if (row.tipoCambio)
    put(table, "TIPOCAMBIO", *row.tipoCambio);

  if (cfdi33) {
    // MONEDA is rewritten as a code: "Dólares" gives "USD", "Pesos" or any other text "MXN", no
    // currency "XXX".
    put(table, "MONEDA", !row.moneda ? "XXX" : firstUpper(moneda) == 'D' ? "USD" : "MXN");
    // An explicit payment method wins; otherwise a cash sale (1) gives "PUE", credit (2) "PPD",
    // and any other condition leaves the field as appended.
    if (row.metodoPago)
      put(table, "METODOPAGO", cfdi_xml::catalogKey(*row.metodoPago));
    else if (row.condicion == 1)
      put(table, "METODOPAGO", "PUE");
    else if (row.condicion == 2)
      put(table, "METODOPAGO", "PPD");
    if (row.usoCfdi) put(table, "USOCFDI", cfdi_xml::catalogKey(*row.usoCfdi));
    if (row.condiPago) put(table, "CONDIPAGO", *row.condiPago);
    if (row.folFisRel) put(table, "FOLFISREL", *row.folFisRel);
    if (row.tipoRelacion) put(table, "FOLFISTREL", cfdi_xml::catalogKey(*row.tipoRelacion));
    // Only the first letter is kept, uppercased: "egreso" is written as "E".
    if (row.cComprobante && !row.cComprobante->empty())
      put(table, "COMPROBANT", std::string(1, firstUpper(*row.cComprobante)));
  }
}

}  // namespace noravik::cfdi_services
