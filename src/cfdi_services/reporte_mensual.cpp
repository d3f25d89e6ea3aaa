/*
 * Builds the monthly report of the former CFD scheme in a memory table. Buscar empties the table
 * and fills it with the month's credit notes and invoices, one row per document through agregar.
 * texto turns the rows into pipe-separated lines, and Exportar writes that text in Windows-1252
 * under a name made from the RFC, the month and the year. Buscar has to run before texto or
 * Exportar, or they work on whatever the table held before.
 */
#include "cfdi_services/reporte_mensual.h"

#include <algorithm>
#include <cstdio>

#include "cfdi_services/archivos_cfdi.h"
#include "cfdi_xml/build_support.h"
#include "data/structure_file.h"
#include "foundation/settings/appdata.h"
#include "foundation/text/chars.h"
#include "platform/core/cp1252.h"
#include "platform/core/durable_file.h"
#include "platform/core/error.h"
#include "platform/core/letter_case.h"

namespace noravik::cfdi_services {

namespace fs = std::filesystem;
using namespace cfdi_xml::fields;
using core::Value;

namespace {

// Produces the scope key used on the date indexes: a four-digit year followed by a two-digit
// month, so anio 7 with mes 3 gives "000703".
std::string yearMonth(int mes, int anio) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d%02d", anio, mes);
  return text;
}

// An empty date never counts as being in any month.
bool inMonth(const core::Date& d, int mes, int anio) {
  return !d.isEmpty() && d.month() == mes && d.year() == anio;
}

}  // namespace

ReporteMensualFE::ReporteMensualFE() {
  temp_.Field("Tipo", {}, 'C', 2);
  temp_.Field("Status", {}, 'C', 1);
  temp_.Field("Serie", {}, 'C', 10);
  temp_.Field("Folio", {}, 'C', 7);
  // The customer column is as wide as the configured customer key, and never narrower than 1.
  temp_.Field("Cliente", {}, 'C', std::max(data::keyWidthsOf(foundation::APPDATA()).cliente, 1));
  temp_.Field("RFC", {}, 'C', 13);
  temp_.Field("Fecha", {}, 'D', 8);
  temp_.Field("Hora", {}, 'C', 8);
  temp_.Field("Subtotal", {}, 'N', 18, 2);
  temp_.Field("IVA", {}, 'N', 18, 2);
  temp_.Field("Total", {}, 'N', 18, 2);
  temp_.Field("AprobaNum", {}, 'C', 10);
  temp_.Field("AprobAno", {}, 'C', 4);
  temp_.Field("DelMes", {}, 'L', 1);
  temp_.Create();
}

void ReporteMensualFE::agregar(data::TDBFDataSet& docs, const char* tipo, bool delMes,
                               data::TDBFDataSet* clientes) {
  data::TDBFDataSet& t = temp_.dataSet();
  std::string rfc;
  // The RFC stays empty when there is no customers table, when it is closed, or when the
  // document's customer key is not found in it.
  if (clientes && clientes->lOpen()) {
    data::ScopedDataSetState keep(*clientes);
    if (cfdi_xml::seekKey(clientes, "Clave", fieldRaw(&docs, "CLIENTE"))) rfc = fieldTrim(clientes, "RFC");
  }
  // A row that cannot be added or saved stops the whole collection with an error, not just this
  // row.
  if (!t.AddNew()) throw core::Error("No se pudo agregar al reporte de ventas.");
  t.FieldPut("TIPO", std::string(tipo));
  t.FieldPut("STATUS", fieldTrim(&docs, "STATUS"));
  t.FieldPut("SERIE", fieldTrim(&docs, "SERIE"));
  t.FieldPut("FOLIO", fieldTrim(&docs, "FOLIO"));
  t.FieldPut("CLIENTE", fieldTrim(&docs, "CLIENTE"));
  t.FieldPut("RFC", rfc);
  t.FieldPut("FECHA", fieldDate(&docs, "FECHA"));
  t.FieldPut("HORA", fieldTrim(&docs, "HORA"));
  // Amounts are rounded to two decimals before they are stored, which matches the table's N 18,2
  // fields.
  t.FieldPut("SUBTOTAL", fieldNumber(&docs, "SUBTOTAL").round(2));
  t.FieldPut("IVA", fieldNumber(&docs, "IVA").round(2));
  t.FieldPut("TOTAL", fieldNumber(&docs, "TOTAL").round(2));
  t.FieldPut("APROBANUM", fieldTrim(&docs, "APROBANUM"));
  t.FieldPut("APROBANO", fieldTrim(&docs, "APROBANO"));
  t.FieldPut("DELMES", delMes);
  if (!t.Update(true)) throw core::Error("No se pudo agregar al reporte de ventas.");
}

void ReporteMensualFE::Buscar(int mes, int anio, data::TDBFDataSet* facturas, data::TDBFDataSet* notas,
                              data::TDBFDataSet* clientes) {
  data::TDBFDataSet& t = temp_.dataSet();
  // Emptied first, so running a month twice never doubles its rows.
  t.Zap();
  const Value month(yearMonth(mes, anio));
  // Credit notes come before invoices. A null or closed table is skipped, which is how the credit
  // notes are left out when none are given.
  for (const auto& [docs, tipo] : {std::pair{notas, "NC"}, std::pair{facturas, "FA"}}) {
    if (!docs || !docs->lOpen()) continue;
    data::ScopedDataSetState keep(*docs);
    docs->ClearFilter();
    // First pass: documents whose cancellation falls in the month. Those issued in the same month
    // are skipped here because the second pass adds them.
    docs->OrdSetFocus("FechaCance", {}, false);
    docs->SetScope(month, month);
    for (docs->GoTop(); !docs->Eof(); docs->Skip())
      if (!inMonth(fieldDate(docs, "FECHA"), mes, anio)) agregar(*docs, tipo, false, clientes);
    docs->OrdSetFocus("Fecha", {}, false);
    docs->SetScope(month, month);
    // Second pass: every document issued in the month, whatever its status, flagged DelMes.
    for (docs->GoTop(); !docs->Eof(); docs->Skip()) agregar(*docs, tipo, true, clientes);
  }
  t.GoTop();
}

std::string ReporteMensualFE::texto() {
  data::TDBFDataSet& t = temp_.dataSet();
  data::ScopedDataSetState keep(t);
  t.OrdSetFocus("0", {}, false);
  std::string out;
  for (t.GoTop(); !t.Eof(); t.Skip()) {
    const bool delMes = cfdi_xml::fieldLogical(&t, "DELMES");
    const bool activo = fieldTrim(&t, "STATUS") != "C";
    const core::Date fecha = fieldDate(&t, "FECHA");
    char date[16] = "";
    if (!fecha.isEmpty())
      std::snprintf(date, sizeof date, "%02d/%02d/%04d", fecha.day(), fecha.month(), fecha.year());
    std::string folio = fieldTrim(&t, "FOLIO");
    // Strips leading zeros but keeps at least one character: "0007" becomes "7", "000" becomes
    // "0", and an empty folio stays empty.
    folio.erase(0, std::min(folio.find_first_not_of('0'), folio.size() - (folio.empty() ? 0 : 1)));
    const auto line = [&](const char* state) {
      return "|" + fieldTrim(&t, "RFC") + "|" + fieldTrim(&t, "SERIE") + "|" + folio + "|" +
             fieldTrim(&t, "APROBANO") + fieldTrim(&t, "APROBANUM") + "|" + date + " " +
             fieldTrim(&t, "HORA") + "|" + cfdi_xml::num2(fieldNumber(&t, "TOTAL")) + "|" +
             cfdi_xml::num2(fieldNumber(&t, "IVA")) + "|" + state + "|" +
             (fieldTrim(&t, "TIPO") == "NC" ? "E" : "I") + "||||\r\n";
    };
    // The state is "1" for an active document and for one issued in the month. A document with
    // status "C" that was issued in another month gets only a "0" line.
    out += line(activo || delMes ? "1" : "0");
    // A document cancelled in its own month of issue appears twice: once as "1", for its issue,
    // and once as "0", for its cancellation.
    if (!activo && delMes) out += line("0");
  }
  return out;
}

fs::path ReporteMensualFE::Exportar(const fs::path& folder, const std::string& rfc, int mes, int anio) {
  const std::string clean = core::asciiUpper(std::string(foundation::trimBlanks(rfc)));
  // The RFC is trimmed and upper-cased before this check, so an RFC made only of blanks is
  // rejected here.
  if (clean.empty()) throw core::Error("No tiene indicado el RFC\r\nCorrija y Reintente.");
  checkNamePart(clean, "el RFC de la empresa");
  char name[16];
  // Month then year, so mes 3 with anio 7 gives "030007" in the name "1" + RFC + "030007.TXT".
  std::snprintf(name, sizeof name, "%02d%04d", mes, anio);
  const fs::path file = folder / ("1" + clean + name + ".TXT");
  // The UTF-8 text is converted to Windows-1252 and replaces any file of that name whole; the file
  // name is passed along to the conversion.
  core::replaceFileDurably(file, core::utf8ToCp1252(texto(), file.filename().string()));
  return file;
}

}  // namespace noravik::cfdi_services
