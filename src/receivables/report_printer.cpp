/*
 * Turns a receivables work table into a report and either prints it, previews it or writes it as a
 * PDF. receivablesReport builds the columns, groups and fonts from the ReportLayout;
 * receivablesRecords reads the table's records into rows indexed by Field; totalsPerCurrency then
 * adds a currency group or header from those rows, and the report runs over them. Every column and
 * group closure reads its row by Field index, so the enum, kFieldNames and the table's field names
 * must stay in step. The customers' names are shared by the closures through a copied map, so the
 * report may outlive the layout.
 */
#include "receivables/report_printer.h"

#include <algorithm>
#include <map>
#include <memory>

#include "foundation/boxes/message_box.h"
#include "foundation/text/dates.h"
#include "platform/core/letter_case.h"
#include "receivables/trimmed.h"
#include "ui/report_font.h"
#include "ui/tprinter.h"

namespace noravik::receivables {

using core::Value;

namespace {

// The work table's fields, in the order of the records.
enum Field : size_t {
  // Each value is a position in a ReportRow; kFieldCount sizes every row and kFieldNames.
  kCliente,
  kAlmacen,
  kFolio,
  kFolioMovto,
  kFecha,
  kFVence,
  kRetraso,
  kConcepto,
  kDocumento,
  kComentario,
  kMonto,
  kSaldo,
  kMoneda,
  kFieldCount
};
// Names passed to FieldGet, in the same order as Field: inserting a field means inserting its name
// at the same place.
constexpr const char* kFieldNames[kFieldCount] = {
    "Cliente",  "Almacen",   "Folio",      "FolioMovto", "Fecha", "FVence", "Retraso",
    "Concepto", "Documento", "Comentario", "Monto",      "Saldo", "Moneda"};

std::string text(const ui::ReportRow& r, size_t f) {
  // Anything but text (an empty or unread field) reads as empty text, so folio and group keys
  // still concatenate.
  return r[f].isText() ? r[f].asText() : std::string();
}

std::string dateText(const ui::ReportRow& r, size_t f) {
  // An empty or non-date value prints blank rather than a formatted empty date.
  return r[f].isDate() && !r[f].asDate().isEmpty() ? foundation::ZDTOSTR(r[f].asDate(), "dd-mmm-yyyy")
                                                   : std::string();
}

ui::TRptColumn textColumn(std::string title, std::function<Value(const ui::ReportRow&)> data, int size) {
  ui::TRptColumn c;
  c.aTitle = {std::move(title)};
  c.aData = {std::move(data)};
  c.aPicture = {""};
  // A single title line and a single data line with no picture; the caller gives the width.
  c.nSize = size;
  return c;
}

ui::TRptColumn numberColumn(std::string title, size_t field, const char* picture, bool total) {
  ui::TRptColumn c = ui::TRptColumn::field(std::move(title), field, picture, total, 2);
  // The width is the picture's length: 14 for "999,999,999.99", 13 for "99,999,999.99".
  c.nSize = static_cast<int>(std::string_view(picture).size());
  return c;
}

// Days late: blank when 0.
ui::TRptColumn retrasoColumn() {
  ui::TRptColumn c = textColumn(
      "Retraso",
      [](const ui::ReportRow& r) {
        // A zero or non-number gives empty text, so no "0" shows; any other number passes through
        // to the "999" picture.
        return r[kRetraso].isNumber() && !r[kRetraso].asNumber().isZero() ? r[kRetraso]
                                                                          : Value(std::string());
      },
      8);
  c.aPicture = {"999"};
  c.nAlign = 2;
  return c;
}

ui::TRptColumn dateColumn(std::string title, size_t field) {
  return textColumn(
      std::move(title), [field](const ui::ReportRow& r) { return Value(dateText(r, field)); }, 11);
}

ui::TRptColumn folioColumn(int size) {
  // Warehouse and folio are joined with no separator: "A" and "123" print "A123".
  return textColumn(
      "Folio", [](const ui::ReportRow& r) { return Value(text(r, kAlmacen) + text(r, kFolio)); }, size);
}

std::function<std::string(const Value&)> fixed(std::string caption) {
  // A caption that ignores the group's key.
  return [caption = std::move(caption)](const Value&) { return caption; };
}

using Customers = std::shared_ptr<const std::map<std::string, ReportLayout::Customer>>;

// The customer's header: key, name and credit days.
std::string customerHeader(const Customers& customers, const std::string& clave, int daysWidth) {
  // A customer missing from the map prints an empty name and 0 days.
  const auto c = customers->find(clave);
  const std::string name = c == customers->end() ? std::string() : c->second.nombre;
  std::string days = std::to_string(c == customers->end() ? 0 : c->second.diasCredito);
  // Days are padded on the left to `daysWidth`: 30 with width 10 gives eight spaces then "30";
  // width 0 adds none, so key "C1", name "N" and 30 days print "C1 N    30 Días".
  if (static_cast<int>(days.size()) < daysWidth)
    days.insert(0, static_cast<size_t>(daysWidth) - days.size(), ' ');
  return clave + " " + name + "    " + days + " Días";
}

ui::TRptGroup customerGroup(const Customers& customers, int daysWidth,
                            std::function<Value(const ui::ReportRow&)> key) {
  ui::TRptGroup g;
  g.bGroup = std::move(key);
  // The header reads the group's key as the customer key, so `key` must yield the bare key or the
  // header is overridden, as the overdue report does.
  g.bHeader = [customers, daysWidth](const Value& k) {
    return customerHeader(customers, k.isText() ? k.asText() : std::string(), daysWidth);
  };
  g.bFooter = fixed("Total x Cliente");
  return g;
}

ui::TRptGroup documentGroup() {
  ui::TRptGroup g;
  g.bGroup = [](const ui::ReportRow& r) {
    // The key holds customer, warehouse and folio, so the same folio under another customer or
    // warehouse starts a new group.
    return Value(text(r, kCliente) + "|" + text(r, kAlmacen) + "|" + text(r, kFolio));
  };
  g.bFooter = fixed("Total x Documento:");
  return g;
}

// With one row per movement the signed amounts add up to what the documents owe and each row's
// balance is a running one: the amounts are totalled. With one row per document its balance is what
// it owes and its amount the original one: the balances are totalled.
void movementColumns(ui::TReport& report, bool comentarios, bool movements) {
  ui::TRptColumn movto = textColumn(
      "#Movto", [](const ui::ReportRow& r) { return Value(text(r, kFolioMovto)); }, 8);
  ui::TRptColumn concepto = textColumn(
      "Concepto", [](const ui::ReportRow& r) { return Value(text(r, kConcepto)); }, 25);
  // Comments become a second data line under the concept, and the column wraps.
  if (comentarios) {
    concepto.aData.push_back([](const ui::ReportRow& r) { return Value(text(r, kComentario)); });
    concepto.lMultiLine = true;
  }
  ui::TRptColumn documento = textColumn(
      "Documento", [](const ui::ReportRow& r) { return Value(core::asciiUpper(text(r, kDocumento))); }, 20);
  // Exactly one of Monto and Saldo is totalled, chosen by `movements`.
  report.aColumns = {std::move(movto),
                     folioColumn(11),
                     std::move(concepto),
                     std::move(documento),
                     dateColumn("Fecha", kFecha),
                     dateColumn("Vence", kFVence),
                     retrasoColumn(),
                     numberColumn("Monto", kMonto, "999,999,999.99", movements),
                     numberColumn("Saldo", kSaldo, "99,999,999.99", !movements)};
}

// Pesos and dollars are never added together: with rows of more than one currency each currency
// is a group of its own with its totals, and neither the pages nor the report total them all; with
// dollars alone the header says so.
void totalsPerCurrency(ui::TReport& report, const std::vector<ui::ReportRow>& rows) {
  std::vector<std::string> currencies;
  for (const ui::ReportRow& r : rows) {
    // An empty currency counts as "MXN"; currencies are kept in first-seen order.
    const std::string m = text(r, kMoneda).empty() ? std::string("MXN") : text(r, kMoneda);
    if (std::find(currencies.begin(), currencies.end(), m) == currencies.end()) currencies.push_back(m);
  }
  // A single currency other than MXN only gets a header line; with none or one currency no group
  // is added.
  if (currencies.size() == 1 && currencies[0] != "MXN")
    report.aHeader.push_back("Importes en " + currencies[0]);
  if (currencies.size() <= 1) return;
  ui::TRptGroup g;
  g.bGroup = [](const ui::ReportRow& r) {
    return Value(text(r, kMoneda).empty() ? std::string("MXN") : text(r, kMoneda));
  };
  g.bHeader = [](const Value& k) { return "Moneda: " + (k.isText() ? k.asText() : std::string()); };
  g.bFooter = [](const Value& k) { return "Total " + (k.isText() ? k.asText() : std::string()) + ":"; };
  // Inserted first, the currency group encloses the customer and document groups, so its totals
  // never mix currencies; page and grand totals are switched off for the same reason.
  report.aGroups.insert(report.aGroups.begin(), std::move(g));
  report.lPageTotal = false;
  report.lGrandTotal = false;
}

}  // namespace

// The set-up's headers replace the report's only when there are some.
ui::TReport setUpReport(const ReportSetup& setup, const std::string& job) {
  ui::TReport report;
  report.cName = job;
  if (!setup.headers.empty()) report.aHeader = setup.headers;
  report.aTitle = setup.titles;
  report.cPageTotalText = setup.subtotalCaption;
  report.cGrandTotalText = setup.totalCaption;
  report.lPrintSummaryGroup = setup.summary;
  report.lAutoLand = true;
  return report;
}

ui::TReport receivablesReport(const ReportSetup& setup, const ReportLayout& layout, const std::string& job) {
  ui::TReport report = setUpReport(setup, job);
  // A shared copy, so the header and column closures stay valid after `layout` is gone.
  const auto customers =
      std::make_shared<const std::map<std::string, ReportLayout::Customer>>(layout.clientes);
  const bool overdue = layout.kind == ReportKind::Overdue;
  const bool selective = layout.kind == ReportKind::Selective;
  // Overdue and selective reports use Courier New 8, Arial 10 and Arial 12 bold; the others Arial
  // 8, Arial 8 and Arial 10 bold.
  report.aFonts = {
      overdue || selective ? ui::reportFont("Courier New", 8) : ui::reportFont("Arial", 8),
      overdue || selective ? ui::reportFont("Arial", 10) : ui::reportFont("Arial", 8),
      overdue || selective ? ui::reportFont("Arial", 12, true) : ui::reportFont("Arial", 10, true)};
  switch (layout.kind) {
    case ReportKind::Statement:
      // The statement always has one row per movement without comments, grouped by document.
      movementColumns(report, false, true);
      report.aGroups = {documentGroup()};
      break;
    case ReportKind::Collection:
      movementColumns(report, layout.comentarios, layout.movimientos);
      // With both groups on, the customer group encloses the document group, as they are pushed in
      // that order.
      if (layout.porCliente)
        report.aGroups.push_back(
            customerGroup(customers, 0, [](const ui::ReportRow& r) { return r[kCliente]; }));
      if (layout.porDocumento) report.aGroups.push_back(documentGroup());
      break;
    case ReportKind::Selective:
      report.aColumns = {
          textColumn(
              "Concepto", [](const ui::ReportRow& r) { return Value(text(r, kConcepto)); }, 25),
          folioColumn(9),
          dateColumn("Fecha", kFecha),
          dateColumn("Vence", kFVence),
          retrasoColumn(),
          numberColumn("Monto", kMonto, "999,999,999.99", true),
          numberColumn("Saldo", kSaldo, "99,999,999.99", true)};
      // Both amounts are totalled, grouped by customer only.
      report.aGroups = {customerGroup(customers, 0, [](const ui::ReportRow& r) { return r[kCliente]; })};
      break;
    case ReportKind::Overdue: {
      report.lBlankWhenZero = true;
      if (layout.overdue.documentos) {
        // With documentos each row is a document; otherwise the first column is "key-name", cut to
        // 50 characters, and blank for an empty key.
        report.aColumns = {folioColumn(10), dateColumn("Fecha", kFecha), dateColumn("Vence", kFVence)};
      } else {
        report.aColumns = {textColumn(
            "Cliente",
            [customers](const ui::ReportRow& r) {
              const std::string clave = text(r, kCliente);
              const auto c = customers->find(clave);
              const std::string name = clave.empty()
                                           ? std::string()
                                           : clave + "-" + (c == customers->end() ? "" : c->second.nombre);
              return Value(name.substr(0, 50));
            },
            50)};
      }
      report.aColumns.push_back(retrasoColumn());
      report.aColumns.push_back(numberColumn("Monto", kMonto, "999,999,999.99", true));
      report.aColumns.push_back(numberColumn("Saldo", kSaldo, "99,999,999.99", true));
      // The bucket's caption is the row's concept.
      if (layout.overdue.ciclos) {
        ui::TRptGroup g;
        g.bGroup = [](const ui::ReportRow& r) { return Value(text(r, kConcepto)); };
        g.bHeader = [](const Value& k) { return k.isText() ? k.asText() : std::string(); };
        g.bFooter = [](const Value& k) { return "Totales " + (k.isText() ? k.asText() : std::string()); };
        report.aGroups.push_back(std::move(g));
      }
      if (layout.overdue.documentos) {
        // The key joins bucket and customer, so each bucket restarts its customer groups; the
        // header keeps what follows the first "|" and pads the days to 10.
        ui::TRptGroup g = customerGroup(customers, 10, [](const ui::ReportRow& r) {
          return Value(text(r, kConcepto) + "|" + text(r, kCliente));
        });
        g.bHeader = [customers](const Value& k) {
          const std::string key = k.isText() ? k.asText() : std::string();
          return customerHeader(customers, key.substr(key.find('|') + 1), 10);
        };
        report.aGroups.push_back(std::move(g));
      }
      break;
    }
  }
  // Every column uses the same font slots for its data and its title.
  for (ui::TRptColumn& c : report.aColumns) {
    c.nDataFont = 1;
    c.nTitleFont = 2;
  }
  if (layout.pautado) {  // rows ruled in light grey
    report.nGridStyle = 2;
    report.nClrGrid = kPautadoColor;
  }
  return report;
}

std::vector<ui::ReportRow> receivablesRecords(data::TMemDataSet& table, const ReportLayout& layout) {
  data::TDBFDataSet& ds = table.dataSet();
  // The overdue report reads under order "0", the others under "Cliente" so a customer's rows come
  // together for the group breaks; the order in focus before is put back afterwards, "0" when
  // there was none.
  const std::string order = ds.OrdSetFocus(layout.kind == ReportKind::Overdue ? "0" : "Cliente", {}, false);
  std::vector<ui::ReportRow> rows;
  for (ds.GoTop(); !ds.Eof(); ds.Skip()) {
    ui::ReportRow r(kFieldCount);
    for (size_t f = 0; f < kFieldCount; ++f) {
      Value v = ds.FieldGet(kFieldNames[f]);
      // Text is trimmed so group keys and captions match however the table pads its fields.
      if (v.isText()) v = Value(trimmed(v.asText()));
      r[f] = std::move(v);
    }
    rows.push_back(std::move(r));
  }
  ds.OrdSetFocus(order.empty() ? "0" : order, {}, false);
  return rows;
}

bool writeReceivablesPdf(const ReportSetup& setup, const ReportLayout& layout, data::TMemDataSet& table,
                         const std::string& job, const std::filesystem::path& file) {
  ui::TReport report = receivablesReport(setup, layout, job);
  const std::vector<ui::ReportRow> rows = receivablesRecords(table, layout);
  totalsPerCurrency(report, rows);
  ui::ReportRows records(rows);
  // An empty table writes no file and answers false.
  if (records.count() == 0) return false;
  return report.ToPdf(records, file);
}

void printReceivablesReport(const ReportSetup& setup, const ReportLayout& layout, data::TMemDataSet& table,
                            const std::string& job) {
  ui::TPrinter printer;
  printer.PrinterName(setup.printer);
  printer.title = job;
  ui::TReport report = receivablesReport(setup, layout, job);
  // The paper size comes from the chosen printer before the report runs, so the layout fits it.
  report.nPaperWidth = printer.paperWidth();
  report.nPaperHeight = printer.paperHeight();
  const std::vector<ui::ReportRow> rows = receivablesRecords(table, layout);
  totalsPerCurrency(report, rows);
  ui::ReportRows records(rows);
  // When the run fails nothing is printed or previewed and no message is shown here.
  if (!report.Run(records, printer.pages)) return;
  if (setup.preview) {
    printer.Preview(true);
    return;
  }
  std::string error;
  if (!printer.printPages(0, 0, &error))
    foundation::ZMSGSTOP(error.empty() ? "No se pudo imprimir el reporte." : error, job);
}

}  // namespace noravik::receivables
