/*
 * Runs the three repairs of a document's stamped files from the register and turns their outcomes
 * into message boxes. The repair functions open no window themselves: asignarXml gives them a
 * folder picker, exportarXmls gives them a replace question, and each outcome's AvisoReparacion is
 * shown as a stop box or an info box.
 */
#include "cfdi_services/reparacion_xml_ui.h"

#include <QFileDialog>

#include "cfdi_services/exporta_xml_dialog.h"
#include "cfdi_services/reparacion_xml.h"
#include "foundation/boxes/message_box.h"

namespace noravik::cfdi_services {

namespace fs = std::filesystem;

namespace {

// An Alto notice is shown as a stop box; any other kind is shown as an information box.
void show(const AvisoReparacion& aviso) {
  if (aviso.tipo == AvisoReparacion::Tipo::Alto)
    foundation::ZMSGSTOP(aviso.texto, aviso.titulo);
  else
    foundation::ZMSGINFO(aviso.texto, aviso.titulo);
}

}  // namespace

void asignarXml(CfdiSource& doc, QWidget* parent) {
  AsignacionHooks hooks;
  // The hook is only called when the document's own file is not where it belongs. Qt returns an
  // empty string when the picker is closed, and that empty path is what makes the repair answer
  // Cancelado.
  hooks.elegirCarpeta = [parent](const fs::path& root) {
    const QString chosen = QFileDialog::getExistingDirectory(
        parent, QStringLiteral("Seleccione la carpeta donde se encuentran los XML por recuperar:"),
        QString::fromStdString(root.string()));
    return fs::path(chosen.toStdString());
  };
  const ResultadoAsignacion r = ASIGNAXMLACFD(doc, hooks);
  // The notice is optional in an assignment result, so nothing is shown when the repair leaves it
  // unset.
  if (r.aviso) show(*r.aviso);
}

void corregirXml(CfdiSource& doc, QWidget*) {
  show(CORREGIRXML(doc).aviso);
}

void exportarXmls(CfdiSource& doc, const std::vector<uint32_t>& rows, QWidget* parent) {
  TExportaXML dialog(rows.size(), parent);
  // Nothing is copied unless the dialog's Activate answers 1 and a target folder was entered.
  if (dialog.Activate() != 1 || dialog.cDirXMLExporta.empty()) return;
  // The question is asked once for each file whose name already exists in the folder with other
  // content. A "no" keeps that file, and it is counted in conservados.
  const ResultadoExportacion r = EXPORTARXMLS(doc, rows, dialog.cDirXMLExporta, [](const fs::path& target) {
    return foundation::ZMSGYESNO("El archivo " + target.filename().string() +
                                     " ya existe en la carpeta con otro contenido.\r\n¿ Desea reemplazarlo ?",
                                 "Exportar XML", 2);
  });
  foundation::ZMSGINFO(r.aviso.texto, r.aviso.titulo);
}

}  // namespace noravik::cfdi_services
