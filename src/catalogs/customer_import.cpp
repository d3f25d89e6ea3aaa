#include "catalogs/customer_import.h"

#include <cctype>
#include <optional>

#include "catalogs/customer_keys.h"
#include "catalogs/customer_rules.h"
#include "foundation/excel/append.h"
#include "platform/core/letter_case.h"

namespace noravik::catalogs {

namespace {

// A heading as written, reduced to its letters and digits in upper case without accents ("Código
// Postal" -> "CODIGOPOSTAL").
std::string plainHeading(const std::string& header) {
  static const std::pair<const char*, char> accents[] = {
      {"á", 'A'}, {"é", 'E'}, {"í", 'I'}, {"ó", 'O'}, {"ú", 'U'}, {"ü", 'U'}, {"Á", 'A'},
      {"É", 'E'}, {"Í", 'I'}, {"Ó", 'O'}, {"Ú", 'U'}, {"Ü", 'U'}, {"ñ", 'N'}, {"Ñ", 'N'}};
  std::string out;
  for (size_t i = 0; i < header.size();) {
    bool replaced = false;
    for (const auto& [from, to] : accents) {
      const std::string_view f(from);
      if (header.compare(i, f.size(), f) == 0) {
        out.push_back(to);
        i += f.size();
        replaced = true;
        break;
      }
    }
    if (replaced) continue;
    const char c = header[i++];
    if (std::isalnum(static_cast<unsigned char>(c))) out.push_back(static_cast<char>(std::toupper(c)));
  }
  return out;
}

}  // namespace

std::string customerFieldOf(const std::string& header) {
  static const std::pair<const char*, const char*> headings[] = {
      {"CLAVE", "CLAVE"},
      {"CVE", "CLAVE"},
      {"CLAVECLIENTE", "CLAVE"},
      {"NOCLIENTE", "CLAVE"},
      {"NUMCLIENTE", "CLAVE"},
      {"NUMERODECLIENTE", "CLAVE"},
      {"NOMBRE", "NOMBRE"},
      {"RAZONSOCIAL", "NOMBRE"},
      {"NOMBREORAZONSOCIAL", "NOMBRE"},
      {"RFC", "RFC"},
      {"CURP", "CURP"},
      {"CP", "CODPOSTAL"},
      {"CODIGOPOSTAL", "CODPOSTAL"},
      {"CODPOSTAL", "CODPOSTAL"},
      {"DOMICILIOFISCAL", "CODPOSTAL"},
      {"REGIMEN", "REGFISCAL"},
      {"REGIMENFISCAL", "REGFISCAL"},
      {"USOCFDI", "USOCFDI"},
      {"USODECFDI", "USOCFDI"},
      {"USO", "USOCFDI"},
      {"CORREO", "CORREOS"},
      {"CORREOS", "CORREOS"},
      {"EMAIL", "CORREOS"},
      {"CORREOELECTRONICO", "CORREOS"},
      {"TELEFONO", "TELOFICINA"},
      {"TELEFONOS", "TELOFICINA"},
      {"CELULAR", "CELULAR"},
      {"CALLE", "DIRECCION"},
      {"DIRECCION", "DIRECCION"},
      {"DOMICILIO", "DIRECCION"},
      {"NOEXTERIOR", "NOEXTERIOR"},
      {"NUMEXTERIOR", "NOEXTERIOR"},
      {"NUMEROEXTERIOR", "NOEXTERIOR"},
      {"NOEXT", "NOEXTERIOR"},
      {"NUMEXT", "NOEXTERIOR"},
      {"NOINTERIOR", "NOINTERIOR"},
      {"NUMINTERIOR", "NOINTERIOR"},
      {"NUMEROINTERIOR", "NOINTERIOR"},
      {"NOINT", "NOINTERIOR"},
      {"NUMINT", "NOINTERIOR"},
      {"COLONIA", "COLONIA"},
      {"LOCALIDAD", "LOCALIDAD"},
      {"CIUDAD", "CIUDAD"},
      {"ESTADO", "ESTADO"},
      {"PAIS", "PAIS"},
      {"REFERENCIA", "REFERENCIA"},
      {"CONTACTO", "REPRESENTA"},
      {"REPRESENTANTE", "REPRESENTA"},
  };
  const std::string plain = plainHeading(header);
  for (const auto& [heading, field] : headings)
    if (plain == heading) return field;
  return {};
}

data::AppendXlsResult importCustomers(data::TDBFDataSet& ds, const std::filesystem::path& file,
                                      const CustomerImportOptions& options) {
  data::AppendXlsOptions xls;
  xls.lUpdate = options.lUpdate;
  xls.lUpper = options.lUpper;
  xls.progress = options.progress;
  xls.aKeepFields = customerLedgerFields();
  const bool byRfc = core::asciiUpper(ds.OrdSetFocus()) == "RFC";
  if (byRfc) {
    xls.bKey = [](const std::string& key) {
      std::string k = key;
      while (!k.empty() && k.back() == ' ') k.pop_back();
      return k.size() < 15 ? k + std::string(15 - k.size(), ' ') : k;
    };
  } else {
    xls.bKey = [](const std::string& key) { return customerKeyText(key); };
  }
  xls.fieldOf = customerFieldOf;
  xls.keyField = byRfc ? "RFC" : "CLAVE";
  xls.lWholeRows = true;
  auto cell = [](const std::vector<std::string>& fields, const std::vector<core::Value>& row,
                 const char* field) -> std::optional<std::string> {
    for (size_t i = 0; i < fields.size() && i < row.size(); ++i)
      if (core::asciiUpper(fields[i]) == field) {
        const auto text = foundation::xlsCellText(row[i]);
        std::string t = text ? *text : std::string();
        while (!t.empty() && t.back() == ' ') t.pop_back();
        while (!t.empty() && t.front() == ' ') t.erase(t.begin());
        return t;
      }
    return std::nullopt;
  };
  // Every column of the sheet updates a customer that exists, but its key.
  xls.lUpdateUnmarked = true;
  xls.aKeepOnUpdate = {"CLAVE"};
  // The SAT's codes as its catalogs write them ("g03" is the use G03).
  xls.prepareRow = [](const std::vector<std::string>& fields, std::vector<core::Value>& row) {
    for (size_t i = 0; i < fields.size() && i < row.size(); ++i) {
      const std::string field = core::asciiUpper(fields[i]);
      const char* catalog = field == "REGFISCAL" ? "catRegimenFiscal.txt"
                            : field == "USOCFDI" ? "catUsoCFDi.txt"
                                                 : nullptr;
      if (!catalog) continue;
      if (const auto text = foundation::xlsCellText(row[i]); text && !text->empty())
        row[i] = core::Value(satCatalogKey(catalog, *text));
    }
  };
  // A customer the CFDI cannot name is not brought in: an RFC of the wrong shape, a postal code that is
  // not five digits, no name, a regime or CFDI use the SAT does not have.
  xls.refuseRow = [cell](const std::vector<std::string>& fields, const std::vector<core::Value>& row) {
    if (const auto rfc = cell(fields, row, "RFC");
        rfc && !rfc->empty() && !rfcStructureValid(core::upperLetters(*rfc)))
      return "el RFC \"" + *rfc + "\" no es válido (3 o 4 letras, 6 dígitos y 3 letras o dígitos)";
    if (const auto cp = cell(fields, row, "CODPOSTAL");
        cp && !cp->empty() && (cp->size() != 5 || cp->find_first_not_of("0123456789") != std::string::npos))
      return "el código postal \"" + *cp + "\" no es de 5 dígitos";
    // A name column whose cell is empty, or a formula the workbook keeps without its value, names no one.
    const auto nombre = cell(fields, row, "NOMBRE");
    return customerRefusal(nombre ? *nombre : std::string("-"), cell(fields, row, "REGFISCAL").value_or(""),
                           cell(fields, row, "USOCFDI").value_or(""));
  };
  // One without a postal code comes in, and is named: its invoices need one.
  xls.noteRow = [cell](const std::vector<std::string>& fields, const std::vector<core::Value>& row) {
    const auto cp = cell(fields, row, "CODPOSTAL");
    return !cp || cp->empty() ? std::string("sin código postal: captúrelo antes de facturarle")
                              : std::string();
  };
  const std::string status = options.cStatus;
  // New rows get their key (and status) in the same write that adds them; the key's lock is held
  // from the choice of the key until the row is written.
  CustomerKeyLock lock(ds);
  const auto previous = ds.OnUpdate;
  ds.OnUpdate = [&](data::TDBFDataSet& set) {
    if (byRfc) NuevoxRFC(set, lock);
    if (!status.empty() && set.FieldGet("STATUS").asText().find_first_not_of(' ') == std::string::npos)
      set.FieldPut("STATUS", core::Value(status));
  };
  xls.OnPostAppendXLS = [&](data::TDBFDataSet&, const std::vector<std::string>&,
                            const std::vector<core::Value>&) { lock.release(); };
  try {
    auto result = data::AppendFromXLS(ds, file, xls);
    ds.OnUpdate = previous;
    return result;
  } catch (...) {
    ds.OnUpdate = previous;
    throw;
  }
}

}  // namespace noravik::catalogs
