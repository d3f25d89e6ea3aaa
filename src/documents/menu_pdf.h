#pragma once

#include <QMenu>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "cfdi_services/ciclo_cfdi.h"

namespace noravik::documents {

// A selected row of a register as its PDF items see it: the PDF its print writes and its customer's
// mobile number.
struct PdfFila {
  std::filesystem::path pdf;
  std::string celular;
};

// Appends the PDF items of a register's list menu for the rows' PDF files that exist: a separator,
// "Ubicación de PDF" (the folder of the first file), "Abrir PDF" (every file) and, with `whatsApp`,
// "Enviar PDF por WhatsApp" (WHATSAPPSEND with the first mobile number found, `mensaje` and the
// files). Nothing is added when no row's PDF exists. Answers the menu.
QMenu& MENUPDF(QWidget* page, QMenu& menu, const std::vector<PdfFila>& filas, const std::string& mensaje,
               bool whatsApp = false);

// What the XML items of a register's list menu know of the document under the cursor.
struct XmlMenuFila {
  std::string status;       // STATUS
  bool cfdi = true;         // an electronic document
  bool stamped = false;     // it carries its UUID
  bool general = false;     // the user is of the general level
  bool supervisor = false;  // the user is a supervisor
  int seleccionados = 1;    // the rows selected in the register ("Recuperar XML" recovers them all)
};

// Appends the repairs of the stored document `doc`: "Recuperar XML" (when the provider recovers
// vouchers; not for a general user; not cancelled), "Asignar XML" and "Corregir XML" (a supervisor; a
// CFDI not cancelled). `refresh` runs after a repair that may have changed the list.
void MENUXMLREPARA(QWidget* page, QMenu& menu, cfdi_services::CfdiSource& doc,
                   cfdi_services::ContextoCfdi& ctx, const XmlMenuFila& fila,
                   const std::function<void()>& refresh);
// Appends what the SAT and the provider say of it: "Acuse de Cancelación" (when the provider gives
// acknowledgements; a supervisor; a stamped document cancelled) and "Estatus en el SAT" (a
// supervisor; stamped), which shows the SAT's status in a box.
void MENUXMLSAT(QMenu& menu, cfdi_services::CfdiSource& doc, cfdi_services::ContextoCfdi& ctx,
                const XmlMenuFila& fila);

// The WhatsApp window with the number, the message and the files (their names shown), modal.
void WHATSAPPSEND(QWidget* parent, const std::string& celular, const std::string& mensaje,
                  const std::vector<std::filesystem::path>& archivos);

}  // namespace noravik::documents
