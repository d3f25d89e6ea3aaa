/*
 * Builds the "Cortes" dialog, whose controls map one for one onto CutOptions. "&Aceptar" reads
 * them through Options() and hands them to acceptCut with the register given at construction;
 * acceptCut runs that register's format cut or its fixed cut. The end-date picker, the format
 * field and the "..." button are each enabled only while their checkbox is ticked, kept in step by
 * toggled connections. Caller() offers the same title, dates, range tick, totals and preview
 * controls to the common report set-up.
 */
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <algorithm>

#include "printing/forms/print_forms.h"
#include "receivables/receivables_windows.h"
#include "receivables/trimmed.h"
#include "receivables/window_parts.h"
#include "ui/dialog_buttons.h"

namespace noravik::receivables {

using core::Date;
using namespace window_parts;

TCortes::TCortes(CutRegister& owner, QWidget* parent) : ui::TForm(parent), owner_(owner) {
  setWindowTitle(QStringLiteral("Cortes"));
  auto* form = new QFormLayout(this);
  oTitulo = new ui::TEdit(this);
  form->addRow(QStringLiteral("Título del Corte"), oTitulo);
  oFecha = datePicker(this, Date::today());
  oCbxCiclo = new ui::TCheckBox(QStringLiteral("Final:"), this);
  oFechaFin = datePicker(this, Date::today());
  // Starts disabled to match the unticked "Final:"; Options still reads this date, and
  // CutOptions::range() uses it only when the range is ticked.
  oFechaFin->setEnabled(false);
  form->addRow(QStringLiteral("Inicial:"), oFecha);
  form->addRow(oCbxCiclo, oFechaFin);
  connect(oCbxCiclo, &QCheckBox::toggled, oFechaFin, &QWidget::setEnabled);
  oCBxSeparaFechas = new ui::TCheckBox(QStringLiteral("Separar por Días"), this);
  oCBxPautado = new ui::TCheckBox(QStringLiteral("Simular Pautado"), this);
  oSummary = new ui::TCheckBox(QStringLiteral("Sólo Totales"), this);
  oPreview = new ui::TCheckBox(QStringLiteral("Vista Preliminar"), this);
  oPreview->setChecked(true);
  for (QWidget* w : {static_cast<QWidget*>(oCBxSeparaFechas), static_cast<QWidget*>(oCBxPautado),
                     static_cast<QWidget*>(oSummary), static_cast<QWidget*>(oPreview)})
    form->addRow(w);
  oFormat = new ui::TCheckBox(QStringLiteral("Archivo del Corte:"), this);
  oFileFormat = new ui::TEdit(this);
  oFileFormat->setEnabled(false);
  // The format's name is read whole: the field widens to it.
  connect(oFileFormat, &QLineEdit::textChanged, this, [this](const QString& text) {
    // The text, the field's inner margins and frame, and room for the cursor.
    const QFontMetrics metrics = oFileFormat->fontMetrics();
    // For example, text 120 px wide with a 7 px average character gives 120 + 14 + 16 = 150 px;
    // the max with sizeHint keeps the field from shrinking below its default width.
    const int wanted = metrics.horizontalAdvance(text) + 2 * metrics.averageCharWidth() + 16;
    oFileFormat->setMinimumWidth(std::max(wanted, oFileFormat->sizeHint().width()));
    // The dialog only grows, and only when the wider field pushed its minimum past the current
    // width.
    if (width() < minimumSizeHint().width()) resize(minimumSizeHint().width(), height());
  });
  oBtnFormat = new ui::TButton(QStringLiteral("..."), this);
  oBtnFormat->setEnabled(false);
  connect(oFormat, &QCheckBox::toggled, oFileFormat, &QWidget::setEnabled);
  connect(oFormat, &QCheckBox::toggled, oBtnFormat, &QWidget::setEnabled);
  // The format is picked among the print formats; the cut looks for it there by its name alone.
  connect(oBtnFormat, &QPushButton::clicked, this, [this] {
    const QString chosen = QFileDialog::getOpenFileName(
        this, QStringLiteral("Archivo del Corte"),
        QString::fromStdString(printing::settingsFormatFolders().formats.string()),
        QStringLiteral("Formatos de Impresión (*.z);;Todos los Archivos (*.*)"), nullptr,
        QFileDialog::DontUseNativeDialog);
    // Only the file name is kept and the folder is dropped; a cancelled pick leaves the field as
    // it was.
    if (!chosen.isEmpty()) oFileFormat->setText(QFileInfo(chosen).fileName());
  });
  auto* formatRow = new QHBoxLayout;
  formatRow->addWidget(oFileFormat, 1);
  formatRow->addWidget(oBtnFormat);
  form->addRow(oFormat, formatRow);
  oCBxSinNotaVenta = new ui::TCheckBox(QStringLiteral("Excluir de Nota Venta"), this);
  oCBxSinNotaVenta->setChecked(true);
  // Hidden but left checked, so Options reports sinNotaVenta as true.
  oCBxSinNotaVenta->hide();
  form->addRow(oCBxSinNotaVenta);
  const std::string lpt = lptCortes();
  // Shows the cut's printer: the first ";"-separated item of LPT_CORTES, trimmed, so "LPT1 ;Sí;2"
  // shows "LPT1"; an empty setting shows "Default".
  form->addRow(new QLabel(q(lpt.empty() ? "Default" : trimmed(lpt.substr(0, lpt.find(';')))), this));
  const ui::DialogButtons buttons = ui::dialogButtonRow(
      this, "&Aceptar", "&Cerrar", [this] { Aceptar(); }, ui::ButtonsAt::Left);
  oAceptar = buttons.accept;
  oSalir = buttons.dismiss;
  form->addRow(buttons.row);
}

CutOptions TCortes::Options() const {
  CutOptions c;
  c.cTipoDoc = cTipoDoc;
  c.titulo = trimmed(oTitulo->text().toStdString());
  c.fecha = oFecha->Date();
  c.ciclo = oCbxCiclo->isChecked();
  c.fechaFin = oFechaFin->Date();
  c.separarFechas = oCBxSeparaFechas->isChecked();
  c.pautado = oCBxPautado->isChecked();
  c.soloTotales = oSummary->isChecked();
  c.preview = oPreview->isChecked();
  c.porFormato = oFormat->isChecked();
  c.formato = trimmed(oFileFormat->text().toStdString());
  // An empty format field falls back to cFormatName.
  if (c.formato.empty()) c.formato = cFormatName;
  c.sinNotaVenta = oCBxSinNotaVenta->isChecked();
  return c;
}

ReportCaller TCortes::Caller() const {
  ReportCaller c;
  // The title goes through here as typed; Options trims it.
  c.titulo = oTitulo->text().toStdString();
  c.fechas = std::make_pair(oFecha->Date(), oFechaFin->Date());
  c.ciclo = oCbxCiclo->isChecked();
  c.soloTotales = oSummary->isChecked();
  c.preview = oPreview->isChecked();
  return c;
}

void TCortes::Aceptar() {
  const CutOptions cut = Options();
  // The cut runs inside guarded under the dialog's title, and the dialog ends with result 1 once
  // guarded returns.
  guarded(windowTitle().toStdString(), [&] { acceptCut(cut, owner_); });
  done(1);
}

}  // namespace noravik::receivables
