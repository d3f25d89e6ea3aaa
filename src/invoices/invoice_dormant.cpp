/*
 * Carries out the register's less used single-invoice actions, a line rebuild over several
 * invoices, and the data of the cash cut and articles-sold reports, all without windows. Each
 * action first opens the invoice by series and folio and throws core::Error when it is not stored.
 * Writes go through writeLocked, whose callback builds the field values under the record's lock.
 * The rebuild uses a process-wide flag so only one runs at a time, and puts each invoice's lines
 * back from a temporary table or, failing that, from stamped XML files.
 */
#include "invoices/invoice_dormant.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <map>

#include "data/catsat_readers.h"
#include "data/dataset_open.h"
#include "data/row_fields.h"
#include "documents/document_rows.h"
#include "foundation/files/helpers.h"
#include "foundation/logs/message_hook.h"
#include "foundation/settings/appdata.h"
#include "foundation/text/chars.h"
#include "foundation/text/numbers.h"
#include "platform/core/error.h"
#include "receivables/trimmed.h"

namespace noravik::invoices {

using core::Decimal;
using core::Value;
using data::TDBFDataSet;
using receivables::trimmed;
namespace fs = std::filesystem;

namespace {

// Shared opener for the single-invoice actions: a missing invoice becomes an exception naming
// series and folio, so callers never check for null.
std::shared_ptr<TDBFDataSet> requireInvoice(const std::shared_ptr<data::TDataSource>& source,
                                            const std::string& serie, const std::string& folio) {
  auto f = openInvoice(source, serie, folio);
  if (!f) throw core::Error("No existe la Factura " + serie + folio + ".");
  return f;
}

// Removes every space, inner ones too: "A " + "  12" gives "A12".
std::string noBlanks(std::string s) {
  s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
  return s;
}

// A name part taken from data: nothing that would leave its folder.
bool plainName(const std::string& s) {
  // Rejects an empty name as well as separators and "..", so a blank series and folio never builds
  // a file pattern.
  return !s.empty() && s.find('/') == std::string::npos && s.find('\\') == std::string::npos &&
         s.find("..") == std::string::npos;
}

}  // namespace

InvoicePrintResult DOCPRINTFACTURAS(InvoicePrinter& printer, const std::string& serie,
                                    const std::string& folio, bool desdePago, bool multiples) {
  // The caller's settings are kept whole and put back on both the normal and the exception path;
  // only printer, preview, copies and format are taken from the stored settings.
  const InvoicePrintSettings kept = printer.settings;
  const InvoicePrintSettings now = InvoicePrintSettings::fromSettings();
  printer.settings.printer = now.printer;
  printer.settings.preview = now.preview;
  printer.settings.copies = now.copies;
  printer.settings.format = now.format;
  InvoicePrintResult result;
  try {
    result = printer.DocPrint(serie, folio, desdePago, multiples);
  } catch (...) {
    printer.settings = kept;
    throw;
  }
  printer.settings = kept;
  return result;
}

bool PonProtocolo(const std::shared_ptr<data::TDataSource>& source, const std::string& serie,
                  const std::string& folio, const Question& ask) {
  auto f = requireInvoice(source, serie, folio);
  const bool current = data::logicalField(*f, "PROTOCOLO");
  const std::string text = current ? "La Factura ya cuenta con Asignación de Protocolos\r\n"
                                     "¿ Desea Eliminar la Asignación de Protocolos ?"
                                   : "¿ Desea Marcar la Factura con Asignación de Protocolos ?";
  const bool yes = ask ? ask(text) : foundation::askSystemQuestion(text, false);
  // Declining writes nothing and answers the flag as it was.
  if (!yes) return current;
  // The flag the user was asked about, whatever another station did meanwhile.
  writeLocked(*source, *f, [&] { return FieldValues{{"PROTOCOLO", !current}}; });
  // Read back from the record after the write rather than assumed from !current.
  return data::logicalField(*f, "PROTOCOLO");
}

bool CambiaMostrador(const std::shared_ptr<data::TDataSource>& source, const std::string& serie,
                     const std::string& folio, const TextInput& input) {
  auto f = requireInvoice(source, serie, folio);
  auto m = documents::openTable(source, "Mostrado");
  m->OrdSetFocus("Documento", {}, false);
  // The walk-in row is keyed by the stored, padded ALMACEN, the letter "F", SERIE and FOLIO
  // joined; an invoice without such a row answers false before asking anything.
  if (!m->Seek(Value(data::storedText(*f, "ALMACEN") + "F" + data::storedText(*f, "SERIE") +
                     data::storedText(*f, "FOLIO"))))
    return false;
  // The input is preloaded with the trimmed current name, and its answer is stored trimmed as
  // well.
  const std::optional<std::string> name = input(trimmed(data::storedText(*m, "NOMBRE")));
  if (!name) return false;
  writeLocked(*source, *m, [&] { return FieldValues{{"NOMBRE", trimmed(*name)}}; });
  return true;
}

void GrabaHora(const std::shared_ptr<data::TDataSource>& source, const std::string& serie,
               const std::string& folio, const std::string& hora) {
  const std::string h = trimmed(hora);
  // True when two digits sit at `at` and their value is at most `max`; checking the length first
  // keeps substr and stoi from reading past the text.
  const auto two = [&](size_t at, int max) {
    return at + 2 <= h.size() && std::isdigit(static_cast<unsigned char>(h[at])) &&
           std::isdigit(static_cast<unsigned char>(h[at + 1])) && std::stoi(h.substr(at, 2)) <= max;
  };
  // Both lengths need h[2] == ':'; only the 8-character form checks seconds. "09:30" passes and is
  // stored as "09:30:00"; "9:30" fails on length, "24:00" on the hour, "12:30:60" on the seconds.
  const bool ok = (h.size() == 5 || (h.size() == 8 && h[5] == ':' && two(6, 59))) && h[2] == ':' &&
                  two(0, 23) && two(3, 59);
  if (!ok) throw core::Error("La hora no es válida.");
  // The time is validated before the invoice is opened, so a bad time throws without touching any
  // table.
  auto f = requireInvoice(source, serie, folio);
  writeLocked(*source, *f, [&] { return FieldValues{{"HORA", h.size() == 5 ? h + ":00" : h}}; });
}

TotalesPartidas CalculaTotal(const std::shared_ptr<data::TDataSource>& source, const std::string& serie,
                             const std::string& folio) {
  auto f = requireInvoice(source, serie, folio);
  auto lines = documents::openTable(source, "FactPar");
  TotalesPartidas t;
  documents::forEachLine(*lines, documents::linesKey(*f), [&](TDBFDataSet& l) {
    // Each line's amount is quantity times price: 2 × 50 gives 100. IVA is a percentage divided by
    // 100 (16 gives 16), while IEPSTASA and ISH multiply the amount as stored.
    const Decimal importe = data::numberField(l, "CANTIDAD") * data::numberField(l, "PRECIO");
    t.importe += importe;
    t.iva += importe * data::numberField(l, "IVA") / Decimal(100);
    t.ieps += importe * data::numberField(l, "IEPSTASA");
    t.ish += importe * data::numberField(l, "ISH");
  });
  return t;
}

std::optional<Decimal> VerifiCFDPago(const std::shared_ptr<data::TDataSource>& source,
                                     const std::string& serie, const std::string& folio) {
  auto f = requireInvoice(source, serie, folio);
  // Only CONDICION "R" with CFDTIPO "2" is recomputed; every other invoice returns nothing and
  // nothing is written.
  if (data::textField(*f, "CONDICION") != "R" || data::textField(*f, "CFDTIPO") != "2") return std::nullopt;
  const std::string uuid = trimmed(data::storedText(*f, "FOLFISCAL"));
  if (uuid.empty()) return std::nullopt;
  auto rel = documents::openTable(source, "CFDPgRel");
  auto recibos = documents::openTable(source, "FacPagos");
  rel->OrdSetFocus("CFD", {}, false);
  recibos->OrdSetFocus("Folios", {}, false);
  // The seek uses the stored, untrimmed UUID, as the relation's index holds it; the trimmed copy
  // above only tests for blank.
  const std::string uuidKey = data::storedText(*f, "FOLFISCAL");
  const auto pagado = [&] {
    Decimal sum;
    if (!rel->Seek(Value(uuidKey))) return sum;
    // Walks every relation row of this UUID; deleted rows are skipped, and a row counts only when
    // its receipt is found with STATUS "A".
    for (; !rel->Eof() && data::storedText(*rel, "FOLFISCAL") == uuidKey; rel->Skip()) {
      if (rel->Deleted()) continue;
      // The receipt is the relation's own, by its series and folio.
      if (recibos->Seek(Value(data::storedText(*rel, "SERIE") + data::storedText(*rel, "FOLIO"))) &&
          data::textField(*recibos, "STATUS") == "A")
        sum += data::numberField(*rel, "PAGADO");
    }
    return sum;
  };
  Decimal saldo;
  writeLocked(*source, *f, [&] {
    // The payments are summed inside the locked write, so TOTAL and the receipts are read
    // together: TOTAL 1000 with active payments of 300 and 200 stores SALDO 500.
    saldo = data::numberField(*f, "TOTAL") - pagado();
    return FieldValues{{"SALDO", saldo}};
  });
  return saldo;
}

// ---- rebuilding lost lines ----

namespace {

// Process-wide guard set while RecuperaPartidas runs.
std::atomic<bool> recuperando{false};

// Copies every undeleted temporary row whose lines key matches `key` into the invoice lines inside
// one transaction. Any failure rolls back and rethrows, so the count returned is only of committed
// lines.
size_t fromTemporary(data::TDataSource& source, TDBFDataSet& lines, TDBFDataSet& temp, const std::string& key,
                     const ArticleLookup& articulos) {
  static const char* const kCopied[] = {
      "CODIGO",   "CANTIDAD",  "COSTO",      "PRECIO", "IVA",       "EXENTO", "IEPSTASA", "ISH",
      "PREDIAL",  "IVA_RET",   "IVARTASA",   "IEPS",   "IEPS_TASA", "ISR",    "ISRTASA",  "ISR_RET",
      "ISRRTASA", "DESCONTAR", "COMENTARIO", "ALUMNO", "OFERTA",    "LOTES",  "LOTE"};
  static const char* const kArticle[] = {"UNIMEDIDA", "UNIMEDCVE", "CVEPROSER", "DESCRIP"};
  size_t n = 0;
  source.BeginTrans();
  try {
    for (temp.GoTop(); !temp.Eof(); temp.Skip()) {
      // A full scan of the temporary table; rows are matched by key, not sought through an index.
      if (temp.Deleted() || documents::linesKey(temp) != key) continue;
      if (!lines.AddNew()) throw core::Error("No se pudo agregar la partida.");
      lines.FieldPut("ALMACEN", data::storedText(temp, "ALMACEN"));
      lines.FieldPut("SERIE", data::storedText(temp, "SERIE"));
      lines.FieldPut("FOLIO", data::storedText(temp, "FOLIO"));
      if (temp.IsField("PARTIDA")) lines.FieldPut("PARTIDA", temp.FieldGet("PARTIDA"));
      for (const char* field : kCopied)
        if (temp.IsField(field) && lines.IsField(field)) lines.FieldPut(field, temp.FieldGet(field));
      const std::string codigo = data::storedText(temp, "CODIGO");
      // The article lookup's unit, product key and description win; without a lookup or a match,
      // those four fields come from the temporary row when it has them.
      if (const auto art = articulos ? articulos(codigo) : std::nullopt) {
        lines.FieldPut("UNIMEDIDA", art->unimedida);
        lines.FieldPut("UNIMEDCVE", art->unimedcve);
        lines.FieldPut("CVEPROSER", art->cveproser);
        lines.FieldPut("DESCRIP", art->descrip);
      } else {
        for (const char* field : kArticle)
          if (temp.IsField(field)) lines.FieldPut(field, temp.FieldGet(field));
      }
      if (!lines.Update(true)) throw core::Error("No se pudo grabar la partida.");
      ++n;
    }
    source.CommitTrans();
  } catch (...) {
    source.RollBackTrans();
    throw;
  }
  return n;
}

}  // namespace

std::vector<RecuperaResult> RecuperaPartidas(const std::shared_ptr<data::TDataSource>& source,
                                             const std::vector<std::pair<std::string, std::string>>& facturas,
                                             const RecuperaOptions& options) {
  std::vector<RecuperaResult> out;
  // exchange both tests and sets the flag; a second caller gets EnCurso for each requested invoice
  // and touches no data.
  if (recuperando.exchange(true)) {
    for (const auto& [serie, folio] : facturas) out.push_back({serie, folio, Recuperacion::EnCurso, 0});
    return out;
  }
  // Clears the flag on every exit, including exceptions thrown by the rebuild.
  struct Release {
    ~Release() { recuperando = false; }
  } release;

  const fs::path dirXml =
      options.dirXml.empty() ? fs::path(foundation::appdataGet<std::string>("DIR_XML", "")) : options.dirXml;
  const std::string rfc =
      options.rfc.empty() ? trimmed(foundation::appdataGet<std::string>("EMPRESA_RFC", "")) : options.rfc;
  auto lines = documents::openTable(source, "FactPar");
  std::shared_ptr<TDBFDataSet> temp;
  // Without options.temp the temporary table is never opened and only XML files are tried.
  if (options.temp) temp = data::ZDBUSE("FPartida", true, options.temp);

  for (const auto& [serie, folio] : facturas) {
    RecuperaResult r{serie, folio, Recuperacion::SinDatos, 0};
    auto f = openInvoice(source, serie, folio);
    if (!f) {
      r.como = Recuperacion::NoExiste;
      out.push_back(r);
      continue;
    }
    const std::string key = documents::linesKey(*f);
    bool hasLines = false;
    // The callback only records that a line exists; an invoice with lines is reported ConPartidas
    // and left alone.
    documents::forEachLine(*lines, key, [&](TDBFDataSet&) { hasLines = true; });
    if (hasLines) {
      r.como = Recuperacion::ConPartidas;
      out.push_back(r);
      continue;
    }
    if (options.progress) options.progress("Recuperando Partidas\r\n" + key);
    if (temp) {
      r.partidas = fromTemporary(*source, *lines, *temp, key, options.articulos);
      // A temporary source with no matching rows leaves SinDatos and zero lines, letting the XML
      // search run.
      if (r.partidas > 0) r.como = Recuperacion::Temporal;
    }
    // File names use the stored series and folio with all blanks removed: SERIE "A " and FOLIO "
    // 123" look for "Fact_A123.XML".
    const std::string name = noBlanks(data::storedText(*f, "SERIE") + data::storedText(*f, "FOLIO"));
    if (r.partidas == 0 && plainName(name) && !dirXml.empty()) {
      std::vector<fs::path> candidates = foundation::ZDIRFILES(dirXml, "Fact_" + name + ".XML");
      // The "Recuperados" folder is searched only with a usable RFC, matching RFC + name +
      // anything + ".XML".
      if (plainName(rfc)) {
        const auto more = foundation::ZDIRFILES(dirXml / "Recuperados", rfc + name + "*.XML");
        candidates.insert(candidates.end(), more.begin(), more.end());
      }
      for (const fs::path& file : candidates) {
        const XmlLinesResult x = RECUPERAPARTIDASDEXML(source, file, options.articulos, options.progress);
        // A file counts only when it gave lines and its own series and folio keys equal the
        // invoice's stored ones; the first such file ends the search.
        if (x.lines > 0 && serieKey(x.serie) == data::storedText(*f, "SERIE") &&
            folioKey(x.folio) == data::storedText(*f, "FOLIO")) {
          r.partidas = x.lines;
          r.como = Recuperacion::Xml;
          break;
        }
      }
    }
    out.push_back(r);
  }
  return out;
}

// ---- cash cut and articles sold ----

std::string corteCajaTitulo(const CorteCajaOptions& o) {
  if (o.fechaFin) return "Corte de Caja: de " + o.fecha.toString() + " al " + o.fechaFin->toString();
  return "Corte de Caja: " + o.fecha.toString();
}

std::vector<CorteCajaFila> corteCajaFilas(const std::shared_ptr<data::TDataSource>& source,
                                          const CorteCajaOptions& o,
                                          const std::function<std::string(const std::string&)>& formaPago) {
  auto caja = documents::openTable(source, "CajaPago");
  caja->OrdSetFocus("Fecha", {}, false);
  // Without an end date the range is the single start date.
  const core::Date last = o.fechaFin.value_or(o.fecha);
  const auto name = [&](const std::string& key, const std::string& stored) {
    // An empty name from the lookup or the SAT catalog falls back to the whole stored concept
    // text.
    std::string n = formaPago ? formaPago(key) : data::SQLFORMAPAGOLEE(Value(key));
    return n.empty() ? stored : n;
  };
  std::vector<CorteCajaFila> rows;
  std::map<std::string, size_t> cashOfDay;  // dtos -> row
  // The walk depends on the Fecha order: it starts at the start date and stops at the first row
  // past the last date.
  caja->Seek(Value(o.fecha.dtos()), true);
  for (; !caja->Eof(); caja->Skip()) {
    const core::Date fecha = data::dateField(*caja, "FECHA");
    if (fecha > last) break;
    // Only undeleted rows of document type "f" count.
    if (caja->Deleted() || data::textField(*caja, "TIPODOC") != "f") continue;
    const std::string stored = trimmed(data::storedText(*caja, "CONCEPTO"));
    // The key is the concept up to its first space: "01 Efectivo" gives "01"; text with no space
    // is taken whole.
    const std::string key = stored.substr(0, stored.find(' '));
    CorteCajaFila r;
    r.fecha = fecha;
    r.concepto = key;
    r.formaPago = name(key, stored);
    r.serie = trimmed(data::storedText(*caja, "SERIE"));
    r.folio = trimmed(data::storedText(*caja, "FOLIO"));
    r.documento = trimmed(data::storedText(*caja, "DOCUMENTO"));
    r.autoriza = trimmed(data::storedText(*caja, "AUTORIZA"));
    r.monto = data::numberField(*caja, "MONTO");
    r.recibido = data::numberField(*caja, "RECIBIDO");
    r.cambio = data::numberField(*caja, "CAMBIO");
    r.total = data::numberField(*caja, "TOTAL");
    // Unless broken down, a day's first cash row ("01") stands for all of that day with series and
    // folio cleared; later cash rows add amount, received and change, and total takes the latest
    // row's value.
    if (key == "01" && !o.desglosarEfectivo) {
      const auto at = cashOfDay.find(fecha.dtos());
      if (at != cashOfDay.end()) {
        CorteCajaFila& day = rows[at->second];
        day.monto += r.monto;
        day.recibido += r.recibido;
        day.cambio += r.cambio;
        day.total = r.total;
        continue;
      }
      r.serie.clear();
      r.folio.clear();
      cashOfDay[fecha.dtos()] = rows.size();
    }
    rows.push_back(std::move(r));
  }
  // Stable, so rows with the same concept and date keep the table's order.
  std::stable_sort(rows.begin(), rows.end(), [](const CorteCajaFila& a, const CorteCajaFila& b) {
    return a.concepto != b.concepto ? a.concepto < b.concepto : a.fecha < b.fecha;
  });
  return rows;
}

std::string articulosVendidosTitulo(const core::Date& fecha, const std::optional<core::Date>& fechaFin) {
  if (fechaFin)
    return "Relación de Artículos Vendidos: de " + fecha.toString() + " al " + fechaFin->toString();
  return "Relación de Artículos Vendidos: " + fecha.toString();
}

std::vector<ArticuloVendido> articulosVendidos(const std::shared_ptr<data::TDataSource>& source,
                                               const core::Date& fecha,
                                               const std::optional<core::Date>& fechaFin) {
  auto facturas = documents::openTable(source, "Facturas");
  auto lines = documents::openTable(source, "FactPar");
  facturas->OrdSetFocus("Fecha", {}, false);
  const core::Date last = fechaFin.value_or(fecha);
  std::map<std::string, ArticuloVendido> byCode;
  facturas->Seek(Value(fecha.dtos()), true);
  for (; !facturas->Eof(); facturas->Skip()) {
    if (data::dateField(*facturas, "FECHA") > last) break;
    // Invoices with STATUS "C" and deleted rows are left out.
    if (facturas->Deleted() || data::textField(*facturas, "STATUS") == "C") continue;
    documents::forEachLine(*lines, documents::linesKey(*facturas), [&](TDBFDataSet& l) {
      const std::string codigo = trimmed(data::storedText(l, "CODIGO"));
      // The first line of a code fixes its description, unit and price; later lines of that code
      // only add quantity.
      auto [it, added] = byCode.try_emplace(codigo);
      ArticuloVendido& a = it->second;
      if (added) {
        a.codigo = codigo;
        a.descrip = trimmed(data::storedText(l, "DESCRIP"));
        a.unidad = trimmed(data::storedText(l, "UNIMEDIDA"));
        a.precio = data::numberField(l, "PRECIO");
      }
      a.cantidad += data::numberField(l, "CANTIDAD");
    });
  }
  std::vector<ArticuloVendido> out;
  for (auto& [code, a] : byCode) {
    // The amount uses the first price: 3 at 10 then 2 at 12 gives quantity 5, price 10, amount 50.
    // The map yields the rows in code order.
    a.importe = a.cantidad * a.precio;
    out.push_back(std::move(a));
  }
  return out;
}

}  // namespace noravik::invoices
