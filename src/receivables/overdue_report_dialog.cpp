/*
 * Builds the overdue-documents print dialog: a cut title plus checkboxes for cycles, customers,
 * documents, preview and simulated ruling. Rows() opens the ledger tables from the shared source
 * and reads overdue rows for the given customers as of today, detailed by the three level
 * checkboxes. Imprimir() copies each overdue row into a report row, sets caller and layout options
 * from the same checkboxes, prints, and returns how many rows went to the report.
 */
#include <QFormLayout>
#include <QLabel>

#include "receivables/receivables_windows.h"
#include "receivables/window_parts.h"

namespace noravik::receivables {

using core::Date;
using namespace window_parts;

TDocVencidos::TDocVencidos(std::shared_ptr<data::TDataSource> source, std::vector<std::string> clientes,
                           QWidget* parent)
    : ui::TForm(parent), source_(std::move(source)), clientes_(std::move(clientes)) {
  setWindowTitle(QStringLiteral("Impresión de Cobranzas"));
  auto* form = new QFormLayout(this);
  form->addRow(new QLabel(QStringLiteral("Documentos Vencidos"), this));
  oTitulo = new ui::TEdit(this);
  oTitulo->setText(QStringLiteral("Documentos con Vencimientos"));
  form->addRow(QStringLiteral("Título del Corte"), oTitulo);
  oCiclos = new ui::TCheckBox(QStringLiteral("Ciclos"), this);
  oClientes = new ui::TCheckBox(QStringLiteral("Clientes"), this);
  oDocumentos = new ui::TCheckBox(QStringLiteral("Documentos"), this);
  oPreview = new ui::TCheckBox(QStringLiteral("Vista Preliminar"), this);
  // Preview starts checked, so a report goes to preview unless the user clears it.
  oPreview->setChecked(true);
  oPautado = new ui::TCheckBox(QStringLiteral("Simular Pautado"), this);
  for (QWidget* w :
       {static_cast<QWidget*>(oCiclos), static_cast<QWidget*>(oClientes), static_cast<QWidget*>(oDocumentos),
        static_cast<QWidget*>(oPreview), static_cast<QWidget*>(oPautado)})
    form->addRow(w);
}

std::vector<OverdueRow> TDocVencidos::Rows() const {
  ReceivablesReader reader(LedgerTables::open(source_));
  return overdueRows(reader, clientes_,
                     {oCiclos->isChecked(), oClientes->isChecked(), oDocumentos->isChecked()}, Date::today());
}

size_t TDocVencidos::Imprimir() {
  const auto overdue = Rows();
  std::vector<ReportRow> rows;
  for (const OverdueRow& o : overdue) {
    ReportRow r;
    r.cliente = o.cliente;
    r.folio = o.folio;
    r.fecha = o.fecha;
    r.fvence = o.fvence;
    r.retraso = o.retraso;
    // The concept column is not read from the ledger; it is a caption derived from the days
    // overdue.
    r.concepto = overdueCaption(o.dias);
    r.monto = o.monto;
    r.saldo = o.saldo;
    r.moneda = o.moneda;
    rows.push_back(std::move(r));
  }
  ReportCaller caller;
  caller.titulo = oTitulo->text().toStdString();
  caller.preview = oPreview->isChecked();
  // With none of the three level boxes checked, the report prints totals only.
  caller.soloTotales = !oCiclos->isChecked() && !oClientes->isChecked() && !oDocumentos->isChecked();
  ReportLayout layout;
  layout.kind = ReportKind::Overdue;
  layout.pautado = oPautado->isChecked();
  layout.overdue = {oCiclos->isChecked(), oClientes->isChecked(), oDocumentos->isChecked()};
  // The tables are opened again here, separately from Rows(), to caption the selected customers.
  layout.clientes = customerCaptions(*LedgerTables::open(source_).clientes, clientes_);
  printRows(REPORTEXCORTES(caller, lptCortes()), layout, rows, "Cobranzas");
  // Zero when nothing is overdue for the chosen customers.
  return rows.size();
}

}  // namespace noravik::receivables
