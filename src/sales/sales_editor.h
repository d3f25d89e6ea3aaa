#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "data/dataset_dbf.h"
#include "platform/core/decimal.h"
#include "sales/sales_document.h"

namespace noravik::sales {

// The customer as the sales page shows it.
struct CustomerBlock {
  std::string clave, nombre, rfc, regimen, usoCFDI;
  std::string direccion, colonia, localidad, ciudad, estado, pais, codPostal, numExterior, numInterior,
      referencia, correo;
};

// What the sales-document page reads and writes, apart from its widgets: the customer exit, the line
// commands of the grid keys, the price and discount rules, the taxes-included switch and the state
// rules. The page commits an open cell editor into the lines (`commitEditor`) before any of these
// reads them, and shows `doc.totals` afterwards. Messages go to the user through the system message
// hook; rights and the supervisor's authorisation through the hooks below, which deny when not set.
class SalesEditor {
 public:
  explicit SalesEditor(std::shared_ptr<data::TDBFDataSet> clientes);

  SalesDocument doc;
  CustomerBlock cliente;
  std::string cProcede = "D";  // "D": a direct document
  bool lEdicion = false, lConsulta = false;
  bool lFolioValido = true;
  bool lClienteOk = false, lCredito = false, lRFCMoral = false;
  bool lRetieneISR = false, lRetieneIVA = false;
  core::Decimal nLimCredito, nDisponible, nValorISR, nValorRetIVA;
  int nDiasCredito = 0;
  int nCondicion = 1;  // 1 cash (PUE), 2 credit (PPD)
  // Parameters row switches: prices, dates and the taxes-included switch may be changed.
  bool modiPrecio = false, modiFecha = false, modiDesglo = false;

  std::function<void()> commitEditor;                                 // the grid's open editor
  std::function<bool(int right)> hasRight;                            // the user's rights
  std::function<bool(std::string_view prompt, int right)> authorise;  // a supervisor's authorisation
  std::function<bool()> OnClienteExit;                                // the subclass's own checks

  // The customer key as stored: zero-filled to `nClienteDigs` (5 when missing).
  static std::string customerKey(std::string_view typed);
  // The exit of the customer key field. Empty or unknown key: the block is cleared and nothing is
  // answered; a customer who is not active: the block is cleared, the reason shown, false; an active
  // one: the block, retentions and credit are taken, and the subclass's answer (true without one).
  std::optional<bool> ClienteExit(std::string_view typed);
  // ":" + folio + " :" + the first 20 characters of the name + "...".
  std::string caption(std::string_view folio) const;

  // Grid keys on the current row (doc.nLinea); each recomputes the totals when it changes something.
  bool BrwPartidasSumaCantidad();
  bool BrwPartidasRestaCantidad();
  bool BrwPartidasCambiaCantidad(const core::Decimal& cantidad);
  // Delete: only on an editable current row, after the supervisor's authorisation where the
  // settings ask for it.
  bool BrwPartidasEliminar();
  // What the price dialog shows for a typed price: taxes taken out with the switch on, added with it off.
  core::Decimal precioDialogo(const core::Decimal& typed) const;
  // The price entry's OK: needs `MODIPRECIO` or right 199.
  bool BrwPartidasCambiaPrecio(const core::Decimal& entered);
  void SetPrecio(int nPos, const core::Decimal& nPrecio);
  // The discount rule of a line; the refusal message, or an empty text when accepted.
  std::string CalcValidaDescto(const core::Decimal& nDescuento) const;
  void CkBIVAChange(bool on);

  // The first line that cannot be saved, as the message that names it (a line without product key,
  // when keys are asked for; without quantity; without price, unless zero amounts are allowed);
  // empty when every line can be saved.
  std::string PartidaIncompleta(bool conClave) const;

  // State rules.
  bool BtnGrabarCheckState() const;
  bool DescuentoActivo() const;
  bool FechaCheckState() const;
  bool CkBIVACheckState() const;

  void recalculate();

 private:
  void clearCustomer(bool keepKey);
  bool right(int n) const { return hasRight && hasRight(n); }
  SalesLine* current();

  std::shared_ptr<data::TDBFDataSet> clientes_;
};

}  // namespace noravik::sales
