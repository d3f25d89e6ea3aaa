// Draws the main window once per user level on the X display it is given and writes, into the folder
// named by its argument, a screenshot of each ("ventana_principal_nivel<N>.xwd", taken with xwd, and the
// same as PNG) and the table of the items each level enables ("elementos_por_nivel.txt"). Driven by
// main_window_screens_test under a private Xvfb.
#include <QApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWindow>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <vector>

#include "foundation/settings/appdata.h"
#include "platform/process/process.h"
#include "shell/kvo_principal.h"
#include "shell/rights_tree.h"
#include "shell/user_session.h"
#include "ui/window_registry.h"
#include "user_fixture.h"

using namespace noravik;
namespace fs = std::filesystem;

namespace {

// Whether every pixel of `area` (clipped to the image) has one colour.
bool isBlank(const QImage& image, const QRect& area) {
  const QRect r = area.intersected(image.rect());
  if (r.isEmpty()) return true;
  const QRgb first = image.pixel(r.topLeft());
  for (int y = r.top(); y <= r.bottom(); y += 2)
    for (int x = r.left(); x <= r.right(); x += 2)
      if (image.pixel(x, y) != first) return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "uso: %s <carpeta>\n", argv[0]);
    return 2;
  }
  const fs::path out = argv[1];
  fs::create_directories(out);
  QApplication app(argc, argv);
  foundation::resetAppData();
  foundation::ZSETAPPDATA("lConected", true);
  foundation::ZSETAPPDATA("EMPRESA_Nombre", "EMPRESA DE PRUEBA");
  foundation::ZSETAPPDATA("DIR_Datos", "/srv/noravik/Datos/");
  foundation::ZSETAPPDATA("CFD_PAC", "PRUEBA");
  foundation::ZSETAPPDATA("CFD_FacturaElectronica", "Si");

  ui::WindowRegistry registry;
  for (const char* name :
       {"TConceptos",  "TClientes",     "TAlumnos",        "TBitacoras",       "TFacturas",
        "TPagosCFDi",  "tNotasCredito", "TAddendas",       "TFactsCanceladas", "ZUserControl",
        "zParametros", "TNormalize",    "TFrmReindex",     "TRespaldoDatos",   "TSistemaDepura",
        "zCatSATDown", "TParamsLPT",    "TParamsFormatos", "ZDBFInstall",      "zBlatConfig",
        "zPACConfig",  "zAcercade"})
    registry.Register({name, [](QWidget*) { return new QWidget; }, ui::WindowKind::MdiChild, 0, {}});

  shell::testing::UsersFolder users;
  std::vector<int> rights = {104, 108, 116, 144, 117, 120, 258, 131, 133, 3, 9, 16, 39, 17, 27, 138};
  const char* names[] = {"GENERAL", "GERENTE", "ADMINISTRADOR", "PROPIETARIO", "SUPERVISOR"};
  for (int level = 1; level <= 5; ++level) users.addUser(names[level - 1], level, rights, "Secreta.2024");

  // The items come in the same order at every level: one row per item, one mark per level.
  std::vector<std::pair<std::string, std::string>> rows;
  for (int level = 1; level <= 5; ++level) {
    foundation::ZSETAPPDATA("lConected", true);  // closing the previous window disconnected the company
    shell::UserSession session(users.files);
    if (!session.logIn(names[level - 1], "Secreta.2024").ok) return 3;
    shell::KvoPrincipal window(registry, session);
    window.move(0, 0);
    window.resize(1024, 700);
    window.show();
    for (int i = 0; i < 200 && !(window.windowHandle() && window.windowHandle()->isExposed()); ++i)
      QApplication::processEvents(QEventLoop::AllEvents, 50);
    // On a busy machine the server may still show the bare root after the window is exposed: paint
    // and look again until the window's area holds more than one colour.
    QImage shot;
    for (int i = 0; i < 200; ++i) {
      window.repaint();
      QApplication::sync();
      shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
      if (!isBlank(shot, window.frameGeometry())) break;
      QApplication::processEvents(QEventLoop::AllEvents, 50);
    }

    const std::string stem = "ventana_principal_nivel" + std::to_string(level);
    const auto xwd = process::run({"xwd", "-root", "-silent", "-out", (out / (stem + ".xwd")).string()});
    if (!xwd.ok()) return 4;
    if (!shot.save(QString::fromStdString((out / (stem + ".png")).string()))) return 5;
    const auto states = window.ItemStates();
    if (rows.empty())
      for (const auto& state : states) rows.emplace_back(state.first, std::string());
    if (rows.size() != states.size()) return 6;
    for (size_t i = 0; i < states.size(); ++i) rows[i].second += states[i].second ? 'S' : 'N';
    window.close();
    session.logOut();
  }

  std::ofstream table(out / "elementos_por_nivel.txt");
  table << "Elemento\tGeneral\tGerente\tAdministrador\tPropietario\tSupervisor\n";
  for (const auto& [item, marks] : rows) {
    table << item;
    for (char mark : marks) table << '\t' << (mark == 'S' ? "Sí" : "No");
    table << '\n';
  }
  return table ? 0 : 7;
}
