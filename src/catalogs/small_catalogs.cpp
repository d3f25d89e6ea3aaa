/*
 * Maps concept orders to their movement words and kind letters through one constant table,
 * supplies the education levels and the CURP check for students, and reads and writes the place of
 * issue on the first row of the branch table. The three movement functions all go through
 * movementsOf, so an order outside the table gives empty results from each of them. Reading and
 * writing the place choose between COD_POSTAL and CODPOSTAL the same way, so a round trip lands in
 * the same column. The write runs inside one transaction on the data set's source.
 */
#include "catalogs/small_catalogs.h"

#include <algorithm>

#include "data/row_fields.h"
#include "foundation/text/numbers.h"
#include "foundation/text/regex.h"
#include "platform/core/error.h"
#include "platform/core/letter_case.h"

namespace noravik::catalogs {

namespace {

// One row per concept order: the order name it matches, its kind letter and its two movement
// words, the first of which is the default movement.
struct Movements {
  const char* order;
  const char* kind;
  const char* words[2];
};
constexpr Movements kMovements[] = {
    {"INVENTARIO", "I", {"Entrada", "Salida"}}, {"CUENXCOB", "C", {"Cargo", "Abono"}},
    {"CUENXPAG", "P", {"Cargo", "Abono"}},      {"BANCOS", "B", {"Depósito", "Retiro"}},
    {"CAJACHICA", "H", {"Ingreso", "Egreso"}},
};

// Uppercases the order in ASCII before comparing, so "cuenxcob" finds the CUENXCOB row; any other
// order gives null, which every caller turns into an empty result.
const Movements* movementsOf(std::string_view order) {
  const std::string wanted = core::asciiUpper(order);
  for (const Movements& m : kMovements)
    if (wanted == m.order) return &m;
  return nullptr;
}

}  // namespace

std::vector<std::string> ListaMovtos(std::string_view order) {
  const Movements* m = movementsOf(order);
  if (!m) return {};
  return {m->words[0], m->words[1]};
}

std::string conceptKind(std::string_view order) {
  const Movements* m = movementsOf(order);
  return m ? m->kind : "";
}

// A given word wins over the order: ("BANCOS", "Retiro") gives "R"; ("BANCOS", "") falls back to
// "Depósito" and gives "D"; an unknown order with no word gives an empty string.
std::string conceptMovement(std::string_view order, std::string_view word) {
  const Movements* m = movementsOf(order);
  const std::string_view chosen = !word.empty() ? word
                                  : m           ? std::string_view(m->words[0])
                                                : std::string_view();
  return chosen.empty() ? std::string() : std::string(1, chosen.front());
}

// Built once on the first call as a function-local static, so the returned reference stays valid
// for the whole run.
const std::vector<std::string>& nivelesEducativos() {
  static const std::vector<std::string> levels = {"Preescolar ", "Primaria ", "Secundaria ",
                                                  "Profesional técnico ", "Bachillerato o su equivalente"};
  return levels;
}

bool curpValida(std::string_view curp) {
  // The SAT's CURP type for education invoices, anchored (and without the commas its character
  // classes carry by mistake).
  return foundation::ZREGEX(
      "^[A-Z][AEIOUX][A-Z]{2}[0-9]{2}[0-1][0-9][0-3][0-9][MHX][A-Z]{2}[BCDFGHJKLMNÑPQRSTVWXYZ]{3}[0-9A-Z][0-"
      "9]$",
      curp);
}

// Stands on the first row with GoTop; an empty table returns the default place, with every field
// empty.
LugarExpedicion leerLugarExpedicion(data::TDBFDataSet& almacens) {
  LugarExpedicion l;
  almacens.GoTop();
  if (almacens.Eof()) return l;
  auto text = [&](const char* field) { return data::textField(almacens, field); };
  l.nombre = text("NOMBRE");
  l.direccion = text("DIRECCION");
  l.noExterior = text("NOEXTERIOR");
  l.noInterior = text("NOINTERIOR");
  // Prefers COD_POSTAL when the table has that column, otherwise CODPOSTAL; grabarLugarExpedicion
  // picks the column by the same test.
  l.codPostal = almacens.IsField("COD_POSTAL") ? text("COD_POSTAL") : text("CODPOSTAL");
  l.colonia = text("COLONIA");
  l.localidad = text("LOCALIDAD");
  l.ciudad = text("CIUDAD");
  l.estado = text("ESTADO");
  l.pais = text("PAIS");
  l.telefonos = text("TELEFONOS");
  l.idColonia = text("ID_COLONIA");
  l.idLocalidad = text("ID_LOCALID");
  l.idCiudad = text("ID_CIUDAD");
  l.idEstado = text("ID_ESTADO");
  l.idPais = text("ID_PAIS");
  return l;
}

// The transaction opens before anything else, so a throw from the lock, a field write or Update
// reaches the catch, is rolled back and is rethrown to the caller.
void grabarLugarExpedicion(data::TDBFDataSet& almacens, const LugarExpedicion& l) {
  const auto source = almacens.oDataSource();
  source->BeginTrans();
  try {
    almacens.GoTop();
    // An empty table means no place exists yet, so a row is added and keyed "SU"; otherwise the
    // first row is locked for editing.
    const bool added = almacens.Eof();
    if (!(added ? almacens.AddNew() : almacens.Edit()))
      throw core::Error("No se pudo bloquear el Lugar de Expedición", "TSucursal", {});
    if (added) almacens.FieldPut("CLAVE", std::string("SU"));
    const std::pair<const char*, const std::string*> texts[] = {
        {"DIRECCION", &l.direccion},
        {"NOEXTERIOR", &l.noExterior},
        {"NOINTERIOR", &l.noInterior},
        {"COLONIA", &l.colonia},
        {"LOCALIDAD", &l.localidad},
        {"CIUDAD", &l.ciudad},
        {"ESTADO", &l.estado},
        {"PAIS", &l.pais},
        {"TELEFONOS", &l.telefonos},
        {almacens.IsField("COD_POSTAL") ? "COD_POSTAL" : "CODPOSTAL", &l.codPostal}};
    // Text fields are written as given, empty values included, unlike the keys below.
    for (const auto& [field, value] : texts) almacens.FieldPut(field, *value);
    // Example: an all-digit key "7" in a three-character field is stored as "007"; a key with any
    // non-digit is stored unchanged; an empty key is skipped, so the row keeps its old value.
    const std::pair<const char*, const std::string*> keys[] = {{"ID_COLONIA", &l.idColonia},
                                                               {"ID_LOCALID", &l.idLocalidad},
                                                               {"ID_CIUDAD", &l.idCiudad},
                                                               {"ID_ESTADO", &l.idEstado},
                                                               {"ID_PAIS", &l.idPais}};
    // The catalogs read numeric keys as numbers: the stored key gets its leading zeros back.
    for (const auto& [field, value] : keys)
      if (!value->empty())
        almacens.FieldPut(
            field, std::all_of(value->begin(), value->end(), [](char c) { return c >= '0' && c <= '9'; })
                       ? foundation::ZFILLZERO(*value, almacens.FieldObject(field).length)
                       : *value);
    // A failed Update throws, so the commit is reached only once the row is written.
    if (!almacens.Update(true))
      throw core::Error("No se pudo grabar el Lugar de Expedición", "TSucursal", {});
    source->CommitTrans();
  } catch (...) {
    source->RollBackTrans();
    throw;
  }
}

}  // namespace noravik::catalogs
