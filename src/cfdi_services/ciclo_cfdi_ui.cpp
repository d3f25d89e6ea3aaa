#include "cfdi_services/ciclo_cfdi_ui.h"

#include "foundation/boxes/message_box.h"
#include "ui/user_rights.h"

namespace noravik::cfdi_services {

DialogosCfdi dialogosCfdi(std::function<bool(int right, const std::string& title)> autoriza) {
  DialogosCfdi d;
  d.opciones = [](const std::vector<std::string>& options, const std::string& text, const std::string& title,
                  int nDefault) { return foundation::MSGOPTIONS(options, text, title, {}, nDefault); };
  d.alto = [](const std::string& text, const std::string& title) { foundation::ZMSGSTOP(text, title); };
  d.informa = [](const std::string& text, const std::string& title) { foundation::ZMSGINFO(text, title); };
  d.pregunta = [](const std::string& text, const std::string& title) {
    return foundation::ZMSGYESNO(text, title);
  };
  d.derecho = [](int right) { return ui::rightGranted(right); };
  d.autoriza = std::move(autoriza);
  return d;
}

}  // namespace noravik::cfdi_services
