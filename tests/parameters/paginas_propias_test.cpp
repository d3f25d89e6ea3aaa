/*
 * Tests pages with their own code: the background picture page TSysPantalla, the branch page
 * TSysSucursal, and the free functions pintarFondo and carpetaServidorPrecios. pagina() looks up a
 * page description by class name in paginasParametros. PaginasPropias builds each page with the
 * company INI and the settings file under the SAT folder. Each page test sets up a supervisor
 * holding right 131 before it opens the page.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QPainter>

#include "foundation/settings/ini_file.h"
#include "parameters/pantalla.h"
#include "parameters/sucursal.h"
#include "parameters_fixture.h"

namespace noravik::parameters {
namespace {

using namespace testing;

// Returns a reference, so an unknown class cannot yield null; it throws instead, and the exception
// fails the test.
const PaginaParametros& pagina(const std::string& clase) {
  for (const auto& p : paginasParametros())
    if (p.clase == clase) return p;
  throw std::runtime_error("no page " + clase);
}

// A 2x1 picture, red then blue, drawn on a 10x8 black area at each position.
TEST(FondoPantalla, EachPositionDrawsThePictureWhereTheMainWindowWould) {
  QImage picture(2, 1, QImage::Format_RGB32);
  picture.setPixel(0, 0, qRgb(255, 0, 0));
  picture.setPixel(1, 0, qRgb(0, 0, 255));
  // The source picture is one row: red at x 0 and blue at x 1.
  const QRgb red = qRgb(255, 0, 0), blue = qRgb(0, 0, 255), black = qRgb(0, 0, 0);
  struct Case {
    const char* posicion;
    std::vector<std::tuple<int, int, QRgb>> pixels;
  } cases[] = {
      {"Normal", {{0, 0, red}, {1, 0, blue}, {2, 0, black}, {0, 1, black}}},
      {"Otra", {{0, 0, red}, {1, 0, blue}, {2, 0, black}}},
      {"Centrado", {{4, 3, red}, {5, 3, blue}, {3, 3, black}, {0, 0, black}}},
      {"Mosaico", {{0, 0, red}, {3, 0, blue}, {8, 7, red}, {9, 7, blue}}},
      {"Expandir", {{0, 0, red}, {4, 7, red}, {5, 0, blue}, {9, 7, blue}}},
  };
  for (const auto& c : cases) {
    QImage area(10, 8, QImage::Format_RGB32);
    area.fill(black);
    QPainter painter(&area);
    pintarFondo(painter, area.rect(), picture, c.posicion);
    // The painter is ended before pixels are read, so its drawing is finished on the image.
    painter.end();
    for (const auto& [x, y, color] : c.pixels)
      EXPECT_EQ(area.pixel(x, y), color) << c.posicion << " at " << x << "," << y;
  }
}

class PaginasPropias : public CompanyTest {
 protected:
  fs::path ini() const { return root() / "Noravik.Ini"; }
  fs::path sat() const { return root() / "SAT" / "SAT.VQ"; }
};

TEST_F(PaginasPropias, ThePicturePageShowsTheChoiceAndWritesItsTextForms) {
  ScopedUser user("ANA", true, {131});
  foundation::ZSETAPPDATA("DESKTOP_position", "Lateral");  // not in the list: shows as Normal
  QImage picture(4, 4, QImage::Format_RGB32);
  // A solid green 4x4 picture, so any green pixel in the preview comes from it.
  picture.fill(qRgb(0, 200, 0));
  const fs::path file = root() / "fondo.png";
  ASSERT_TRUE(picture.save(QString::fromStdString(file.string())));

  TSysPantalla w(pagina("TSysPantalla"), ini(), sat());
  auto* position = qobject_cast<QComboBox*>(w.control("Posición:"));
  ASSERT_NE(position, nullptr);
  EXPECT_EQ(position->currentText().toStdString(), "Normal");
  EXPECT_FALSE(w.lAnyChanged);
  // Choosing a file marks the page changed and redraws the preview at once.
  w.elegir(file);
  EXPECT_TRUE(w.lAnyChanged);
  EXPECT_EQ(w.oVista->vista().pixel(0, 0), qRgb(0, 200, 0));
  // Changing the combo redraws the preview too: the centre is green and the corner is not, so the
  // small picture is centred rather than filling.
  position->setCurrentText("Centrado");
  const QImage& shown = w.oVista->vista();
  EXPECT_EQ(shown.pixel(shown.width() / 2, shown.height() / 2), qRgb(0, 200, 0));
  EXPECT_NE(shown.pixel(0, 0), qRgb(0, 200, 0));
  ASSERT_TRUE(w.Save());
  foundation::TIni written(ini());
  // The picture is stored as its path and the position as the combo's text.
  EXPECT_EQ(written.entry("DESKTOP", "image"), file.string());
  EXPECT_EQ(written.entry("DESKTOP", "position"), "Centrado");
}

// Blank or spaces give no folder; a bare host name is trimmed and prefixed with two backslashes; a
// share path gets a trailing backslash if missing; a path already ending in the data subpath is
// kept; a POSIX path uses forward slashes.
TEST(ServidorPrecios, TheHeadOfficeDataFolderFromWhatWasTyped) {
  struct Case {
    const char *typed, *folder;
  } cases[] = {{"", ""},
               {"   ", ""},
               {" MATRIZ ", "\\\\MATRIZ\\Morvane\\Datos\\"},
               {"\\\\MATRIZ\\C", "\\\\MATRIZ\\C\\Morvane\\Datos\\"},
               {"\\\\MATRIZ\\C\\", "\\\\MATRIZ\\C\\Morvane\\Datos\\"},
               {"\\\\MATRIZ\\Morvane\\Datos\\", "\\\\MATRIZ\\Morvane\\Datos\\"},
               {"/mnt/matriz", "/mnt/matriz/Morvane/Datos/"}};
  for (const auto& c : cases) EXPECT_EQ(carpetaServidorPrecios(c.typed), c.folder) << c.typed;
}

TEST_F(PaginasPropias, TheBranchPageReadsItsFallbacksAndEnablesInChain) {
  ScopedUser user("ANA", true, {131});
  foundation::ZSETAPPDATA("SUCURSAL_Datos", false);
  foundation::ZSETAPPDATA("SUCURSAL_Precios", true);
  foundation::ZSETAPPDATA("CONFIG_SucursalPrecios", false);
  foundation::ZSETAPPDATA("SUCURSAL_PrecioLocal", ".T.");
  {
    // SUCURSAL_Datos is false, yet both boxes show checked: the checked state is taken from the
    // other keys set above.
    TSysSucursal w(pagina("TSysSucursal"), ini(), sat());
    EXPECT_TRUE(qobject_cast<QCheckBox*>(w.control("Datos de Sucursal"))->isChecked());
    EXPECT_TRUE(qobject_cast<QCheckBox*>(w.control("Precios por Sucursal"))->isChecked());
  }
  foundation::ZSETAPPDATA("SUCURSAL_Precios", false);
  foundation::ZSETAPPDATA("SUCURSAL_PrecioLocal", false);
  // With SUCURSAL_Precios and SUCURSAL_PrecioLocal also false, nothing falls back and both boxes
  // are unchecked.
  TSysSucursal w(pagina("TSysSucursal"), ini(), sat());
  auto* data = qobject_cast<QCheckBox*>(w.control("Datos de Sucursal"));
  auto* update = qobject_cast<QCheckBox*>(w.control("Actualizar Precios"));
  auto* server = qobject_cast<QLineEdit*>(w.control("Servidor de Precios:"));
  EXPECT_FALSE(data->isChecked());
  EXPECT_FALSE(qobject_cast<QCheckBox*>(w.control("Precios por Sucursal"))->isChecked());
  EXPECT_FALSE(update->isEnabled());
  EXPECT_FALSE(server->isEnabled());
  // The chain below shows each control enabled only while every box above it is checked.
  data->setChecked(true);
  EXPECT_TRUE(update->isEnabled());
  EXPECT_FALSE(server->isEnabled());
  update->setChecked(true);
  EXPECT_TRUE(server->isEnabled());
  // Unchecking the first box disables both later controls, even though "Actualizar Precios" is
  // still checked.
  data->setChecked(false);
  EXPECT_FALSE(update->isEnabled());
  EXPECT_FALSE(server->isEnabled());

  std::vector<fs::path> opened;
  // Replaced so the verify button records the folder instead of opening one; true reports success.
  w.abrirCarpeta = [&opened](const fs::path& f) {
    opened.push_back(f);
    return true;
  };
  // The verify button stays disabled while the server field is empty.
  EXPECT_FALSE(w.oVerificar->isEnabled());
  server->setText("/mnt/matriz");
  EXPECT_TRUE(w.oVerificar->isEnabled());
  w.oVerificar->click();
  ASSERT_EQ(opened.size(), 1u);
  // The opened folder is built from the typed text just as carpetaServidorPrecios builds it for
  // "/mnt/matriz".
  EXPECT_EQ(opened[0], fs::path("/mnt/matriz/Morvane/Datos/"));
}

}  // namespace
}  // namespace noravik::parameters
