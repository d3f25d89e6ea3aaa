/*
 * Puts windows around the headless invoice actions: yes/no and edit boxes supply the answers, a
 * wait box shows progress, and each core::Error or other exception is shown in a stop box instead
 * of propagating. It also builds the cash cut and articles-sold reports: the data functions give
 * rows, a records builder turns them into report rows whose column order the index enums fix, and
 * the documents' cut printer prints or previews them.
 */
#include "invoices/invoice_dormant_windows.h"

#include <exception>
#include <map>

#include "data/row_fields.h"
#include "documents/document_cut_windows.h"
#include "foundation/boxes/message_box.h"
#include "foundation/boxes/wait_box.h"
#include "foundation/settings/appdata.h"
#include "platform/core/error.h"
#include "platform/print/display_list.h"
#include "receivables/daily_cut.h"
#include "ui/report_font.h"

namespace noravik::invoices {

using core::Decimal;
using core::Value;

namespace {

void stop(const std::exception& e) {
  // A core::Error shows its description; any other exception shows what().
  const auto* err = dynamic_cast<const core::Error*>(&e);
  foundation::ZMSGSTOP(err ? err->description() : std::string(e.what()));
}

// The program's three report fonts: lines (the line-font setting or Courier New 8), standard
// (Arial 10) and titles (Arial 12 bold).
std::vector<print::Font> reportFonts() {
  // An empty line-font setting falls back to Courier New as well.
  const std::string lineFace = foundation::appdataGet<std::string>("FUENTES_LineasNombre", "Courier New");
  return {ui::reportFont(lineFace.empty() ? "Courier New" : lineFace, 8), ui::reportFont("Arial", 10),
          ui::reportFont("Arial", 12, true)};
}

ui::TRptColumn column(std::string title, size_t index, int size, std::string picture = {}, bool total = false,
                      int align = 0) {
  ui::TRptColumn c = ui::TRptColumn::field(std::move(title), index, std::move(picture), total, align);
  // The width is set after building, since the field constructor takes none.
  c.nSize = size;
  return c;
}

}  // namespace

bool PonProtocolo(QWidget*, const std::shared_ptr<data::TDataSource>& source, const std::string& serie,
                  const std::string& folio) {
  try {
    // False here means either that the flag ended up off or that an error was shown.
    return PonProtocolo(source, serie, folio,
                        [](const std::string& text) { return foundation::ZMSGYESNO(text); });
  } catch (const std::exception& e) {
    stop(e);
    return false;
  }
}

bool CambiaMostrador(QWidget*, const std::shared_ptr<data::TDataSource>& source, const std::string& serie,
                     const std::string& folio) {
  try {
    return CambiaMostrador(source, serie, folio,
                           [](const std::string& current) -> std::optional<std::string> {
                             Value v(current);
                             foundation::MsgEditOptions o;
                             o.title = "Mostrador";
                             o.prompt = "Ingrese el Nombre correcto";
                             // A cancelled edit, or one whose value is no longer text, counts as a
                             // cancelled input.
                             if (!foundation::MSGEDIT(v, o) || !v.isText()) return std::nullopt;
                             return v.asText();
                           });
  } catch (const std::exception& e) {
    stop(e);
    return false;
  }
}

bool GetTime(QWidget*, const std::shared_ptr<data::TDataSource>& source, const std::string& serie,
             const std::string& folio) {
  try {
    auto f = openInvoice(source, serie, folio);
    if (!f) throw core::Error("No existe la Factura " + serie + folio + ".");
    // The box is preloaded with the stored HORA; GrabaHora validates the answer, and its "La hora
    // no es válida." error reaches the stop box below.
    Value v(data::textField(*f, "HORA"));
    foundation::MsgEditOptions o;
    o.title = "Hora";
    o.prompt = "Hora (hh:mm:ss)";
    if (!foundation::MSGEDIT(v, o) || !v.isText()) return false;
    GrabaHora(source, serie, folio, v.asText());
    return true;
  } catch (const std::exception& e) {
    stop(e);
    return false;
  }
}

std::optional<Decimal> VerifiCFDPago(QWidget*, const std::shared_ptr<data::TDataSource>& source,
                                     const std::string& serie, const std::string& folio) {
  try {
    return VerifiCFDPago(source, serie, folio);
  } catch (const std::exception& e) {
    stop(e);
    return std::nullopt;
  }
}

std::vector<RecuperaResult> RecuperaPartidas(QWidget*, const std::shared_ptr<data::TDataSource>& source,
                                             const std::vector<std::pair<std::string, std::string>>& facturas,
                                             const RecuperaOptions& options) {
  RecuperaOptions o = options;
  // Each progress text goes to the wait box first, then to the caller's own progress function.
  o.progress = [&](const std::string& text) {
    foundation::WAITSAY(text);
    if (options.progress) options.progress(text);
  };
  foundation::WAITON("TolvSoporte", "Recuperando Partidas");
  std::vector<RecuperaResult> out;
  try {
    out = RecuperaPartidas(source, facturas, o);
  } catch (const std::exception& e) {
    // The wait box is closed before the stop box; on error the result is empty, not partial.
    foundation::WAITOFF();
    stop(e);
    return out;
  }
  foundation::WAITOFF();
  return out;
}

// ---- reports ----

namespace {

// Indices into each report row; they must follow the push order in corteCajaRecords and
// articulosVendidosRecords, because columns and groups read rows by them.
enum CutColumn : size_t { kConcepto, kFormaPago, kDocumento, kFolio, kAutoriza, kMonto };
enum SoldColumn : size_t { kCodigo, kDescrip, kUnidad, kCantidad, kPrecio, kImporte };

}  // namespace

std::vector<ui::ReportRow> corteCajaRecords(const std::vector<CorteCajaFila>& filas) {
  // Each payment form is headed by the name its first row found, so a group never splits on a name.
  std::map<std::string, std::string> names;
  for (const auto& f : filas) names.try_emplace(f.concepto, f.formaPago);
  std::vector<ui::ReportRow> rows;
  for (const auto& f : filas)
    rows.push_back({Value(f.concepto), Value(names[f.concepto]), Value(f.documento), Value(f.serie + f.folio),
                    Value(f.autoriza), Value(f.monto)});
  return rows;
}

ui::TReport corteCajaReport(const CorteCajaOptions& options, bool pautado) {
  ui::TReport report;
  report.cName = corteCajaTitulo(options);
  report.aTitle = {report.cName, "Facturas", ""};
  report.aFonts = reportFonts();
  report.aColumns = {column("Cheque/Tarjeta", kDocumento, 11), column("Documento", kFolio, 18),
                     column("Autoriza", kAutoriza, 15),
                     column("Monto", kMonto, 12, "99,999,999.99", true, 2)};
  ui::TRptGroup g;
  // Groups by the payment-form name column, which is not printed itself; since names are taken per
  // concept and rows come sorted by concept, each group is contiguous.
  g.bGroup = [](const ui::ReportRow& r) { return r[kFormaPago]; };
  g.bHeader = [](const Value& key) { return key.isText() ? key.asText() : std::string(); };
  g.bFooter = g.bHeader;
  report.aGroups = {g};
  // With the summary, the total Monto column is summed per group as well as for the whole report.
  report.lPrintSummaryGroup = true;
  // A ruled report uses grid style 2; otherwise the default style stays.
  if (pautado) report.nGridStyle = 2;
  return report;
}

std::vector<ui::ReportRow> articulosVendidosRecords(const std::vector<ArticuloVendido>& filas) {
  std::vector<ui::ReportRow> rows;
  for (const auto& a : filas)
    rows.push_back({Value(a.codigo), Value(a.descrip), Value(a.unidad), Value(a.cantidad), Value(a.precio),
                    Value(a.importe)});
  return rows;
}

ui::TReport articulosVendidosReport(const std::string& titulo) {
  ui::TReport report;
  report.cName = titulo;
  report.aTitle = {titulo};
  report.aFonts = reportFonts();
  report.aColumns = {column("Código", kCodigo, 15),
                     column("Descripción", kDescrip, 40),
                     column("Unidad", kUnidad, 10),
                     column("Cantidad", kCantidad, 12, "9,999,999.9999", false, 2),
                     column("Precio", kPrecio, 12, "9,999,999.99", false, 2),
                     column("Importe", kImporte, 14, "999,999,999.99", true, 2)};
  return report;
}

void CorteCaja(QWidget*, const std::shared_ptr<data::TDataSource>& source, const CorteCajaOptions& options,
               bool preview, bool pautado) {
  try {
    foundation::WAITON("Cortes.", "Preparando Datos.\r\nEspere...");
    const auto filas = corteCajaFilas(source, options);
    // The wait box covers only the data gathering; printing or preview runs without it.
    foundation::WAITOFF();
    ui::TReport report = corteCajaReport(options, pautado);
    ui::ReportRows rows(corteCajaRecords(filas));
    documents::printCutsReport(report, rows, report.cName, preview);
  } catch (const std::exception& e) {
    foundation::WAITOFF();
    stop(e);
  }
}

void ArticulosVendidos(QWidget*, const std::shared_ptr<data::TDataSource>& source, const core::Date& fecha,
                       const std::optional<core::Date>& fechaFin, bool preview) {
  try {
    const auto filas = articulosVendidos(source, fecha, fechaFin);
    // The title feeds both the report name and its one heading line, and that name also goes to
    // the cut printer.
    ui::TReport report = articulosVendidosReport(articulosVendidosTitulo(fecha, fechaFin));
    ui::ReportRows rows(articulosVendidosRecords(filas));
    documents::printCutsReport(report, rows, report.cName, preview);
  } catch (const std::exception& e) {
    stop(e);
  }
}

}  // namespace noravik::invoices
