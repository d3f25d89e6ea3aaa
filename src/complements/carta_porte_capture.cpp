/*
 * Builds the Carta Porte capture window. A header holds the international flag, the goods
 * direction, the country, the departure date and time, the distance and the way buttons, above
 * three pages for locations, goods and transport figures. Inicia seeds the locations and the
 * departure time. Captura gathers the header and the pages into one CartaPorteCaptura: Aplicar
 * checks it and Grabar writes it to the tables. The distance field follows the locations page
 * through its callback.
 */
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <tuple>

#include "complements/carta_porte_controls.h"
#include "complements/carta_porte_windows.h"
#include "complements/dialog_parts.h"
#include "data/catsat_readers.h"

namespace noravik::complements {

using namespace carta_porte_controls;
using namespace dialog_parts;

using core::Decimal;
using core::Value;

TCompCartaPorte::TCompCartaPorte(CartaPorteTablas tablas, QWidget* parent)
    : ui::TForm(parent), oTablas(std::move(tablas)) {
  setWindowTitle(QStringLiteral("Complemento Carta Porte"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(QStringLiteral("Complemento Carta Porte"), this));
  auto* header = new QGridLayout;
  oInternacional = new ui::TComboBox(this);
  oInternacional->addItems({QStringLiteral("No"), QStringLiteral("Si")});
  oEntSal = new ui::TComboBox(this);
  oEntSal->addItems({QStringLiteral("Entrada"), QStringLiteral("Salida")});
  oPais = catalogCombo(this, data::SATPAISARRAY(Value::array({"pais", "descripcion"}), {}, {}, true));
  oPais->setMinimumWidth(160);  // room for a country's name even before the catalog fills it
  oFecha = edit(this, 10);
  oHora = edit(this, 8);
  oKmRecorridos = new ui::TNoEdit(this);
  header->addWidget(new QLabel(QStringLiteral("Transporte Internacional"), this), 0, 0);
  header->addWidget(oInternacional, 0, 1);
  header->addWidget(new QLabel(QStringLiteral("Mercancía: "), this), 0, 2);
  header->addWidget(oEntSal, 0, 3);
  header->addWidget(new QLabel(QStringLiteral("País:"), this), 0, 4);
  header->addWidget(oPais, 0, 5);
  header->addWidget(new QLabel(QStringLiteral("Salida:"), this), 1, 0);
  header->addWidget(oFecha, 1, 1);
  header->addWidget(oHora, 1, 2);
  header->addWidget(new QLabel(QStringLiteral("Km Recorridos:"), this), 1, 3);
  header->addWidget(oKmRecorridos, 1, 4);
  auto* ways = new QHBoxLayout;
  ways->addWidget(new QLabel(QStringLiteral("Vía:"), this));
  // Every way button starts checkable and disabled; only the road button is then enabled and
  // pushed. Unpushing it leaves no button pushed, so viaDeBotones gives an empty way instead of
  // "01".
  for (QPushButton** b : {&oCarretera, &oAereo, &oMaritimo, &oFerroviario}) {
    *b = new QPushButton(this);
    (*b)->setCheckable(true);
    (*b)->setEnabled(false);
    ways->addWidget(*b);
  }
  oCarretera->setText(QStringLiteral("Carretera"));
  oAereo->setText(QStringLiteral("Aérea"));
  oMaritimo->setText(QStringLiteral("Marítima"));
  oFerroviario->setText(QStringLiteral("Ferroviaria"));
  oCarretera->setEnabled(true);
  oCarretera->setChecked(true);
  header->addLayout(ways, 2, 0, 1, 6);
  layout->addLayout(header);

  oFolder = new QTabWidget(this);
  oFPUbicaciones = new TCtaPteUbicaciones(oFolder);
  oFPMercancias = new TCtaPteMercancias(oFolder);
  oFPFigTransporte = new TCtaPteFigTransporte(oFolder);
  // Each page gets a copy of the tables; the copy holds the same shared dataset pointers, so the
  // pages and the window work on the same open tables.
  for (CartaPortePage* page :
       std::initializer_list<CartaPortePage*>{oFPUbicaciones, oFPMercancias, oFPFigTransporte})
    page->oTablas = oTablas;
  oFolder->addTab(oFPUbicaciones, QStringLiteral("Ubicaciones"));
  oFolder->addTab(oFPMercancias, QStringLiteral("Mercancías"));
  oFolder->addTab(oFPFigTransporte, QStringLiteral("Fig. Transporte"));
  oFolder->setCurrentIndex(0);
  layout->addWidget(oFolder);
  // The goods page starts with its road part on, to match the pushed road button; the toggled
  // connection below keeps them in step.
  oFPMercancias->SetAutotransporte(true);
  // The distance field is filled only by this callback, with the locations page's total as
  // formatted by kmText.
  oFPUbicaciones->OnKmRecorridos = [this](const Decimal& km) { oKmRecorridos->setText(kmText(km)); };

  std::tie(oAplicar, oCancelar) = dialogButtons(this, layout, "&Aplicar", "&Cancelar", [this] { Aplicar(); });
  // The goods direction and the country apply only to international transport. The lambda runs
  // once now, so with "No" selected both start disabled, and again on each change of the combo.
  const auto international = [this] {
    const bool on = oInternacional->currentText() == QStringLiteral("Si");
    oEntSal->setEnabled(on);
    oPais->setEnabled(on);
  };
  international();
  connect(oInternacional, &QComboBox::currentIndexChanged, this, international);
  connect(oCarretera, &QPushButton::toggled, this, [this](bool on) { oFPMercancias->SetAutotransporte(on); });
  oInternacional->setFocus();
}

void TCompCartaPorte::Inicia(const Domicilio& empresa, const std::optional<Domicilio>& destino) {
  const core::Date today = core::Date::today();
  const std::string now = core::Timestamp::now().timeText();
  // Rows that were already loaded are kept. Only an empty list gets the origin at the company's
  // address and the destination, both stamped with today and now.
  if (oFPUbicaciones->Filas().empty())
    oFPUbicaciones->SetFilas(ubicacionesIniciales(empresa, destino, today, now));
  // Date and time are reset to now even when the locations were kept.
  oFecha->setText(q(today.toString()));
  oHora->setText(q(now));
}

CartaPorteCaptura TCompCartaPorte::Captura() const {
  CartaPorteCaptura c;
  CartaPorteEncabezado& e = c.encabezado;
  e.internacional = s(oInternacional->currentText());
  e.entradaSalida = s(oEntSal->currentText());
  e.pais = keyOf(*oPais);
  e.fecha = dateOf(oFecha);
  e.hora = s(oHora->text());
  // Road alone pushed gives "01"; nothing pushed gives an empty way.
  e.via = viaDeBotones(oCarretera->isChecked(), oAereo->isChecked(), oMaritimo->isChecked(),
                       oFerroviario->isChecked());
  c.ubicaciones = oFPUbicaciones->Filas();
  c.mercancias = oFPMercancias->Datos();
  c.figuras = oFPFigTransporte->Filas();
  return c;
}

void TCompCartaPorte::Aplicar() {
  // The check joins the messages of the three pages and of the distance, and is empty when all of
  // them pass.
  aplicarSiValido(*this, cartaPorteValiDatos(Captura()), kTitulo);
}

void TCompCartaPorte::Grabar(const DocumentoClave& clave) {
  // The document's stored Carta Porte is replaced by the current capture in one transaction, the
  // caller's when one is open; no identifier maker is passed here.
  grabarCartaPorte(oTablas, clave, Captura());
}

}  // namespace noravik::complements
