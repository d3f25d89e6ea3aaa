/*
 * Looks up customer names and e-mail addresses, builds the multi-line text columns of the customer
 * grid, and posts sale amounts to a customer's monthly and yearly purchase totals. Most lookups
 * save and restore the data set's state around their seeks, so grids over it do not move. A
 * counter-sale lookup tries the shown-document table first and falls back to the customer table.
 * Purchase columns are recomputed from the invoice table on each read. PROVCLIEXCV writes the
 * customer's month row first, then adjusts ANUAL, MENSUAL and ULTFCOMPRA on the customer row the
 * caller has positioned.
 */
#include "catalogs/customer_lookups.h"

#include <algorithm>

#include "catalogs/customer_keys.h"
#include "data/row_fields.h"
#include "data/row_reading.h"
#include "foundation/settings/appdata.h"
#include "foundation/settings/working_date.h"
#include "foundation/text/chars.h"
#include "foundation/text/numbers.h"
#include "foundation/text/picture.h"
#include "platform/core/error.h"
#include "platform/core/letter_case.h"

namespace noravik::catalogs {

using namespace data::row_reading;

// Reads a setting as text, with empty text as the default when the setting is not found.
std::string appdataText(std::string_view name) {
  return foundation::appdataGet<std::string>(name, std::string());
}

namespace {

// The text of a field padded (or cut) to the field's width, as keys are stored.
std::string padded(const TDBFDataSet& ds, std::string_view field, std::string_view text) {
  // Seeks need the key at full field width: "12" in a five-wide field becomes "12   ", and longer
  // text is cut. Without the field, the text is returned unchanged.
  if (!ds.IsField(field)) return std::string(text);
  std::string s(text);
  s.resize(static_cast<size_t>(ds.FieldObject(field).length), ' ');
  return s;
}

// Seeks with the data set's state pushed and popped around it, so grids over it do not move.
template <class Read>
auto withStateKept(TDBFDataSet& ds, Read read) {
  // The Restore guard restores the state when read returns or throws, after its result has been
  // built.
  ds.SaveState(true);
  struct Restore {
    TDBFDataSet& ds;
    ~Restore() { ds.RestoreState(); }
  } restore{ds};
  return read();
}

}  // namespace

namespace {

// The name typed on a counter sale, or empty; `mostrado` stands in its "Documento" order.
std::string counterSaleName(TDBFDataSet& mostrado, std::string_view kind, std::string_view serieFolio,
                            int width) {
  // The "Documento" key is the warehouse (padded to its field), then the kind, then the series and
  // folio, with nothing between them.
  const std::string almacen = padded(mostrado, "ALMACEN", appdataText("cAlmacenClave"));
  if (!mostrado.Seek(Value(almacen + std::string(kind) + std::string(serieFolio)))) return {};
  const std::string name = storedText(mostrado, "NOMBRE");
  // A positive width cuts the name without trimming it, so it keeps the width; otherwise the name
  // comes back trimmed.
  if (width > 0) return foundation::leftChars(name, static_cast<size_t>(width));
  return std::string(foundation::trimBlanks(name));
}

bool isCounterSale(std::string_view kind, const std::string& clave) {
  // A row is a counter sale only when a kind is given and its key equals the configured counter
  // key after the same zero-fill typed keys get.
  return !kind.empty() && clave == customerKeyText(appdataText("CONFIG_ClaveMostrador"));
}

}  // namespace

std::string CLIENTE_SEEK(TDBFDataSet& clientes, TDBFDataSet* mostrado, std::string_view key, bool withKey,
                         std::string_view kind, std::string_view serieFolio, int width) {
  const std::string clave(foundation::trimRightBlanks(key));
  const std::string prefix = withKey ? clave + "-" : std::string();
  // If the counter sale is not found or its name is blank, the customer table's name is used
  // instead.
  if (mostrado && mostrado->lOpen() && isCounterSale(kind, clave)) {
    const std::string name = withStateKept(*mostrado, [&] {
      mostrado->ClearScope();
      mostrado->OrdSetFocus("Documento", {}, false);
      return counterSaleName(*mostrado, kind, serieFolio, width);
    });
    if (!name.empty()) return prefix + name;
  }
  const std::string name = withStateKept(clientes, [&] {
    clientes.ClearScope();
    clientes.OrdSetFocus("Clave", {}, false);
    // An unknown key gives an empty name, so the result is the prefix alone, for example "00012-"
    // when withKey is set.
    return clientes.Seek(Value(padded(clientes, "CLAVE", clave))) ? textField(clientes, "NOMBRE")
                                                                  : std::string();
  });
  return prefix + name;
}

std::string BUSCACLIENTE(std::string_view key, TDBFDataSet& clientes, bool withKey, TDBFDataSet* mostrado,
                         std::string_view kind, std::string_view serieFolio) {
  const std::string clave(foundation::trimRightBlanks(key));
  const std::string prefix = withKey ? clave + "-" : std::string();
  // Unlike CLIENTE_SEEK, both seeks use whatever order each set already has, without saving its
  // state, and the shown-document key here carries no warehouse.
  if (!kind.empty() && mostrado && clave == customerKeyText(appdataText("CONFIG_ClaveMostrador")) &&
      mostrado->Seek(Value(std::string(kind) + std::string(serieFolio))))
    return prefix + storedText(*mostrado, "NOMBRE");
  if (clientes.Seek(Value(padded(clientes, "CLAVE", clave)))) return prefix + storedText(clientes, "NOMBRE");
  return prefix;
}

std::string NOMBRECLAVESLISTA(TDBFDataSet& clientes, std::string_view text) {
  const std::string typed(foundation::trimBlanks(text));
  // Text whose leading number is not zero is taken as a key: "12" with five digits gives "00012".
  // "0" or "abc" falls through to the name search.
  if (!Decimal::parsePrefix(typed).isZero())
    return foundation::ZFILLZERO(typed, foundation::appdataNumber("nClienteDigs", 5).toInt());
  // Each name containing the typed text, compared in upper-case letters, adds its key. Keys are
  // joined with "$" in "Nombre" order.
  const std::string wanted = core::upperLetters(typed);
  std::string keys;
  withStateKept(clientes, [&] {
    clientes.OrdSetFocus("Nombre", {}, false);
    for (clientes.GoTop(); !clientes.Eof(); clientes.Skip()) {
      if (core::upperLetters(textField(clientes, "NOMBRE")).find(wanted) == std::string::npos) continue;
      if (!keys.empty()) keys += "$";
      keys += textField(clientes, "CLAVE");
    }
    // withStateKept returns what read returns, so this lambda returns a dummy value.
    return 0;
  });
  return keys;
}

std::vector<std::string> CLIENTECORREOS(const TDBFDataSet& clientes) {
  std::vector<std::string> list;
  const std::string correos = textField(clientes, "CORREOS");
  size_t from = 0;
  // Splits CORREOS on commas, trims each part, and drops empty and repeated addresses: "a@x,
  // ,a@x,b@y" gives a@x and b@y. The loop ends when from passes the end: the last part's comma is
  // taken as size, so from becomes size + 1.
  while (from <= correos.size()) {
    const size_t comma = std::min(correos.find(',', from), correos.size());
    const std::string address(foundation::trimBlanks(std::string_view(correos).substr(from, comma - from)));
    if (!address.empty() && std::find(list.begin(), list.end(), address) == list.end())
      list.push_back(address);
    from = comma + 1;
  }
  return list;
}

namespace {

std::string trimmedField(const TDBFDataSet& ds, std::string_view field) {
  return std::string(foundation::trimBlanks(storedText(ds, field)));
}

// Empty parts still add their line break, so each value keeps its line: a customer without CURP
// gives "RFC\n".
std::string lines(std::initializer_list<std::string> parts) {
  std::string out;
  bool first = true;
  for (const std::string& p : parts) {
    if (!first) out += "\n";
    out += p;
    first = false;
  }
  return out;
}

}  // namespace

std::string RFCURP(const TDBFDataSet& c) {
  return lines({trimmedField(c, "RFC"), trimmedField(c, "CURP")});
}

std::string CLIEREPEMA(const TDBFDataSet& c) {
  return lines({trimmedField(c, "NOMBRE"), trimmedField(c, "REPRESENTA"), trimmedField(c, "CORREOS")});
}

std::string TELPARRESCEL(const TDBFDataSet& c) {
  return lines({trimmedField(c, "TELOFICINA"), trimmedField(c, "TELRESIDEN"), trimmedField(c, "TEL_FAX")});
}

std::string DIRCOLCDEDO(const TDBFDataSet& c) {
  // The separators are written even when a part is empty, for example ", , Jalisco, México".
  const std::string place = trimmedField(c, "LOCALIDAD") + ", " + trimmedField(c, "CIUDAD") + ", " +
                            trimmedField(c, "ESTADO") + ", " + trimmedField(c, "PAIS");
  return lines({trimmedField(c, "DIRECCION"), trimmedField(c, "COLONIA"), place});
}

std::string CREDITOS(const TDBFDataSet& c) {
  // A customer without credit shows "Sin Autorizar". Otherwise the limit and the days are shown on
  // two lines, the days after "/".
  if (!data::logicalField(c, "CREDITO")) return "Sin Autorizar";
  return foundation::ZTRANSFORM(Value(numberField(c, "LIMCREDITO")), "999,999,999.99") + "\n/" +
         foundation::ZTRANSFORM(Value(numberField(c, "DIASCREDIT")), "999,999");
}

void addCustomerGridFields(TDBFDataSet& clientes) {
  const std::pair<const char*, std::string (*)(const TDBFDataSet&)> columns[] = {{"cNomRepeMa", CLIEREPEMA},
                                                                                 {"cTelPRC", TELPARRESCEL},
                                                                                 {"cDirColCEdo", DIRCOLCDEDO},
                                                                                 {"nCreditos", CREDITOS},
                                                                                 {"cRFCURP", RFCURP}};
  // Only fields not already present are added, so calling this twice adds no duplicates.
  for (const auto& [name, text] : columns)
    if (!clientes.IsField(name))
      clientes.AddUserField(name, [text = text](TDBFDataSet& ds) { return Value(text(ds)); });
}

CustomerPurchases customerPurchases(TDBFDataSet& facturas, const std::string& clave, const Date& day) {
  CustomerPurchases out;
  // An empty key or date gives zero totals without touching the invoices.
  if (clave.empty() || day.isEmpty()) return out;
  data::ScopedDataSetState keep(facturas);
  facturas.ClearScope();
  facturas.OrdSetFocus("Cliente", {}, false);
  const std::string key = padded(facturas, "CLIENTE", clave);
  // A soft seek lands on the customer's first invoice from January 1 of the day's year. The loop
  // stops at another customer or another year.
  facturas.Seek(Value(key + std::to_string(day.year()) + "0101"), true);
  for (; !facturas.Eof(); facturas.Skip()) {
    if (storedText(facturas, "CLIENTE") != key) break;
    const Date fecha = data::dateField(facturas, "FECHA");
    if (fecha.year() != day.year()) break;
    if (facturas.Deleted()) continue;
    const std::string status = textField(facturas, "STATUS");
    // Invoices with status "C" or "S" are left out of both totals.
    if (status == "C" || status == "S") continue;
    Decimal total = numberField(facturas, "TOTAL");
    // A positive exchange rate converts the total and rounds it to cents: 100.00 at 17.2534 gives
    // 1725.34. A zero rate leaves the total as written.
    if (const Decimal rate = numberField(facturas, "TIPOCAMBIO"); rate > Decimal())
      total = (total * rate).round(2);
    out.year += total;
    // The month total counts only invoices in the day's month of the same year.
    if (fecha.month() == day.month()) out.month += total;
  }
  return out;
}

void addCustomerPurchaseFields(TDBFDataSet& clientes, std::shared_ptr<TDBFDataSet> facturas) {
  if (!facturas) return;
  // The shared pointer keeps the invoice table alive as long as the fields exist. Each read scans
  // invoices again, using the working date at that moment.
  auto purchases = [facturas](TDBFDataSet& c) {
    return customerPurchases(*facturas, textField(c, "CLAVE"), foundation::workingDate());
  };
  if (!clientes.IsField("nCompraMes"))
    clientes.AddUserField("nCompraMes", [purchases](TDBFDataSet& c) { return Value(purchases(c).month); });
  if (!clientes.IsField("nCompraAnio"))
    clientes.AddUserField("nCompraAnio", [purchases](TDBFDataSet& c) { return Value(purchases(c).year); });
}

namespace {

// Where a sale of `fecha` sits among the accumulators of a customer whose last purchase was `last`.
enum class Bucket { Later, ThisMonth, ThisYear, Older };

Bucket bucketOf(const Date& fecha, const Date& last) {
  // Months are counted as year*12+month, so comparisons work across years: December 2024 is 24300
  // and January 2025 is 24301.
  const int sale = fecha.year() * 12 + fecha.month(), lastMonth = last.year() * 12 + last.month();
  if (last.isEmpty() || sale > lastMonth) return Bucket::Later;
  if (sale == lastMonth) return Bucket::ThisMonth;
  return fecha.year() == last.year() ? Bucket::ThisYear : Bucket::Older;
}

void editRow(TDBFDataSet& ds, const char* what) {
  if (!ds.Edit()) throw core::Error("No se pudo bloquear " + std::string(what), "PROVCLIEXCV", {});
}

void postToCustomer(TDBFDataSet& c, const Decimal& amount, const Date& fecha, bool add) {
  const Date last = data::dateField(c, "ULTFCOMPRA");
  Decimal anual = numberField(c, "ANUAL"), mensual = numberField(c, "MENSUAL");
  const Decimal signedAmount = add ? amount : -amount;
  switch (bucketOf(fecha, last)) {
    case Bucket::Later:
      // A later sale opens a new month. In the same year the old MENSUAL moves into ANUAL; in a
      // new year ANUAL is zeroed. Then MENSUAL becomes the amount. For example, MENSUAL 500, ANUAL
      // 1000, a sale of 200 two months later gives ANUAL 1500 and MENSUAL 200.
      if (!add) return;  // a sale after the last purchase was never posted
      if (fecha.year() != last.year()) {
        anual = 0;
      } else {
        anual += mensual;
      }
      mensual = 0;
      mensual += amount;
      break;
    case Bucket::ThisMonth:
      mensual += signedAmount;
      break;
    case Bucket::ThisYear:
      anual += signedAmount;
      break;
    case Bucket::Older:
      return;  // a closed year's purchases are no longer counted
  }
  // The row is locked only after the new totals are known, so returns above leave it untouched. A
  // failed lock or write throws core::Error.
  editRow(c, "el cliente");
  c.FieldPut("ANUAL", anual);
  c.FieldPut("MENSUAL", mensual);
  // ULTFCOMPRA only moves forward, and only when a sale is added.
  if (add && last < fecha) c.FieldPut("ULTFCOMPRA", fecha);
  if (!c.Update(true)) throw core::Error("No se pudo grabar el cliente", "PROVCLIEXCV", {});
}

}  // namespace

void PROVCLIEXCV(TDBFDataSet& meses, TDBFDataSet& clientes, const std::string& clave, const Decimal& amount,
                 const std::string& condicion, const Date& fecha, bool add) {
  if (fecha.isEmpty()) return;
  // "R" posts to CREDITO and "C" to CONTADO. Any other condition still creates or rewrites the
  // month row, but changes no amount on it.
  const char* column = condicion == "R" ? "CREDITO" : condicion == "C" ? "CONTADO" : nullptr;
  {
    data::ScopedDataSetState keep(meses);
    meses.ClearScope();
    meses.OrdSetFocus("Clave", {}, false);
    // The month row's key is the padded customer key followed by the year and month of fecha,
    // taken as the first six characters of dtos.
    const std::string key = padded(meses, "CLAVE", clave) + fecha.dtos().substr(0, 6);
    if (meses.Seek(Value(key))) {
      editRow(meses, "el mes del cliente");
    } else {
      if (!meses.AddNew()) throw core::Error("No se pudo agregar el mes del cliente", "PROVCLIEXCV", {});
      meses.FieldPut("CLAVE", clave);
      meses.FieldPut("MES", fecha);
    }
    if (column) meses.FieldPut(column, numberField(meses, column) + (add ? amount : -amount));
    if (!meses.Update(true)) throw core::Error("No se pudo grabar el mes del cliente", "PROVCLIEXCV", {});
  }
  // The block has closed, so the month table's state is restored before the customer row is
  // posted.
  postToCustomer(clientes, amount, fecha, add);
}

// The unnamed text argument is not used; the amount is subtracted as in PROVCLIEXCV with add
// false.
void CLIERESTAVENTA(TDBFDataSet& clientes, const Decimal& amount, const std::string&, const Date& fecha) {
  postToCustomer(clientes, amount, fecha, false);
}

void CLIESUMAVENTA(TDBFDataSet& clientes, const Decimal& amount, const Date& fecha) {
  postToCustomer(clientes, amount, fecha, true);
}

std::optional<ArticuloEncontrado> ARTI_SEEK(std::string_view, bool) {
  return std::nullopt;
}

}  // namespace noravik::catalogs
