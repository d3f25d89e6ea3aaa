#pragma once

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "documents/document_page.h"
#include "payments/receipt_store.h"
#include "payments/spei_import.h"
#include "ui/array_browse.h"
#include "ui/buttons.h"
#include "ui/docs_maintenance.h"
#include "ui/edits.h"
#include "ui/lists.h"
#include "ui/panels.h"

class QGridLayout;
class QHBoxLayout;
class QVBoxLayout;

// The editor page of a new payment receipt: the customer, and a folder of payments, each with its
// date, form, currency, bank data and the invoices it pays, over the GUI-free receipt model; the save
// is the receipt store's. The pages only read their controls and show results.
namespace noravik::sales {
class TConsultaDocs;
}

namespace noravik::payments {

class TMultiPagos;

// The picker of a payment's invoice: the customer's invoices with a balance ("SinSaldar"), captioned
// "Facturas", built and ready to show.
std::unique_ptr<sales::TConsultaDocs> facturasPorPagar(QWidget* parent,
                                                       const std::shared_ptr<data::TDataSource>& source,
                                                       const std::string& cliente);

// The list box of those rows of the customer `cliente`, titled `titulo`: the row chosen (from 1), 0
// when none.
int eligeReciboTimbrado(const core::Value& rows, const std::string& titulo, const std::string& cliente);

// One payment of the receipt ("Pago 1", "Pago 2", ...).
class TMultiPagoEdit : public QWidget {
  Q_OBJECT
 public:
  TMultiPagoEdit(TMultiPagos& receipt, size_t index, QWidget* parent = nullptr);

  size_t nPago;  // its index among the receipt's payments
  QComboBox *oFormaPago = nullptr, *oTipoCadena = nullptr, *oMoneda = nullptr;
  ui::TDatePicker* oFechaPago = nullptr;
  ui::TEdit *oHora = nullptr, *oNumOperacion = nullptr;
  ui::TMaskEdit* oTipoCambio = nullptr;
  ui::TEdit *oRfcBen = nullptr, *oCtaBen = nullptr, *oRfcOrd = nullptr, *oCtaOrd = nullptr,
            *oBancoExt = nullptr;
  QComboBox *oBancoBen = nullptr, *oBancoOrd = nullptr;
  ui::TButton *oBtnSpei = nullptr, *oBtnFactura = nullptr;
  QLabel *oClaveSpei = nullptr, *oMontoSpei = nullptr, *oConceptoSpei = nullptr;
  QPlainTextEdit *oCertificado = nullptr, *oSello = nullptr, *oCadena = nullptr;
  ui::TArrayBrowse* oBrwFacturas = nullptr;
  QLabel* oMonto = nullptr;

  Payment& pago();
  // The controls into the model's payment, and back.
  void Lee();
  void Muestra();
  // The paid invoices and the payment's amount.
  void MuestraFacturas();
  // "Facturas para pago:": FacturaBusca picks one of the customer's invoices (the button "Factura...",
  // F3 in "$ Pago", Insert in the grid) and FacturaAgrega adds it; MontoCambia takes an amount typed in
  // a row.
  void FacturaBusca();
  void FacturaAgrega(const std::string& serie, const std::string& folio);
  void MontoCambia(int row);
  void SpeiImporta(const std::filesystem::path& file);
  // ValidaCuenta on leaving an account: false, with the message shown, when it does not fit the form.
  bool ValidaCuenta(ui::TEdit& cuenta);

 private:
  // The parts of the payment, made in the order the user tabs through them.
  QGridLayout* makeFields();
  QTabWidget* makeBankTabs();
  void addBankPage(QTabWidget& bancos, const char* title, ui::TEdit*& rfc, QComboBox*& banco,
                   ui::TEdit*& cuenta, bool ext);
  QHBoxLayout* makeInvoiceButtons();
  ui::TArrayBrowse* makeInvoicesGrid();
  QHBoxLayout* makeAmountRow();
  void connectFields();

  bool eventFilter(QObject* watched, QEvent* event) override;

  TMultiPagos& r_;
  bool loading_ = false;
};

class TMultiPagos : public documents::DocumentPage {
  Q_OBJECT
 public:
  explicit TMultiPagos(std::shared_ptr<data::TDataSource> source, QWidget* parent = nullptr);
  ~TMultiPagos() override;

  // ---- what the register provides ----
  std::function<void(const SavedReceipt&)> OnGrabado;
  // The invoice pick-list of the customer's invoices with a balance: series and folio.
  std::function<std::optional<std::pair<std::string, std::string>>(const std::string& cliente)>
      OnBuscaFactura;
  // The customer pick-list (the key's button, F2 or F3): the chosen key, nothing when cancelled.
  std::function<std::optional<std::string>()> OnBuscaCliente;
  // The related receipt ("C.F.D.i."): the UUID of the customer's stamped receipt chosen, nothing when
  // none was.
  std::function<std::optional<std::string>(const std::string& cliente)> OnBuscaRelacionado;
  // The SPEI file asked for; nothing when cancelled.
  std::function<std::optional<std::filesystem::path>()> OnArchivoSpei;
  BankRfcLookup OnBancoRfc;

  ReceiptModel oModelo;
  // What the save starts from besides the model: nothing for a new receipt; the stored receipt's
  // header for an edit.
  ReceiptDraft oBase;
  QLabel* oFecha = nullptr;
  ui::TEditBtn* oCliente = nullptr;
  ui::TEdit *oNombre = nullptr, *oRfc = nullptr;
  QComboBox* oTipoRelacion = nullptr;
  ui::TEdit* oUuidRelacionado = nullptr;  // only the "C.F.D.i." button fills it
  ui::TButton* oBtnRelacionado = nullptr;
  QTabWidget* oPagos = nullptr;
  ui::TButton* oBtnNuevoPago = nullptr;
  QLabel* oMontoTotal = nullptr;
  std::vector<TMultiPagoEdit*> aPaginas;

  void CreateForm(bool) override;
  // The customer key left: zero-filled, sought and checked by its status.
  bool ClienteValida(const std::string& typed);
  // The customer's pick-list, its choice loaded as a typed key is.
  void ClienteBtnClick();
  // "C.F.D.i.": the related receipt picked among the customer's stamped receipts.
  void RelacionadoClick();
  // The related receipt chosen under relation 04: the substitute takes each invoice's installment and
  // previous balance from the receipt it replaces, and a receipt with nothing captured yet starts as a
  // copy of that receipt's payments.
  void Sustituye(const std::string& uuid);
  TMultiPagoEdit* NuevoPago();
  void CalcTotalGlobal();
  void BtnGrabarCheckState() override;
  void BtnGrabarClick() override;
  bool Cierra() override;
  // Every control read-only but "&Cerrar" (a query).
  void SoloLectura();

  ReceiptStore& store() { return *store_; }
  std::shared_ptr<data::TDataSource> source() const { return source_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The page's parts, made in this order by CreateForm.
  QVBoxLayout* makeScrollingBody();
  // The folio and date row; the working date it shows a new receipt.
  core::Date addHeader(QVBoxLayout& layout);
  QWidget* makeCustomerTab(QTabWidget* datos);
  QWidget* makeRelationTab(QTabWidget* datos);
  void connectCustomer();
  void addPaymentTabs(QVBoxLayout& layout);
  QHBoxLayout* makeFooter();
  void showPayments(const core::Date& working);

  std::unique_ptr<ReceiptStore> store_;
};

}  // namespace noravik::payments
