#pragma once

#include <string>
#include <vector>

#include "complements/complement_rows.h"

// The local taxes of an invoice (CFDRtLoc, one row per tax).
namespace noravik::complements {

struct ImpuestoLocal {
  char tipo = 'T';  // 'T' transferred, 'R' withheld
  std::string descripcion{};
  core::Decimal porcentaje{};  // rate in percent, 2 decimals
  core::Decimal monto{};
};

// The rate as the complement takes it: 2 decimals.
core::Decimal tasaLocal(const core::Decimal& porcentaje);
// r(r(net subtotal, 2) x rate / 100, 2).
core::Decimal montoImpuestoLocal(const core::Decimal& subtotalNeto, const core::Decimal& porcentaje);
// Recomputes the amount of every tax with a rate and answers nTotal plus the transferred minus the
// withheld amounts.
core::Decimal Calcular(core::Decimal nTotal, std::vector<ImpuestoLocal>& impuestos,
                       const core::Decimal& subtotalNeto);

std::vector<ImpuestoLocal> leerImpuestosLocales(data::TDBFDataSet& cfdRtLoc, const DocumentoClave& clave);
// Replaces the stored taxes of that document (and no other) by the taxes with a description.
void grabarImpuestosLocales(data::TDBFDataSet& cfdRtLoc, const DocumentoClave& clave,
                            const std::vector<ImpuestoLocal>& impuestos);

}  // namespace noravik::complements
