#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/datasource_dbf.h"
#include "documents/document_store.h"
#include "documents/stored_invoice.h"
#include "platform/core/date.h"
#include "platform/core/decimal.h"

// Saving a transfer document (a CFDI of type "T": goods on the move, quantities and SAT keys, no
// amounts), apart from any window.
namespace noravik::transfers {

inline constexpr const char* kSinFoliosTraslado = "No hay Folios Disponibles para Traslados";
inline constexpr const char* kErrorFolio = "Error al Generar Folio de Traslado";

// Where the lines come from. Inventory movements, sales notes and purchases need tables this edition
// does not have, so they are not offered.
enum class Origen { Directa, Factura };
// The header's DOCTOTIPO of an origin: "d", "f".
const char* origenCodigo(Origen o);
// The origin combo's texts, in its order.
const std::vector<std::string>& origenesOfrecidos();

// One line, as the grid shows it (elements 1 to 7).
struct TransferLine {
  std::string codigo;         // 1 "Codigo"
  core::Decimal cantidad;     // 2 "Cantidad"
  std::string unidad;         // 3 "Uni.Med."
  std::string descripcion;    // 4 "Descripción"
  std::string claveProdServ;  // 5 SAT product key
  std::string claveUnidad;    // 6 SAT unit key
  core::Decimal precio;       // 7 kept from the source, not saved
};

// The checks of a directly typed line; the message to show, empty when it passes. The SAT keys are
// checked against the SAT catalogs (for form only while the products catalog is not downloaded).
std::string checkDirectLine(const TransferLine& line);

// The invoice a transfer is made from (its customer trimmed).
struct SourceInvoice : documents::InvoiceHeader {
  std::vector<TransferLine> lines;
};

// A transfer as the editor page fills it.
struct TransferDraft {
  std::string almacen;
  std::string serie, folio;  // filled by the save
  core::Date fecha;          // empty: the working date
  std::string hora;          // empty: now
  Origen origen = Origen::Directa;
  std::string cliente;
  std::string doctoSerie, doctoFolio;  // the source invoice
  std::string folFisRel;               // the source invoice's UUID (relation "05")
  // The UUID of the customer's stamped transfer this one substitutes (relation "04", so that transfer
  // can be cancelled with motive "01"); empty: the transfer relates its source invoice.
  std::string sustituye;
  std::string comentario;
  std::vector<TransferLine> lines;
  // The shipping address accepted in its dialog: fills the address row (the key is set by the save).
  std::function<void(data::TDBFDataSet& row)> direccion;
};

// The steps of a save, in the order it writes, as the step observer is told of them.
enum class SaveStep {
  Folio,         // the folio drawn under the parameters' file lock
  Encabezado,    // the Traslado row appended
  DatosCfd,      // the CFDDocs row appended
  Cabecera,      // the header's fields
  Direccion,     // the shipping address
  Partidas,      // the lines
  Confirmacion,  // about to commit
  Grabada,       // committed
};
const char* saveStepName(SaveStep step);

struct SavedTransfer {
  std::string serie, folio;
  uint32_t recno = 0;
};

using TransferStoreOptions = documents::SaveOptions<SaveStep>;

// The transfers of a company's data source. A save is ONE transaction of `source`: the folio
// (FOLTRASLAD under the parameters' file lock), the header and its CFDI row, the shipping address
// and the lines all land, or none does; a failure gives the folio back.
class TransferStore : public documents::CountedStore<SaveStep> {
 public:
  explicit TransferStore(std::shared_ptr<data::TDataSource> source, TransferStoreOptions options = {});
  ~TransferStore();

  // The invoice a transfer is made from, with its lines. Throws core::Error with the message to show
  // when it does not exist, is cancelled, or is a CFDI without its stamp.
  SourceInvoice invoice(const std::string& serie, const std::string& folio);

  // Saves the transfer (serie, folio and fecha written into the draft). Lines of no quantity are
  // left out. A refusal or a failing step rolls everything back and throws core::Error with the
  // message to show.
  SavedTransfer save(TransferDraft& draft);

 private:
  struct Tables;
  struct Saving;
  SavedTransfer write(documents::SaveRun<SaveStep>& run, TransferDraft& draft);

  std::unique_ptr<Tables> t_;
};

}  // namespace noravik::transfers
