#pragma once

#include <QMenu>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cfdi_services/ciclo_cfdi.h"
#include "credit_notes/credit_note_print.h"
#include "documents/register_windows.h"
#include "ui/array_browse.h"
#include "ui/docs_maintenance.h"
#include "ui/window_registry.h"

namespace noravik::credit_notes {

inline constexpr int kRightNoteLineCosts = 219;  // F5 in the lines pane
inline constexpr int kRightReissueNote = 220;    // re-issue a printed note (general level)
inline constexpr const char* kNoteNoCertificateFile =
    "No se ha definido el archivo de certificado.\r\narchivo.cer";
inline constexpr const char* kNoteCertificateExpired =
    "Su Certificado de Sello Digital (CSD) se encuentra vencido.\r\nVerifique y Reintente";

// The register "Notas de Crédito": the notes on date tabs with their lines under the list, the editor
// page for a new note, the first print that stamps, reprints, and the cancellation.
class tNotasCredito : public documents::OneStepRegister {
  Q_OBJECT
 public:
  explicit tNotasCredito(std::shared_ptr<data::TDataSource> source, QWidget* parent = nullptr);
  ~tNotasCredito() override;

  std::shared_ptr<data::TDBFDataSet> oPartidas, oCFDDocs, oClientes, oMostrado;
  bool lCertificadoValido = false;
  ui::TArrayBrowse* oBrwPartidas = nullptr;
  // The printer the register prints through (the print formats unless a caller sets its own).
  std::shared_ptr<printing::DocumentPrinter> oPrinter;
  cfdi_services::ContextoCfdi oContexto;
  std::function<bool(int right, const std::string& title)> OnAutoriza;
  // The page a new note opens (tests reach its controls).
  QPointer<QWidget> oPagina;

  void DocNew() override;
  void DocQuery() override;
  void DocReprint() override;
  void Doc2eMail() override;
  void DocPrint(const std::string& folio) override;
  bool DocPrint(const std::string& serie, const std::string& folio);
  void Cancelacion();
  void LoadLines();
  core::Decimal Contabilizar(data::TDBFDataSet& ds, const std::string& field);

  void Initialize(QWidget* parent) override;
  // The list's menu: "Más Datos..", the XML tools of the life cycle and the SAT's status.
  QMenu* BrowseContextMenu(ui::TDBBrowse& grid, const QPoint& pos) override;

 private:
  NotePrintEnvironment printEnvironment();
  void addCalculatedFields();
  void addColumns(ui::TDBBrowse& grid);

  std::shared_ptr<data::TDataSource> source_;
  std::shared_ptr<data::TDBFDataSet> cfdList_, clientesList_;
  std::unique_ptr<NoteDocument> listDoc_;  // the current row as the CFDI services see it
};

// Registers "tNotasCredito" (the company's credit-note tables) with the registry; `autoriza` is the
// supervisor's authorisation the life cycle asks for.
void registerCreditNoteWindows(ui::WindowRegistry& registry,
                               std::function<bool(int right, const std::string& title)> autoriza = {});

}  // namespace noravik::credit_notes
