#pragma once

#include <QMenu>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "cfdi_services/ciclo_cfdi.h"
#include "credit_notes/credit_note_cancel.h"
#include "credit_notes/credit_note_print.h"
#include "credit_notes/nota_credito_mas.h"
#include "credit_notes/nota_credito_page.h"
#include "documents/kind_register.h"
#include "ui/array_browse.h"
#include "ui/docs_maintenance.h"
#include "ui/window_registry.h"

namespace noravik::credit_notes {

inline constexpr int kRightNoteLineCosts = 219;  // F5 in the lines pane
inline constexpr int kRightReissueNote = 220;    // re-issue a printed note (general level)

// The register "Notas de Crédito": the notes on date tabs with their lines under the list, the editor
// page for a new note, the first print that stamps, reprints, and the cancellation.
class tNotasCredito : public documents::PagedKindRegister<CreditNotePrinter, TNotaCredMasDatos, TNotaCredito,
                                                          CreditNoteCancellation> {
  Q_OBJECT
 public:
  explicit tNotasCredito(std::shared_ptr<data::TDataSource> source, QWidget* parent = nullptr);
  ~tNotasCredito() override;

  std::shared_ptr<data::TDBFDataSet> oPartidas, oMostrado;

  void LoadLines() override;

 protected:
  void addColumns(ui::TDBBrowse& grid) override;
  ui::TArrayBrowse* addLinesPane() override;
  void beforeList() override { addCalculatedFields(); }
  void addOptions() override;
  // "Cambiar Uso CFDi" of an active note not stamped yet.
  void addMenuItems(QMenu& menu, const std::string& status, bool cfdi, bool stamped) override;

 private:
  void addCalculatedFields();
};

// Registers "tNotasCredito" (the company's credit-note tables) with the registry; `autoriza` is the
// supervisor's authorisation the life cycle asks for.
void registerCreditNoteWindows(ui::WindowRegistry& registry,
                               std::function<bool(int right, const std::string& title)> autoriza = {});

}  // namespace noravik::credit_notes
