#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QHBoxLayout>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "sales/sales_editor.h"
#include "ui/array_browse.h"
#include "ui/buttons.h"
#include "ui/docs_maintenance.h"
#include "ui/edits.h"

class QGridLayout;

namespace noravik::sales {

// A line invoiced before, as the concept pick-list hands it to the page: unit, description, price
// and the rates of its IVA, IEPS and ISH (percent).
struct ConceptoElegido {
  std::string unidad, descripcion;
  core::Decimal precio, iva, ieps, ish;
};

// The base of a sales-document editor page: the customer block, the line grid over the document's
// lines, the totals and the rules that enable each control. The page is thin: every rule lives in
// `SalesEditor`; the page moves typed values into the lines, asks the editor, and shows the result.
// A document page derives from it and adds its own header and save.
class zDoctoVenta : public ui::ZFolderPage {
  Q_OBJECT
 public:
  explicit zDoctoVenta(std::shared_ptr<data::TDBFDataSet> clientes, QWidget* parent = nullptr);
  ~zDoctoVenta() override;

  SalesEditor editor;
  SalesDocument& doc() { return editor.doc; }
  const std::shared_ptr<data::TDBFDataSet> oDBFClientes;  // the customers the page reads
  std::string cFolio;
  std::optional<core::Decimal> nCantidadxPartida;  // quantity of a new row; 1 when not set

  // ---- controls ----
  ui::TEditBtn* oCliente = nullptr;  // the customer key: digits only, as many as the key width
  ui::TEdit* oNombre = nullptr;      // editable only for the walk-in customer
  ui::TNoEdit *oRFC = nullptr, *oDireccion = nullptr, *oColonia = nullptr, *oCiudad = nullptr,
              *oEstado = nullptr, *oCodPostal = nullptr, *oLimCredito = nullptr, *oDisponible = nullptr;
  QComboBox* oRegimen = nullptr;
  QComboBox* oUsoCFDI = nullptr;
  QComboBox* oCondicion = nullptr;  // 1 "Contado", 2 "Crédito"
  QCheckBox *oRetISR = nullptr, *oRetIVA = nullptr;
  QDateEdit* oFecha = nullptr;
  QCheckBox* oCkBIVA = nullptr;  // the taxes-included switch
  ui::TMaskEdit *oDescuento1 = nullptr, *oDescuento2 = nullptr;
  ui::TArrayBrowse* oBrwPartidas = nullptr;
  ui::TNoEdit *oSubtotal = nullptr, *oDescuentos = nullptr, *oIVA = nullptr, *oIEPS = nullptr,
              *oISH = nullptr, *oRetenidoISR = nullptr, *oRetenidoIVA = nullptr, *oTotal = nullptr;
  ui::TButton *oBtnGrabar = nullptr, *oBtnSalir = nullptr, *oBtnF5 = nullptr;
  QHBoxLayout* oClienteBotones = nullptr;  // beside the key: F5, and what a document page adds

  // ---- what other windows provide ----
  // The quick new-customer dialog (F5): the new customer's key, nothing when cancelled.
  std::function<std::optional<std::string>(zDoctoVenta&)> OnNuevoCliente;
  // The customer pick-list (the key field's button): the chosen key, nothing when cancelled.
  std::function<std::optional<std::string>(zDoctoVenta&)> OnBuscaCliente;
  // A new row is about to be added: the most lines the document takes (0: no limit).
  std::function<int(zDoctoVenta&)> OnAddRow;
  // The comment dialog of a line: the new text, nothing when cancelled. Without it, `TPComentario`.
  std::function<std::optional<std::string>(const std::string& text)> OnComentario;
  // The pick-list of lines invoiced before (the quantity column's button): the chosen line, nothing
  // when cancelled.
  std::function<std::optional<ConceptoElegido>(zDoctoVenta&)> OnBuscaConcepto;

  void CreateForm(bool) override;

  // ---- customer ----
  std::optional<bool> ClienteExit();
  bool EsMostrador() const;
  // The CFDI uses the customer may take (by regime under CFDI 4.0, else by kind of person), standing on
  // the customer's own use.
  void UsoCFDiCarga();
  // F5: the quick new customer; the field's button (F3): the pick-list. Either loads the chosen
  // customer at once.
  void BtnF5Click();
  void ClienteBtnClick();

  // ---- lines ----
  // The grid's keys while no cell is edited; true when the key acted.
  bool BrwPartidasKeyDown(int key, Qt::KeyboardModifiers mods);
  void BrwPartidasEnter();
  bool BrwPartidasAgrega();
  bool BrwPartidasEliminar();
  bool BrwPartidasCambiaCantidad();
  bool BrwPartidasSumaCantidad();
  bool BrwPartidasRestaCantidad();
  bool BrwPartidasCambiaPrecio();
  // "Cambiar Precios en documentos de Ventas": F7 and typing over a line's price need it, unless the
  // parameters let every user change prices.
  static constexpr int kRightChangePrice = 199;
  bool mayChangePrice() const;
  void BrwPartidasBtnComentarioClick();
  // The concept pick-list: the chosen line's unit, description, price and rates go into the current
  // line.
  void BrwPartidasCodigoBtnClick();
  void ImpIncluidosClick();
  // A cell's accepted value into its element, by the column's rules; false when refused (the cell
  // shows the line's value again).
  bool BrwPartidasPostEdit(int nRow, int nElement, const core::Value& value);

  // ---- header ----
  void CkBIVAChange();
  void DescuentosChange();

  // Shows the lines and totals again, and the state of every control.
  void RefreshLines();
  void RefreshTotals();
  void RefreshStates();

 protected:
  // A customer was chosen from the quick dialog or the pick-list and loaded: a document page applies
  // its own rules.
  virtual void ClienteElegido() {}

 private:
  // The parts of the form, made in the order the user tabs through them.
  void makeCustomerFields();
  QGridLayout* makeCustomerGrid();
  QHBoxLayout* makeDiscountRow();
  ui::TArrayBrowse* makeLinesGrid();
  QGridLayout* makeTotals();
  QHBoxLayout* makeSaveButtons();

  void commitOpenEditor();
  void syncCurrentRow();
  void showCustomer();
  bool keyAction(int key, Qt::KeyboardModifiers mods);
  bool eventFilter(QObject* watched, QEvent* event) override;

  bool refreshing_ = false;
};

// What the program sets on every sales page it makes: the function members above that open the other
// folders' windows (pick-lists, the quick customer, the data view, the supervisor's authorisation).
// Whoever makes a page runs it once the page is built; without one set, the page's buttons do
// nothing.
using SalesPageHook = std::function<void(zDoctoVenta&)>;
void setSalesPageHook(SalesPageHook hook);
void runSalesPageHook(zDoctoVenta& page);

}  // namespace noravik::sales
