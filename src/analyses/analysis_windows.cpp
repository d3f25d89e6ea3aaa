#include "analyses/analysis_windows.h"

#include "analyses/cut_windows.h"
#include "analyses/journal_window.h"
#include "analyses/sales_analysis_windows.h"
#include "data/dataset_open.h"
#include "data/datasource_dbf.h"
#include "foundation/boxes/message_box.h"
#include "sales/doctos_mes.h"

namespace noravik::analyses {

namespace {

// A window of the analyses over the company's tables, made only when its access is granted: a
// supervisor, the right, or an authorisation given now. The three windows that came with no check at
// all ask for the receivables' right too.
template <class Window>
void registerAnalysis(ui::WindowRegistry& registry, const Autoriza& autoriza, const char* name, int right,
                      ui::WindowKind kind = ui::WindowKind::MdiChild) {
  registry.Register({name,
                     [autoriza, right, name](QWidget* parent) -> QWidget* {
                       auto source = data::registeredDataSource(data::DataSourceRole::Data);
                       if (!source || !accesoVentana(right, autoriza)) return nullptr;
                       try {
                         return new Window(source, parent);
                       } catch (const std::exception& e) {
                         foundation::ZMSGSTOP(e.what(), name);
                         return nullptr;
                       }
                     },
                     kind,
                     0,
                     {}});
}

// "Compras Mensuales" of the customer the launching window names (its properties cClave, cNombre).
class TClientexMes : public sales::TDoctosxMes {
 public:
  TClientexMes(const std::shared_ptr<data::TDataSource>& source, QWidget* parent)
      : sales::TDoctosxMes(parent) {
    oDataSet = data::ZDBUSE("CliexMes", true, source);
    if (!oDataSet) throw core::Error("No se pudo abrir la tabla CliexMes.", "Compras Mensuales");
    if (parent) {
      cClave = parent->property("cClave").toString().toStdString();
      cNombre = parent->property("cNombre").toString().toStdString();
    }
    New(parent);
  }
};

}  // namespace

void registerAnalysisWindows(ui::WindowRegistry& registry, const Autoriza& autoriza) {
  registerAnalysis<TClientexMes>(registry, autoriza, "TClientexMes", kRightReceivablesAnalyses,
                                 ui::WindowKind::Modeless);
  registerAnalysis<TCxCDiario>(registry, autoriza, "TCxCDiario", kRightReceivablesAnalyses);
  registerAnalysis<TQCuenxCobxMovs>(registry, autoriza, "TQCuenxCobxMovs", kRightReceivablesAnalyses);
  registerAnalysis<TClieCalcCompras>(registry, autoriza, "TClieCalcCompras", kRightSalesAnalyses);
  registerAnalysis<TClieVencidos>(registry, autoriza, "TClieVencidos", kRightReceivablesAnalyses);
  registerAnalysis<TFactsRelVentas>(registry, autoriza, "TFactsRelVentas", kRightSalesAnalyses);
  registerAnalysis<TFactVencidas>(registry, autoriza, "TFactVencidas", kRightReceivablesAnalyses);
  registerCutWindows(registry, autoriza);
}

}  // namespace noravik::analyses
