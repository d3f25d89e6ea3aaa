#pragma once

#include <functional>
#include <memory>
#include <string>

#include "payments/multi_pagos_page.h"

namespace noravik::payments {

// "Editar Pago": a stored receipt on the receipt page. A query shows it as stored, with nothing to
// change; an edit of an unstamped active receipt lets its customer, payments and paid invoices change
// and saves it under its own folio (the stored receipt's effects given back in the same transaction).
class TCFDPagoEdit : public TMultiPagos {
  Q_OBJECT
 public:
  // Throws core::Error when the receipt is not stored.
  TCFDPagoEdit(std::shared_ptr<data::TDataSource> source, const std::string& serie, const std::string& folio,
               bool consulta, QWidget* parent = nullptr);

  bool lEdicion = false;

  void CreateForm(bool) override;
};

// "Consultar" and "Editar" of a register: the stored receipt opened on "Editar Pago" as a tab of
// `w`'s folder; `grabado` runs after an edit is saved (the register's refresh and print). An edit of
// a stamped receipt (kReciboTimbrado), of one not active (kReciboCancelado) or of one whose stamp is
// pending at the provider (kReciboPorTimbrar), and a receipt that cannot be read, are told in a box
// and nothing opens. Answers the page, or null.
TCFDPagoEdit* AbreEditarPago(ui::ZDocsMaintenance& w, std::shared_ptr<data::TDataSource> source,
                             const std::string& serie, const std::string& folio, bool consulta,
                             std::function<void(const SavedReceipt&)> grabado);

}  // namespace noravik::payments
