#pragma once

#include <QMenu>
#include <filesystem>
#include <string>
#include <vector>

namespace noravik::invoices {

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

// The WhatsApp window with the number, the message and the files (their names shown), modal.
void WHATSAPPSEND(QWidget* parent, const std::string& celular, const std::string& mensaje,
                  const std::vector<std::filesystem::path>& archivos);

}  // namespace noravik::invoices
