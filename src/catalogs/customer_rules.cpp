/*
 * Holds the customer editor's checks that need no window: RFC structure and uniqueness, SAT
 * catalog look-ups for regime and CFDI use, e-mail splitting and checking, blank clean-up and
 * record pasting. The catalog helpers open the store of the catalog folder on each call. They
 * treat a missing catalog or a read failure as a pass, so customerRefusal only blocks a code that
 * an installed catalog lacks. customerRefusalText is built on customerRefusal, and
 * invoiceDatumMissing on regimenKey. rfcHolder borrows a data set and hands it back as it found
 * it.
 */
#include "catalogs/customer_rules.h"

#include <tuple>

#include "data/catsat_readers.h"
#include "data/catsat_store.h"
#include "foundation/logs/debug.h"
#include "foundation/text/regex.h"
#include "platform/core/letter_case.h"

namespace noravik::catalogs {

namespace {

// Trims blanks, tabs and line ends from both ends; an empty or all-blank text gives an empty
// string.
std::string trimmed(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return std::string(s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1));
}

}  // namespace

// A function-local static, built on the first call, so every caller shares the one list.
const std::vector<std::string>& customerLedgerFields() {
  static const std::vector<std::string> fields = {"SALDO", "ANUAL", "MENSUAL", "ULTFCOMPRA"};
  return fields;
}

bool satCatalogHas(const char* file, std::string_view key) {
  try {
    auto store = data::catalogStoreFor(data::catalogFolder());
    // A catalog that is not installed lets the key pass. So does one with no columns, or an
    // exception from the store, which is only logged.
    if (!store->exists(file)) return true;
    const std::vector<data::CatalogColumn> columns = store->columns(file);
    return columns.empty() || store->count(file, {{columns.front().name, data::CatalogFilter::Op::Equal,
                                                   core::Value(std::string(key))}}) > 0;
  } catch (const std::exception& e) {
    foundation::LOGDEBUG(std::string("Error ") + file + ": " + e.what());
    return true;
  }
}

std::string satCatalogKey(const char* file, std::string_view key) {
  const std::string k = trimmed(key);
  try {
    auto store = data::catalogStoreFor(data::catalogFolder());
    // k is already trimmed here, so only its letter case changes.
    if (!store->exists(file)) return core::upperLetters(k);
    const std::vector<data::CatalogColumn> columns = store->columns(file);
    if (columns.empty() || k.empty()) return k;
    // Reads at most one row of the key column equal to k. The catalog's own text is returned,
    // trimmed, so a match in another letter case comes back as the catalog writes it; any other
    // outcome, an error included, falls through to k.
    const data::CatalogRows found =
        store->select(file, {columns.front().name},
                      {{columns.front().name, data::CatalogFilter::Op::Equal, core::Value(k)}}, 1);
    if (!found.rows.empty() && !found.rows.front().empty() && found.rows.front().front().isText())
      return trimmed(found.rows.front().front().asText());
  } catch (const std::exception& e) {
    foundation::LOGDEBUG(std::string("Error ") + file + ": " + e.what());
  }
  return k;
}

std::string customerRefusal(std::string_view nombre, std::string_view regimen, std::string_view usoCfdi) {
  // The checks run in a fixed order and the first failure wins: the name, then the regime, then
  // the CFDI use.
  if (trimmed(nombre).empty()) return "sin nombre";
  if (const std::string r = trimmed(regimen); !r.empty() && !satCatalogHas("catRegimenFiscal.txt", r))
    return "el régimen fiscal \"" + r + "\" no está en el catálogo del SAT";
  if (const std::string u = trimmed(usoCfdi); !u.empty() && !satCatalogHas("catUsoCFDi.txt", u))
    return "el uso de CFDI \"" + u + "\" no está en el catálogo del SAT";
  return {};
}

std::string customerRefusalText(std::string_view nombre, std::string_view regimen, std::string_view usoCfdi) {
  std::string why = customerRefusal(nombre, regimen, usoCfdi);
  if (why.empty()) return why;
  // Only "sin nombre" is replaced by a whole sentence. The catalog reasons start with "el", so
  // capitalising the first letter turns "el régimen fiscal..." into "El régimen fiscal...", and
  // ".\r\nCorrija y Reintente." is then appended.
  if (why == "sin nombre")
    why = "Dato Nombre No debe estar Vacío";
  else
    why[0] = 'E';
  return why + ".\r\nCorrija y Reintente.";
}

std::optional<MissingDatum> invoiceDatumMissing(const InvoiceCustomer& c) {
  // Pointers into c avoid copies. The table's order decides which datum is reported when several
  // are empty.
  const std::tuple<const std::string*, const char*, const char*> required[] = {
      {&c.rfc, "RFC", "Dato R.F.C. No debe estar Vacío."},
      {&c.nombre, "NOMBRE", "Dato Nombre No debe estar Vacío."},
      {&c.direccion, "DIRECCION", "Dato Dirección No debe estar Vacío."},
      {&c.numExterior, "NOEXTERIOR", "Dato Número Exterior No debe estar Vacío."},
      {&c.colonia, "COLONIA", "Dato Colonia No debe estar Vacío."},
      {&c.ciudad, "CIUDAD", "Dato Ciudad No debe estar Vacío."},
      {&c.estado, "ESTADO", "Dato Estado No debe estar Vacío."},
      {&c.pais, "PAIS", "Dato País No debe estar Vacío."},
      {&c.codPostal, "CODPOSTAL", "Dato Código Postal No debe estar Vacío."},
  };
  for (const auto& [value, field, message] : required)
    if (trimmed(*value).empty()) return MissingDatum{field, message};
  // The regime is judged by its key part, so a value such as "-General" counts as empty.
  if (regimenKey(c.regimen).empty())
    return MissingDatum{"REGFISCAL", "Dato Régimen Fiscal No debe estar Vacío."};
  return std::nullopt;
}

std::string regimenKey(std::string_view regimen) {
  const std::string r = trimmed(regimen);
  // Cuts at the first blank or hyphen: "601-General de Ley" and "601 General" both give "601".
  // With neither character, find_first_of gives npos and the whole trimmed text is kept.
  return r.substr(0, r.find_first_of(" -"));
}

std::string rfcCleaned(std::string_view rfc) {
  std::string out;
  for (char c : rfc)
    if (c != ' ' && c != '-') out += c;
  return out;
}

bool rfcStructureValid(std::string_view rfc) {
  return foundation::ZREGEX("^[A-ZÑ&]{3,4}[0-9]{6}[A-Z0-9]{2}[0-9A-Z]$", rfc);
}

bool rfcIsGeneric(std::string_view rfc) {
  const std::string r = trimmed(rfc);
  return r == "XAXX010101000" || r == "XEXX010101000";
}

std::optional<std::string> rfcHolder(data::TDBFDataSet& ds, const std::vector<std::string>& forms,
                                     uint32_t except) {
  // The guard puts back order, scope, filter and row on every return, so clearing the filter and
  // scope here only widens the search to every row.
  data::ScopedDataSetState state(ds);
  ds.ClearFilter();
  ds.ClearScope();
  ds.OrdSetFocus("RFC", {}, false);
  // With no "RFC" order the index key is empty and no search is possible, so no holder is
  // reported.
  if (ds.IndexKey().empty()) return std::nullopt;
  for (const auto& form : forms) {
    const std::string rfc = trimmed(form);
    if (rfc.empty()) continue;
    // Walks the run of rows that Seek lands on while their stored RFC, trimmed, equals the form.
    // Record except, the one being edited, is passed over, so a customer never collides with
    // itself.
    for (bool found = ds.Seek(core::Value(rfc)); found && !ds.Eof(); ds.Skip()) {
      if (trimmed(ds.FieldGet("RFC", data::FieldRead::Stored).asText()) != rfc) break;
      if (ds.RecNo() != except) return trimmed(ds.FieldGet("CLAVE", data::FieldRead::Stored).asText());
    }
  }
  return std::nullopt;
}

std::string rfcExistsText(std::string_view rfc) {
  return "R.F.C.: " + std::string(rfc) + "\r\nya Existente en otra Clave.\r\nVerifique.";
}

bool emailValid(std::string_view address) {
  return foundation::ZREGEX("^[a-z0-9._%-]+@[a-z0-9.-]+\\.[a-z]{2,63}$", address, false);
}

std::string typedMailRefusal(std::string_view address) {
  return "El Correo \"" + trimmed(address) +
         "\" no es una dirección válida (nombre@dominio.mx).\r\nCorríjalo o bórrelo y Reintente.";
}

std::vector<std::string> emailsSplit(std::string_view correos) {
  std::vector<std::string> out;
  size_t pos = 0;
  while (pos <= correos.size()) {
    const size_t comma = correos.find(',', pos);
    const std::string part =
        trimmed(correos.substr(pos, comma == std::string_view::npos ? std::string_view::npos : comma - pos));
    if (!part.empty()) out.push_back(part);
    if (comma == std::string_view::npos) break;
    pos = comma + 1;
  }
  return out;
}

std::string emailsJoined(const std::vector<std::string>& addresses) {
  std::string out;
  // Puts commas only between addresses, with no blank after them.
  for (const auto& a : addresses) out += (out.empty() ? "" : ",") + a;
  return out;
}

std::string spacesCleaned(std::string_view text) {
  std::string s;
  for (size_t i = 0; i < text.size(); ++i) {
    // Only CR-LF pairs are removed, and the text on both sides is joined with nothing between: a
    // CR-LF between "Av." and "Juárez" gives "Av.Juárez".
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      ++i;
      continue;
    }
    s += text[i];
  }
  std::string out;
  // A blank is skipped only when the previous output character is also a blank, so runs of blanks
  // collapse to one; tabs are left alone.
  for (char c : s)
    if (!(c == ' ' && !out.empty() && out.back() == ' ')) out += c;
  return trimmed(out);
}

void pasteCustomer(data::TDBFDataSet& ds, const std::vector<core::Value>& record) {
  const auto fields = ds.Fields();
  const auto& ledger = customerLedgerFields();
  // Fields and record values are paired by position, and the shorter of the two sets the count, so
  // a record of another length does not overrun.
  for (size_t i = 0; i < fields.size() && i < record.size(); ++i) {
    // Names are compared in capitals, so a field named in lower case is still recognised as key,
    // name or ledger.
    const std::string name = core::asciiUpper(fields[i].name);
    // Calculated fields are skipped as well, since they have no stored value to write.
    if (name == "CLAVE" || name == "NOMBRE" || fields[i].calculated) continue;
    bool kept = false;
    for (const auto& l : ledger) kept = kept || l == name;
    if (!kept) ds.FieldPut(fields[i].name, record[i]);
  }
}

}  // namespace noravik::catalogs
