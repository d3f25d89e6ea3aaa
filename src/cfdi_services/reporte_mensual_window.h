#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QSpinBox>
#include <memory>

#include "cfdi_services/reporte_mensual.h"
#include "ui/buttons.h"
#include "ui/dbbrowse.h"
#include "ui/tform.h"

namespace noravik::cfdi_services {

// "Reporte Fiscal": one month's invoices and credit notes of the former CFD scheme, the report file,
// and the list to the printer or a workbook.
class TRepMensualFE : public ui::TForm {
  Q_OBJECT
 public:
  // The documents and customers; none: the company's tables are opened.
  TRepMensualFE(QWidget* parent = nullptr, std::shared_ptr<data::TDBFDataSet> facturas = nullptr,
                std::shared_ptr<data::TDBFDataSet> notas = nullptr,
                std::shared_ptr<data::TDBFDataSet> clientes = nullptr);

  // "&Buscar", "Exportar Archivo".
  void Buscar();
  void ExportarArchivo();

  ReporteMensualFE oReporte;
  QPointer<QComboBox> oMes;
  QPointer<QSpinBox> oAno;
  QPointer<QCheckBox> oNotasCredito;
  QPointer<ui::TDBBrowse> oBrowse;
  QPointer<ui::TButton> oBuscar, oExportar, oImprimir, oExcel, oCerrar;
  QPointer<QLabel> oUbicacion;

 private:
  std::shared_ptr<data::TDBFDataSet> facturas_, notas_, clientes_;
};

}  // namespace noravik::cfdi_services
