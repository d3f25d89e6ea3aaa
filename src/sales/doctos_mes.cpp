/*
 * Lists one customer's monthly purchase rows (month, credit, cash), scoped to the customer key
 * `cClave`, and rebuilds those rows and the customer's yearly figures when F9 is pressed.
 * Initialize adds a computed "CMES" month label, scopes the months data set and then builds the
 * browse columns. Rebuild zeroes every month row and the customer's figures, then posts each
 * active sales note and invoice again through `PROVCLIEXCV`. The key, the data sets and the
 * posting function must be set before Initialize runs or F9 is pressed.
 */
#include "sales/doctos_mes.h"

#include <QKeyEvent>

#include "foundation/logs/message_hook.h"
#include "foundation/text/dates.h"
#include "sales/row_fields.h"

namespace noravik::sales {

TDoctosxMes::TDoctosxMes(QWidget* parent) : ui::zFormQuery(parent) {
  setWindowTitle(QStringLiteral("Compras Mensuales"));
  lChangeTag = false;
}

void TDoctosxMes::Initialize(QWidget* oParent) {
  cLabelBand = QString::fromStdString(cClave + " " + cNombre);
  // The computed field is added only once, so calling Initialize again does not add it twice.
  if (!oDataSet->IsField("CMES"))
    oDataSet->AddUserField("CMES", [](data::TDBFDataSet& meses) {
      const core::Value mes = meses.FieldGet("MES");
      // A month that is not a date, or is an empty date, shows as empty text instead of a
      // formatted month.
      if (!mes.isDate() || mes.asDate().isEmpty()) return core::Value(std::string());
      return core::Value(foundation::ZDTOSTR(mes.asDate(), "mmm-yyyy"));
    });
  // The order and scope are set before the base Initialize, so the browse opens on this customer's
  // rows only.
  oDataSet->OrdSetFocus("Clave", {}, false);
  oDataSet->SetScope(core::Value(cClave), core::Value(cClave));
  ui::zFormQuery::Initialize(oParent);
  NEWCOL(QStringLiteral("Mes"), 90, "CMES");
  NEWCOL(QStringLiteral("$ Credito"), 130, "CREDITO").cPicture = "9,999,999,999.99";
  NEWCOL(QStringLiteral("$ Contado"), 130, "CONTADO").cPicture = "9,999,999,999.99";
  oDBBrowse1->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  oDBBrowse1->GoTop();
}

void TDoctosxMes::Rebuild() {
  // Does nothing without the posting function, the months data set or the customer data set. Notes
  // and invoices are optional and are skipped below when absent.
  if (!PROVCLIEXCV || !oDataSet || !oDBFProCli) return;
  data::TDBFDataSet& meses = *oDataSet;
  meses.OrdSetFocus("Clave", {}, false);
  meses.SetScope(core::Value(cClave), core::Value(cClave));
  for (meses.GoTop(); !meses.Eof(); meses.Skip()) {
    // Each row is locked before it is changed. If a lock fails, the exception leaves the rows
    // already zeroed at zero.
    if (!meses.Edit())
      throw core::Error("No se pudo bloquear el mes del cliente " + cClave, "TDoctosxMes", {});
    meses.FieldPut("CREDITO", core::Decimal());
    meses.FieldPut("CONTADO", core::Decimal());
    meses.Update(true);
  }
  data::TDBFDataSet& cliente = *oDBFProCli;
  if (!cliente.Edit()) throw core::Error("No se pudo bloquear el cliente " + cClave, "TDoctosxMes", {});
  // The last purchase date and the yearly and monthly figures start empty, so they come only from
  // the documents posted below.
  cliente.FieldPut("ULTFCOMPRA", core::Date());
  cliente.FieldPut("ANUAL", core::Decimal());
  cliente.FieldPut("MENSUAL", core::Decimal());
  cliente.Update(true);

  // Notes first, then invoices; each in date order (the "Cliente" tag is key + date), active only.
  for (const auto& docs : {oDBFNotasVenta, oDBFFacturas}) {
    if (!docs) continue;
    // Restores the document data set's order, scope, filter and position at the end of each pass
    // of the outer loop.
    data::ScopedDataSetState keep(*docs);
    docs->ClearFilter();
    docs->OrdSetFocus("Cliente", {}, false);
    docs->SetScope(core::Value(cClave), core::Value(cClave));
    for (docs->GoTop(); !docs->Eof(); docs->Skip()) {
      // Only rows whose STATUS is "A" are posted. Any other status adds nothing.
      if (textField(*docs, "STATUS") != "A") continue;
      const core::Value fecha = docs->FieldGet("FECHA");
      // A FECHA that is not a date is posted with an empty Date. `true` means the total is added.
      PROVCLIEXCV(meses, cliente, cClave, numberField(*docs, "TOTAL"), textField(*docs, "CONDICION"),
                  fecha.isDate() ? fecha.asDate() : core::Date(), true);
    }
  }
  // The posting function receives `meses` by reference. Its order and scope are set again so the
  // browse shows the customer's months from the top.
  meses.OrdSetFocus("Clave", {}, false);
  meses.SetScope(core::Value(cClave), core::Value(cClave));
  meses.GoTop();
  if (oDBBrowse1) oDBBrowse1->Refresh();
}

void TDoctosxMes::keyPressEvent(QKeyEvent* event) {
  // F9 rebuilds here and is not passed on to the base class.
  if (event->key() == Qt::Key_F9) {
    Rebuild();
    return;
  }
  ui::zFormQuery::keyPressEvent(event);
}

bool TDoctosxMes::eventFilter(QObject* watched, QEvent* event) {
  // Catches F9 on every object this form filters, so a child widget that has focus does not
  // swallow the key. Returning true stops any further handling.
  if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F9) {
    Rebuild();
    return true;
  }
  return ui::zFormQuery::eventFilter(watched, event);
}

}  // namespace noravik::sales
