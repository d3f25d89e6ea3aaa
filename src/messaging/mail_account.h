#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/value.h"
#include "platform/crypto/crypto.h"
#include "platform/crypto/secret_store.h"

namespace noravik::messaging {

inline constexpr const char* kBlatIni = "Blat.ini";

// The mail settings file of the running company: "Blat.ini" of the system folder (found ignoring
// letter case; the plain name there when it does not exist yet).
std::filesystem::path mailSettingsFile();

// Reads a settings member ("CFDFC_Servidor"); nothing when it does not exist. The program's settings
// store by default; tests give their own.
using SettingLookup = std::function<std::optional<core::Value>(std::string_view member)>;
SettingLookup appSettings();
// The members as they stand in an INI file, each entry as its text (an address such as "127.0.0.1"
// or a password such as "12.50" is not typed as a number).
SettingLookup iniSettings(const std::filesystem::path& file);

// "Sí" (or "Si", in any case) or a true logical.
bool isYes(const std::optional<core::Value>& value);
// An option as the file keeps it: ".T."/".F." as logicals are written, "Sí"/"No" as the option boxes
// write them; `fallback` when it is missing or empty.
bool settingOn(const std::optional<core::Value>& value, bool fallback);

// Who sends: the silent mailer used after printing, or the window "Envío de Correo".
enum class MailPath { Silent, Window };
// `nMailType`: 1 the desktop's mail program, 2 and 3 the SMTP client (3 is the default).
enum class MailTransport { DesktopClient = 1, Smtp = 2, SmtpFull = 3 };
MailTransport mailTransport();  // from nMailType

struct AccountChoice {
  std::string kind;     // the document kind's section, or the fallback when it has no server
  std::string account;  // the section whose server, sender, port, user and password are used
};

// Whether a section names a server a mail can go out through.
bool accountSet(const SettingLookup& settings, const std::string& section);

// Step 1: a kind whose section has no server falls back to `cMailDefault`; a section without an account
// set (accountSet) sends through `cMailDefault`'s account, else through "Gral". Step 2, the shared
// accounts: the silent mailer takes "Gral" when GRAL_CORREOCFDGLOBAL is "Sí", else, for a "CFD..."
// section whose own CorreoCFDGlobal is "Sí", the invoices' "CFDFC"; the window takes "Gral" when
// GRAL_CORREOCFDGLOBAL is "Sí", and only when that setting is absent "CFDFC" when
// CFDFC_CORREOCFDGLOBAL is "Sí". The silent mailer over transport 2 always uses the kind's own
// account.
AccountChoice chooseAccount(MailPath path, MailTransport transport, std::string_view cMailTo,
                            std::string_view cMailDefault, const SettingLookup& settings);

struct MailAccount {
  AccountChoice choice;
  std::string servidor, correo, usuario;
  crypto::Secret clave;
  long puerto = 465;
  bool autenticado = true;
  bool ssl = false;         // the kind's own SSL (absent: off)
  bool enviarLogo = false;  // the kind's EnviarLogo; the window over transport 3 reads GRAL's
  bool selecCorreo = false;
  // Subject and message templates: the kind's own, else the sending account's, else the general
  // account's (each text on its own); the message decoded (line breaks as "\n").
  std::string asunto;
  std::string mensaje;
  // The password could not be opened with this installation's key: it has to be typed again.
  bool claveIlegible = false;
};

// The account and templates a mail uses, read from `blatIni` as written there (the settings store
// would type "127.0.0.1" or "12.50" as numbers). The password is opened with `secrets`; a plain one
// is protected in the file at once (a failure to do so is logged and tried again next time), never
// logged itself.
MailAccount readMailAccount(MailPath path, MailTransport transport, std::string_view cMailTo,
                            std::string_view cMailDefault, const std::filesystem::path& blatIni,
                            const crypto::SecretStore& secrets);

// What binds a protected password to its place in "Blat.ini".
std::string mailPasswordPurpose(std::string_view section);

}  // namespace noravik::messaging
