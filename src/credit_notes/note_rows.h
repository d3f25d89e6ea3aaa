#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "credit_notes/credit_note_model.h"
#include "documents/document_rows.h"

// The tables of the credit notes on one data source, and the reads the save and the cancellation
// share.
namespace noravik::credit_notes {

inline constexpr const char* kSinFoliosNota = "No hay Folios Disponibles para Nota de Crédito";

using documents::appendRow;
using documents::customerSaldo;
using documents::editRow;
using documents::Fields;
using documents::formKey;
using documents::invoiceRecno;
using documents::padded;
using documents::trimmed;
using documents::walkInKey;

// The documents' shared tables and the notes' own.
struct NoteTables : documents::DocumentTables {
  std::shared_ptr<data::TDBFDataSet> notaCred, nCredPar;

  // Throws core::Error naming a table that cannot be opened.
  static NoteTables open(const std::shared_ptr<data::TDataSource>& source);
  std::vector<data::TDBFDataSet*> all() const;
};

// The invoice as a note is made from it. Throws core::Error when it does not exist.
CreditedInvoice readCreditedInvoice(NoteTables& t, const std::string& serie, const std::string& folio);

// What the note's more-data dialog shows: its customer, the mails sent of its series and folio (user,
// address, date, time) and its cancellation. Nothing when the note is not stored.
std::optional<documents::DatosDocumentoMas> readNoteMoreData(NoteTables& t, const std::string& serie,
                                                             const std::string& folio);

}  // namespace noravik::credit_notes
