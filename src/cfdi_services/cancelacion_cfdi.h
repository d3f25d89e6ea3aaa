#pragma once

// What the cancel dialog decides before anything reaches the provider: the SAT motive of the
// cancellation and, for the motive that substitutes the CFDI ("01"), a substitute that really relates
// to the one cancelled, both in its CFDI row and in its stamped XML.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "cfdi_services/cfdi_source.h"
#include "cfdi_services/ciclo_cfdi.h"

namespace noravik::cfdi_services {

inline constexpr const char* kSinRelacionSustituto =
    "El CFDi sustituto, no tiene relación con el CFDi que desea Cancelar";
inline constexpr const char* kFaltaMotivo = "Seleccione el motivo de la cancelación";
inline constexpr const char* kFaltaSustituto =
    "Debe ingresar el CFDi relacionado para continuar la cancelación";

struct MotivoCancelacion {
  std::string clave;        // "01"
  std::string descripcion;  // as the catalog writes it
};

// The SAT's cancellation motives in catalog order ("catMotivoCancelacion"), each key as its two
// digits. A catalog that is not there or cannot be read gives the SAT's four motives ("Error" and the
// reason go to the debug log).
std::vector<MotivoCancelacion> motivosCancelacion();

// True when the XML file's cfdi:CfdiRelacionados holds a cfdi:CfdiRelacionado of that UUID (letter
// case aside). A file that does not parse is logged as "Error XML" and gives false.
bool XMLVALIDARELACION(const std::filesystem::path& file, std::string_view uuid);

// A candidate substitute as its register finds it.
struct SustitutoCFDi {
  std::string uuid;               // its CFDDocs FOLFISCAL
  std::string relacionado;        // its CFDDocs FOLFISREL
  std::filesystem::path archivo;  // its stamped XML
};

// The substitute of the document `doc` stands on: its UUID and related UUID from its CFDDocs row, its
// file the stamped folder ([CFD] DirCFDI, else the provider's, else DIR_XML) dated by the stamp, else
// by the document's date, plus its name by [CFD] NombreCFD and ".xml".
SustitutoCFDi sustitutoDe(CfdiSource& doc);

// The cancel dialog's state, free of widgets.
class CancelaCFDi {
 public:
  CancelaCFDi(std::string folioFiscal, std::vector<MotivoCancelacion> motivos);

  const std::string& folioFiscal() const { return folioFiscal_; }
  const std::vector<MotivoCancelacion>& motivos() const { return motivos_; }
  // The chosen motive by its place in the list; the first is chosen at the start.
  void elegirMotivo(size_t i);
  size_t motivo() const { return motivo_; }
  // The substitute is asked only with motive "01" (substitution by a related CFDI).
  bool pideSustituto() const { return motivo_ < motivos_.size() && motivos_[motivo_].clave == "01"; }

  // Takes a substitute when it relates to the CFDI cancelled; otherwise clears it and answers the
  // message to show.
  std::string tomarSustituto(const SustitutoCFDi& s);
  const std::string& folioSustitucion() const { return sustituto_; }

  // "&Solicitar Cancelación": empty when the request may go (a motive chosen, and with "01" its
  // substitute); otherwise the message to show.
  std::string Solicitar() const;
  // The request for the provider: the chosen motive's key, the substitute only with that motive.
  PeticionCancelacion peticion() const;

 private:
  std::string folioFiscal_;
  std::vector<MotivoCancelacion> motivos_;
  size_t motivo_ = 0;
  std::string sustituto_;
};

}  // namespace noravik::cfdi_services
