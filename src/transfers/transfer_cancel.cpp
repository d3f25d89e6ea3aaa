/*
 * Cancels a transfer. TransferCfdiSource gives the stored CFDI view the transfer's kind codes and
 * its CPCarta table. Cancelacion passes the shared cancela flow the rules and messages, a local
 * step and a labelled array naming the transfer. cancela calls that local step, cancelLocally,
 * with the motive. cancelLocally finds, locks, re-checks and marks the Traslado row inside one
 * transaction.
 */
#include "transfers/transfer_cancel.h"

#include <utility>

#include "cfdi_services/ciclo_cfdi.h"
#include "cfdi_xml/build_support.h"
#include "data/dataset_open.h"
#include "data/row_fields.h"
#include "data/transaction_rows.h"
#include "documents/document_cancel.h"
#include "documents/document_rows.h"
#include "documents/document_save.h"
#include "foundation/logs/action_log.h"
#include "foundation/logs/debug.h"
#include "platform/core/error.h"
#include "transfers/transfer_print.h"

namespace noravik::transfers {

namespace {

constexpr const char* kTitulo = "Cancelación de Traslado";

}  // namespace

TransferCfdiSource::TransferCfdiSource(const std::shared_ptr<data::TDataSource>& source,
                                       const std::string& serie, const std::string& folio)
    : StoredCfdiSource(source, transferKind(), serie, folio) {
  src_.cTipoDoctoImpuestos = "T";
  src_.cTipoDocCaja = "t";
  // A transfer by road with a Carta Porte is received by the company itself: the SAT and the
  // provider know it by the company's RFC.
  src_.oDBFCartaPorte = data::ZDBUSE("CPCarta", true, source);
}

TransferCancellation::TransferCancellation(documents::CancelServices services, const std::string& serie,
                                           const std::string& folio)
    : OneStepCancellation(std::move(services), serie, folio, kTitulo) {}

bool TransferCancellation::Cancelacion() {
  // In order: the right to cancel, the right for old transfers with its refusal text, the title,
  // then the texts that name this transfer in the boxes.
  const documents::ReglasCancelacion reglas{
      kDerechoCancelarTraslados,
      kDerechoTrasladosAntiguos,
      "No cuenta con permiso para eliminar Traslados Antiguos.",
      kTitulo,
      "CFDi de Traslado: " + folioTexto(),
      "Cancelado en el SAT",
      "El traslado " + documents::trimmed(serie_) + "-" + documents::trimmed(folio_)};
  return cancela(
      reglas, [this](const std::string& motivo) { cancelLocally(motivo); },
      core::Value::array({core::Value("Cancela Traslado"), core::Value(documents::trimmed(serie_)),
                          core::Value(documents::trimmed(folio_))}));
}

void TransferCancellation::cancelLocally(const std::string& motivo) {
  auto traslado = data::ZDBUSE("Traslado", true, s_.source);
  if (!traslado) throw core::Error("No se pudo abrir la tabla Traslado.", kTitulo);
  data::TDBFDataSet& h = *traslado;
  // 0 means no lock was taken; the second function releases the lock only when one was.
  uint32_t locked = 0;
  documents::oneTransaction(
      *s_.source, {&h},
      [&] {
        // Serie and folio are padded to their field widths so the joined key matches the "Folios"
        // index.
        const auto found = data::rowsUnder(
            h, "Folios", documents::padded(h, "SERIE", serie_) + documents::padded(h, "FOLIO", folio_));
        if (found.empty()) throw core::Error("El Traslado ya no existe.", kTitulo);
        if (!h.RecLock(found.front()))
          throw core::Error("No se pudo bloquear el Traslado: otra terminal lo está usando.", kTitulo);
        locked = found.front();
        h.Goto(locked);
        // The status is re-read after locking, so a transfer changed by another terminal is
        // refused with any status but "A".
        if (data::textField(h, "STATUS") != "A")
          throw core::Error("El Traslado cambió en otra terminal.", kTitulo);
        documents::editRow(h, locked, documents::camposCancelado(s_, motivo));
      },
      [&] {
        if (locked) h.RecUnLock(locked);
      });
}

}  // namespace noravik::transfers
