/*
 * Runs the customer import dialog. The user picks a workbook and sets the update, capitals and
 * status options. Proceder passes these to importCustomers on the data set given at construction,
 * then Resumen lists each row's fate. oResult holds the last import between Proceder and Resumen
 * and for whoever reads it afterwards. The dialog itself closes only with 2, from its cancel
 * button, whose caption becomes "Salir" after any attempt.
 */
#include "catalogs/impo_excel.h"

#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "catalogs/customer_import.h"
#include "foundation/boxes/message_box.h"
#include "foundation/files/names.h"
#include "foundation/logs/debug.h"
#include "foundation/settings/appdata.h"
#include "platform/core/error.h"
#include "ui/button_row.h"

namespace noravik::catalogs {

TImpoProdExcel::TImpoProdExcel(std::shared_ptr<data::TDBFDataSet> dataSet, QWidget* parent)
    : ui::TForm(parent), oDBFArticulos(std::move(dataSet)) {
  setWindowTitle(QStringLiteral("Importación de Clientes"));
  auto* top = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  top->addLayout(form);
  oArchivo = new ui::TEdit(this);
  oBtnArchivo = new QPushButton(QStringLiteral("..."), this);
  auto* fileRow = new QHBoxLayout;
  fileRow->addWidget(oArchivo);
  fileRow->addWidget(oBtnArchivo);
  form->addRow(QStringLiteral("Archivo:"), fileRow);
  oModificar = new QCheckBox(QStringLiteral("Modificar si existe"), this);
  oMayusculas = new QCheckBox(QStringLiteral("Texto Mayúsculas"), this);
  oModificar->setToolTip(QStringLiteral(
      "Los clientes que ya existen toman las columnas del libro, menos su clave; si algún encabezado "
      "termina en «<», sólo esas columnas."));
  form->addRow(QString(), oModificar);
  form->addRow(QString(), oMayusculas);
  oStatus = new ui::TComboBox(this);
  // The status codes are offered as the letters shown, and index 0 makes "A" the starting choice.
  for (const char* s : {"A", "B", "S"}) oStatus->addItem(QString::fromLatin1(s));
  oStatus->setCurrentIndex(0);
  form->addRow(QStringLiteral("Status:"), oStatus);
  // The default-options box and the product option boxes are created but kept hidden, and Proceder
  // reads none of them.
  oOpcionesDefault = new QCheckBox(QStringLiteral("Opciones por Default:"), this);
  oOpcionesDefault->setChecked(true);
  oOpcionesDefault->hide();
  for (const char* caption :
       {"Verificar Existencias", "Actualizar Inventarios", "Registrar Kardex", "Comentario en Ventas",
        "Números de Serie", "Venta a Precio Costo", "Precio Libre"}) {
    auto* box = new QCheckBox(QString::fromUtf8(caption), this);
    box->hide();  // product options: not for customers
    aProductOptions.push_back(box);
  }
  oProgress = new QProgressBar(this);
  oProgress->hide();
  top->addWidget(oProgress);
  oBtnProceder = new QPushButton(QStringLiteral("Proceder"), this);
  // "Proceder" is enabled only while the file box has non-blank text, through the textChanged
  // connection below. After a run it stays disabled until that text changes.
  oBtnProceder->setEnabled(false);
  oBtnCancelar = new QPushButton(QStringLiteral("Cancelar"), this);
  top->addLayout(ui::buttonsAtRight({oBtnProceder, oBtnCancelar}));

  connect(oArchivo, &QLineEdit::textChanged, this,
          [this](const QString& t) { oBtnProceder->setEnabled(!t.trimmed().isEmpty()); });
  connect(oBtnArchivo, &QPushButton::clicked, this, [this] { ChooseFile(); });
  connect(oBtnProceder, &QPushButton::clicked, this, [this] { Proceder(); });
  connect(oBtnCancelar, &QPushButton::clicked, this, [this] { done(2); });
}

void TImpoProdExcel::ChooseFile() {
  const std::string folder = foundation::appdataGet<std::string>("DIR_IMPORTADOS", std::string());
  QString start = oArchivo->text().trimmed();
  // With nothing typed, the dialog starts on the *.XLS pattern. When DIR_IMPORTADOS is set, a name
  // without '/' is placed in that folder, so "datos.xls" becomes "<folder>/datos.xls".
  if (start.isEmpty()) start = QStringLiteral("*.XLS");
  if (!folder.empty() && !start.contains(QLatin1Char('/')))
    start = QString::fromStdString(foundation::localPath(folder).string()) + QLatin1Char('/') + start;
  const QString file = QFileDialog::getOpenFileName(
      this, QStringLiteral("Abrir archivo"), start,
      QStringLiteral("Excel con Formato (*.xlsx *.xls);;Todos los archivos (*.*)"));
  if (file.isEmpty()) return;
  oArchivo->setText(file);
  // cImpoArchivo keeps only the chosen file's name, without its folder. Typing a path by hand does
  // not update it.
  cImpoArchivo = std::filesystem::path(file.toStdString()).filename().string();
}

bool TImpoProdExcel::Proceder() {
  const std::string file = oArchivo->text().trimmed().toStdString();
  // A blank file name or a missing data set returns false without any message and without touching
  // the progress bar.
  if (file.empty() || !oDBFArticulos) return false;
  oBtnProceder->setEnabled(false);
  CustomerImportOptions options;
  options.lUpdate = oModificar->isChecked();
  options.lUpper = oMayusculas->isChecked();
  options.cStatus = oStatus->currentText().toStdString();
  oProgress->show();
  // The maximum is kept at least 1 and the value at most the maximum, so a total of 0 still gives
  // a valid bar. For example, done 5 of total 0 shows 1 of 1.
  options.progress = [this](int done, int total) {
    oProgress->setMaximum(std::max(total, 1));
    oProgress->setValue(std::min(done, std::max(total, 1)));
  };
  bool ok = true;
  try {
    // The summary is shown only when importCustomers returns. When it throws, no summary appears
    // and oResult keeps the previous import.
    oResult = importCustomers(*oDBFArticulos, file, options);
    Resumen();
  } catch (const core::Error& e) {
    foundation::ZMSGSTOP("No se importó ningún cliente de " + file + ":\r\n" + e.description(),
                         "Importación de Clientes");
    ok = false;
  } catch (const std::exception& e) {
    // What the reading layers say is for the debug log; the clerk is told what to do.
    foundation::LOGDEBUG("Importación de clientes de " + file + ": " + e.what());
    foundation::ZMSGSTOP(
        "No se pudo leer el libro " + file +
            ":\r\nno es un libro de Excel (.xlsx o .xls) o está dañado. No se importó ningún cliente.",
        "Importación de Clientes");
    ok = false;
  }
  // Both outcomes hide the bar and rename the cancel button, which still closes the dialog with 2.
  oProgress->hide();
  oBtnCancelar->setText(QStringLiteral("Salir"));
  return ok;
}

void TImpoProdExcel::Resumen() {
  using Fate = data::AppendXlsRow::Fate;
  // Refused and unchanged rows are counted here for the title, while the added and updated totals
  // come from oResult's own counters.
  size_t refused = 0, unchanged = 0;
  core::Array rows;
  for (const data::AppendXlsRow& r : oResult.rows) {
    const char* fate = r.fate == Fate::Added       ? "Agregado"
                       : r.fate == Fate::Updated   ? "Actualizado"
                       : r.fate == Fate::Unchanged ? "Sin cambios"
                                                   : "Rechazado";
    refused += r.fate == Fate::Refused ? 1 : 0;
    unchanged += r.fate == Fate::Unchanged ? 1 : 0;
    // Each workbook row becomes one line: its row number, key, fate in words and the reason given
    // by the import.
    rows.push_back(core::Value::array({core::Value(std::to_string(r.row)), core::Value(r.key),
                                       core::Value(std::string(fate)), core::Value(r.why)}));
  }
  // Left-out columns are listed after the rows, each marked with row 1 because the headers are
  // read from the first row.
  for (const std::string& column : oResult.unknownColumns)
    rows.push_back(core::Value::array({core::Value(std::string("1")), core::Value(column),
                                       core::Value(std::string("Columna omitida")),
                                       core::Value(std::string("el encabezado no es un dato del cliente"))}));
  for (const std::string& column : oResult.keptColumns)
    rows.push_back(core::Value::array(
        {core::Value(std::string("1")), core::Value(column),
         core::Value(std::string("Columna no modificada")),
         core::Value(std::string(column == "CLAVE"
                                     ? "la clave de un cliente que ya existe no cambia"
                                     : "otras columnas llevan «<» al final del encabezado y "
                                       "sólo ellas modifican a los clientes que ya existen"))}));
  foundation::MsgArrayOptions o;
  o.title = "Importación de Clientes: " + std::to_string(oResult.appended) + " agregados, " +
            std::to_string(oResult.updated) + " actualizados, " + std::to_string(unchanged) +
            " sin cambios, " + std::to_string(refused) + " rechazados";
  o.headers = {"Renglón", "Clave", "Resultado", "Motivo"};
  foundation::MSGARRAY(core::Value::array(std::move(rows)), o);
}

}  // namespace noravik::catalogs
