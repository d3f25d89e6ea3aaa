#pragma once

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "credit_notes/credit_note_store.h"
#include "documents/document_page.h"
#include "ui/array_browse.h"
#include "ui/buttons.h"
#include "ui/edits.h"

class QGridLayout;
class QGroupBox;
class QHBoxLayout;
class QTabWidget;

// The credit-note editor page: the credited invoice picked, the kind and its percentage or amount,
// the lines with their ceilings and the totals, over the GUI-free note model; the save is the note
// store's. The page only reads its controls and shows results.
namespace noravik::credit_notes {

// The right a supervisor's authorisation needs for a note on an invoice older than the days allowed.
inline constexpr int kDerechoNotaFueraDePlazo = 269;

class TNotaCredito : public documents::StorePage<CreditNoteStore, CreditNoteDraft, SavedNote> {
  Q_OBJECT
 public:
  explicit TNotaCredito(std::shared_ptr<data::TDataSource> source, QWidget* parent = nullptr);
  ~TNotaCredito() override;

  // ---- what the register provides (and OnGrabar, OnGrabado) ----
  // A supervisor's authorisation (right, title); none: refused.
  std::function<bool(int right, const std::string& title)> OnAutoriza;

  // ---- state ----
  CreditNoteModel oModelo;
  bool lValidaProcede = true;  // until a credited invoice is checked

  // ---- controls ----
  QComboBox* oOrigen = nullptr;  // "Factura"
  ui::TEditBtn* oDocumento = nullptr;
  QRadioButton *oDevolucion = nullptr, *oPorcentaje = nullptr, *oMonto = nullptr;
  ui::TMaskEdit *oDescuento = nullptr, *oImporte = nullptr;
  QLabel *oCliente = nullptr, *oFechaFactura = nullptr, *oSaldo = nullptr, *oTotalFactura = nullptr,
         *oCondicion = nullptr, *oFolioFiscal = nullptr, *oTipoRelacion = nullptr;
  QComboBox* oUsoCfdi = nullptr;
  // "Forma de Pago:" of the refund (SAT catalog; "99" is no form for a note paid in one go).
  QComboBox* oFormaPago = nullptr;
  ui::TButton* oBtnOtrasNotas = nullptr;
  // "C.F.D.i." of the relation: the customer's stamped note this one substitutes (relation "04").
  ui::TButton* oBtnSustituye = nullptr;
  std::string cSustituye;  // its UUID; empty: the note relates its invoice
  ui::TArrayBrowse* oBrwPartidas = nullptr;
  QPlainTextEdit* oComentario = nullptr;
  QLabel *oSubtotal = nullptr, *oIVA = nullptr, *oTotal = nullptr;
  ui::TButton* oBtnQuitar = nullptr;

  void CreateForm(bool) override;

  // The typed or picked invoice checked and loaded (step by step as the rules say); false, with
  // the refusal shown, when it cannot be credited.
  bool DocumentoValida(const std::string& serie, const std::string& folio);
  // The document field: "A000042", "A-42" or a folio of the current series.
  bool DocumentoTecleado(const std::string& text);
  void TipoChange(NoteKind kind);
  // "C.F.D.i.": the note picked among the customer's stamped ones is the one this note substitutes.
  void EligeSustituida();
  // A percentage is taken as it is typed when it is allowed; one that is not stays as typed, keeps the
  // note from being saved and is refused, with its limit, when the field is left.
  void DescuentoChange();
  void DescuentoExit();
  void ImporteExit();
  // A quantity typed in the grid (the row's array holds it).
  void CantidadChange(int row);
  // A returned line left out of the note (Delete in the grid, "&Quitar Partida").
  bool QuitaPartida(int row);
  // "Otras Notas....": the earlier notes of the invoice.
  void OtrasNotas();
  // The save button's state (F12 clicks it when enabled).
  void BtnGrabarCheckState() override;
  void BtnGrabarClick() override;
  // Closing with lines not saved asks first.
  bool Cierra() override;
  // CargaDocto: the stored note shown read-only (its lines, totals and customer; "Cancelado" when it
  // is); false when it is not stored.
  bool Carga(const std::string& serie, const std::string& folio);

  NoteKind kind() const;

 private:
  void refresh();
  void usosCfdi(const CreditedInvoice& inv);
  void formasPago();
  // The parts of the form, made in the order the user tabs through them.
  QGridLayout* makeHeader();
  QGroupBox* makeKindBox();
  QWidget* makeDocumentTab(QTabWidget* pages);
  QWidget* makeRelationTab(QTabWidget* pages);
  ui::TArrayBrowse* makeLinesGrid(QTabWidget* pages);
  QHBoxLayout* makeFooter();

  bool loading_ = false;
  std::string descuentoRechazado_;  // why the percentage typed is refused; empty when it is taken
  bool avisandoDescuento_ = false;
};

}  // namespace noravik::credit_notes
