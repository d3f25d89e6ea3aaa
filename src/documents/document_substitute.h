#pragma once

// The substitute of a cancellation with motive "01" ("Comprobante emitido con errores con relación"),
// for every kind of stored document: the documents the cancel dialog's "C.F.D.i." offers, and the one
// chosen as the dialog checks it. A kind supplies only its tables and tags (its StoredCfdiKind).

#include <memory>
#include <string>
#include <vector>

#include "cfdi_services/cancelacion_cfdi.h"
#include "cfdi_services/stored_cfdi_source.h"
#include "data/datasource_dbf.h"
#include "platform/core/date.h"
#include "platform/core/decimal.h"

namespace noravik::documents {

// A stamped document in force of the same customer and kind, offered as the substitute of a
// cancelled one.
struct CandidatoSustituto {
  std::string serie, folio, uuid;
  std::string relacionado;  // the UUID its CFDI row relates
  core::Date fecha;
  core::Decimal total;
  std::string estatus;  // its STATUS: "A" in force, "S" cancelled here and not yet at the SAT, "C" cancelled
};

// The customer's documents of `kind` that are active and stamped, the newest first, but the one of
// `excepto` (series + folio as stored; empty: none left out).
std::vector<CandidatoSustituto> timbradosDelCliente(const std::shared_ptr<data::TDataSource>& source,
                                                    const cfdi_services::StoredCfdiKind& kind,
                                                    const std::string& cliente,
                                                    const std::string& excepto = {});

// The customer's stamped documents of `kind` that a new document may substitute (relation "04"): the
// cancelled ones, those being cancelled and those in force (about to be cancelled), the newest first,
// but the one of `excepto`. Read from `h` (the kind's header table) and `cfd` (CFDDocs) as they are
// open; their order and position change.
std::vector<CandidatoSustituto> sustituiblesDelCliente(data::TDBFDataSet& h, data::TDBFDataSet& cfd,
                                                       const cfdi_services::StoredCfdiKind& kind,
                                                       const std::string& cliente,
                                                       const std::string& excepto = {});

// The same, from the kind's tables opened here.
std::vector<CandidatoSustituto> sustituiblesDelCliente(const std::shared_ptr<data::TDataSource>& source,
                                                       const cfdi_services::StoredCfdiKind& kind,
                                                       const std::string& cliente);

// The candidates for the document (serie, folio) of `kind`: the customer's other documents of the
// kind that are active and stamped, the newest first. Throws core::Error (the kind's `ausente`) when
// the document is not stored.
std::vector<CandidatoSustituto> candidatosSustituto(const std::shared_ptr<data::TDataSource>& source,
                                                    const cfdi_services::StoredCfdiKind& kind,
                                                    const std::string& serie, const std::string& folio);

// The document (serie, folio) of `kind` as the cancel dialog checks a substitute: its UUID, the UUID
// it relates and its stamped file.
cfdi_services::SustitutoCFDi sustitutoDe(const std::shared_ptr<data::TDataSource>& source,
                                         const cfdi_services::StoredCfdiKind& kind, const std::string& serie,
                                         const std::string& folio);

// A new document of `kind` for the customer `cliente` that substitutes the stamped one of UUID `uuid`
// (relation "04", whatever its capitals and surrounding blanks): that document's UUID as stored.
// Throws core::Error kSustituidoInvalido when `uuid` is not one of the customer's stamped documents of
// the kind that may be substituted (sustituiblesDelCliente).
inline constexpr const char* kSustituidoInvalido = "El CFDi a sustituir no es un Documento timbrado del Cliente.";
std::string uuidSustituido(const std::shared_ptr<data::TDataSource>& source,
                           const cfdi_services::StoredCfdiKind& kind, const std::string& cliente,
                           const std::string& uuid);

}  // namespace noravik::documents
