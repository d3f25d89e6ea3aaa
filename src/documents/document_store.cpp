/*
 * Small rules shared by the document stores: the configured CFDI version, whether a currency
 * counts as dollars, deleting rows, filling in an empty date and time, and checking and linking
 * the UUID a document substitutes.
 */
#include "documents/document_store.h"

#include "documents/document_substitute.h"
#include "foundation/settings/appdata.h"
#include "platform/core/error.h"
#include "platform/core/letter_case.h"

namespace noravik::documents {

std::string cfdiVersion(const char* unset) {
  return foundation::appdataGet<std::string>("CFD_VersionXML", unset);
}

bool satKeysVersion() {
  const std::string v = cfdiVersion();
  // Only these two version strings count; an unset or any other value does not.
  return v == "CFDV4.0" || v == "CFDV3.3";
}

bool dollarCurrency(const std::string& moneda) {
  const std::string m = core::asciiUpper(trimmed(moneda));
  // After trimming and upper-casing, "USD" or any text starting with D counts: "dls" becomes "DLS"
  // and counts as dollars, "MXN" does not, and empty text does not.
  return m == "USD" || (!m.empty() && m[0] == 'D');
}

void deleteRows(data::TDBFDataSet& ds, const std::vector<uint32_t>& recnos) {
  for (uint32_t r : recnos) {
    ds.Goto(r);
    // Rows already deleted are skipped, so a repeated record number does not fail.
    if (!ds.Deleted() && !ds.Delete())
      throw core::Error("No se pudo borrar el registro " + std::to_string(r) + " de " + ds.cName + ".");
  }
}

void fillWhen(core::Date& fecha, std::string& hora, const core::Date& working) {
  if (fecha.isEmpty()) fecha = working;
  // Only empty values are filled; a date or time already given is kept.
  if (trimmed(hora).empty()) hora = core::Clock::current().now().timeText();
}

void checkSubstitute(const std::shared_ptr<data::TDataSource>& source,
                     const cfdi_services::StoredCfdiKind& kind, const std::string& cliente,
                     std::string& sustituye) {
  if (trimmed(sustituye).empty()) return;
  try {
    sustituye = uuidSustituido(source, kind, cliente, sustituye);
  } catch (const core::Error& e) {
    // A refusal from the substitute check is rethrown under "Grabar", so saveFailed shows its own
    // text.
    throw core::Error(e.description(), "Grabar");
  }
}

void relateSubstitute(cfdi_services::CfdiRowData& cfdi, const std::string& sustituye) {
  // Without a substitute the relation fields are left untouched; otherwise folFisRel takes the
  // trimmed UUID.
  if (trimmed(sustituye).empty()) return;
  cfdi.folFisRel = trimmed(sustituye);
  cfdi.tipoRelacion = "04";
}

}  // namespace noravik::documents
