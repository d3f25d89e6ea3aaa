/*
 * Reads the mail account a document's mail goes out through. Settings are reached through a
 * SettingLookup, a function from a member name such as "CFDFC_Servidor" to a value, backed by the
 * program's settings store or by "Blat.ini". chooseAccount picks the document kind's section and
 * the section of the account that sends. readMailAccount then reads server, port and options from
 * that account and takes the templates from the first section that has them. Last, it reads the
 * password straight from the INI file, opens it with the SecretStore, and writes a plain password
 * back protected.
 */
#include "messaging/mail_account.h"

#include <memory>

#include "foundation/files/atomic.h"
#include "foundation/logs/debug.h"
#include "foundation/settings/appdata.h"
#include "foundation/settings/ini_file.h"
#include "foundation/text/chars.h"
#include "foundation/text/trimmed.h"
#include "messaging/mail_text.h"
#include "platform/core/letter_case.h"

namespace noravik::messaging {

namespace {

// Absent or nil gives "". A non-text value gives its display form.
std::string text(const std::optional<core::Value>& v) {
  if (!v || v->isNil()) return {};
  return v->isText() ? v->asText() : v->toDisplay();
}

using foundation::trimmed;

}  // namespace

bool accountSet(const SettingLookup& settings, const std::string& section) {
  // A server of blanks counts as unset.
  return !trimmed(text(settings(section + "_Servidor"))).empty();
}

// Example: " t " becomes "T", which is true. Text outside the listed forms goes to isYes, so "Sí"
// is true and "No" is false.
bool settingOn(const std::optional<core::Value>& v, bool fallback) {
  if (!v || v->isNil()) return fallback;
  if (v->isLogical()) return v->asLogical();
  const std::string t = core::asciiUpper(trimmed(text(v)));
  if (t.empty()) return fallback;
  if (t == ".T." || t == "T" || t == "1" || t == "TRUE") return true;
  if (t == ".F." || t == "F" || t == "0" || t == "FALSE") return false;
  return isYes(v);
}

std::filesystem::path mailSettingsFile() {
  const std::filesystem::path system = foundation::appdataGet<std::string>("Dir_Sistema", "");
  return foundation::findFileIgnoringCase(system / kBlatIni);
}

SettingLookup appSettings() {
  // The has() check makes an absent member come back as nothing rather than as a stored default.
  return [](std::string_view member) -> std::optional<core::Value> {
    if (!foundation::APPDATA().has(member)) return std::nullopt;
    return foundation::APPDATA().get(member);
  };
}

SettingLookup iniSettings(const std::filesystem::path& file) {
  // Shared so every copy of the lookup reads the one loaded file.
  auto ini = std::make_shared<foundation::TIni>(file);
  return [ini](std::string_view member) -> std::optional<core::Value> {
    // Splits at the first "_": "CFDFC_Servidor" gives section "CFDFC" and key "Servidor". A name
    // with no "_" finds nothing.
    const size_t cut = member.find('_');
    if (cut == std::string_view::npos) return std::nullopt;
    const auto entry = ini->entry(member.substr(0, cut), member.substr(cut + 1));
    if (!entry) return std::nullopt;
    return core::Value(*entry);
  };
}

bool isYes(const std::optional<core::Value>& value) {
  if (!value) return false;
  if (value->isLogical()) return value->asLogical();
  // Numbers and any other non-text value are never yes.
  if (!value->isText()) return false;
  const std::string t = core::asciiUpper(trimmed(value->asText()));
  return t == "SI" || t == "SÍ" || t == "S\xC3\x8D" || t == "S\xC3\xAD";
}

MailTransport mailTransport() {
  // Any value other than 1 or 2, such as 0 or 4, selects SmtpFull.
  const int type = foundation::appdataGet<int>("nMailType", 3);
  if (type == 1) return MailTransport::DesktopClient;
  if (type == 2) return MailTransport::Smtp;
  return MailTransport::SmtpFull;
}

AccountChoice chooseAccount(MailPath path, MailTransport transport, std::string_view cMailTo,
                            std::string_view cMailDefault, const SettingLookup& settings) {
  AccountChoice c;
  c.kind = std::string(cMailTo);
  // Only the member's presence counts here. Example: "Cotizaciones_Servidor=" left empty keeps the
  // kind "Cotizaciones", but accountSet then sends through cMailDefault's account, else "Gral".
  if (!settings(c.kind + "_Servidor")) c.kind = std::string(cMailDefault);
  c.account = c.kind;
  // A kind's page left without a server sends through the fallback section's, else the general one.
  if (!accountSet(settings, c.account))
    c.account = accountSet(settings, std::string(cMailDefault)) ? std::string(cMailDefault) : "Gral";
  if (path == MailPath::Silent) {
    if (transport == MailTransport::Smtp) return c;
    // rfind(…, 0) is a prefix test, so "CFDxyz" qualifies and "xCFD" does not.
    if (isYes(settings("GRAL_CORREOCFDGLOBAL")))
      c.account = "Gral";
    else if (core::asciiUpper(c.kind).rfind("CFD", 0) == 0 && isYes(settings(c.kind + "_CorreoCFDGlobal")))
      c.account = "CFDFC";
    return c;
  }
  // Once GRAL_CORREOCFDGLOBAL is present, even as "No", CFDFC_CORREOCFDGLOBAL is not read.
  if (const auto global = settings("GRAL_CORREOCFDGLOBAL")) {
    if (isYes(global)) c.account = "Gral";
  } else if (isYes(settings("CFDFC_CORREOCFDGLOBAL"))) {
    c.account = "CFDFC";
  }
  return c;
}

std::string mailPasswordPurpose(std::string_view section) {
  // Example: section "cfdfc" gives "Blat.ini/CFDFC/Clave", so the letter case of the section name
  // does not change the binding.
  return "Blat.ini/" + core::asciiUpper(section) + "/Clave";
}

MailAccount readMailAccount(MailPath path, MailTransport transport, std::string_view cMailTo,
                            std::string_view cMailDefault, const std::filesystem::path& blatIni,
                            const crypto::SecretStore& secrets) {
  const SettingLookup settings = iniSettings(blatIni);
  MailAccount a;
  a.choice = chooseAccount(path, transport, cMailTo, cMailDefault, settings);
  const std::string& acc = a.choice.account;
  const std::string& kind = a.choice.kind;
  a.servidor = trimmed(text(settings(acc + "_Servidor")));
  a.correo = trimmed(text(settings(acc + "_Correo")));
  a.usuario = trimmed(text(settings(acc + "_Usuario")));
  // A positive number is used as is; zero or a negative number gives 465. Non-blank text goes
  // through atol, so text such as "abc" gives 0. When the member is absent, the default of 465
  // stays.
  if (const auto port = settings(acc + "_Puerto"); port && port->isNumber())
    a.puerto = port->asNumber().toInt64() > 0 ? static_cast<long>(port->asNumber().toInt64()) : 465;
  else if (port && port->isText() && !trimmed(port->asText()).empty())
    a.puerto = std::atol(trimmed(port->asText()).c_str());
  a.autenticado = settingOn(settings(acc + "_Autenticado"), true);
  // The connection's security belongs to the server it is made to: the chosen account's.
  a.ssl = settingOn(settings(acc + "_SSL"), false);
  const bool windowOverFull = path == MailPath::Window && transport == MailTransport::SmtpFull;
  // The window over transport 3 reads the general page's logo option; every other case reads the
  // kind's.
  a.enviarLogo = isYes(settings(windowOverFull ? std::string("GRAL_ENVIARLOGO") : kind + "_EnviarLogo"));
  a.selecCorreo = isYes(settings(kind + "_SelecCorreo"));
  // The texts of the kind, else those of the account that sends, else the general account's: a kind
  // whose page was saved with its texts empty says what the general page says.
  for (const std::string& section : {kind, acc, std::string("Gral")}) {
    if (trimmed(a.asunto).empty()) a.asunto = text(settings(section + "_Asunto"));
    if (trimmed(a.mensaje).empty()) a.mensaje = decodeMailText(text(settings(section + "_Mensaje")));
  }

  // The password comes from the file as written: the settings store would read "12.50" as a number.
  const foundation::TIni ini(blatIni);
  const std::string stored = ini.entry(acc, "Clave").value_or(std::string());
  // No stored password leaves clave empty and skips the key altogether.
  if (stored.empty()) return a;
  try {
    a.clave = secrets.unprotect(stored, mailPasswordPurpose(acc));
  } catch (const std::exception&) {
    a.claveIlegible = true;
    foundation::LOGDEBUG("La contraseña de correo de [" + acc +
                         "] no se pudo abrir con la llave de esta instalación.");
    return a;
  }
  // A password stored unprotected is written back protected under the same purpose. When that
  // write fails, it is only logged, so the next read tries again.
  if (!crypto::SecretStore::isProtected(stored)) {
    try {
      foundation::TIni(blatIni).set(acc, "Clave",
                                    secrets.protect(a.clave.reveal(), mailPasswordPurpose(acc)));
      foundation::LOGDEBUG("La contraseña de correo de [" + acc +
                           "] estaba sin proteger; se guardó protegida.");
    } catch (const std::exception& e) {
      foundation::LOGDEBUG("La contraseña de correo de [" + acc + "] sigue sin proteger: " + e.what());
    }
  }
  return a;
}

}  // namespace noravik::messaging
