#pragma once

#include <string>
#include <vector>

#include "complements/complement_rows.h"

// The INE complement of an invoice (CFDINE, one row per document).
namespace noravik::complements {

inline constexpr const char* kProcesoOrdinario = "Ordinario";
inline constexpr const char* kProcesoPrecampana = "Precampaña";
inline constexpr const char* kProcesoCampana = "Campaña";
inline constexpr const char* kComiteNacional = "Ejecutivo Nacional";
inline constexpr const char* kComiteEstatal = "Ejecutivo Estatal";
inline constexpr const char* kComiteDirectivo = "Directivo Estatal";

struct IneDatos {
  std::string proceso{};     // TIPPROCESO
  std::string comite{};      // TIPCOMITE
  std::string idContable{};  // IDCONTNAL, up to 6 digits
  std::string ambito{};      // TIPAMBITO, "Local" or "Federal"
  std::string entidad{};     // CVENTIDAD: the state's SAT key, never its "key-name" text
  std::string idsTexto{};    // the accounting ids of the entity, one a line

  bool empty() const { return proceso.empty(); }
};

// Which controls take input for a process and committee (the schema's rules).
struct IneHabilitados {
  bool comite = false;
  bool idContable = false;
  bool entidad = false;  // the entity key and its ids
  bool ambito = false;
};
IneHabilitados ineHabilitados(const std::string& proceso, const std::string& comite);
// The data after a change of process: a campaign or pre-campaign clears committee, id, entity,
// ambit and ids; values of controls the rules disable are dropped.
IneDatos ineAjustaProceso(IneDatos datos);

// The ids text as stored: its lines joined by "," with empty entries left out ("1\n\n3" is "1,3").
std::string idsContabilidad(const std::string& idsTexto);
// Problems that would make the complement fail its schema, each followed by CR LF; empty when valid.
std::string ineValiDatos(const IneDatos& datos);

// The stored row of the document, or empty data.
IneDatos leerIne(data::TDBFDataSet& cfdIne, const DocumentoClave& clave);
// Writes the row of the document in place of the stored one (none when the process is empty), inside
// the caller's transaction when one is open. Errors throw.
void grabarIne(data::TDBFDataSet& cfdIne, const DocumentoClave& clave, const IneDatos& datos);

}  // namespace noravik::complements
