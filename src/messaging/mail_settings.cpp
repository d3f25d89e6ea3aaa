/*
 * Reads and writes the mail pages of the settings file, one section per page. mailPages fixes the
 * pages and their order, and mailServerPresets parses the shipped host list once. readMailPage
 * takes one section's values (or a fallback section's), opening a stored password through the
 * SecretStore. saveMailPages writes all pages in one replace, protects plain passwords left in
 * other sections and reloads the file into the settings.
 */
#include "messaging/mail_settings.h"

#include "foundation/settings/ini_file.h"
#include "foundation/settings/loaders.h"
#include "foundation/text/chars.h"
#include "foundation/text/trimmed.h"
#include "messaging/mail_account.h"
#include "messaging/mail_text.h"

namespace noravik::messaging {

// Host list text: one host per line, with blank lines and lines starting with '#' skipped.
extern const char* const kMailServerPresets;

namespace {

using foundation::trimmed;

// A missing key passes nullopt, so settingOn answers the fallback.
bool flag(const foundation::TIni& ini, const std::string& section, const char* key, bool fallback) {
  const auto v = ini.entry(section, key);
  return settingOn(v ? std::optional<core::Value>(*v) : std::nullopt, fallback);
}

core::Value yesNo(bool on) {
  return core::Value(on ? "Sí" : "No");
}

}  // namespace

const std::vector<MailPage>& mailPages() {
  static const std::vector<MailPage> pages = {
      {"Gral", "General", false},          {"Cotizaciones", "Cotizaciones", false},
      {"NVta", "Nota de Venta", false},    {"CFDFC", "Facturas", true},
      {"CFDPG", "Recibos de Pagos", true}, {"CFDNC", "Notas de Crédito", true},
      {"CFDTR", "Traslados", true},
  };
  return pages;
}

const std::vector<std::string>& mailServerPresets() {
  // Parsed once, on the first call. Each line is trimmed, and a last line without a newline is
  // still taken: "a\n# x\n b " gives {"a", "b"}.
  static const std::vector<std::string> presets = [] {
    std::vector<std::string> out;
    std::string all = kMailServerPresets;
    size_t start = 0;
    while (start < all.size()) {
      size_t end = all.find('\n', start);
      if (end == std::string::npos) end = all.size();
      std::string line = trimmed(all.substr(start, end - start));
      if (!line.empty() && line.front() != '#') out.push_back(line);
      start = end + 1;
    }
    return out;
  }();
  return presets;
}

MailPageValues readMailPage(const std::filesystem::path& blatIni, const std::string& section,
                            const std::string& fallback, const crypto::SecretStore& secrets) {
  const foundation::TIni ini(blatIni);
  std::string from = section;
  // The section counts as absent only when it has no entries, is not a section and no section
  // matches it ignoring letter case; only then are values read from fallback.
  if (ini.entries(section).empty() && !ini.IsSection(section)) {
    bool found = false;
    for (const auto& s : ini.sections())
      found = found || foundation::foldCase(s) == foundation::foldCase(section);
    if (!found) from = fallback;
  }
  MailPageValues v;
  // Only "Directo" after trimming turns direct sending on; any other value or no key reads as off.
  v.envioDirecto = trimmed(ini.entry(from, "TipoEnvio").value_or("")) == "Directo";
  v.enviarLogo = flag(ini, from, "EnviarLogo", false);
  v.correoCfdGlobal = flag(ini, from, "CorreoCFDGlobal", false);
  v.selecCorreo = flag(ini, from, "SelecCorreo", false);
  v.dialogo = flag(ini, from, "Dialogo", false);
  const auto servidor = ini.entry(from, "Servidor");
  // Only the general page starts on a preset host: a kind's page starts empty and sends through it.
  const bool general = foundation::foldCase(section) == foundation::foldCase("Gral");
  // A key present but empty stays empty; only an absent key takes the first preset, and only on
  // the general page.
  v.servidor = servidor                                  ? trimmed(*servidor)
               : !general || mailServerPresets().empty() ? std::string()
                                                         : mailServerPresets().front();
  v.usuario = trimmed(ini.entry(from, "Usuario").value_or(""));
  v.correo = trimmed(ini.entry(from, "Correo").value_or(""));
  // An absent port reads as "465"; Autenticado and SSL default to on, the other flags to off.
  v.puerto = trimmed(ini.entry(from, "Puerto").value_or("465"));
  v.autenticado = flag(ini, from, "Autenticado", true);
  v.asunto = ini.entry(from, "Asunto").value_or("");
  v.mensaje = decodeMailText(ini.entry(from, "Mensaje").value_or(""));
  v.ssl = flag(ini, from, "SSL", true);
  // The password's purpose is tied to the section it is read from, so a page on its fallback opens
  // the fallback's password; any failure to open it leaves the password empty.
  const std::string stored = ini.entry(from, "Clave").value_or("");
  if (!stored.empty()) {
    try {
      v.clave = secrets.unprotect(stored, mailPasswordPurpose(from)).reveal();
    } catch (const std::exception&) {
      v.clave.clear();
    }
  }
  return v;
}

void saveMailPages(const std::filesystem::path& blatIni,
                   const std::vector<std::pair<std::string, MailPageValues>>& pages,
                   const crypto::SecretStore& secrets) {
  std::vector<foundation::TIni::SectionValues> sections;
  std::vector<std::string> written;
  for (const auto& [section, v] : pages) {
    std::vector<std::pair<std::string, core::Value>> e;
    const std::string upper = foundation::foldCase(section);
    // TipoEnvio and EnviarLogo are written only on the general page, and CorreoCFDGlobal only on
    // it and CFDFC.
    if (upper == foundation::foldCase("Gral")) {
      e.emplace_back("TipoEnvio", core::Value(v.envioDirecto ? "Directo" : "Opciones"));
      e.emplace_back("EnviarLogo", yesNo(v.enviarLogo));
    }
    if (upper == foundation::foldCase("Gral") || upper == foundation::foldCase("CFDFC"))
      e.emplace_back("CorreoCFDGlobal", yesNo(v.correoCfdGlobal));
    e.emplace_back("SelecCorreo", yesNo(v.selecCorreo));
    e.emplace_back("Dialogo", yesNo(v.dialogo));
    e.emplace_back("Servidor", core::Value(trimmed(v.servidor)));
    e.emplace_back("Usuario", core::Value(trimmed(v.usuario)));
    // An empty password is written empty; any other is protected with its own section's purpose,
    // the one readMailPage opens it with.
    e.emplace_back("Clave",
                   core::Value(v.clave.empty() ? std::string()
                                               : secrets.protect(v.clave, mailPasswordPurpose(section))));
    e.emplace_back("Correo", core::Value(trimmed(v.correo)));
    e.emplace_back("Puerto", core::Value(trimmed(v.puerto)));
    e.emplace_back("Autenticado", core::Value(v.autenticado));
    e.emplace_back("Asunto", core::Value(v.asunto));
    e.emplace_back("Mensaje", core::Value(encodeMailText(v.mensaje)));
    e.emplace_back("SSL", core::Value(v.ssl));
    sections.emplace_back(section, std::move(e));
    written.push_back(upper);
  }
  // A plain password in a section no page writes ([CFD], the fallback) is protected in the same replace.
  const foundation::TIni before(blatIni);
  // Sections no page writes are read from the file as it was; each whose Clave is non-empty and
  // not yet protected gets just that key, protected, in the same write.
  for (const auto& s : before.sections()) {
    if (std::find(written.begin(), written.end(), foundation::foldCase(s)) != written.end()) continue;
    const std::string stored = before.entry(s, "Clave").value_or("");
    if (stored.empty() || crypto::SecretStore::isProtected(stored)) continue;
    sections.push_back({s, {{"Clave", core::Value(secrets.protect(stored, mailPasswordPurpose(s)))}}});
  }
  // One set call writes every section; the settings are then loaded from the file again so the
  // running program sees the new values.
  foundation::TIni(blatIni).set(sections);
  foundation::DATAFROMINI(blatIni);
}

}  // namespace noravik::messaging
