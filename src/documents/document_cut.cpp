/*
 * Builds the daily cut of a document register in two forms that share `readDocument`, which
 * converts a dollar document's amounts to pesos and takes the customer's name from a per-run
 * cache. The fixed cut copies the range's active documents, and those cancelled within it, into a
 * private `CutWorkTable`. It then tags that copy with three filtered orders and reads rows back in
 * report order. The print-format cut walks the documents directly and sums contado, crédito and
 * cancelled figures plus the cost and price of the active documents' lines. `fillCutForm` and
 * `printFormatCut` then hand those figures to a print form.
 */
#include "documents/document_cut.h"

#include <algorithm>
#include <map>
#include <system_error>

#include "data/dataset_open.h"
#include "data/datasource_dbf.h"
#include "data/row_fields.h"
#include "documents/document_rows.h"
#include "foundation/files/names.h"
#include "foundation/settings/appdata.h"
#include "foundation/text/picture.h"
#include "platform/core/error.h"
#include "platform/core/letter_case.h"
#include "platform/core/temporary_file.h"
#include "platform/dbf/table.h"

namespace noravik::documents {

using core::Date;
using core::Decimal;
using core::Value;
using data::TDBFDataSet;
using receivables::CutOptions;
namespace fs = std::filesystem;

namespace {

// Reads the field's stored text with the surrounding blanks trimmed.
std::string text(const TDBFDataSet& ds, const char* field) {
  return trimmed(data::storedText(ds, field));
}

// Trimmed and upper-cased, so "usd" and "Dólares" count as dollars while "MXN" and an empty
// currency do not.
bool dollars(const std::string& moneda) {
  const std::string m = core::asciiUpper(trimmed(moneda));
  return m == "USD" || (!m.empty() && m[0] == 'D');
}

// The operation of the cut's errors.
constexpr const char* kCutOperation = "Corte Diario";

// A one-day range (start equal to end) passes; an empty end or an end before the start throws.
std::pair<Date, Date> checkedRange(const CutOptions& cut) {
  const auto range = cut.range();
  if (range.first.isEmpty() || range.second.isEmpty() || range.second < range.first)
    throw core::Error("El rango de fechas del corte no es válido.", kCutOperation);
  return range;
}

// Without a cycle only the start date is named, even when the options carry an end date.
std::string jobDates(const CutOptions& cut) {
  const auto [from, to] = cut.range();
  return cut.ciclo ? "de " + from.toString() + " al " + to.toString() : from.toString();
}

// The customers' names, each read once.
class CustomerNames {
 public:
  // The "Clave" order is set once here, so each later `Seek` looks customers up by their key.
  explicit CustomerNames(const std::shared_ptr<data::TDataSource>& source)
      : clientes_(openTable(source, "Clientes")) {
    clientes_->OrdSetFocus("Clave", {}, false);
  }
  // `try_emplace` inserts an empty name on the first request, and only then seeks. A key missing
  // from Clientes stays cached as empty and is not sought again. The returned reference stays
  // valid because map nodes do not move.
  const std::string& operator()(const std::string& clave) {
    auto [at, added] = names_.try_emplace(clave);
    if (added && clientes_->Seek(Value(clave))) at->second = text(*clientes_, "NOMBRE");
    return at->second;
  }

 private:
  std::shared_ptr<TDBFDataSet> clientes_;
  std::map<std::string, std::string> names_;
};

// The common part of a document's row; `rate` answers its exchange rate to pesos.
void readDocument(TDBFDataSet& ds, CustomerNames& names, CutDocument& r, Decimal& rate,
                  const std::string& condicion) {
  r.serie = text(ds, "SERIE");
  r.folio = text(ds, "FOLIO");
  r.nombre = names(data::storedText(ds, "CLIENTE"));
  r.status = text(ds, "STATUS");
  r.condicion = text(ds, condicion.c_str());
  r.fecha = data::dateField(ds, "FECHA");
  r.dolares = dollars(data::storedText(ds, "MONEDA"));
  // A peso document uses rate 1, so the same multiply-and-round path serves both currencies.
  rate = r.dolares ? data::numberField(ds, "TIPOCAMBIO") : Decimal(1);
  r.tipoCambio = rate;
  // Each figure rounded to the centavo, as the voucher rounds its own, and the total made of the
  // rounded figures (what is not subtotal, IVA or IEPS, such as discounts and withholdings, rounded
  // apart): a row's printed subtotal, IVA and IEPS add up to its printed total.
  const Decimal subtotal = data::numberField(ds, "SUBTOTAL"), iva = data::numberField(ds, "IVA");
  // Tables without an IEPS field count it as zero.
  const Decimal ieps = ds.IsField("IEPS") ? data::numberField(ds, "IEPS") : Decimal(0);
  r.subtotal = (subtotal * rate).round(2);
  r.iva = (iva * rate).round(2);
  r.ieps = (ieps * rate).round(2);
  // Worked example with SUBTOTAL 100, IVA 16, IEPS 0, TOTAL 110 and rate 17.1234. The figures
  // become 1712.34 and 273.97, and the rest of -6 becomes -102.74. The total is 1712.34 + 273.97 -
  // 102.74 = 1883.57.
  const Decimal rest = data::numberField(ds, "TOTAL") - subtotal - iva - ieps;
  r.total = r.subtotal + r.iva + r.ieps + (rest * rate).round(2);
}

// Walks the documents dated in the range, "Fecha" order; the data set's state is kept.
template <class F>
void forEachInRange(TDBFDataSet& documents, const std::pair<Date, Date>& range, F&& f) {
  data::ScopedDataSetState keep(documents);
  documents.OrdSetFocus("Fecha", {}, false);
  // The scope runs on yyyymmdd keys, and the upper bound is the end date followed by a 0xFF byte.
  // Any key that begins with the end date therefore still sorts inside the scope.
  documents.SetScope(Value(range.first.dtos()), Value(range.second.dtos() + "\xff"));
  for (documents.GoTop(); !documents.Eof(); documents.Skip())
    if (!documents.Deleted()) f(documents);
  documents.ClearScope();
}

}  // namespace

// Given the setting "Mine.z ; Other.z", the result is "Mine.z". An empty setting, or one starting
// with ';', falls back to the kind's shipped file.
std::string cutFormatName(const CutKind& kind) {
  const std::string setting = foundation::appdataGet<std::string>(kind.formatSetting, "");
  const std::string first = trimmed(setting.substr(0, setting.find(';')));
  return first.empty() ? kind.formatFile : first;
}

fs::path cutTempFolder() {
  const std::string dir = trimmed(foundation::appdataGet<std::string>("DIR_TEMP", ""));
  return dir.empty() ? core::privateTemporaryFolder() : foundation::localPath(dir);
}

bool cutCancelled(const std::string& status) {
  return status == "C" || status == "S";
}

// Both cancelled statuses collapse to "C". For example, status "S", condition "C" and series "A"
// give "CCA", the same key as a "C" row of that series and condition.
std::string FixedCutRow::groupKey() const {
  return (cutCancelled(status) ? std::string("C") : status) + condicion + serie;
}

// ---- the work table ----

CutWorkTable::CutWorkTable(const TDBFDataSet& documents, const fs::path& folder) {
  try {
    // The unique name is reserved before anything that can fail, so the catch below knows which
    // file to remove.
    const std::string taken = foundation::ZFILEUNIQUE(folder, "dbf", "Temp");
    file_ = folder / taken;
    name_ = fs::path(taken).stem().string();
    // The name is taken by an empty file: the table replaces it.
    std::vector<dbf::FieldSpec> specs;
    // The work table takes each documents' field with its name, type, length and decimals.
    for (const auto& f : documents.table().fields())
      specs.push_back({f.name, static_cast<char>(f.type), f.length, f.decimals});
    // `replace` is needed because the reserved name already exists as an empty file. The table is
    // closed at once and reopened through its own Temp data source.
    dbf::Table::create(file_, specs, data::workTableOptions(), {.replace = true, .durable = false})->close();
    source_ = std::make_shared<data::TDataSource>(folder, data::DataSourceRole::Temp);
    table_ = TDBFDataSet::make(source_, name_);
    // Not shared: the table is opened for this process alone.
    table_->lShared = false;
    table_->Open();
  } catch (const std::exception&) {
    // Any failure drops the table and removes the file and its .fpt memo, ignoring their error
    // codes. It is then reported as the busy-table message, whatever its cause.
    table_.reset();
    if (!file_.empty()) {
      std::error_code ec;
      fs::remove(file_, ec);
      fs::path memo = file_;
      fs::remove(memo.replace_extension(".fpt"), ec);
    }
    throw core::Error(kCutTableBusy, kCutOperation);
  }
}

CutWorkTable::~CutWorkTable() {
  // Close errors are swallowed because a destructor must not throw. The table and source are
  // released before the files are removed, so this object no longer holds them open.
  try {
    if (table_) table_->Close();
  } catch (...) {
  }
  table_.reset();
  source_.reset();
  std::error_code ec;
  fs::remove(file_, ec);
  fs::path memo = file_;
  fs::remove(memo.replace_extension(".fpt"), ec);
}

// ---- the fixed-layout cut ----

std::string fixedCutJob(const CutOptions& cut) {
  return "Corte Diario: " + jobDates(cut);
}

FixedCut fixedCut(const std::shared_ptr<data::TDataSource>& source, TDBFDataSet& work, const CutOptions& cut,
                  const CutKind& kind, const std::function<void(size_t done, size_t total)>& progress) {
  // Throws before anything is opened or copied when the range is invalid.
  const auto range = checkedRange(cut);
  auto docs = openTable(source, kind.table.c_str());
  FixedCut out;
  size_t total = 0, done = 0;
  // The total is counted only when there is a progress callback. It is the count of both orders'
  // scopes, because the two walks below visit each order's records once.
  if (progress) {
    data::ScopedDataSetState keep(*docs);
    for (const char* order : {"Fecha", "FechaCance"}) {
      docs->OrdSetFocus(order, {}, false);
      docs->SetScope(Value(range.first.dtos()), Value(range.second.dtos() + "\xff"));
      total += docs->KeyCount();
    }
    docs->ClearScope();
  }
  // Reports every hundredth record and the last one. For example, a total of 250 reports at 100,
  // 200 and 250.
  const auto tell = [&] {
    if (progress && (++done % 100 == 0 || done == total)) progress(done, total);
  };
  // Any failed append or update throws and abandons the cut, leaving the records copied so far in
  // the work table.
  auto copy = [&](TDBFDataSet& f) {
    if (!work.AddNew()) throw core::Error("No se pudo escribir la tabla del corte.", kCutOperation);
    work.zPasteRecord(f);
    if (!work.Update(true)) throw core::Error("No se pudo escribir la tabla del corte.", kCutOperation);
  };
  // The active documents of the range; the first and last folio of its scope.
  forEachInRange(*docs, range, [&](TDBFDataSet& f) {
    tell();
    const std::string folio = text(f, "SERIE") + text(f, "FOLIO");
    if (out.folioInicio.empty()) out.folioInicio = folio;
    out.folioFinal = folio;
    if (!cutCancelled(text(f, "STATUS"))) copy(f);
  });
  // The documents cancelled in the range, whatever their own date.
  {
    data::ScopedDataSetState keep(*docs);
    docs->OrdSetFocus("FechaCance", {}, false);
    docs->SetScope(Value(range.first.dtos()), Value(range.second.dtos() + "\xff"));
    // `tell` sits in the loop's step, so it counts every record scoped here.
    for (docs->GoTop(); !docs->Eof(); docs->Skip(), tell())
      if (!docs->Deleted() && cutCancelled(text(*docs, "STATUS"))) copy(*docs);
    docs->ClearScope();
  }

  // The two filters are complements, so each copied row lands in exactly one of "Fecha" and
  // "Atrasadas". A row cancelled on its own date stays with the first pass.
  const std::string cancelled = "(Status == \"C\" .OR. Status == \"S\")";
  const std::string ownDay = "DToS(FCancelada) == DToS(Fecha)";
  const std::string key = "Status+" + kind.condicion + "+Serie+Folio";
  work.AddTag("Fecha", key, "!" + cancelled + " .OR. " + ownDay);
  work.AddTag("Atrasadas", key, cancelled + " .AND. !(" + ownDay + ")");
  work.AddTag("Fechas", "DtoS(Fecha)");

  CustomerNames names(source);
  // Appends every row of the given order; the sort applies only to the rows this call added.
  auto read = [&](const char* order, bool atrasada) {
    work.OrdSetFocus(order, {}, false);
    const size_t first = out.rows.size();
    for (work.GoTop(); !work.Eof(); work.Skip()) {
      FixedCutRow r;
      Decimal rate;
      readDocument(work, names, r, rate, kind.condicion);
      r.fcancelada = data::dateField(work, "FCANCELADA");
      r.notaCredito = (data::numberField(work, "NCRED_TOT") * rate).round(2);
      r.atrasada = atrasada;
      out.rows.push_back(std::move(r));
    }
    // Both cancelled statuses make one group: their rows go together, by series and folio (the days
    // apart keep their date order).
    if (!cut.separarFechas)
      std::stable_sort(out.rows.begin() + static_cast<std::ptrdiff_t>(first), out.rows.end(),
                       [](const FixedCutRow& a, const FixedCutRow& b) {
                         // Rows with equal keys fall back to folio order.
                         const std::string ka = a.groupKey(), kb = b.groupKey();
                         return ka != kb ? ka < kb : a.folio < b.folio;
                       });
  };
  // A single pass in date order, where a row is "atrasada" when it is cancelled on a day other
  // than its own date.
  if (cut.separarFechas) {
    read("Fechas", false);
    for (FixedCutRow& r : out.rows)
      r.atrasada = cutCancelled(r.status) && r.fcancelada.dtos() != r.fecha.dtos();
  } else {
    // The on-day rows first, then the other-day cancellations, each pass sorted on its own.
    read("Fecha", false);
    read("Atrasadas", true);
  }
  return out;
}

// ---- the print-format cut ----

std::string formatCutJob(const CutOptions& cut, const CutKind& kind) {
  return kind.jobName + ": " + jobDates(cut);
}

FormatCut formatCut(const std::shared_ptr<data::TDataSource>& source, const CutOptions& cut,
                    const CutKind& kind) {
  // Only documents dated in the range are read. A document cancelled in the range but dated
  // earlier does not appear here, unlike in the fixed cut.
  const auto range = checkedRange(cut);
  auto docs = openTable(source, kind.table.c_str());
  auto lines = openTable(source, kind.lines.c_str());
  CustomerNames names(source);
  FormatCut out;
  FormatCutTotals& t = out.totals;
  forEachInRange(*docs, range, [&](TDBFDataSet& f) {
    FormatCutRow r;
    Decimal rate;
    readDocument(f, names, r, rate, kind.condicion);
    r.cancelada = cutCancelled(r.status);
    const auto pesos = [&](const Decimal& amount) { return (amount * rate).round(2); };
    // The folio span includes cancelled documents.
    if (t.folioInicial.empty()) t.folioInicial = r.serie + r.folio;
    t.folioFinal = r.serie + r.folio;
    // A cancelled document adds only to the cancelled totals, and its lines are not read.
    if (r.cancelada) {
      t.canceladoSubtotal += r.subtotal;
      t.canceladoIva += r.iva;
      t.canceladoTotal += r.total;
    } else {
      // Only condition "C" is contado; any other value counts as crédito.
      const bool contado = r.condicion == "C";
      (contado ? t.contadoSubtotal : t.creditoSubtotal) += r.subtotal;
      (contado ? t.contadoIva : t.creditoIva) += r.iva;
      (contado ? t.contadoTotal : t.creditoTotal) += r.total;
      Decimal costo, precio;
      // Without warehouse keys, the lines are found by the stored, untrimmed series plus folio.
      const std::string lineKey =
          kind.linesByWarehouse ? linesKey(f) : data::storedText(f, "SERIE") + data::storedText(f, "FOLIO");
      forEachLine(*lines, lineKey, [&](TDBFDataSet& l) {
        const Decimal cantidad = data::numberField(l, "CANTIDAD");
        // Each line is rounded in the document's currency and the sums are converted afterwards.
        // For example, quantity 3 at price 33.333 gives 100.00, and a 5.00 discount leaves 95.00.
        costo += (cantidad * data::numberField(l, "COSTO")).round(2);
        precio +=
            (cantidad * data::numberField(l, "PRECIO")).round(2) - data::numberField(l, "DESCUENTO").round(2);
      });
      t.costoVendido += pesos(costo);
      t.precioVendido += pesos(precio);
    }
    out.rows.push_back(std::move(r));
  });
  // Price sold less cost sold; negative when the lines sold below cost.
  t.utilidad = t.precioVendido - t.costoVendido;
  return out;
}

void fillCutForm(printing::ZPrintCutsForm& form, const FormatCut& data, const CutOptions& cut) {
  const FormatCutTotals& t = data.totals;
  // cFolio and cFolioInicial both carry the first folio, and dFecha carries the range's start.
  core::Object& doc = form.record("oDocumento");
  doc.set("cFolio", t.folioInicial);
  doc.set("cFolioInicial", t.folioInicial);
  doc.set("cFolioFinal", t.folioFinal);
  doc.set("dFecha", cut.range().first);
  doc.set("mComentario", cut.titulo);
  doc.set("nSubtotal", t.contadoSubtotal + t.creditoSubtotal);
  doc.set("nIVA", t.contadoIva + t.creditoIva);
  doc.set("nTotal", t.contadoTotal + t.creditoTotal);
  // Dollar documents are added in pesos: the cut says so, and each one's rate.
  const bool dolares =
      std::any_of(data.rows.begin(), data.rows.end(), [](const FormatCutRow& r) { return r.dolares; });
  doc.set("cConversion", dolares ? std::string(kCutConversion) : std::string());
  core::Object& sum = form.record("oTotales");
  sum.set("nContadoSubtotal", t.contadoSubtotal);
  sum.set("nContadoIVA", t.contadoIva);
  sum.set("nContadoTotal", t.contadoTotal);
  sum.set("nCreditoSubtotal", t.creditoSubtotal);
  sum.set("nCreditoIVA", t.creditoIva);
  sum.set("nCreditoTotal", t.creditoTotal);
  sum.set("nCanceladoSubtotal", t.canceladoSubtotal);
  sum.set("nCanceladoIVA", t.canceladoIva);
  sum.set("nCanceladoTotal", t.canceladoTotal);
  sum.set("nCostoVendido", t.costoVendido);
  sum.set("nPrecioVendido", t.precioVendido);
  sum.set("nUtilidadPerdida", t.utilidad);
  for (const FormatCutRow& r : data.rows) {
    // A data row that is not an object is skipped and left unfilled.
    Value row = form.AddData(1);
    if (!row.isObject()) continue;
    core::Object& o = row.asObject();
    o.set("cSerie", r.serie);
    o.set("cFolio", r.folio);
    o.set("cNombre", r.nombre);
    o.set("dFecha", r.fecha);
    o.set("nSubtotal", r.subtotal);
    o.set("nIVA", r.iva);
    o.set("nTotal", r.total);
    o.set("cStatus", r.cancelada ? "Cancelada" : "Activa");
    // Gives text such as "USD a 17.1234", with the picture's leading blanks trimmed.
    o.set("cCambio",
          r.dolares ? "USD a " + trimmed(foundation::ZNUM2SRT(r.tipoCambio, "999,999.9999")) : std::string());
  }
}

printing::DocumentPrintResult printFormatCut(const FormatCut& data, const CutOptions& cut,
                                             printing::DocumentOutput output, const std::string& printer,
                                             const fs::path& pdf, printing::FormatFolders folders,
                                             const CutKind& kind) {
  printing::DocumentPrintRequest request;
  // The dialog's format wins; without one, the kind's setting or shipped file is used.
  request.format = cut.formato.empty() ? cutFormatName(kind) : cut.formato;
  request.output = output;
  request.printer = printer;
  request.jobTitle = formatCutJob(cut, kind);
  if (output == printing::DocumentOutput::Pdf) {
    request.pdfFolder = pdf.parent_path();
    // A path without a file name prints to "corte" in its folder.
    request.pdfName = pdf.stem().string().empty() ? std::string("corte") : pdf.stem().string();
    std::error_code ec;
    // Folder-creation errors are ignored here.
    fs::create_directories(request.pdfFolder, ec);
  }
  printing::ZPrintCutsForm form(folders);
  std::shared_ptr<const printing::zProgram> program;
  // The records are filled through the callback handed to `runFormatForm` rather than before the
  // call.
  return printing::runFormatForm(form, folders, request, program, {}, [&] { fillCutForm(form, data, cut); });
}

}  // namespace noravik::documents
