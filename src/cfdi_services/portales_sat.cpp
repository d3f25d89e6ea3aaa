/*
 * Opens a configured web page in the desktop's browser: each public entry passes its group and
 * page number to abrirPortal, which checks rights, resolves the address and opens it.
 */
#include "cfdi_services/portales_sat.h"

#include <string>

#include "cfdi_services/sat_consulta.h"
#include "foundation/boxes/message_box.h"
#include "foundation/boxes/web_view.h"
#include "ui/user_rights.h"
#include "ui/window_registry.h"

namespace noravik::cfdi_services {

namespace {

// Stops at the first failing step with a stop message and returns false; an empty address means
// direccionPortal left its reason in error.
bool abrirPortal(const char* grupo, int n) {
  if (!ui::currentUserIsSupervisor()) {
    foundation::ZMSGSTOP(ui::kWindowRefused);
    return false;
  }
  std::string error;
  const std::string url = direccionPortal(grupo, n, error);
  if (url.empty()) {
    foundation::ZMSGSTOP(error);
    return false;
  }
  if (!foundation::WWWTOLVANEMX(url)) {
    foundation::ZMSGSTOP("No se pudo abrir la página en el navegador:\r\n" + url);
    return false;
  }
  return true;
}

}  // namespace

bool SATPORTALES(int n) {
  return abrirPortal(kPortalesSAT, n);
}

bool SPEIPORTALES(int n) {
  return abrirPortal(kPortalesSPEI, n);
}

}  // namespace noravik::cfdi_services
