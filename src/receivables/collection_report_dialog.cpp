/*
 * Builds the collection-report dialog for a fixed list of customers and prints it. The folio label
 * first shows the stored folio. Imprimir gathers each customer's collection rows, draws a new
 * folio only when there is something to print, and sends the rows to the cuts printer with the
 * chosen layout. The date range and comment options are enabled through their checkboxes, and
 * printing always closes the dialog with result 1.
 */
#include <QFormLayout>
#include <QLabel>

#include "data/row_fields.h"
#include "foundation/boxes/message_box.h"
#include "foundation/text/numbers.h"
#include "receivables/receivables_windows.h"
#include "receivables/window_parts.h"
#include "ui/dialog_buttons.h"

namespace noravik::receivables {

using core::Date;
using namespace window_parts;

TCobranzas::TCobranzas(std::shared_ptr<data::TDataSource> source, std::vector<std::string> clientes,
                       QWidget* parent)
    : ui::TForm(parent), source_(std::move(source)), clientes_(std::move(clientes)) {
  setWindowTitle(QStringLiteral("Impresión de Cobranzas"));
  auto* form = new QFormLayout(this);
  oTitulo = new ui::TEdit(this);
  oTitulo->setText(QStringLiteral("Cobranzas"));
  form->addRow(QStringLiteral("Título del Corte"), oTitulo);
  oFolio = new QLabel(this);
  {
    ReceivablesLedger l(LedgerTables::open(source_));
    data::TDBFDataSet& p = *l.tables().params;
    p.GoTop();
    oFolio->setText(
        q(foundation::ZFILLZERO(data::textField(p, "FCOBRANZAS"), p.FieldObject("FCOBRANZAS").length, 1)));
  }
  form->addRow(QStringLiteral("Folio:"), oFolio);
  oRango = new ui::TCheckBox(QStringLiteral("Rango"), this);
  oFecha = datePicker(this, Date::today());
  oFechaFin = datePicker(this, Date::today());
  // The dates start disabled and follow the Rango checkbox. Unless it is checked, neither the
  // options nor the report heading get a date range.
  oFecha->setEnabled(false);
  oFechaFin->setEnabled(false);
  connect(oRango, &QCheckBox::toggled, oFecha, &QWidget::setEnabled);
  connect(oRango, &QCheckBox::toggled, oFechaFin, &QWidget::setEnabled);
  form->addRow(oRango);
  form->addRow(QStringLiteral("Inicial:"), oFecha);
  form->addRow(QStringLiteral("Final:"), oFechaFin);
  oPorCliente = new ui::TCheckBox(QStringLiteral("Por Cliente"), this);
  oPorCliente->setChecked(true);
  oPorDocumento = new ui::TCheckBox(QStringLiteral("Por Documento"), this);
  oSummary = new ui::TCheckBox(QStringLiteral("Imprimir Sólo Totales"), this);
  oPagados = new ui::TCheckBox(QStringLiteral("Incluír Documentos Pagados"), this);
  oDesglosar = new ui::TCheckBox(QStringLiteral("Desglosar Movimientos del Documento"), this);
  oComentarios = new ui::TCheckBox(QStringLiteral("Imprimir Comentarios"), this);
  // This checkbox follows Desglosar, and Imprimir also requires both to be checked before comments
  // are printed.
  oComentarios->setEnabled(false);
  connect(oDesglosar, &QCheckBox::toggled, oComentarios, &QWidget::setEnabled);
  oPreview = new ui::TCheckBox(QStringLiteral("Vista Preliminar"), this);
  oPreview->setChecked(true);
  oPautado = new ui::TCheckBox(QStringLiteral("Simular Pautado"), this);
  for (QWidget* w : {static_cast<QWidget*>(oPorCliente), static_cast<QWidget*>(oPorDocumento),
                     static_cast<QWidget*>(oSummary), static_cast<QWidget*>(oPagados),
                     static_cast<QWidget*>(oDesglosar), static_cast<QWidget*>(oComentarios),
                     static_cast<QWidget*>(oPreview), static_cast<QWidget*>(oPautado)})
    form->addRow(w);
  // The dialog closes after Imprimir even when nothing was printed or the folio could not be
  // drawn.
  const auto print = [this] {
    Imprimir();
    done(1);
  };
  form->addRow(ui::dialogButtonRow(this, "&Imprimir", "&Cerrar", print, ui::ButtonsAt::Left).row);
}

size_t TCobranzas::Imprimir() {
  LedgerTables t = LedgerTables::open(source_);
  ReceivablesReader reader(t);
  CollectionOptions o;
  if (oRango->isChecked()) o.rango = std::make_pair(oFecha->Date(), oFechaFin->Date());
  o.incluirPagados = oPagados->isChecked();
  o.desglosar = oDesglosar->isChecked();
  std::vector<ReportRow> rows;
  // Rows are appended customer by customer, in the order of the list given to the constructor.
  for (const std::string& c : clientes_) {
    auto part = collectionRows(reader, c, o, Date::today());
    rows.insert(rows.end(), std::make_move_iterator(part.begin()), std::make_move_iterator(part.end()));
  }
  // Returning here, before drawCollectionFolio, keeps an empty report from using up a folio.
  if (rows.empty()) {
    foundation::ZMSGINFO("No hay información para mostrar.");
    return 0;
  }
  ReceivablesLedger ledger(t);
  try {
    // If drawing the folio throws, a message is shown and 0 is returned without printing.
    cFolioCobranza = ledger.drawCollectionFolio();
  } catch (const std::exception&) {
    foundation::ZMSGSTOP("Error al Generar Folio de Cobranza");
    return 0;
  }
  oFolio->setText(q(cFolioCobranza));
  ReportCaller caller;
  caller.titulo = oTitulo->text().toStdString();
  // ciclo is set together with the dates, so the heading reads "de <start> al <end>" rather than a
  // single date.
  if (oRango->isChecked()) {
    caller.fechas = std::make_pair(oFecha->Date(), oFechaFin->Date());
    caller.ciclo = true;
  }
  caller.soloTotales = oSummary->isChecked();
  caller.preview = oPreview->isChecked();
  ReportLayout layout;
  layout.kind = ReportKind::Collection;
  layout.porCliente = oPorCliente->isChecked();
  layout.porDocumento = oPorDocumento->isChecked();
  layout.pautado = oPautado->isChecked();
  layout.comentarios = oDesglosar->isChecked() && oComentarios->isChecked();
  layout.movimientos = oDesglosar->isChecked();
  layout.clientes = customerCaptions(*t.clientes, clientes_);
  // The empty title argument keeps the user's own title as the heading, and the folio line goes
  // into the titles.
  printRows(REPORTEXCORTES(caller, lptCortes(), {}, "Folio Cobranza: " + cFolioCobranza), layout, rows,
            "Cobranzas");
  // Returns the number of printed rows, or 0 on either early exit.
  return rows.size();
}

}  // namespace noravik::receivables
