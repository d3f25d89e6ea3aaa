#pragma once

#include <QMenu>
#include <functional>
#include <memory>
#include <string>

#include "cfdi_services/ciclo_cfdi.h"
#include "documents/document_more_dialog.h"
#include "documents/kind_register.h"
#include "transfers/transfer_cancel.h"
#include "transfers/transfer_print.h"
#include "transfers/traslado_page.h"
#include "ui/array_browse.h"
#include "ui/docs_maintenance.h"
#include "ui/window_registry.h"

namespace noravik::complements {
struct CartaPorteTablas;
}

namespace noravik::transfers {

inline constexpr int kRightReissueTransfer = 220;  // re-issue a printed transfer (general level)

// The transfer's more-data dialog ("Mas Datos..."): the band, the mails sent of the transfer
// ("Relacionados"), its cancellation and "Estatus en el SAT".
class TTrasladoMas : public documents::TDocumentoGuardadoMas {
  Q_OBJECT
 public:
  TTrasladoMas(std::shared_ptr<data::TDataSource> source, std::string serie, std::string folio,
               QWidget* parent = nullptr);

 protected:
  std::unique_ptr<cfdi_services::CfdiSource> abre() override;
  std::optional<documents::DatosDocumentoMas> lee() override;
};

// The register "Traslados": the transfers on date tabs with their lines under the list, the editor
// page for a new transfer, the first print that stamps (with its Carta Porte), reprints, mail, the
// one-step cancellation, the XML tools and the Carta Porte submenu. It opens its tables itself: they
// are not among the tables opened at start-up.
class TTraslados
    : public documents::PagedKindRegister<TransferPrinter, TTrasladoMas, TTraslado, TransferCancellation> {
  Q_OBJECT
 public:
  explicit TTraslados(std::shared_ptr<data::TDataSource> source, QWidget* parent = nullptr);
  ~TTraslados() override;

  std::shared_ptr<data::TDBFDataSet> oPartidas;
  ui::WindowRegistry* oRegistry = nullptr;  // opens the Carta Porte edit window

  void LoadLines() override;

 protected:
  void addColumns(ui::TDBBrowse& grid) override;
  ui::TArrayBrowse* addLinesPane() override;
  // The Carta Porte submenu.
  void addMenuTools(QMenu& menu) override;

 private:
  std::unique_ptr<complements::CartaPorteTablas> cartaPorte_;
};

// Registers "TTraslados" (the register; it opens the transfer tables itself), "TTraslado" (the register
// with a new transfer's page) and "TTrasladoMas" (the more-data dialog of the transfer named by the
// launching window's properties cSerie and cFolio). `autoriza` is the supervisor's authorisation
// the life cycle asks for.
void registerTransferWindows(ui::WindowRegistry& registry,
                             std::function<bool(int right, const std::string& title)> autoriza = {});

}  // namespace noravik::transfers
