#pragma once

#include <QPointer>
#include <memory>

#include "analyses/analysis_window.h"
#include "analyses/cuts.h"
#include "ui/lists.h"
#include "ui/window_registry.h"

namespace noravik::analyses {

// "Corte Global": invoices by condition, credit notes, receivables, cash by payment form, the results
// and the taxes. The choices of the fuller edition (sales notes, vouchers, lines and classifications)
// are there but hidden.
class TCorteGlobal : public TVentanaCorte {
  Q_OBJECT
 public:
  explicit TCorteGlobal(std::shared_ptr<data::TDataSource> source, QWidget* parent = nullptr);

  GlobalCutOptions Opciones() const;
  void Calcular() override;
  CutResult oResultado;

  QPointer<ui::TCheckBox> oFacturas, oContado, oCredito;
  QPointer<ui::TCheckBox> oNotasVenta, oNVContado, oNVCredito, oSinFacturar;  // hidden
  QPointer<ui::TCheckBox> oNotasCredito, oCuentasPorCobrar, oVales, oLineas, oCaja, oAntesIva;
  QPointer<ui::TComboBoxMod> oCajas;  // the cash register; empty: all
};

// "Corte General": the older, smaller cut.
class TCorteGeneral : public TVentanaCorte {
  Q_OBJECT
 public:
  explicit TCorteGeneral(std::shared_ptr<data::TDataSource> source, QWidget* parent = nullptr);

  GeneralCutOptions Opciones() const;
  void Calcular() override;
  CutResult oResultado;

  QPointer<ui::TCheckBox> oFactContado, oFactCredito, oNCContado, oNCCredito, oCuentasPorCobrar;
  QPointer<ui::TCheckBox> oArqueos, oVales, oNotasVenta;  // hidden
  QPointer<ui::TCheckBox> oAntesIva;
};

// "Utilidades": the profit of the sales, returns and collections.
class TCorteUtilidades : public TVentanaCorte {
  Q_OBJECT
 public:
  explicit TCorteUtilidades(std::shared_ptr<data::TDataSource> source, QWidget* parent = nullptr);

  ProfitCutOptions Opciones() const;
  void Calcular() override;
  CutResult oResultado;

  QPointer<ui::TCheckBox> oFacturas, oNotasVenta /* hidden */, oCuentasPorCobrar, oNotasCredito, oImpuestos;
};

// Registers "TCorteGlobal" (right 121), "TCorteGeneral" and "TCorteUtilidades" (right 119). Each
// checks its right when it opens, a supervisor's authorisation through `autoriza` standing in for it;
// refused, the window does not open.
void registerCutWindows(ui::WindowRegistry& registry, const Autoriza& autoriza);

}  // namespace noravik::analyses
