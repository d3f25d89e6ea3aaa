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

#include "documents/document_page.h"
#include "transfers/transfer_store.h"
#include "ui/array_browse.h"
#include "ui/buttons.h"
#include "ui/edits.h"

class QGridLayout;
class QHBoxLayout;
class QTabWidget;

namespace noravik::complements {
class TDirecciones;
}

// The transfer editor page: the origin ("Directa" or "Factura"), the customer or the invoice picked,
// the lines (code, quantity, unit, description and their SAT keys), the shipping address and the
// comment, over the GUI-free transfer store. The page only reads its controls and shows results.
namespace noravik::transfers {

class TTraslado : public documents::StorePage<TransferStore, TransferDraft, SavedTransfer> {
  Q_OBJECT
 public:
  explicit TTraslado(std::shared_ptr<data::TDataSource> source, QWidget* parent = nullptr);
  ~TTraslado() override;

  // ---- what the register provides (and OnGrabar, OnGrabado) ----
  // The shipping address dialog's answer (default: the dialog, modally); 1 accepted.
  std::function<int(complements::TDirecciones&)> OnDireccion;

  // ---- state ----
  std::vector<TransferLine> aPartidas;
  std::optional<SourceInvoice> oFactura;

  // ---- controls ----
  ui::TNoEdit* oFecha = nullptr;
  QComboBox* oOrigen = nullptr;
  ui::TEditBtn* oDocumento = nullptr;
  ui::TEdit* oCliente = nullptr;
  QLabel *oNombre = nullptr, *oRFC = nullptr, *oTotal = nullptr, *oFolioFiscal = nullptr,
         *oTipoRelacion = nullptr, *oUsoCfdi = nullptr;
  ui::TButton *oBtnDireccion = nullptr, *oBtnComExterior = nullptr, *oBtnCartaPorte = nullptr;
  // "C.F.D.i." of the relation: the customer's stamped transfer this one substitutes (relation "04").
  ui::TButton* oBtnSustituye = nullptr;
  std::string cSustituye;  // its UUID; empty: the transfer relates its source invoice
  QPlainTextEdit* oComentario = nullptr;
  ui::TArrayBrowse* oBrwPartidas = nullptr;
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
  // "C.F.D.i.": the transfer picked among the customer's stamped ones is the one this substitutes.
  void EligeSustituido();
  // The customer key typed: zero-filled, its name and RFC shown; an unknown key is emptied.
  void ClienteExit();
  // "Dirección de Envío": the address dialog of the transfer; accepted, it is kept for the save.
  void Direccion();
  // A new direct line (within the line limit), and the current one removed.
  void AgregaPartida();
  void BorraPartida();
  void BtnGrabarCheckState() override;
  void BtnGrabarClick() override;
  bool Cierra() override;
  // CargaDocto: the stored transfer shown read-only; false when it is not stored.
  bool Carga(const std::string& serie, const std::string& folio);

 private:
  void refresh();
  // The parts of the form, made in the order the user tabs through them.
  QGridLayout* makeHeader();
  void makeOriginRows(QGridLayout* header);
  QHBoxLayout* makeComplementButtons();
  QTabWidget* makeLinesFolder();
  void makeLinesGrid(QTabWidget* pages);
  QHBoxLayout* makeFooter();

  std::shared_ptr<data::TDBFDataSet> clientes_, direccns_;
  bool loading_ = false;
};

}  // namespace noravik::transfers
