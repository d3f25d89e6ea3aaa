// The complement windows driven offscreen: what they tell the user, and what their saves write.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QTest>
#include <cstdlib>

#include "complements/carta_porte_windows.h"
#include "complements/complement_dialogs.h"
#include "complements_fixture.h"
#include "data/row_fields.h"
#include "foundation/boxes/answers.h"
#include "foundation/settings/appdata.h"
#include "gui_app.h"
#include "sat_catalog_files.h"

namespace noravik::complements {
namespace {

using core::Decimal;
using core::Value;
using foundation::MsgAnswer;
using foundation::MsgRequest;
using foundation::ScopedMsgAnswers;
using testing::dec;

// Each test gets its own CfdiFolder, whose data connection the windows' tables open and whose
// table() reads back what a save wrote.
class ComplementWindows : public ::testing::Test {
 protected:
  // The GUI application must exist before any widget is built; the widgets in each test body are
  // constructed after SetUp has run.
  void SetUp() override { noravik::testing::guiApp(); }
  testing::CfdiFolder folder;
};

// The text of a box without the line break the box adds.
std::string shown(const MsgRequest& r) {
  // Only one trailing "\r\n" is removed, so a message that ends in two breaks still shows one, as
  // the checks on the edit window and the INE dialog expect.
  std::string t = r.text;
  if (t.ends_with("\r\n")) t.resize(t.size() - 2);
  return t;
}

// Every box is recorded and answered with 1, so a test can count the boxes and read their title
// and text through asked() without a user.
ScopedMsgAnswers collect() {
  return ScopedMsgAnswers::answering([](const MsgRequest&) { return MsgAnswer{1, {}}; });
}

// Leaves the dialog's other fields at their defaults, so the only missing piece the dialog can
// complain about is the destination's distance.
TEST_F(ComplementWindows, LocationDialogRefusesADestinationWithoutDistance) {
  TUbicacionPartida dialog;
  // The type is set first, since the distance rule applies to a destination and the dialog is
  // given no distance here.
  dialog.SetTipo(kDestino);
  dialog.oFecha->setText(QStringLiteral("05/06/2021"));
  dialog.oHora->setText(QStringLiteral("10:00:00"));
  dialog.oDireccion->oCodPostal->setText(QStringLiteral("86991"));
  // Answers are collected only from here on, so the boxes counted below come from the two saves
  // alone.
  auto answers = collect();
  // With no distance, one box appears and the dialog stays open: its result is not 1, QDialog's
  // Accepted.
  dialog.GuardarClick();
  ASSERT_EQ(answers.asked().size(), 1u);
  EXPECT_EQ(shown(answers.asked()[0]), "Indique el Kilometraje recorrido en el envío");
  EXPECT_EQ(answers.asked()[0].title, "Carta Porte");
  EXPECT_NE(dialog.result(), 1);
  dialog.oDistancia->SetNumber(Decimal(120));
  // With a distance, the save passes without a new box, so the count of asked boxes stays at one
  // and the dialog is accepted.
  dialog.GuardarClick();
  EXPECT_EQ(answers.asked().size(), 1u);
  EXPECT_EQ(dialog.result(), 1);
  UbicacionRow row = nuevaUbicacion();
  // The date is typed day first: "05/06/2021" is stored as 2021-06-05. The postal code comes from
  // the embedded address widget.
  dialog.Guardar(row);
  EXPECT_EQ(row.text(ubic::Tipo), "Destino");
  EXPECT_EQ(row.number(ubic::Km), Decimal(120));
  EXPECT_EQ(row.text(ubic::CodPostal), "86991");
  EXPECT_EQ(row.date(ubic::Fecha), *core::Date::fromIso("2021-06-05"));
}

TEST_F(ComplementWindows, CaptureWindowChecksAndSavesInTheCallersTransaction) {
  TCompCartaPorte w(CartaPorteTablas::open(folder.data));
  const CartaPorteCaptura c = testing::cartaPorteDePrueba();
  // Starting from the issuer's address seeds two rows: an origin that carries the issuer's RFC,
  // and a destination that already has a date.
  w.Inicia(Domicilio{.rfc = "EKU9003173C9", .codPostal = "42501"}, std::nullopt);
  ASSERT_EQ(w.oFPUbicaciones->Filas().size(), 2u);
  EXPECT_EQ(w.oFPUbicaciones->Filas()[0].text(ubic::Tipo), "Origen");
  EXPECT_EQ(w.oFPUbicaciones->Filas()[0].text(ubic::Rfc), "EKU9003173C9");
  EXPECT_FALSE(w.oFPUbicaciones->Filas()[1].date(ubic::Fecha).isEmpty());

  auto answers = collect();
  // All failures are gathered into a single box: both the distance message and the figure message
  // are found in the text of the one request.
  w.Aplicar();  // a destination without distance, no goods, no figure
  ASSERT_EQ(answers.asked().size(), 1u);
  EXPECT_EQ(answers.asked()[0].title, "Carta Porte");
  EXPECT_NE(answers.asked()[0].text.find("Debe Ingresar el Kilometraje a recorrer"), std::string::npos);
  EXPECT_NE(answers.asked()[0].text.find("Debe específicar un elemento de Figura de Transporte"),
            std::string::npos);
  EXPECT_NE(w.result(), 1);

  // Setting the sample locations recomputes the distance total shown in oKmRecorridos, which is
  // later stored as the header's distance of 200.
  w.oFPUbicaciones->SetFilas(c.ubicaciones);
  EXPECT_EQ(w.oKmRecorridos->text(), QStringLiteral("200"));
  w.oFPMercancias->SetDatos(c.mercancias);
  // The gross weight is shown with three decimals, and the total of 3 matches the three goods rows
  // read back after the commit.
  EXPECT_EQ(w.oFPMercancias->oPesoBruto->text(), QStringLiteral("60.500"));
  EXPECT_EQ(w.oFPMercancias->oTotal->text(), QStringLiteral("3"));
  w.oFPFigTransporte->SetFilas(c.figuras);
  // Once locations, goods and figures are filled, the check passes without a new box and the
  // window is accepted.
  w.Aplicar();
  EXPECT_EQ(answers.asked().size(), 1u);
  EXPECT_EQ(w.result(), 1);

  // The document's save: nothing stays when it rolls back, everything when it commits.
  const DocumentoClave clave{"F", "", "A", "000101"};
  folder.data->BeginTrans();
  // Grabar writes inside the caller's transaction and opens none of its own, so the rollback below
  // leaves no carta porte under the key.
  w.Grabar(clave);
  folder.data->RollBackTrans();
  EXPECT_FALSE(tieneCartaPorte(*w.oTablas.cartaPorte, clave));
  folder.data->BeginTrans();
  // The same capture is written again, and this time the commit keeps it; the read-back then
  // checks the way, the distance, the rows and the vehicle plate.
  w.Grabar(clave);
  folder.data->CommitTrans();
  const CartaPorteCaptura stored = leerCartaPorte(w.oTablas, clave);
  EXPECT_EQ(stored.encabezado.via, "01");
  EXPECT_EQ(stored.encabezado.distancia, Decimal(200));
  EXPECT_EQ(stored.ubicaciones.size(), 3u);
  EXPECT_EQ(stored.mercancias.filas.size(), 3u);
  EXPECT_EQ(stored.mercancias.vehiculo.placa, "ABC1234");
  // A screenshot is taken only when NORAVIK_SHOTS_DIR is set. The window is shown and events are
  // processed first so that it is laid out before grab().
  if (const char* shots = std::getenv("NORAVIK_SHOTS_DIR")) {
    w.show();
    QApplication::processEvents();
    EXPECT_TRUE(w.grab().save(QString::fromUtf8(shots) + QStringLiteral("/carta_porte_captura.png")));
  }
  // Without the road way the vehicle page is off and no vehicle is asked for.
  w.oCarretera->setChecked(false);
  // Unchecking the road way turns the goods page's road transport off, so the vehicle data is no
  // longer required.
  EXPECT_FALSE(w.oFPMercancias->Autotransporte());
}

TEST_F(ComplementWindows, EditWindowRunsThePageCheckAndItsSaveReplacesTheRows) {
  // The tables are opened once and shared: the stored carta porte, the page's Leer and the
  // read-back after the page's save all go through the same tables.
  auto tablas = CartaPorteTablas::open(folder.data);
  const DocumentoClave clave{"F", "", "A", "000101"};
  grabarCartaPorte(tablas, clave, testing::cartaPorteDePrueba());
  TCtaporteEdit w;
  // The page is built by hand and added as a tab of oFolder1, which is how the edit window's
  // Aplicar reaches the page's check. SetNuevaCarta(false) and oTablas are set before Leer so that
  // the page reads the stored rows.
  auto* page = new TCtaPteUbicaciones(w.oFolder1);
  page->SetNuevaCarta(false);
  page->oTablas = tablas;
  page->Leer(clave);
  w.oFolder1->addTab(page, QStringLiteral("Ubicaciones"));
  ASSERT_EQ(page->Filas().size(), 3u);
  // An existing carta porte shows the edit bar. isVisibleTo(page) tests visibility relative to the
  // page, so the window never has to be shown.
  EXPECT_TRUE(page->oEditBar->isVisibleTo(page));
  EXPECT_EQ(page->oKmRecorridos->text(), QStringLiteral("200"));

  std::vector<UbicacionRow> rows = page->Filas();
  // A zero distance on the second row is enough to fail the page's check.
  rows[1][ubic::Km] = Value(Decimal(0));
  page->SetFilas(rows);
  auto answers = collect();
  w.Aplicar();
  ASSERT_EQ(answers.asked().size(), 1u);
  EXPECT_EQ(shown(answers.asked()[0]), "Debe Ingresar el Kilometraje a recorrer\r\n");
  EXPECT_NE(w.result(), 1);

  // "Eliminar" on the second row, then the page's own save.
  rows.erase(rows.begin() + 1);
  page->SetFilas(rows);
  w.Aplicar();
  EXPECT_EQ(w.result(), 1);
  page->Grabar(clave);
  const auto stored = leerUbicaciones(*tablas.ubicaciones, clave);
  ASSERT_EQ(stored.size(), 2u);
  // The remaining destination keeps its stored Id, DE000003; ids are not renumbered after a
  // deletion.
  EXPECT_EQ(stored[1].text(ubic::Id), "DE000003");
}

TEST_F(ComplementWindows, PagesAddEditAndDeleteThroughTheirDialogs) {
  TCtaPteUbicaciones locations;
  // The driver receives every form the pages open. It fills and accepts (1) the location and goods
  // dialogs, and returns 2 for any other form.
  ui::ScopedFormDriver driver([](ui::TForm& form) {
    if (auto* d = qobject_cast<TUbicacionPartida*>(&form)) {
      d->oFecha->setText(QStringLiteral("05/06/2021"));
      d->oHora->setText(QStringLiteral("09:30:00"));
      d->oDireccion->oCodPostal->setText(QStringLiteral("42501"));
      // The distance is typed only when the field is enabled. For the first row, the origin, it is
      // not, so that row's Km stays zero.
      if (d->oDistancia->isEnabled()) d->oDistancia->SetNumber(Decimal(75));
      return 1;
    }
    if (auto* d = qobject_cast<TMercanciaPartida*>(&form)) {
      d->oClave->setText(QStringLiteral("24101500"));
      d->oCantidad->SetNumber(Decimal(2));
      d->oPeso->SetNumber(dec("10.5"));
      return 1;
    }
    return 2;
  });
  // The first Agregar creates the origin and the second a destination with 75 km, so the page's
  // total reads 75.
  locations.Agregar();  // the first row is the origin
  locations.Agregar();
  auto rows = locations.Filas();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].text(ubic::Tipo), "Origen");
  EXPECT_TRUE(rows[0].number(ubic::Km).isZero());
  EXPECT_EQ(rows[1].text(ubic::Tipo), "Destino");
  EXPECT_EQ(rows[1].number(ubic::Km), Decimal(75));
  EXPECT_EQ(rows[1].text(ubic::Hora), "09:30:00");
  EXPECT_EQ(locations.oKmRecorridos->text(), QStringLiteral("75"));
  // GoToRow counts from 1: GoToRow(1) is model row 0, the origin. Deleting it leaves the
  // destination.
  locations.oBrw->GoToRow(1);
  locations.Eliminar();
  ASSERT_EQ(locations.Filas().size(), 1u);
  EXPECT_EQ(locations.Filas()[0].text(ubic::Tipo), "Destino");

  TCtaPteMercancias goods;
  // Each added goods row defaults its currency to MXN. The gross weight sums the rows' weights,
  // 10.5 + 10.5 = 21.000, without multiplying by the quantity 2.
  goods.Agregar();
  goods.Agregar();
  ASSERT_EQ(goods.Filas().size(), 2u);
  EXPECT_EQ(goods.Filas()[0].text(merc::Moneda), "MXN");
  EXPECT_EQ(goods.oPesoBruto->text(), QStringLiteral("21.000"));

  // Dimensions must read 99/99/99.
  TMercanciaPartida line;
  // "30x20x10" fails because the parts must be separated by slashes. "30/20/10cm", with its unit
  // suffix, passes.
  line.oDimensiones->setText(QStringLiteral("30x20x10"));
  auto answers = collect();
  line.GuardarClick();
  ASSERT_EQ(answers.asked().size(), 1u);
  EXPECT_EQ(shown(answers.asked()[0]),
            "Estructura de las Dimensines es Inválida [99/99/99(cm/plg)].\r\nCorrija y Reintente.");
  EXPECT_NE(line.result(), 1);
  line.oDimensiones->setText(QStringLiteral("30/20/10cm"));
  line.GuardarClick();
  EXPECT_EQ(line.result(), 1);
}

// The figure column offers the SAT catalog's figures and keeps the chosen key; the stored row takes
// the catalog's description, and a figure the catalog no longer lists is kept.
TEST_F(ComplementWindows, FigureColumnChoosesFromTheCatalog) {
  auto catalogs = noravik::testing::satSmallCatalogs();
  catalogs["catFiguraTransporte.txt"] = {{"clave", "descripcion"},
                                         {{"01", "Operador"}, {"02", "Propietario"}, {"04", "Notificado"}}};
  // The catalog cache is pointed into the test folder and kept in the folder for the rest of the
  // test, so the catalogs written below are the ones read.
  folder.catalogCache =
      std::make_unique<noravik::testing::ScopedEnv>("XDG_CACHE_HOME", (folder.dir.path() / "cache").c_str());
  noravik::testing::satWriteCatalogs(folder.dir.path() / "catSAT", catalogs);
  // The catalog directory setting, which ends in a slash, must be in place before the page is
  // built, because the figure column loads its choices when it is constructed.
  foundation::ZSETAPPDATA("DIR_CATSAT", (folder.dir.path() / "catSAT").string() + "/");
  const auto tablas = CartaPorteTablas::open(folder.data);

  TCtaPteFigTransporte page;
  page.oTablas = tablas;
  const ui::TArrayBrwColumn& column = page.oBrw->Columns()[0];
  // The three choices keep the catalog's order, so index 1 is key 02.
  ASSERT_EQ(column.aChoices.size(), 3u);
  EXPECT_EQ(column.aChoices[1], (std::pair<std::string, std::string>{"02", "Propietario"}));

  std::vector<FiguraRow> rows = testing::cartaPorteDePrueba().figuras;
  // Row 0 gets a blank figure to be chosen below. Row 1, a copy, holds key 03, which the catalog
  // does not list.
  rows.push_back(rows[0]);
  rows[0][fig::Figura] = Value(std::string());
  rows[1][fig::Figura] = Value(std::string("03"));  // no longer in the catalog
  page.SetFilas(rows);
  // GoToRow(1) selects model row 0, the blank figure. Edit opens a QComboBox as the cell's index
  // widget.
  ASSERT_TRUE(page.oBrw->GoToRow(1));
  ASSERT_TRUE(page.oBrw->Edit());
  auto* combo = qobject_cast<QComboBox*>(page.oBrw->indexWidget(page.oBrw->currentIndex()));
  ASSERT_NE(combo, nullptr);
  combo->setCurrentIndex(combo->findText(QStringLiteral("02 - Propietario")));
  QTest::keyClick(combo, Qt::Key_Return);
  // The Enter key commits the combo through the event loop, so events are processed before the row
  // is read.
  QApplication::processEvents();  // Enter commits through the event loop
  EXPECT_EQ(page.Filas()[0].text(fig::Figura), "02");
  // The row stores only the key, "02", while the cell displays "key - description".
  EXPECT_EQ(page.oBrw->model()->index(0, 0).data().toString(), QStringLiteral("02 - Propietario"));

  const DocumentoClave clave{"F", "", "A", "300"};
  page.Grabar(clave);
  auto stored = folder.table("CPFigura");
  std::vector<std::pair<std::string, std::string>> saved;
  // The stored TIPO takes the catalog's description. The unlisted 03 is saved with an empty TIPO,
  // and reading it back keeps the key.
  for (stored->GoTop(); !stored->Eof(); stored->Skip(1))
    saved.emplace_back(data::textField(*stored, "IDFIGURA"), data::textField(*stored, "TIPO"));
  EXPECT_EQ(saved, (std::vector<std::pair<std::string, std::string>>{{"02", "Propietario"}, {"03", ""}}));
  TCtaPteFigTransporte back;
  back.oTablas = tablas;
  back.Leer(clave);
  EXPECT_EQ(back.Filas()[1].text(fig::Figura), "03");
}

// The licence cell takes edits only on a driver's row ("01..."), also after the row's figure changes.
TEST_F(ComplementWindows, LicenceIsEditableOnlyForDrivers) {
  TCtaPteFigTransporte page;
  // Four copies of the sample figure. The copy left unchanged is a driver's row; the others become
  // an owner (02), a driver written as "01-Operador" and an empty figure.
  std::vector<FiguraRow> rows(4, testing::cartaPorteDePrueba().figuras[0]);
  rows[1][fig::Figura] = Value(std::string("02"));
  rows[2][fig::Figura] = Value(std::string("01-Operador"));
  rows[3][fig::Figura] = Value(std::string());
  page.SetFilas(rows);
  int licence = -1;
  // The licence column is found by its field index, nIndex, because the browse's column order is
  // not the row's field order.
  for (size_t c = 0; c < page.oBrw->Columns().size(); ++c)
    if (page.oBrw->Columns()[c].nIndex == fig::Licencia) licence = static_cast<int>(c);
  ASSERT_GE(licence, 0);
  auto editable = [&](int row) {
    return page.oBrw->model()->index(row, licence).flags().testFlag(Qt::ItemIsEditable);
  };
  // Only figures that begin with "01" allow licence edits; an empty figure does not.
  EXPECT_EQ((std::vector<bool>{editable(0), editable(1), editable(2), editable(3)}),
            (std::vector<bool>{true, false, true, false}));
  // Editing starts elsewhere on an owner's row.
  ASSERT_TRUE(page.oBrw->GoToRow(2));
  page.oBrw->setCurrentIndex(page.oBrw->model()->index(1, licence));
  ASSERT_TRUE(page.oBrw->Edit());
  EXPECT_NE(page.oBrw->currentIndex().column(), licence);
  ASSERT_TRUE(page.oBrw->Editing());
  // Escape is sent to every open line editor to close the edit. The events are then processed so
  // that Editing() is false before the next step.
  for (QLineEdit* editor : page.oBrw->viewport()->findChildren<QLineEdit*>())
    QTest::keyClick(editor, Qt::Key_Escape);
  QApplication::processEvents();
  ASSERT_FALSE(page.oBrw->Editing());

  // The last argument is the 1-based row: row 2 (model 1) becomes a driver, and row 1 (model 0)
  // gets 04. The licence flag follows each change.
  page.oBrw->SetValue(1, Value(std::string("01")), 2);
  page.oBrw->SetValue(1, Value(std::string("04")), 1);
  EXPECT_TRUE(editable(1));
  EXPECT_FALSE(editable(0));
}

// The vehicle's SAT combos and the capture window's country show the catalog's descriptions and
// store the keys; a stored key the catalog no longer lists survives a read and a save.
TEST_F(ComplementWindows, CatalogCombosShowDescriptionsAndStoreKeys) {
  auto catalogs = noravik::testing::satSmallCatalogs();
  catalogs["catConfigAutoTransporte.txt"] = {
      {"clave", "descripcion", "numerodeejes", "numerodellantas", "remolque"},
      {{"C2", "Camión Unitario (2 llantas en el eje delantero y 4 llantas en el eje trasero)", "02", "06",
        "0"},
       {"T3S2", "Tractocamión Articulado (3 ejes tractor y 2 ejes semirremolque)", "05", "18", "1"}}};
  catalogs["catSubTipoRemolque.txt"] = {{"clave", "descripcion"},
                                        {{"CTR001", "Caballete"}, {"CTR004", "Caja Abierta"}}};
  catalogs["catTipoPermisoSCT.txt"] = {
      {"clave", "descripcion"},
      {{"TPAF01", "Autotransporte Federal de carga general."}, {"TPAF02", "Transporte privado de carga."}}};
  folder.catalogCache =
      std::make_unique<noravik::testing::ScopedEnv>("XDG_CACHE_HOME", (folder.dir.path() / "cache").c_str());
  noravik::testing::satWriteCatalogs(folder.dir.path() / "catSAT", catalogs);
  foundation::ZSETAPPDATA("DIR_CATSAT", (folder.dir.path() / "catSAT").string() + "/");
  const auto tablas = CartaPorteTablas::open(folder.data);

  // Member pointers let one loop drive four different combos and their matching vehicle fields. A
  // nullptr in chosen means the combo is left as it was read.
  struct Case {
    const char* name;
    ui::TComboBox* TCtaPteMercancias::*combo;
    std::string Autotransporte::*field;
    std::string stored;  // what the row held before ("" none)
    const char* chosen;  // the item the clerk picks (nullptr: left as read)
    QString shown;       // after reading the saved row back
    std::string key;     // saved
  };
  const std::vector<Case> cases = {
      {"configuration chosen", &TCtaPteMercancias::oConfiguracion, &Autotransporte::configuracion, "C2",
       "Tractocamión Articulado (3 ejes tractor y 2 ejes semirremolque)",
       "Tractocamión Articulado (3 ejes tractor y 2 ejes semirremolque)", "T3S2"},
      {"first trailer chosen", &TCtaPteMercancias::oRemolque1, &Autotransporte::remolque1, "CTR001",
       "Caja Abierta", "Caja Abierta", "CTR004"},
      {"second trailer added", &TCtaPteMercancias::oRemolque2, &Autotransporte::remolque2, "", "Caballete",
       "Caballete", "CTR001"},
      {"second trailer cleared", &TCtaPteMercancias::oRemolque2, &Autotransporte::remolque2, "CTR004", "", "",
       ""},
      {"permit chosen", &TCtaPteMercancias::oPermiso, &Autotransporte::permisoTipo, "TPAF01",
       "Transporte privado de carga.", "Transporte privado de carga.", "TPAF02"},
      {"permit kept as read", &TCtaPteMercancias::oPermiso, &Autotransporte::permisoTipo, "TPAF01", nullptr,
       "Autotransporte Federal de carga general.", "TPAF01"},
      {"configuration no longer listed", &TCtaPteMercancias::oConfiguracion, &Autotransporte::configuracion,
       "C3", nullptr, "C3", "C3"},
  };
  // Each case saves under its own folio, 201 to 207, so no case reads another's rows.
  int folio = 200;
  for (const Case& c : cases) {
    const DocumentoClave clave{"F", "", "A", std::to_string(++folio)};
    Mercancias m = testing::cartaPorteDePrueba().mercancias;
    // Road transport is switched on both for the stored goods and on the page before Leer;
    // otherwise the vehicle would not be stored or shown.
    m.autotransporte = true;
    m.vehiculo.*c.field = c.stored;
    grabarMercancias(*tablas.mercancias, *tablas.mercancia, *tablas.autotransporte, clave, m);

    TCtaPteMercancias page;
    page.oTablas = tablas;
    page.SetAutotransporte(true);
    page.Leer(clave);
    ui::TComboBox& combo = *(page.*c.combo);
    if (c.chosen) {
      // Clearing the second trailer looks up the empty text, so the combos offer an empty item,
      // which this assert requires to be found.
      const int at = combo.findText(QString::fromUtf8(c.chosen));
      ASSERT_GE(at, 0) << c.name;
      combo.setCurrentIndex(at);
    }
    page.Grabar(clave);
    EXPECT_EQ(leerMercancias(*tablas.mercancias, *tablas.mercancia, *tablas.autotransporte, clave).vehiculo.*
                  c.field,
              c.key)
        << c.name;
    TCtaPteMercancias back;
    back.oTablas = tablas;
    back.Leer(clave);
    // A key the catalog no longer lists, such as C3, is shown as the raw key and is saved
    // unchanged.
    EXPECT_EQ((back.*c.combo)->currentText(), c.shown) << c.name;
    EXPECT_EQ(back.Vehiculo().*c.field, c.key) << c.name;
  }

  // An unchosen configuration is what the check asks for.
  TCtaPteMercancias fresh;
  fresh.SetAutotransporte(true);
  fresh.SetFilas(testing::cartaPorteDePrueba().mercancias.filas);
  fresh.oUnidadPeso->setText(QStringLiteral("KGM"));
  fresh.oPlaca->setText(QStringLiteral("ABC1234"));
  EXPECT_EQ(fresh.oConfiguracion->currentText(), QString());
  // With the weight unit and plate filled, the missing configuration is the only message the
  // page's check returns.
  EXPECT_EQ(fresh.ValiDatos(), "Debe específicar un Tipo de Vehículo\r\n");

  TCompCartaPorte w(tablas);
  // The country combo is enabled only once oInternacional is at index 1. The capture then stores
  // the country's key, "USA", rather than its description.
  EXPECT_FALSE(w.oPais->isEnabled());
  w.oInternacional->setCurrentIndex(1);
  EXPECT_TRUE(w.oPais->isEnabled());
  w.oPais->setCurrentIndex(w.oPais->findText(QStringLiteral("Estados Unidos (los)")));
  EXPECT_EQ(w.Captura().encabezado.pais, "USA");
}

TEST_F(ComplementWindows, IneDialogFollowsTheRulesAndStoresTheKeys) {
  // The states come from the SAT catalog with a CFDI version that has the complement.
  folder.writeSatCatalogs();
  // With CFDV4.0 the states are loaded from the SAT catalog. With CFDV2 the combo starts empty, so
  // the states are supplied by hand through SetEntidades.
  foundation::ZSETAPPDATA("CFD_VersionXML", "CFDV4.0");
  TCompINE fromCatalog;
  EXPECT_GT(fromCatalog.oEntidad->count(), 0);
  foundation::ZSETAPPDATA("CFD_VersionXML", "CFDV2");
  TCompINE w;
  EXPECT_EQ(w.oEntidad->count(), 0);
  w.SetEntidades({{"JAL", "Jalisco"}, {"HID", "Hidalgo"}});
  w.oProceso->setCurrentIndex(w.oProceso->findText(QString::fromUtf8(kProcesoOrdinario)));
  // setCurrentIndex does not emit activated, so the signal is emitted by hand to run the dialog's
  // handler.
  emit w.oProceso->activated(w.oProceso->currentIndex());
  EXPECT_TRUE(w.oComite->isEnabled());
  EXPECT_FALSE(w.oEntidad->isEnabled());
  w.oComite->setCurrentIndex(w.oComite->findText(QString::fromUtf8(kComiteEstatal)));
  emit w.oComite->activated(w.oComite->currentIndex());
  // A state committee enables the state and disables both the accounting id and the scope.
  EXPECT_TRUE(w.oEntidad->isEnabled());
  EXPECT_FALSE(w.oIdContable->isEnabled());
  EXPECT_FALSE(w.oAmbito->isEnabled());
  w.oEntidad->setCurrentIndex(0);
  // The blank line in the ids is dropped: "1\n\n3" is stored, and idsContabilidad reads it back as
  // "1,3".
  w.oIds->setPlainText(QStringLiteral("1\n\n3"));
  w.Aplicar();
  EXPECT_EQ(w.result(), 1);
  auto ds = folder.table("CFDINE");
  w.Grabar(*ds, {"", "", "A", "000101"});
  const IneDatos stored = leerIne(*ds, {"", "", "A", "000101"});
  EXPECT_EQ(stored.entidad, "JAL");
  EXPECT_EQ(stored.comite, kComiteEstatal);
  EXPECT_EQ(idsContabilidad(stored.idsTexto), "1,3");

  // A campaign clears the ordinary process's choices.
  w.oProceso->setCurrentIndex(w.oProceso->findText(QString::fromUtf8(kProcesoCampana)));
  // Switching to a campaign clears the committee and the ids, and enables the scope. The check
  // then reports the missing state and scope together in one box.
  emit w.oProceso->activated(w.oProceso->currentIndex());
  EXPECT_EQ(w.oComite->currentText(), QString());
  EXPECT_EQ(w.oIds->toPlainText(), QString());
  EXPECT_TRUE(w.oAmbito->isEnabled());
  auto answers = collect();
  w.Aplicar();
  ASSERT_EQ(answers.asked().size(), 1u);
  EXPECT_EQ(shown(answers.asked()[0]), "Indique la Clave de la Entidad\r\nIndique el Ámbito\r\n");
}

TEST_F(ComplementWindows, LegendsAndLocalTaxesDialogsAreWhatIsSaved) {
  TCompLeyendas leyendas;
  // Typing into the last row grows the grid by one empty row, ready for the next legend. The text
  // is upper-cased when saved.
  leyendas.oGrid->setItem(0, 0, new QTableWidgetItem(QStringLiteral("leyenda sin norma")));
  ASSERT_EQ(leyendas.oGrid->rowCount(), 2);  // room for the next one
  auto ds = folder.table("CFDLeynd");
  leyendas.Grabar(*ds, {"", "", "A", "000101"});
  const auto saved = leerLeyendas(*ds, {"", "", "A", "000101"});
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(saved[0].texto, "LEYENDA SIN NORMA");

  TCompImpLocales locales;
  // The 2.5% retention on 1000.004 is 25.0001, shown as 25.00, and the rate is reformatted to
  // 2.50. Calcular subtracts the retentions: 1160 − 25.00 = 1135.00.
  locales.nSubTotalNeto = dec("1000.004");
  locales.oRetenciones->setItem(0, 0, new QTableWidgetItem(QStringLiteral("Cedular")));
  locales.oRetenciones->setItem(0, 1, new QTableWidgetItem(QStringLiteral("2.5")));
  EXPECT_EQ(locales.oRetenciones->item(0, 2)->text(), QStringLiteral("25.00"));
  EXPECT_EQ(locales.oRetenciones->item(0, 1)->text(), QStringLiteral("2.50"));
  EXPECT_EQ(locales.Calcular(dec("1160")), dec("1135.00"));
  auto taxes = folder.table("CFDRtLoc");
  locales.Grabar(*taxes, {"", "", "A", "000101"});
  // The second save replaces the rows under the same key, so a single 25.00 row remains.
  locales.Grabar(*taxes, {"", "", "A", "000101"});  // once, however often it is called
  const auto stored = leerImpuestosLocales(*taxes, {"", "", "A", "000101"});
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].monto, dec("25.00"));
}

TEST_F(ComplementWindows, CartaPorteSubmenu) {
  struct Case {
    const char* name;
    CartaPorteMenu state;
    int items;  // in the submenu; -1 no submenu
    bool enabled;
  };
  // The item count is four plus one "Actualizar Figura de Transporte" per operator figure: 5 with
  // one figure, 6 with two. A cancelled state gets no submenu at all, and a stamped one gets all
  // items disabled.
  const std::vector<Case> cases = {
      {"cancelled or without header", cartaPorteMenu("C", true, "2", "", 1), -1, false},
      {"stamped", cartaPorteMenu("A", true, "2", "UUID", 1), 5, false},
      {"two drivers", cartaPorteMenu("A", true, "2", "", 2), 6, true},
  };
  for (const Case& c : cases) {
    QMenu menu;
    int editarUbicaciones = 0;
    CARTAPORTEMENU(
        menu, [&] { return c.state; },
        CartaPorteMenuActions{.editarUbicaciones = [&] { ++editarUbicaciones; }});
    if (c.items < 0) {
      EXPECT_TRUE(menu.actions().empty()) << c.name;
      continue;
    }
    // The top menu receives a separator followed by the "Carta Porte" submenu action.
    ASSERT_EQ(menu.actions().size(), 2) << c.name;  // separator and submenu
    QMenu* sub = menu.actions()[1]->menu();
    ASSERT_TRUE(sub) << c.name;
    EXPECT_EQ(menu.actions()[1]->text(), QStringLiteral("Carta Porte"));
    ASSERT_EQ(sub->actions().size(), c.items) << c.name;
    int figures = 0;
    for (QAction* a : sub->actions()) {
      EXPECT_EQ(a->isEnabled(), c.enabled) << c.name;
      figures += a->text() == QStringLiteral("Actualizar Figura de Transporte");
    }
    EXPECT_EQ(figures, c.state.figurasOperador) << c.name;
    if (c.enabled) {
      // The second-to-last item edits the locations; triggering it calls the supplied action
      // exactly once.
      sub->actions()[sub->actions().size() - 2]->trigger();
      EXPECT_EQ(editarUbicaciones, 1);
    }
  }
}

TEST_F(ComplementWindows, AddressDialogReplacesTheDocumentsAddress) {
  auto addresses = folder.table("Direccns");
  // The "Traslado" order is set on the table before the dialog is built, and the dialog uses the
  // table for both saving and reading.
  addresses->OrdSetFocus("Traslado", {}, false);
  TDirecciones w(addresses);
  // The comma operator sets the three document keys in one statement.
  w.cTipo = "T", w.cSerie = "A", w.cFolio = "000101";
  w.oDireccion->oCalle->setText(QStringLiteral("Av. Juárez"));
  w.oDireccion->oCodPostal->setText(QStringLiteral("42501"));
  w.Grabar(*addresses);
  w.oDireccion->oCalle->setText(QStringLiteral("Av. Reforma"));
  // Saving the same document again replaces its address instead of adding one, so one row remains,
  // holding the last street.
  w.Grabar(*addresses);
  int rows = 0;
  std::string calle;
  for (addresses->GoTop(); !addresses->Eof(); addresses->Skip()) {
    ++rows;
    calle = data::textField(*addresses, "CALLE");
  }
  EXPECT_EQ(rows, 1);
  EXPECT_EQ(calle, "Av. Reforma");
  TDirecciones again(addresses);
  again.cTipo = "T", again.cSerie = "A", again.cFolio = "000101";
  again.Leer();
  EXPECT_EQ(again.oDireccion->oCalle->text(), QStringLiteral("Av. Reforma"));
}

}  // namespace
}  // namespace noravik::complements
