/*
 * Applies the INE complement's rules: which fields a process and committee enable, the clearing of
 * disabled fields, the checks that produce messages, and the read and save of the document's
 * single row. ineHabilitados drives both ineAjustaProceso and ineValiDatos. grabarIne saves only
 * adjusted data, so values of disabled fields never reach the table. The accounting ids are edited
 * one per line and stored joined by commas.
 */
#include "complements/ine.h"

#include <algorithm>
#include <sstream>

#include "data/row_fields.h"
#include "foundation/text/chars.h"

namespace noravik::complements {

namespace {

bool campana(const std::string& proceso) {
  return proceso == kProcesoPrecampana || proceso == kProcesoCampana;
}

// True only for 1 to 6 ASCII digits; an empty text fails.
bool digitsUpTo6(const std::string& text) {
  return !text.empty() && text.size() <= 6 &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Splits on line breaks and then on commas, trims each entry, drops empty ones and cuts a CR left
// at the end. Example: "12, 34\n\n5" gives "12", "34" and "5".
std::vector<std::string> idLines(const std::string& idsTexto) {
  std::vector<std::string> ids;
  std::string line;
  std::istringstream in(idsTexto);
  while (std::getline(in, line)) {
    // A pasted list may come with commas as well as line breaks.
    std::istringstream parts(line);
    std::string part;
    while (std::getline(parts, part, ',')) {
      const std::string id(foundation::trimBlanks(part));
      if (!id.empty() && id != "\r") ids.push_back(id.back() == '\r' ? id.substr(0, id.size() - 1) : id);
    }
  }
  return ids;
}

}  // namespace

IneHabilitados ineHabilitados(const std::string& proceso, const std::string& comite) {
  IneHabilitados h;
  // Examples: "Ordinario" with "Ejecutivo Nacional" enables committee and id but not the entity.
  // With "Ejecutivo Estatal" it enables committee and entity. "Campaña" enables only entity and
  // ambit.
  const bool ordinario = proceso == kProcesoOrdinario;
  h.comite = ordinario;
  h.idContable = ordinario && comite == kComiteNacional;
  h.entidad = campana(proceso) || (ordinario && comite == kComiteEstatal);
  h.ambito = campana(proceso);
  return h;
}

IneDatos ineAjustaProceso(IneDatos d) {
  if (campana(d.proceso)) {
    d.comite.clear();
    d.idContable.clear();
  }
  // The rules are taken with the committee as it stands. An ordinary process with "Directivo
  // Estatal" keeps its committee but loses the id, the entity and the ids.
  const IneHabilitados h = ineHabilitados(d.proceso, d.comite);
  if (!h.comite) d.comite.clear();
  if (!h.idContable) d.idContable.clear();
  if (!h.entidad) {
    d.entidad.clear();
    // The ids belong to the entity, so they are cleared with it.
    d.idsTexto.clear();
  }
  if (!h.ambito) d.ambito.clear();
  return d;
}

std::string idsContabilidad(const std::string& idsTexto) {
  std::string out;
  for (const std::string& id : idLines(idsTexto)) {
    if (!out.empty()) out += ',';
    out += id;
  }
  return out;
}

std::string ineValiDatos(const IneDatos& d) {
  std::string out;
  auto add = [&](const char* text) { out += std::string(text) + "\r\n"; };
  // With no process, at most one message is given, and only when another field was filled; an
  // ambit alone raises nothing.
  if (d.proceso.empty()) {
    if (!d.comite.empty() || !d.idContable.empty() || !d.entidad.empty() || !d.idsTexto.empty())
      add("Indique el Tipo de Proceso");
    return out;
  }
  const IneHabilitados h = ineHabilitados(d.proceso, d.comite);
  if (h.comite && d.comite.empty()) add("Indique el Tipo de Comité");
  if (h.idContable && d.idContable.empty()) add("Indique el Id Contable");
  // The format is checked whenever a value is present, whether or not the rules enable the id.
  if (!d.idContable.empty() && !digitsUpTo6(d.idContable)) add("El Id Contable debe tener de 1 a 6 dígitos");
  if (campana(d.proceso) && d.entidad.empty()) add("Indique la Clave de la Entidad");
  if (campana(d.proceso) && d.ambito.empty()) add("Indique el Ámbito");
  if (!d.idsTexto.empty() && d.entidad.empty())
    add("Los Id's de Contabilidad requieren la Clave de la Entidad");
  // Every id is checked, but the message is added once.
  for (const std::string& id : idLines(d.idsTexto))
    if (!digitsUpTo6(id)) {
      add("Los Id's de Contabilidad deben tener de 1 a 6 dígitos");
      break;
    }
  return out;
}

IneDatos leerIne(data::TDBFDataSet& ds, const DocumentoClave& clave) {
  IneDatos d;
  firstRowOf(ds, clave, [&] {
    d.proceso = data::textField(ds, "TIPPROCESO");
    d.comite = data::textField(ds, "TIPCOMITE");
    d.idContable = data::textField(ds, "IDCONTNAL");
    d.ambito = data::textField(ds, "TIPAMBITO");
    // The entity goes through keyOfItem on read as well as on write, in keeping with the field
    // holding the key alone.
    d.entidad = keyOfItem(data::textField(ds, "CVENTIDAD"));
    std::string ids = data::textField(ds, "IDCONTENT");
    // Stored commas become line breaks so the text edits one id per line; idsContabilidad joins
    // them back on save.
    std::replace(ids.begin(), ids.end(), ',', '\n');
    d.idsTexto = ids;
  });
  return d;
}

void grabarIne(data::TDBFDataSet& ds, const DocumentoClave& clave, const IneDatos& datos) {
  const IneDatos d = ineAjustaProceso(datos);
  inTransaction(ds, [&] {
    deleteRowsOf(ds, clave);
    // The rows are deleted first, so an empty process leaves the document with no row at all.
    if (d.empty()) return;
    appendRow(ds, clave, [&](data::TDBFDataSet& row) {
      row.FieldPut("TIPPROCESO", d.proceso);
      row.FieldPut("TIPCOMITE", d.comite);
      row.FieldPut("IDCONTNAL", d.idContable);
      row.FieldPut("TIPAMBITO", d.ambito);
      row.FieldPut("CVENTIDAD", keyOfItem(d.entidad));
      row.FieldPut("IDCONTENT", idsContabilidad(d.idsTexto));
    });
  });
}

}  // namespace noravik::complements
