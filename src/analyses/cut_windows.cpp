/*
 * Builds the three cut windows and registers them. Each constructor adds its option checkboxes,
 * some of them hidden, to the window's choices panel and sets the result columns. Opciones turns
 * the ticks, the range and the branch into the cut's options struct. Calcular clears the last
 * result, runs the matching cut through runShown and shows its rows. Registration opens a window
 * only when there is a data source and the right is granted, and then calls New on it.
 */
#include "analyses/cut_windows.h"

#include "foundation/boxes/message_box.h"

namespace noravik::analyses {

namespace {

// The checkbox is owned by the window; a hidden one is still created so its pointer is valid, but
// it is not placed in the choices panel.
ui::TCheckBox* tick(TVentanaCorte& w, const char* text, bool checked = false, bool shown = true) {
  auto* c = new ui::TCheckBox(QString::fromUtf8(text), &w);
  c->setChecked(checked);
  c->setVisible(shown);
  if (shown) w.oChoices->addWidget(c);
  return c;
}

// Columns of the global and general cuts: the label, then three amounts in the cut picture,
// matching the three cells SetCutRows is given.
const std::vector<TVentanaCorte::Column> kCutColumns = {{QStringLiteral("Concepto"), {}},
                                                        {QStringLiteral("Monto"), kCutPicture},
                                                        {QStringLiteral("Neto"), kCutPicture},
                                                        {QStringLiteral("Acumulado"), kCutPicture}};

}  // namespace

// ---- TCorteGlobal ----

TCorteGlobal::TCorteGlobal(std::shared_ptr<data::TDataSource> source, QWidget* parent)
    : TVentanaCorte(QStringLiteral("Corte Global"), std::move(source), parent) {
  oFacturas = tick(*this, "Facturas", true);
  oContado = tick(*this, "Contado", true);
  oCredito = tick(*this, "Crédito");
  oNotasVenta = tick(*this, "Notas de Venta", false, false);
  oNVContado = tick(*this, "Contado", false, false);
  oNVCredito = tick(*this, "Crédito", false, false);
  oSinFacturar = tick(*this, "Sin Facturar", false, false);
  oNotasCredito = tick(*this, "Notas de Crédito");
  oCuentasPorCobrar = tick(*this, "Cuentas por Cobrar");
  oVales = tick(*this, "Vales", false, false);
  oLineas = tick(*this, "Línea y Clasificación", false, false);
  oCaja = tick(*this, "Caja");
  // The register choice starts with an empty item; Opciones passes it on as an empty key, and the
  // cash section then keeps every register.
  oCajas = new ui::TComboBoxMod(this);
  oCajas->addItem(QString());
  oChoices->addWidget(oCajas);
  oAntesIva = tick(*this, "Antes de I.V.A.");
  // "Facturas" ticks both conditions; unticking both unticks it.
  connect(oFacturas, &QCheckBox::clicked, this, [this](bool on) {
    oContado->setChecked(on);
    oCredito->setChecked(on);
  });
  // Example: with Crédito off, unticking Contado leaves neither ticked and clears Facturas;
  // ticking either one sets it again.
  for (ui::TCheckBox* c : {oContado.data(), oCredito.data()})
    connect(c, &QCheckBox::toggled, this,
            [this] { oFacturas->setChecked(oContado->isChecked() || oCredito->isChecked()); });
  SetColumns(kCutColumns);
}

GlobalCutOptions TCorteGlobal::Opciones() const {
  GlobalCutOptions o;
  o.range = Rango();
  o.almacen = Almacen();
  // A condition counts only while Facturas is also ticked, so both flags are false when Facturas
  // is off.
  o.facturasContado = oFacturas->isChecked() && oContado->isChecked();
  o.facturasCredito = oFacturas->isChecked() && oCredito->isChecked();
  o.notasCredito = oNotasCredito->isChecked();
  o.cuentasPorCobrar = oCuentasPorCobrar->isChecked();
  o.caja = oCaja->isChecked();
  o.cajaClave = oCajas->currentText().trimmed().toStdString();
  o.antesDeIva = oAntesIva->isChecked();
  return o;
}

void TCorteGlobal::Calcular() {
  // The result is reset before the run, so a run that never assigns it shows no rows.
  oResultado = {};
  runShown([&] { oResultado = corteGlobal(oSource, Opciones()); });
  // Three amount cells are shown: the amount, the section net and the running total.
  SetCutRows(oResultado.rows, 3);
}

// ---- TCorteGeneral ----

TCorteGeneral::TCorteGeneral(std::shared_ptr<data::TDataSource> source, QWidget* parent)
    : TVentanaCorte(QStringLiteral("Corte General"), std::move(source), parent) {
  nDataPoints = 10;
  oFactContado = tick(*this, "Facturas Contado", true);
  oFactCredito = tick(*this, "Facturas Crédito");
  oNCContado = tick(*this, "Notas de Crédito (Contado)");
  oNCCredito = tick(*this, "Notas de Crédito (Crédito)");
  oCuentasPorCobrar = tick(*this, "Cuentas por Cobrar");
  oArqueos = tick(*this, "Arqueos", false, false);
  oVales = tick(*this, "Vales", false, false);
  oNotasVenta = tick(*this, "Notas de Venta", false, false);
  oAntesIva = tick(*this, "Antes de I.V.A.");
  SetColumns(kCutColumns);
}

GeneralCutOptions TCorteGeneral::Opciones() const {
  GeneralCutOptions o;
  o.range = Rango();
  o.almacen = Almacen();
  // Unlike in the global cut, each condition box is read on its own; there is no master Facturas
  // box.
  o.facturasContado = oFactContado->isChecked();
  o.facturasCredito = oFactCredito->isChecked();
  // corteGeneral turns the note ticks into the contado and credito flags of its notes section.
  o.notasContado = oNCContado->isChecked();
  o.notasCredito = oNCCredito->isChecked();
  o.cuentasPorCobrar = oCuentasPorCobrar->isChecked();
  o.antesDeIva = oAntesIva->isChecked();
  return o;
}

void TCorteGeneral::Calcular() {
  oResultado = {};
  runShown([&] { oResultado = corteGeneral(oSource, Opciones()); });
  SetCutRows(oResultado.rows, 3);
}

// ---- TCorteUtilidades ----

TCorteUtilidades::TCorteUtilidades(std::shared_ptr<data::TDataSource> source, QWidget* parent)
    : TVentanaCorte(QStringLiteral("Utilidades"), std::move(source), parent) {
  oFacturas = tick(*this, "Facturas", true);
  oNotasVenta = tick(*this, "Notas de Venta", false, false);
  oCuentasPorCobrar = tick(*this, "Cuentas por Cobrar", true);
  oNotasCredito = tick(*this, "Notas de Crédito", true);
  oImpuestos = tick(*this, "Incluye Impuestos", true);
  // Four amount columns; SetCutRows is given four cells so that the cost the tax breakdown puts in
  // the fourth cell is shown.
  SetColumns({{QStringLiteral("Concepto"), {}},
              {QStringLiteral("Monto"), kCutPicture},
              {QStringLiteral("Resultados / % Util."), kCutPicture},
              {QStringLiteral("Utilidades"), kCutPicture},
              {QStringLiteral("Costo"), kCutPicture}});
}

ProfitCutOptions TCorteUtilidades::Opciones() const {
  ProfitCutOptions o;
  o.range = Rango();
  o.almacen = Almacen();
  o.facturas = oFacturas->isChecked();
  o.cuentasPorCobrar = oCuentasPorCobrar->isChecked();
  o.notasCredito = oNotasCredito->isChecked();
  o.incluyeImpuestos = oImpuestos->isChecked();
  return o;
}

void TCorteUtilidades::Calcular() {
  oResultado = {};
  runShown([&] { oResultado = corteUtilidades(oSource, Opciones()); });
  SetCutRows(oResultado.rows, 4);
}

// ---- registration ----

namespace {

template <class Window>
void registerCut(ui::WindowRegistry& registry, const char* name, int right, const Autoriza& autoriza) {
  registry.Register({name,
                     [right, autoriza](QWidget* parent) -> QWidget* {
                       auto source = data::registeredDataSource(data::DataSourceRole::Data);
                       // Without a registered data source the window is refused without a message;
                       // a refused right shows the refusal message.
                       if (!source) return nullptr;
                       if (!accesoVentana(right, autoriza)) {
                         foundation::ZMSGSTOP(ui::kWindowRefused);
                         return nullptr;
                       }
                       auto* w = new Window(source, parent);
                       w->New(parent);
                       return w;
                     },
                     ui::WindowKind::MdiChild,
                     0,
                     {}});
}

}  // namespace

void registerCutWindows(ui::WindowRegistry& registry, const Autoriza& autoriza) {
  // The global cut takes the receivables right; the general and profit cuts take the sales right.
  registerCut<TCorteGlobal>(registry, "TCorteGlobal", kRightReceivablesAnalyses, autoriza);
  registerCut<TCorteGeneral>(registry, "TCorteGeneral", kRightSalesAnalyses, autoriza);
  registerCut<TCorteUtilidades>(registry, "TCorteUtilidades", kRightSalesAnalyses, autoriza);
}

}  // namespace noravik::analyses
