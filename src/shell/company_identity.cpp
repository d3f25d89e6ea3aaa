/*
 * Moves a company's identity (fiscal data, address, contact entries and catalogue keys) between
 * the first record of its Params table, the [EMPRESA] section of an INI file and the running
 * settings. Three tables of pointers-to-member pair each identity member with its Params column,
 * its setting name and its INI key, so one loop per table does the reading, validating, writing
 * and copying. Saving trims every value, checks the RFC, unreadable fields and widths, then locks
 * Params, writes it in a transaction and unlocks it, and only afterwards writes the INI and
 * updates the settings. The file also adapts the SAT catalogue readers to the CompanyCatalogs
 * interface.
 */
#include "shell/company_identity.h"

#include <algorithm>
#include <system_error>

#include "data/catsat_readers.h"
#include "data/catsat_shipped.h"
#include "data/dataset_dbf.h"
#include "data/datasource_dbf.h"
#include "foundation/files/atomic.h"
#include "foundation/settings/appdata.h"
#include "foundation/settings/ini_file.h"
#include "foundation/text/chars.h"
#include "foundation/text/trimmed.h"
#include "platform/core/cp1252.h"
#include "platform/core/error.h"
#include "platform/core/letter_case.h"
#include "shell/startup.h"

namespace noravik::shell {

namespace fs = std::filesystem;
using core::Value;
using foundation::ZSETAPPDATA;

namespace {

// The INI section that holds the workstation copy of the company's entries.
constexpr const char* kSection = "EMPRESA";

using foundation::trimmed;

// Catalogue keys are optional: a key stays empty when Params has no such column, and an empty key
// is never written back or copied to the settings.
struct KeyField {
  const char* field;
  std::optional<std::string> CompanyIdentity::*member;
  const char* setting;
};

const std::vector<KeyField>& keyFields() {
  static const std::vector<KeyField> fields = {
      {"ID_COLONIA", &CompanyIdentity::idColonia, "EMPRESA_id_Colonia"},
      {"ID_LOCALID", &CompanyIdentity::idLocalidad, "EMPRESA_id_Localidad"},
      {"ID_CIUDAD", &CompanyIdentity::idCiudad, "EMPRESA_id_Ciudad"},
      {"ID_ESTADO", &CompanyIdentity::idEstado, "EMPRESA_id_Estado"},
      {"ID_PAIS", &CompanyIdentity::idPais, "EMPRESA_id_Pais"},
  };
  return fields;
}

// The settings the start-up reads the same fields into.
const char* settingOf(std::string_view field) {
  static const std::pair<const char*, const char*> names[] = {{"RFC", "EMPRESA_RFC"},
                                                              {"EMPRESA", "EMPRESA_Nombre"},
                                                              {"DIRECCION", "EMPRESA_Direccion"},
                                                              {"NOEXTERIOR", "EMPRESA_NumExterior"},
                                                              {"NOINTERIOR", "EMPRESA_NumInterior"},
                                                              {"COLONIA", "EMPRESA_Colonia"},
                                                              {"LOCALIDAD", "EMPRESA_Localidad"},
                                                              {"CIUDAD", "EMPRESA_Ciudad"},
                                                              {"ESTADO", "EMPRESA_Estado"},
                                                              {"PAIS", "EMPRESA_Pais"},
                                                              {"CODPOSTAL", "EMPRESA_CodigoPostal"}};
  // Linear search by field name: "NOEXTERIOR" gives "EMPRESA_NumExterior", and an unknown field
  // gives nullptr, so that field is not copied to any setting.
  for (const auto& [f, s] : names)
    if (field == f) return s;
  return nullptr;
}

// The [EMPRESA] entries, with the members that hold them and the Params fields the company keeps them
// in (the name's is one of the identity fields).
struct IniEntry {
  const char* key;
  std::string CompanyIdentity::*member;
  const char* field;
};
// The name's entry has no field of its own, so its Params value comes only through the identity
// fields.
const std::vector<IniEntry>& iniEntries() {
  static const std::vector<IniEntry> entries = {
      {"Nombre", &CompanyIdentity::nombre, nullptr},
      {"RazonSocial", &CompanyIdentity::razonSocial, "RAZONSOC"},
      {"RegimenFiscal", &CompanyIdentity::regimenFiscal, "REGFISCAL"},
      {"eCorreo", &CompanyIdentity::correo, "ECORREO"},
      {"URL", &CompanyIdentity::web, "PAGINAWEB"},
      {"Telefonos", &CompanyIdentity::telefonos, "TELEFONOS"},
  };
  return entries;
}

// Resolves the Params column for a field. It is empty when the table lacks the column, except that
// CODPOSTAL falls back to a "COD_POSTAL" column.
std::string paramsField(const data::TDBFDataSet& params, std::string_view field) {
  if (params.IsField(field)) return std::string(field);
  if (field == "CODPOSTAL" && params.IsField("COD_POSTAL")) return "COD_POSTAL";
  return {};
}

// Why a value cannot go into a field of `width` characters of the Windows-1252 table: empty when it can.
std::string valueError(const std::string& value, int width, const char* caption) {
  // The value is converted to Windows-1252 before the width check, so width counts bytes in that
  // code page: "Ñ" takes 2 bytes in UTF-8 but 1 here. The checks run in order: encoding, then line
  // breaks, then width; a width of 0 means no limit.
  std::string bytes;
  try {
    bytes = core::utf8ToCp1252(value, caption);
  } catch (const core::EncodingError&) {
    return std::string("El dato ") + caption + " contiene caracteres que no se pueden guardar.";
  }
  if (value.find_first_of("\r\n") != std::string::npos)
    return std::string("El dato ") + caption + " no debe contener saltos de línea.";
  if (width > 0 && static_cast<int>(bytes.size()) > width)
    return std::string("El dato ") + caption + " admite a lo más " + std::to_string(width) + " caracteres.";
  return {};
}

// withIni is false when the INI could not be written, so settings for the INI entries are left as
// they were. Keys go to the settings only when present.
void identityToSettings(const CompanyIdentity& id, bool withIni) {
  for (const IdentityField& f : identityFields())
    if (const char* setting = settingOf(f.field)) ZSETAPPDATA(setting, id.*f.member);
  for (const KeyField& k : keyFields())
    if (const auto& key = id.*k.member) ZSETAPPDATA(k.setting, *key);
  if (!withIni) return;
  for (const IniEntry& e : iniEntries()) ZSETAPPDATA(std::string("EMPRESA_") + e.key, id.*e.member);
}

}  // namespace

const std::vector<IdentityField>& identityFields() {
  static const std::vector<IdentityField> fields = {
      {"RFC", &CompanyIdentity::rfc, "R.F.C."},
      {"EMPRESA", &CompanyIdentity::nombre, "Nombre o Razón Social"},
      {"DIRECCION", &CompanyIdentity::direccion, "Calle"},
      {"NOEXTERIOR", &CompanyIdentity::noExterior, "Número Exterior"},
      {"NOINTERIOR", &CompanyIdentity::noInterior, "Número Interior"},
      {"COLONIA", &CompanyIdentity::colonia, "Colonia"},
      {"LOCALIDAD", &CompanyIdentity::localidad, "Localidad"},
      {"CIUDAD", &CompanyIdentity::ciudad, "Ciudad"},
      {"ESTADO", &CompanyIdentity::estado, "Estado"},
      {"PAIS", &CompanyIdentity::pais, "País"},
      {"CODPOSTAL", &CompanyIdentity::codigoPostal, "Código Postal"},
  };
  return fields;
}

// Reads only the first Params record. When Params is empty, the identity and key fields keep their
// defaults and the INI entries come from the INI alone.
CompanyIdentity readCompanyIdentity(data::TDBFDataSet& params, const fs::path& ini) {
  CompanyIdentity id;
  params.GoTop();
  if (!params.Eof()) {
    for (const IdentityField& f : identityFields()) {
      const std::string field = paramsField(params, f.field);
      if (field.empty()) continue;
      const Value v = params.FieldGet(field);
      std::string text = v.isText() ? trimmed(v.asText()) : std::string();
      // A value stored enciphered is blanked and listed in unreadable, so that saving can insist
      // on the value being typed again.
      if (storedEnciphered(text)) {
        id.unreadable.push_back(f.field);
        text.clear();
      }
      id.*f.member = std::move(text);
    }
    // A key whose column is missing stays unset, which later keeps saveCompanyIdentity from
    // writing it.
    for (const KeyField& k : keyFields())
      if (params.IsField(k.field)) {
        const Value v = params.FieldGet(k.field);
        id.*k.member = v.isText() ? trimmed(v.asText()) : std::string();
      }
  }
  // What the company keeps in Params is the company's; this workstation's [EMPRESA] fills only what
  // Params leaves empty (a company of an earlier version, or a table not yet normalised).
  const foundation::TIni file(ini);
  for (const IniEntry& e : iniEntries()) {
    // An entry's Params column, when it exists, is read first; the INI value is used only when
    // that leaves the entry empty.
    if (e.field && !params.Eof() && params.IsField(e.field)) {
      const Value v = params.FieldGet(e.field);
      id.*e.member = v.isText() ? trimmed(v.asText()) : std::string();
    }
    if (!(id.*e.member).empty()) continue;
    id.*e.member = trimmed(file.entry(kSection, e.key).value_or(""));
  }
  return id;
}

std::string saveCompanyIdentity(data::TDBFDataSet& params, const fs::path& ini, const std::string& storedRfc,
                                const CompanyIdentity& identity, const IdentitySave& options) {
  // Works on a trimmed copy, so the values written and those checked are the same.
  CompanyIdentity id = identity;
  for (const IdentityField& f : identityFields()) id.*f.member = trimmed(id.*f.member);
  for (const IniEntry& e : iniEntries()) id.*e.member = trimmed(id.*e.member);
  for (const KeyField& k : keyFields())
    if (auto& key = id.*k.member) key = trimmed(*key);

  // A well-formed stored RFC always wins over the typed one, so a saved RFC cannot be changed
  // here. The typed RFC must be well formed only when the stored one is not.
  const std::string stored = trimmed(storedRfc);
  if (rfcWellFormed(stored)) {
    id.rfc = stored;
  } else if (!rfcWellFormed(id.rfc)) {
    return "El R.F.C. \"" + id.rfc +
           "\" no es válido: deben ser 3 o 4 letras, 6 dígitos y 3 letras o dígitos, en mayúsculas "
           "(XXXX999999XXX).\r\nVerifique y Reintente.";
  }
  // A field that could not be read must be typed again before anything is saved.
  for (const std::string& field : identity.unreadable)
    for (const IdentityField& f : identityFields())
      if (field == f.field && (id.*f.member).empty())
        return std::string("El dato ") + f.caption +
               " fue cifrado por una versión anterior y no se puede leer: escríbalo de nuevo.";

  // Every value is validated before Params is locked, so bad input never leaves a partial write
  // behind.
  for (const IdentityField& f : identityFields()) {
    const std::string field = paramsField(params, f.field);
    if (field.empty()) continue;
    if (std::string error = valueError(id.*f.member, params.FieldObject(field).length, f.caption);
        !error.empty())
      return error;
  }
  for (const KeyField& k : keyFields())
    if (const auto& key = id.*k.member; key && params.IsField(k.field))
      if (std::string error = valueError(*key, params.FieldObject(k.field).length, k.field); !error.empty())
        return error;
  for (const IniEntry& e : iniEntries()) {
    // Entries with no Params column get a width of 0: only the encoding and line-break checks
    // apply to them.
    const int width = e.field && params.IsField(e.field) ? params.FieldObject(e.field).length : 0;
    if (std::string error = valueError(id.*e.member, width, e.key); !error.empty()) return error;
  }

  // Params first: the INI follows only what Params holds.
  const std::optional<int> wait =
      options.lockSeconds > 0 ? std::optional<int>(options.lockSeconds) : std::nullopt;
  if (!params.FilLock(wait))
    return "No se pudo bloquear la tabla de parámetros: otra terminal la está usando.\r\nNo se guardó ningún "
           "cambio; reintente más tarde.";
  const auto source = params.oDataSource();
  try {
    source->BeginTrans();
    params.GoTop();
    // An empty Params table gets its first record here instead of an edit.
    const bool adding = params.Eof();
    if (adding ? !params.AddNew() : !params.Edit())
      throw core::Error("No se pudo editar el registro de parámetros.", "Empresa");
    for (const IdentityField& f : identityFields())
      if (const std::string field = paramsField(params, f.field); !field.empty())
        params.FieldPut(field, id.*f.member);
    for (const KeyField& k : keyFields())
      if (const auto& key = id.*k.member; key && params.IsField(k.field)) params.FieldPut(k.field, *key);
    for (const IniEntry& e : iniEntries())
      if (e.field && params.IsField(e.field)) params.FieldPut(e.field, id.*e.member);
    if (!params.Update(true)) throw core::Error("No se pudo grabar el registro de parámetros.", "Empresa");
    source->CommitTrans();
  } catch (const std::exception& e) {
    // On any failure the pending edit is cancelled and the transaction rolled back. Errors from
    // the rollback are swallowed so the lock is still released before the error is reported.
    if (params.editMode() != data::EditMode::None) params.Cancel();
    try {
      if (source->inTransaction()) source->RollBackTrans();
    } catch (const std::exception&) {
    }
    params.FilUnlock();
    return std::string("Error de Grabación de Parámetros, Proceso Abortado.\r\n") + e.what();
  }
  params.FilUnlock();

  // The INI is written only after Params is committed. If the INI write fails, Params stays saved
  // and only the Params-backed values reach the settings.
  try {
    std::vector<std::pair<std::string, Value>> entries;
    for (const IniEntry& e : iniEntries()) entries.emplace_back(e.key, Value(id.*e.member));
    foundation::TIni(ini).set(kSection, entries);
  } catch (const std::exception& e) {
    identityToSettings(id, false);
    return "Los datos fiscales se guardaron, pero no la configuración de la empresa en " + ini.string() +
           ":\r\n" + e.what();
  }
  identityToSettings(id, true);
  return {};
}

namespace {

// Expects an array of two arrays, keys then texts; anything else gives an empty list. Non-text
// items become "", and texts is padded or cut to the key count so indices line up.
CatalogList listOf(const Value& pairs) {
  CatalogList list;
  if (!pairs.isArray() || pairs.asArray().size() != 2) return list;
  for (const Value& v : pairs.asArray()[0].asArray()) list.keys.push_back(v.isText() ? v.asText() : "");
  for (const Value& v : pairs.asArray()[1].asArray()) list.texts.push_back(v.isText() ? v.asText() : "");
  list.texts.resize(list.keys.size());
  return list;
}

std::string textOf(const Value& v) {
  return v.isText() ? trimmed(v.asText()) : std::string();
}

class SatCatalogs : public CompanyCatalogs {
 public:
  bool available() const override {
    // The default "CFDV2" is not in the accepted list, so with no version setting the catalogues
    // are unavailable. They also need catEstados.txt in the catalogue folder.
    const std::string version = foundation::appdataGet<std::string>("CFD_VersionXML", "CFDV2");
    if (version != "CFDV4.0" && version != "CFDV3.3" && version != "CFDV3" && version != "CFDV3.2")
      return false;
    std::error_code ec;
    return fs::exists(foundation::findFileIgnoringCase(data::catalogFolder() / "catEstados.txt"), ec);
  }
  std::vector<std::string> regimes(const std::string& rfc) override {
    std::vector<std::string> out;
    // Length is counted in UTF-8 characters; only 12 or 13 characters are looked up by RFC.
    const size_t length = core::utf8Length(trimmed(rfc));
    if (length != 12 && length != 13) {
      // No RFC yet: every regime, so that the company's can be chosen before its RFC is typed.
      const Value lists = data::SATREGIMENFISCALARRAY(Value("clave,descripcion"));
      if (lists.isArray() && lists.asArray().size() == 2) {
        const core::Array& keys = lists.asArray()[0].asArray();
        const core::Array& names = lists.asArray()[1].asArray();
        // Pairs keys and names up to the shorter list, as "key-name": key "K" and name "N" give
        // "K-N".
        for (size_t i = 0; i < keys.size() && i < names.size(); ++i)
          out.push_back(textOf(keys[i]) + "-" + textOf(names[i]));
      }
      return out;
    }
    const Value items = data::SQLREGIMENFISCALCARGA(Value(rfc));
    if (items.isArray())
      for (const Value& v : items.asArray()) out.push_back(textOf(v));
    return out;
  }
  CatalogList countries() override { return listOf(data::SQLPAISCARGA(false, false, true)); }
  CatalogList states() override { return listOf(data::SQLESTADOCARGA(false, true)); }
  CatalogList municipalities(const std::string& state) override {
    return listOf(data::SQLMUNICIPIOCARGA(Value(state), false, true));
  }
  CatalogList localities(const std::string& state) override {
    return listOf(data::SQLLOCALIDADCARGA(Value(state), false, true, true));
  }
  CatalogList colonias(const std::string& postalCode) override {
    return listOf(data::SQLCOLONIACARGA(Value(postalCode), false, true, true));
  }
  std::optional<PostalCode> postalCode(const std::string& code) override {
    const Value found = data::SQLCODPOSTALLEE(Value(code));
    // A postal code is found only when the result is an array of three items whose first is
    // non-blank.
    if (!found.isArray() || found.asArray().size() != 3 || textOf(found.asArray()[0]).empty())
      return std::nullopt;
    return PostalCode{textOf(found.asArray()[0]), textOf(found.asArray()[1]), textOf(found.asArray()[2])};
  }
  std::string postalCodesMissing() const override { return data::postalCatalogsMissingText(); }
  std::string stateName(const std::string& state) override { return data::SQLESTADOLEE(Value(state)); }
  std::string municipalityName(const std::string& municipality, const std::string& state) override {
    return data::SQLMUNICIPIOLEE(Value(municipality), Value(state));
  }
  std::string localityName(const std::string& locality, const std::string& state) override {
    return data::SQLLOCALIDADLEE(Value(locality), Value(state));
  }
};

}  // namespace

// The caller owns the returned catalogues.
std::unique_ptr<CompanyCatalogs> satCompanyCatalogs() {
  return std::make_unique<SatCatalogs>();
}

}  // namespace noravik::shell
