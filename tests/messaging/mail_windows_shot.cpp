// Shows "Envío de Correo" and then "Configuración de Correo" and saves a picture of the screen with
// each (argument 1, a folder: envio_de_correo.png and configuracion_de_correo.png). Argument 2 is a
// scratch folder for the settings file the windows read.
#include <QApplication>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "messaging/blat_config.h"
#include "messaging/correo_window.h"

namespace {

// Shows the window at the screen's origin and starts the event loop. After 800 ms a single-shot
// timer grabs the whole screen (window id 0), saves it and quits the loop. Returns false if the
// picture could not be saved.
bool shoot(QWidget& window, const std::filesystem::path& file) {
  window.move(0, 0);
  window.show();
  bool saved = false;
  QTimer::singleShot(800, [&] {
    saved = window.screen()->grabWindow(0).toImage().save(QString::fromStdString(file.string()));
    QApplication::quit();
  });
  // exec blocks until the timer's quit, so the lambda has run before saved, held by reference, is
  // read.
  QApplication::exec();
  window.hide();
  return saved;
}

}  // namespace

// Exit codes: 2 for fewer than two arguments, 3 when the mail window fails to initialize, 1 when a
// picture is not saved, 0 on success.
int main(int argc, char** argv) {
  if (argc < 3) return 2;
  QApplication app(argc, argv);
  const std::filesystem::path out = argv[1], scratch = argv[2];
  const auto blat = scratch / "Blat.ini";
  // The file is written in binary mode, so the "\r\n" line ends reach disk as written.
  std::ofstream(blat, std::ios::binary)
      << "[Gral]\r\nServidor=smtp.gmail.com\r\nCorreo=ventas@empresa.mx\r\nTipoEnvio=Directo\r\n"
         "[CFD]\r\nServidor=smtp.office365.com\r\nPuerto=587\r\nCorreo=facturas@empresa.mx\r\n"
         "Usuario=facturas@empresa.mx\r\nAsunto=<CFDi.Tipo> <CFDi.SerieFolio>\r\n"
         "Mensaje=Estimado cliente:\\r\\nLe enviamos su <CFDi.Tipo> <CFDi.SerieFolio> en XML y PDF.\r\n";

  noravik::messaging::ZeCorreo mail;
  mail.oEnvironment.blatIni = blat;
  mail.oEnvironment.secrets = noravik::crypto::SecretStore(scratch / "llave" / "installation.key");
  mail.oEnvironment.companyName = "COMERCIALIZADORA DEL NORTE SA DE CV";
  mail.cMailTo = "CFDFC";
  mail.cMailDefault = "CFD";
  mail.aDefVars = {{"CFDi.Tipo", "Factura"}, {"CFDi.SerieFolio", "A15"}};
  if (!mail.Initialize()) return 3;
  mail.setRecipients({"compras@cliente.com.mx", "contabilidad@cliente.com.mx"});
  mail.addAttachment("/datos/XML/2026/12/FACTURA_A15.xml");
  mail.addAttachment("/datos/PDF/2026/12/FACTURA_A15.pdf");
  if (!shoot(mail, out / "envio_de_correo.png")) return 1;

  noravik::messaging::zBlatConfig settings(nullptr, blat);
  // The secret store is assigned before Load, so Load runs with it in place.
  settings.oSecrets = noravik::crypto::SecretStore(scratch / "llave" / "installation.key");
  settings.Load();
  if (!shoot(settings, out / "configuracion_de_correo.png")) return 1;
  return 0;
}
