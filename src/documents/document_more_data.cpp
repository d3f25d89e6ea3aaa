/*
 * Reads what the more-data dialog shows for a stored document: the header row found by series and
 * folio, the customer's name, and the CFDMail rows of that document. leeDocumentoMas seeks the
 * header, then leeBandaMasDatos and leeCorreosMasDatos fill one DatosDocumentoMas. The customer
 * and mail blocks each run inside bloqueMasDatos, so a table there that fails only empties its
 * block. A header table that cannot be opened throws to the caller.
 */
#include "documents/document_more_data.h"

#include <algorithm>

#include "data/dataset_open.h"
#include "data/row_fields.h"
#include "foundation/text/dates.h"
#include "platform/core/error.h"
#include "receivables/trimmed.h"

namespace noravik::documents {

using core::Value;
using data::TDBFDataSet;
using receivables::trimmed;

std::string fechaMasDatos(const TDBFDataSet& ds, const char* field) {
  return foundation::ZDTOSTR(data::dateField(ds, field), "dd-mmm-yyyy");
}

std::shared_ptr<TDBFDataSet> tablaMasDatos(const std::shared_ptr<data::TDataSource>& source,
                                           const char* name) {
  // A null data set becomes an exception, which is what lets bloqueMasDatos drop just that block.
  auto t = data::ZDBUSE(name, true, source);
  if (!t) throw core::Error(std::string("No se pudo abrir ") + name);
  return t;
}

void leeCorreosMasDatos(const std::shared_ptr<data::TDataSource>& source, const std::string& key,
                        std::vector<FilaRelacionada>& rows) {
  bloqueMasDatos("correos", [&] {
    auto m = tablaMasDatos(source, "CFDMail");
    m->OrdSetFocus("Folios", {}, false);
    // The key and the loop's comparison use the raw stored SERIE+FOLIO, so `key` must keep the
    // fields' padding. Deleted rows are skipped.
    if (!m->Seek(Value(key))) return;
    for (; !m->Eof() && data::storedText(*m, "SERIE") + data::storedText(*m, "FOLIO") == key; m->Skip()) {
      if (m->Deleted()) continue;
      rows.push_back({trimmed(data::storedText(*m, "USUARIO")), trimmed(data::storedText(*m, "CORREO")),
                      fechaMasDatos(*m, "FECHA"), trimmed(data::storedText(*m, "HORA")), std::nullopt});
    }
  });
}

void leeBandaMasDatos(const std::shared_ptr<data::TDataSource>& source, const TDBFDataSet& h,
                      DatosDocumentoMas& d) {
  d.serie = trimmed(data::storedText(h, "SERIE"));
  d.folio = trimmed(data::storedText(h, "FOLIO"));
  d.status = data::textField(h, "STATUS");
  d.fCancelada = data::dateField(h, "FCANCELADA");
  d.comCancela = data::textField(h, "COMCANCELA");
  bloqueMasDatos("cliente", [&] {
    auto c = tablaMasDatos(source, "Clientes");
    c->OrdSetFocus("Clave", {}, false);
    if (c->Seek(Value(data::storedText(h, "CLIENTE"))))
      d.nombreCliente = trimmed(data::storedText(*c, "NOMBRE"));
  });
}

std::optional<DatosDocumentoMas> leeDocumentoMas(const std::shared_ptr<data::TDataSource>& source,
                                                 const std::string& tabla, const std::string& serie,
                                                 const std::string& folio) {
  auto h = tablaMasDatos(source, tabla.c_str());
  h->OrdSetFocus("Folios", {}, false);
  auto pad = [&](const char* field, std::string text) {
    // Pads each part with spaces to its field width so the seek key matches the stored text; with
    // width 3, "A" becomes "A  ". Longer text is cut to the width, and a negative length counts as
    // 0.
    text.resize(static_cast<size_t>(std::max(h->FieldObject(field).length, 0)), ' ');
    return text;
  };
  if (!h->Seek(Value(pad("SERIE", trimmed(serie)) + pad("FOLIO", trimmed(folio))))) return std::nullopt;
  DatosDocumentoMas d;
  leeBandaMasDatos(source, *h, d);
  // Passes the stored, untrimmed series and folio, the padded form leeCorreosMasDatos compares
  // against.
  leeCorreosMasDatos(source, data::storedText(*h, "SERIE") + data::storedText(*h, "FOLIO"), d.relacionados);
  return d;
}

}  // namespace noravik::documents
