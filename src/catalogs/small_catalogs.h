#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/dataset_dbf.h"

namespace noravik::catalogs {

// ---- movement concepts ----

// The movement words of a concept order ("INVENTARIO", "CUENXCOB", "CUENXPAG", "BANCOS",
// "CAJACHICA"; letter case ignored); empty for any other order.
std::vector<std::string> ListaMovtos(std::string_view order);
// The kind letter stored in TIPO for a concept order ("CUENXCOB" -> "C"); empty for another order.
std::string conceptKind(std::string_view order);
// MOVTO for a chosen movement word: its first letter; no choice takes the order's first word.
std::string conceptMovement(std::string_view order, std::string_view word);

// ---- students ----

// The education levels offered, as stored (the first four keep their trailing blank).
const std::vector<std::string>& nivelesEducativos();
// A CURP of the SAT's structure for education invoices, the whole text and nothing more.
bool curpValida(std::string_view curp);

// ---- place of issue ----

// The place of issue: the first row of the branch table, names and SAT keys.
struct LugarExpedicion {
  std::string nombre, direccion, noExterior, noInterior, codPostal, colonia, localidad, ciudad, estado, pais,
      telefonos;
  // The SAT keys; a key left empty keeps what the row holds.
  std::string idColonia, idLocalidad, idCiudad, idEstado, idPais;
};
// Reads the first live row (the postal code from COD_POSTAL where an older table has it); an empty
// table gives an empty place.
LugarExpedicion leerLugarExpedicion(data::TDBFDataSet& almacens);
// Writes the place to the first row, or to a new row with CLAVE "SU" on an empty table, in one
// transaction. Throws core::Error when the row cannot be locked or written.
void grabarLugarExpedicion(data::TDBFDataSet& almacens, const LugarExpedicion& lugar);

}  // namespace noravik::catalogs
