#pragma once

#include <QPointer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "analyses/cut_range.h"
#include "data/datasource_dbf.h"
#include "receivables/daily_cut.h"
#include "ui/buttons.h"
#include "ui/edits.h"
#include "ui/lists.h"
#include "ui/panels.h"
#include "ui/tform.h"
#include "ui/treport.h"

namespace noravik::analyses {

// "Diario de CxC": the receivables journal of a day or a range ("Cobranza Diaria"), or with "Por
// Vencimientos" the open late balances by due-date bucket and branch ("Cobranzas"). The rows are
// gathered in memory, never in a work table other stations could share.
class TCxCDiario : public ui::TForm {
  Q_OBJECT
 public:
  TCxCDiario(std::shared_ptr<data::TDataSource> source, QWidget* parent = nullptr);

  QPointer<ui::TEdit> oTitulo;  // "Título del Corte"
  QPointer<ui::TCheckBox> oPreview, oPautado, oSoloTotales;
  QPointer<ui::TDatePicker> oFecha, oFechaFin;
  QPointer<ui::TCheckBox> oFinal, oSeparar, oSubtotal, oVencimientos;
  QPointer<ui::TButton> oImprimir, oCerrar;

  CutRange Rango() const;
  // The report and its records, as "&Imprimir" prints them; nothing to print: false, told.
  bool Reporte(ui::TReport& report, std::vector<ui::ReportRow>& rows, receivables::ReportSetup& setup);
  // "&Imprimir".
  void Imprimir();

  // Takes the report instead of the printer (tests).
  std::function<void(ui::TReport&, ui::ReportData&, const receivables::ReportSetup&)> OnPrint;

 private:
  std::shared_ptr<data::TDataSource> source_;
};

}  // namespace noravik::analyses
