#pragma once

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "transfers/transfer_store.h"
#include "ui/array_browse.h"
#include "ui/buttons.h"
#include "ui/docs_maintenance.h"
#include "ui/edits.h"

namespace noravik::complements {
class TDirecciones;
}

// The transfer editor page: the origin ("Directa" or "Factura"), the customer or the invoice picked,
// the lines (code, quantity, unit, description and their SAT keys), the shipping address and the
// comment, over the GUI-free transfer store. The page only reads its controls and shows results.
namespace noravik::transfers {

class TTraslado : public ui::ZFolderPage {
  Q_OBJECT
 public:
  explicit TTraslado(std::shared_ptr<data::TDataSource> source, QWidget* parent = nullptr);
  ~TTraslado() override;

  // ---- what the register provides ----
  // The save (default: the transfer store over the page's data source); throws with the text to show.
  std::function<SavedTransfer(TransferDraft&)> OnGrabar;
  // After a committed save: the register refreshes its list and prints the transfer (which stamps it).
  std::function<void(const SavedTransfer&)> OnGrabado;
  // The invoice pick-list: series and folio, nothing when cancelled.
  std::function<std::optional<std::pair<std::string, std::string>>()> OnBuscaDocumento;
  // The shipping address dialog's answer (default: the dialog, modally); 1 accepted.
  std::function<int(complements::TDirecciones&)> OnDireccion;
  // The boxes (default: the desktop's).
  std::function<void(const std::string&)> OnAviso;
  std::function<bool(const std::string&)> OnPregunta;

  // ---- state ----
  std::vector<TransferLine> aPartidas;
  std::optional<SourceInvoice> oFactura;
  bool lFolioValido = true, lGrabando = false, lGrabado = false, lConsulta = false;

  // ---- controls ----
  ui::TNoEdit *oSerie = nullptr, *oFolio = nullptr, *oFecha = nullptr;
  QComboBox* oOrigen = nullptr;
  ui::TEditBtn* oDocumento = nullptr;
  ui::TEdit* oCliente = nullptr;
  QLabel *oNombre = nullptr, *oRFC = nullptr, *oTotal = nullptr, *oFolioFiscal = nullptr,
         *oTipoRelacion = nullptr, *oUsoCfdi = nullptr;
  ui::TButton *oBtnDireccion = nullptr, *oBtnComExterior = nullptr, *oBtnCartaPorte = nullptr;
  QPlainTextEdit* oComentario = nullptr;
  ui::TArrayBrowse* oBrwPartidas = nullptr;
  QLabel* oCancelado = nullptr;
  ui::TButton *oBtnGrabar = nullptr, *oBtnCerrar = nullptr;
  QPointer<complements::TDirecciones> oDirecciones;  // the address accepted, kept for the save

  void CreateForm(bool) override;

  Origen origen() const;
  // The origin changed: the lines, the customer (the counter customer), the document and its UUID
  // start again.
  void OrigenChange();
  // The invoice picked or typed ("A000042", "A-42" or a folio of the current series): its lines, its
  // customer and its UUID; false, with the refusal shown, when it cannot be transferred.
  bool DocumentoValida(const std::string& serie, const std::string& folio);
  bool DocumentoTecleado(const std::string& text);
  // The customer key typed: zero-filled, its name and RFC shown; an unknown key is emptied.
  void ClienteExit();
  // "Dirección de Envío": the address dialog of the transfer; accepted, it is kept for the save.
  void Direccion();
  // A new direct line (within the line limit), and the current one removed.
  void AgregaPartida();
  void BorraPartida();
  void BtnGrabarCheckState();
  void BtnGrabarClick();
  bool Cierra();
  // CargaDocto: the stored transfer shown read-only; false when it is not stored.
  bool Carga(const std::string& serie, const std::string& folio);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void aviso(const std::string& text);
  bool pregunta(const std::string& text);
  void refresh();

  std::shared_ptr<data::TDataSource> source_;
  std::unique_ptr<TransferStore> store_;
  std::shared_ptr<data::TDBFDataSet> clientes_, direccns_;
  bool loading_ = false;
};

}  // namespace noravik::transfers
