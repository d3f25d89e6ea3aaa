#include "payments/cfd_pago_edit.h"

#include <utility>

namespace noravik::payments {

TCFDPagoEdit::TCFDPagoEdit(std::shared_ptr<data::TDataSource> source, const std::string& serie,
                           const std::string& folio, bool consulta, QWidget* parent)
    : TMultiPagos(std::move(source), parent) {
  setObjectName(QStringLiteral("TCFDPagoEdit"));
  oBase = store().load(serie, folio);
  oModelo = oBase.model;
  lConsulta = consulta;
  lEdicion = !consulta;
  // An edit shows what the save would write now; a query what is stored.
  if (lEdicion) oModelo.recompute();
}

void TCFDPagoEdit::CreateForm(bool b) {
  if (oSerie) return;
  TMultiPagos::CreateForm(b);
  // One payment a page, as stored: no payment is added here.
  oBtnNuevoPago->hide();
  if (lConsulta) SoloLectura();
}

}  // namespace noravik::payments
