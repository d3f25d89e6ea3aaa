#pragma once

#include <QButtonGroup>
#include <QDateEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <memory>
#include <string>

#include "catalogs/customer_keys.h"
#include "catalogs/direccion.h"
#include "catalogs/email_list.h"
#include "data/dataset_dbf.h"
#include "ui/edits.h"
#include "ui/lists.h"
#include "ui/tform.h"

class QVBoxLayout;

namespace noravik::catalogs {

// The right that lets a user grant credit.
inline constexpr int kRightCredit = 172;

// The editor of one customer. The customer window has put its data set on a new row (buffered) or
// on the row to edit (both in its edit buffer); the editor shows the row, checks key and RFC, fills the SAT
// combos and writes its controls into the edit buffer when "&Grabar" is pressed. For a new customer the key
// is taken again at that moment under the table's lock, which stays held until the editor is destroyed, after
// the window has written the row.
class tFrmEditClie : public ui::TForm {
  Q_OBJECT
 public:
  // Opened by a catalog window (its New() calls Open with the window's append flag and takes its
  // copied record) or directly with Open().
  explicit tFrmEditClie(std::shared_ptr<data::TDBFDataSet> dataSet, QWidget* parent = nullptr);

  // Shows the current row; a new customer gets the proposed key and an empty e-mail list.
  void Open(bool isNew);

  std::shared_ptr<data::TDBFDataSet> oDataSet;
  // The record the catalog window copied ("Pegar Datos Registro"), field by field.
  std::vector<core::Value> aRecClipboard;
  bool lNew = false;
  bool lEstados = false;  // the address combos come from the SAT catalogs
  bool lGrabando = false;

  ui::TEdit* oClave = nullptr;
  QPlainTextEdit* oNombre = nullptr;
  QButtonGroup* oStatus = nullptr;  // ids 0 "Activo", 1 "Baja", 2 "Suspendido"
  QTabWidget* oFolder = nullptr;
  // Generales: the address panel and its controls
  TDireccion* oAddress = nullptr;
  ui::TCheckBox* oCredito = nullptr;
  ui::TMaskEdit* oLimCredito = nullptr;
  QSpinBox* oDiasCredit = nullptr;
  ui::TMaskEdit* oSaldo = nullptr;
  // Fiscales
  ui::TEdit* oRFC = nullptr;
  QPushButton* oBtnValidarSAT = nullptr;
  ui::TComboBox* oCbxRegimen = nullptr;
  ui::TComboBox* oCbxUsoCFDI = nullptr;
  ui::TComboBox* oCbxResFiscal = nullptr;
  ui::TEdit* oNRegIdTrib = nullptr;
  ui::TCheckBox* oRetIva = nullptr;
  ui::TMaskEdit* oRetIvaTas = nullptr;
  ui::TCheckBox* oRetIsr = nullptr;
  ui::TMaskEdit* oRetIsrTas = nullptr;
  // Contacto
  ui::TEdit* oRepresenta = nullptr;
  ui::TEdit* oTelOficina = nullptr;
  ui::TEdit* oTelResiden = nullptr;
  ui::TEdit* oTelFax = nullptr;
  ui::TEdit* oCelular = nullptr;
  QPushButton* oBtnWhatsApp = nullptr;
  TCorreos* oCorreos = nullptr;
  // Más Datos
  ui::TComboBox* oCbxPrecioVta = nullptr;
  QDateEdit* oFechaAlta = nullptr;
  QPlainTextEdit* oComentario = nullptr;
  QPushButton* oBtnGrabar = nullptr;
  QPushButton* oBtnCancelar = nullptr;

  AddressCombos combos() const;

  // On leaving the key: false (after the stop box) when another customer has it.
  bool ClaveValid();
  // On leaving the RFC: the structure warning, the clean-up and duplicate check of a new customer,
  // then the regime combo.
  void RfcValid();
  // The regime combo by the RFC's length; the CFDI-use combo by the chosen regime.
  void LoadRegimenes();
  void LoadUsosCFDI();
  void PasteRecord();
  // "&Grabar": writes the controls into the edit buffer and closes with 1; stays open when the key
  // of a new customer cannot be had.
  void Grabar();

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;
  // Esc and the close box: with something changed since the row was shown, the editor asks before
  // its changes are dropped. "&Cancelar" drops them without asking.
  void reject() override;

 private:
  // The window's parts, made in the order the user tabs through them.
  void build();
  void buildHead(QVBoxLayout& top);
  void buildGeneralTab();
  void buildFiscalTab();
  void buildContactTab();
  void buildMoreDataTab();
  void connectRules();
  void showRow();
  void showAddress();
  std::unique_ptr<CustomerKeyLock> keyLock_;
  std::string shownRfc_;
  AddressShown addressShown_;  // the address combos as the row was shown
  QStringList shown_;          // the controls as the row was shown
};

}  // namespace noravik::catalogs
