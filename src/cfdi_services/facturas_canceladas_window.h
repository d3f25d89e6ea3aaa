#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QPointer>
#include <memory>
#include <vector>

#include "cfdi_services/facturas_canceladas.h"
#include "ui/array_browse.h"
#include "ui/buttons.h"
#include "ui/panels.h"
#include "ui/tform.h"

namespace noravik::cfdi_services {

// "Relación de Facturas Canceladas": the invoices cancelled on a date or in a range, optionally with
// the SAT's status of each (asked on a worker, with progress and a cancel button); print and Excel of
// the grid.
class TFactsCanceladas : public ui::TForm {
  Q_OBJECT
 public:
  explicit TFactsCanceladas(QWidget* parent = nullptr, std::shared_ptr<data::TDBFDataSet> facturas = {},
                            std::shared_ptr<data::TDBFDataSet> cfdDocs = {},
                            std::shared_ptr<data::TDBFDataSet> clientes = {});

  // "Consultar": rebuilds the list.
  void Consultar();
  // "Estatus en el SAT" of the grid's menu: the SAT's answer for the current row, in a box.
  void EstatusSAT();
  const std::vector<FilaCancelada>& filas() const { return filas_; }
  // The SAT query of one row; tests replace it. Unset: SATCONSULTA.
  ConsultaSATFila consultaSAT;

  QPointer<ui::TDatePicker> oInicial, oFinal;
  QPointer<QCheckBox> oRango, oConsultarSAT;
  QPointer<QComboBox> oAlmacenes;
  QPointer<ui::TButton> oConsultar, oImprimir, oExcel, oSalir;
  QPointer<ui::TArrayBrowse> oBrowse;

 private:
  void mostrar();
  std::shared_ptr<data::TDBFDataSet> facturas_, cfdDocs_, clientes_;
  std::vector<FilaCancelada> filas_;
};

}  // namespace noravik::cfdi_services
