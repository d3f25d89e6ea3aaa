#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/crypto/secret_store.h"

namespace noravik::messaging {

// The sections of "Blat.ini" the settings window edits, one page each, in the window's order.
struct MailPage {
  const char* section;
  const char* caption;
  bool underCfd;  // a page of the "CFD" page set
};
const std::vector<MailPage>& mailPages();

// The SMTP hosts offered in the server list (the first is the default), shipped with the program.
const std::vector<std::string>& mailServerPresets();

// One page's values as the user edits them.
struct MailPageValues {
  bool envioDirecto = false;     // Gral: TipoEnvio "Directo" (else "Opciones")
  bool enviarLogo = false;       // Gral
  bool correoCfdGlobal = false;  // Gral and CFDFC
  bool selecCorreo = false;
  bool dialogo = false;
  std::string servidor, usuario, correo;
  std::string clave;  // plain while the window is open; written only protected
  std::string puerto = "465";
  bool autenticado = true;
  std::string asunto;
  std::string mensaje;  // decoded: "\n" line breaks
  bool ssl = true;
};

// A page's values from the file: its own section, or `fallback`'s when the file has no section of
// that name (letter case ignored). A missing server is the first preset on the general page and
// empty on the others (which then send through the general account). A missing option reads as off; the
// password is read as written (a protected one opened; one that cannot be opened reads empty).
MailPageValues readMailPage(const std::filesystem::path& blatIni, const std::string& section,
                            const std::string& fallback, const crypto::SecretStore& secrets);

// Writes every page's section in one replace of the file (the password protected, the message
// encoded, options as "Sí"/"No"), protects a plain password left in any other section, and loads the
// file into the settings again. Throws core::Error when the file cannot be written (it is left as it
// was).
void saveMailPages(const std::filesystem::path& blatIni,
                   const std::vector<std::pair<std::string, MailPageValues>>& pages,
                   const crypto::SecretStore& secrets);

}  // namespace noravik::messaging
