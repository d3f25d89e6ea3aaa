/*
 * Builds the "Exportar XML" dialog: a read-only folder field with a "Destino" button, three scope
 * checkboxes, and the Exportar/Cerrar row. Destino asks elegirCarpeta for a folder starting at
 * carpetaXml(), trims trailing separators, stores the result in cDirXMLExporta and shows it.
 * Exportar is enabled only while that folder is non-empty. The scope boxes start out according to
 * how many rows are selected.
 */
#include "cfdi_services/exporta_xml_dialog.h"

#include <QFileDialog>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "cfdi_services/carpetas_cfdi.h"
#include "cfdi_services/cfdi_windows.h"
#include "ui/dialog_buttons.h"

namespace noravik::cfdi_services {

namespace fs = std::filesystem;

TExportaXML::TExportaXML(size_t selectedRows, QWidget* parent) : ui::TForm(parent) {
  setWindowTitle(QStringLiteral("Exportar XML"));
  QLabel* banner = bannerLabel(QStringLiteral("Exportar Documentos Electrónicos"), this);

  oFolder = new QLineEdit(this);
  oFolder->setReadOnly(true);
  oFolder->setToolTip(QStringLiteral("Unidad y carpeta donde se exportarán los archivos XML y PDF."));
  auto* destino = new ui::TButton(QStringLiteral("Destino"), this);
  auto* folderRow = new QHBoxLayout;
  folderRow->addWidget(new QLabel(QStringLiteral("Exportar a:"), this));
  folderRow->addWidget(oFolder, 1);
  folderRow->addWidget(destino);

  auto* scope = new QGroupBox(QStringLiteral("Aplicar en:"), this);
  oSeleccion = new ui::TCheckBox(QStringLiteral("Selección"), scope);
  oSeleccion->setToolTip(QStringLiteral("Exporta los documentos seleccionados en la lista."));
  oVistaActual = new ui::TCheckBox(QStringLiteral("Vista Actual"), scope);
  oVistaActual->setToolTip(QStringLiteral("Exporta los documentos de la vista actual."));
  oRegistroActual = new ui::TCheckBox(QStringLiteral("Registro Actual"), scope);
  oRegistroActual->setToolTip(QStringLiteral("Exporta sólo el documento actual."));
  // For example, with selectedRows 1, Selección is disabled and unchecked and Registro Actual is
  // checked. With 3, Selección is enabled and checked and Registro Actual is unchecked. Vista
  // Actual always starts unchecked.
  const bool selection = selectedRows > 1;
  oSeleccion->setEnabled(selection);
  oSeleccion->setChecked(selection);
  oRegistroActual->setChecked(!selection);
  auto* scopeLayout = new QHBoxLayout(scope);
  scopeLayout->addWidget(oSeleccion);
  scopeLayout->addWidget(oVistaActual);
  scopeLayout->addWidget(oRegistroActual);

  // The Exportar handler closes the dialog with result 1.
  const ui::DialogButtons buttons = ui::dialogButtonRow(this, "&Exportar", "&Cerrar", [this] { done(1); });
  oExportar = buttons.accept;
  oCerrar = buttons.dismiss;
  // Stays disabled until Destino yields a non-empty folder.
  oExportar->setEnabled(false);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(banner);
  layout->addLayout(folderRow);
  layout->addWidget(scope);
  layout->addLayout(buttons.row);

  // The default picker is a native directory dialog. An empty QString from a cancel becomes an
  // empty path.
  elegirCarpeta = [this](const fs::path& root) {
    const QString chosen = QFileDialog::getExistingDirectory(
        this, QStringLiteral("Seleccione la carpeta donde se grabarán los XML:"),
        QString::fromStdString(root.string()));
    return fs::path(chosen.toStdString());
  };
  connect(destino, &QPushButton::clicked, this, [this] { Destino(); });
}

void TExportaXML::Destino() {
  // With no picker set, the result is an empty string, the same as a cancel, which disables
  // Exportar.
  std::string chosen = elegirCarpeta ? elegirCarpeta(carpetaXml()).string() : std::string();
  while (chosen.size() > 1 && (chosen.back() == '/' || chosen.back() == '\\')) chosen.pop_back();
  cDirXMLExporta = chosen;
  oFolder->setText(QString::fromStdString(chosen));
  oExportar->setEnabled(!chosen.empty());
}

}  // namespace noravik::cfdi_services
