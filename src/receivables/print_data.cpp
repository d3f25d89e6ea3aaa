/*
 * Fills the named members of print objects for a sales document from table rows: the header, each
 * line, student data for education documents, the customer, and the federal and local taxes sorted
 * into numbered sections. Field reads go through guarded helpers, so a field the table lacks
 * leaves its member unset instead of writing a blank. Lookups set an order tag, then Seek a key
 * built from parts padded to each field's width by keyOf(); scoped scans clear their scope
 * afterwards. dumpPrintData() renders the whole result as text sections.
 */
#include "receivables/print_data.h"

#include <algorithm>

#include "data/row_fields.h"
#include "foundation/text/chars.h"
#include "foundation/text/dates.h"
#include "receivables/trimmed.h"

namespace noravik::receivables {

using core::Date;
using core::Decimal;
using core::Object;
using core::Value;
using data::TDBFDataSet;

namespace {

// Guarded reads: a field the table lacks leaves the member unset.
void text(Object& o, const char* member, const TDBFDataSet& ds, const char* field) {
  if (ds.IsField(field)) o.set(member, trimmed(data::storedText(ds, field)));
}
void number(Object& o, const char* member, const TDBFDataSet& ds, const char* field,
            const Decimal& factor = 1) {
  // The stored number is scaled by `factor`, which defaults to 1.
  if (ds.IsField(field)) o.set(member, data::numberField(ds, field) * factor);
}

// A member from a field: its text, or its number times `factor`.
enum class As { Text, Number };
struct FieldMember {
  const char* member;
  const char* field;
  As as = As::Text;
  // Converted to Decimal when read; 100 turns a stored rate into a percentage.
  int factor = 1;
};

// The members of `list` from the fields of `ds`, in that order (guarded reads, as above).
void members(Object& o, const TDBFDataSet& ds, std::initializer_list<FieldMember> list) {
  for (const FieldMember& m : list) {
    if (m.as == As::Number)
      number(o, m.member, ds, m.field, Decimal(m.factor));
    else
      text(o, m.member, ds, m.field);
  }
}

// Only these two version strings count as modern; they decide whether header discount rates or
// line IVA rates are read.
bool modernVersion(const std::string& v) {
  return v == "CFDV4.0" || v == "CFDV3.3";
}

// The padded key parts of a document, as the tags compare them.
std::string keyOf(const TDBFDataSet& ds, const char* field, const std::string& value) {
  std::string s = value;
  // Pads with spaces or cuts to the field's declared length, so "A1" in a 5-wide field becomes
  // "A1" plus three spaces. If the field is missing, the value is returned unchanged.
  if (ds.IsField(field)) s.resize(static_cast<size_t>(ds.FieldObject(field).length), ' ');
  return s;
}

}  // namespace

std::string dumpStructure(const Object& o) {
  std::string out;
  // One "name=value" line per member, with CR and LF escaped so that multi-line text stays on one
  // line.
  for (const std::string& name : o.names())
    out += name + "=" +
           foundation::replaceAll(foundation::replaceAll(o.get(name).toDisplay(), "\r", "\\r"), "\n", "\\n") +
           "\n";
  return out;
}

std::string dumpPrintData(const DocumentPrintData& d) {
  std::string out = "[documento]\n" + dumpStructure(d.documento) + "[cliente]\n" + dumpStructure(d.cliente);
  for (size_t i = 0; i < d.partidas.size(); ++i)
    out += "[partida " + std::to_string(i + 1) + "]\n" + dumpStructure(d.partidas[i]);
  for (const auto& [section, items] : d.impuestos)
    for (const Object& item : items)
      out += "[impuestos " + std::to_string(section) + "]\n" + dumpStructure(item);
  return out + "[timbre]\n" + dumpStructure(d.timbre);
}

void REPENCABEZADO(Object& o, const TDBFDataSet& row, const std::string& version,
                   const std::optional<CashRow>& caja) {
  // The reprint marker is set only when IMPRESO is present and true.
  if (row.IsField("IMPRESO") && data::logicalField(row, "IMPRESO")) o.set("cReimpresion", "REIMPRESION");
  text(o, "cSerie", row, "SERIE");
  text(o, "cFolio", row, "FOLIO");
  const Date fecha = data::dateField(row, "FECHA");
  if (row.IsField("FECHA")) o.set("dFecha", fecha);
  text(o, "cHora", row, "HORA");
  if (row.IsField("FECHA") && row.IsField("HORA"))
    o.set("cFechaHora", fecha.toIso() + "T" + data::textField(row, "HORA"));
  const std::string condicion = data::textField(row, "CONDICION");
  // "C" maps to Contado and any other value to Crédito, while lCredito below is true only for "R".
  if (row.IsField("CONDICION")) o.set("cCondicion", condicion == "C" ? "Contado" : "Crédito");
  if (row.IsField("DESGLOSIVA")) o.set("lDesglosaImpuestos", data::textField(row, "DESGLOSIVA") == "S");
  text(o, "mComentario", row, "COMENTARIO");
  // Discount rates are read only for versions that modernVersion() does not recognise.
  if (!modernVersion(version)) {
    number(o, "nTasaDescuento1", row, "DESCUENTO1");
    number(o, "nTasaDescuento2", row, "DESCUENTO2");
  }
  members(o, row,
          {{"nDescuentos", "DESCUENTOS", As::Number},
           {"nSubTotal", "SUBTOTAL", As::Number},
           {"nSubTNeto", "SUBTNETO", As::Number},
           {"nIva", "IVA", As::Number},
           {"nTotal", "TOTAL", As::Number},
           {"nTasaIva", "IVATASA", As::Number},
           {"nPorcientoIva", "IVATASA", As::Number, 100}});
  if (row.IsField("FVENCE")) {
    const Date vence = data::dateField(row, "FVENCE");
    o.set("dFechaVence", vence);
    // Credit days are the Julian-day difference, for example 30 when FVENCE is 30 days after
    // FECHA; 0 when either date is empty.
    o.set("nDiasCredito",
          Decimal(vence.isEmpty() || fecha.isEmpty() ? 0 : vence.julianDay() - fecha.julianDay()));
  }
  if (row.IsField("CONDICION")) o.set("lCredito", condicion == "R");
  // Received cash and change come only from a cash row, when one is given.
  if (caja) {
    o.set("nRecibido", caja->recibido);
    o.set("nCambio", caja->cambio);
  }
  members(o, row,
          {{"cMoneda", "MONEDA"},
           {"nTipoCambio", "TIPOCAMBIO", As::Number},
           {"nIEPS_Tasa", "IEPSTASA", As::Number},
           {"nIEPS_Porcentaje", "IEPSTASA", As::Number, 100},
           {"nIEPS_Importe", "IEPS_MTO", As::Number},
           {"nISR_Ret", "ISR_RET", As::Number},
           {"nTasaISR_Ret", "ISRRTASA", As::Number},
           {"nPorcientoISR_Ret", "ISRRTASA", As::Number, 100},
           {"nIVA_Ret", "IVA_RET", As::Number},
           {"nTasaIVA_Ret", "IVARTASA", As::Number},
           {"nPorcientoIVA_Ret", "IVARTASA", As::Number, 100}});
}

void REPPARTIDAS(Object& o, const TDBFDataSet& line, bool desglosaIva, const std::string& version) {
  text(o, "cCodigo", line, "CODIGO");
  text(o, "cDescrip", line, "DESCRIP");
  const Decimal cantidad = data::numberField(line, "CANTIDAD");
  number(o, "nCantidad", line, "CANTIDAD");
  // When taxes are broken out, the price before tax is used; otherwise the net price. The amount
  // is quantity times that price, for example 3 × 12.50 = 37.50.
  const char* priceField = desglosaIva ? "PRECIO" : "PRECIONETO";
  if (line.IsField(priceField)) {
    const Decimal precio = data::numberField(line, priceField);
    o.set("nPrecio", precio);
    o.set("nImporte", cantidad * precio);
  }
  // Without article data the packing quantities cannot be computed.
  o.set("nCantidadEmpaque", Decimal(0));
  o.set("nEmpaque", Decimal(0));
  // Line IVA is read only for modern versions, with rate and percentage both taken unscaled from
  // the same field.
  if (modernVersion(version)) {
    number(o, "nIvaTasa", line, "IVA");
    number(o, "nPorcientoIva", line, "IVA");
  }
  // These line fields are treated as percentages: the rate is the field times 0.01, so 16 gives
  // 0.16, and the percentage is the field as stored.
  number(o, "nIvaRetTasa", line, "IVARTASA", Decimal::fromText("0.01"));
  number(o, "nPorcientoIvaRet", line, "IVARTASA");
  number(o, "nIsrTasa", line, "ISRTASA", Decimal::fromText("0.01"));
  number(o, "nPorcientoIsr", line, "ISRTASA");
  number(o, "nIsrRetTasa", line, "ISRRTASA", Decimal::fromText("0.01"));
  members(o, line,
          {{"nPorcientoIsrRet", "ISRRTASA", As::Number},
           {"nDescuentoTasa", "DESCTOTASA", As::Number},
           {"nDescuentoImporte", "DESCUENTO", As::Number}});
  // True when either the discount rate or the discount amount is positive.
  o.set("lDescuento",
        data::numberField(line, "DESCTOTASA").sign() > 0 || data::numberField(line, "DESCUENTO").sign() > 0);
  text(o, "cClaveProdServicio", line, "CVEPROSER");
  text(o, "cClaveUniMedida", line, "UNIMEDCVE");
  o.set("cPartImpIva", "I.V.A.");
  o.set("cPartImpIvaRet", "I.V.A. Ret.");
  o.set("cPartImpIsr", "I.S.R.");
  o.set("cPartImpIsrRet", "I.S.R. Ret.");
  o.set("cPartImpIeps", "I.E.P.S.");
}

void REPCFDIEDUCACION(Object& o, const TDBFDataSet& line, TDBFDataSet& alumnos) {
  const std::string curp = data::textField(line, "ALUMNO");
  alumnos.OrdSetFocus("CURP", {}, false);
  // An empty student key is never sought, so every student field stays blank and the CURP falls
  // back to the line's value.
  const bool found = !curp.empty() && alumnos.Seek(Value(keyOf(alumnos, "CURP", curp)));
  auto field = [&](const char* name) { return found ? data::textField(alumnos, name) : std::string(); };
  const std::string nombre = field("NOMBRE"), curpText = found ? field("CURP") : curp, nivel = field("NIVEL"),
                    grado = field("GRADO"), grupo = field("GRUPO"), rvoe = field("RVOE");
  const std::string block = "ALUMNO: " + nombre + "\r\nCURP: " + curpText + "\r\nNIVEL ESCOLAR: " + nivel +
                            "\r\nGRADO: " + grado + "\r\nGRUPO: " + grupo + "\r\nRVOE: " + rvoe + "\r\n";
  // The block is appended to a comment already set on the object, or else to the line's own
  // comment.
  const std::string comment =
      o.has("mComentario") ? o.get("mComentario").toDisplay() : data::textField(line, "COMENTARIO");
  o.set("mComentario", comment + "\r\nAlumno: \r\n" + block);
  o.set("cAlNombre", nombre);
  o.set("cAlCurp", curpText);
  o.set("cAlNivel", nivel);
  o.set("cAlGrado", grado);
  o.set("cAlGrupo", grupo);
  o.set("cAlCveEscuela", rvoe);
  o.set("cAlRfcPaga", field("RFCTUTOR"));
}

namespace {

void address(Object& o, const TDBFDataSet& ds) {
  // DIRECCION is preferred over CALLE, and the same field fills both cDireccion and cCalle.
  const char* street = ds.IsField("DIRECCION") ? "DIRECCION" : "CALLE";
  text(o, "cDireccion", ds, street);
  text(o, "cCalle", ds, street);
  members(o, ds,
          {{"cNumExterior", "NOEXTERIOR"},
           {"cNumInterior", "NOINTERIOR"},
           {"cColonia", "COLONIA"},
           {"cLocalidad", "LOCALIDAD"},
           {"cCiudad", "CIUDAD"},
           {"cEstado", "ESTADO"},
           {"cPais", "PAIS"},
           {"cCodPostal", "CODPOSTAL"}});
  // A ready-made CIUDADEDO wins; otherwise it is built as city, comma, state.
  if (ds.IsField("CIUDADEDO"))
    text(o, "cCiudadEdo", ds, "CIUDADEDO");
  else if (ds.IsField("CIUDAD"))
    o.set("cCiudadEdo", data::textField(ds, "CIUDAD") + ", " + data::textField(ds, "ESTADO"));
}

bool seekAddress(TDBFDataSet& direccns, const char* tag, const std::string& key) {
  // The tag is set on every call because other lookups change the order of the shared table.
  direccns.OrdSetFocus(tag, {}, false);
  return direccns.Seek(Value(key));
}

}  // namespace

void REPDATOSCLIENTE(Object& o, const std::string& clave, const CustomerSources& s, const std::string& kind,
                     const std::string& almacen, const std::string& serie, const std::string& folio) {
  // The key is set even when no customer table is given or the customer is not found.
  o.set("cClave", trimmed(clave));
  if (s.clientes) {
    TDBFDataSet& c = *s.clientes;
    c.OrdSetFocus("Clave", {}, false);
    if (c.Seek(Value(keyOf(c, "CLAVE", clave)))) {
      members(o, c, {{"cRFC", "RFC"}, {"cNombre", "NOMBRE"}, {"cRepresentante", "REPRESENTA"}});
      std::string phones;
      // Each non-empty phone is prefixed with ", ", so two phones A and B give ", A, B" and none
      // gives an empty string.
      for (const char* f : {"TELOFICINA", "TELRESIDEN", "TEL_FAX", "CELULAR"})
        if (const std::string p = data::textField(c, f); !p.empty()) phones += ", " + p;
      o.set("cTelefonos", phones);
      address(o, c);
      text(o, "ceCorreo", c, "CORREOS");
    }
  }
  auto key = [&](TDBFDataSet& ds, const std::string& k) {
    return k + keyOf(ds, "ALMACEN", almacen) + keyOf(ds, "SERIE", serie) + keyOf(ds, "FOLIO", folio);
  };
  // Only kinds D, N, F and T have an address tag; any other kind skips this lookup.
  static const std::map<std::string, const char*> tags = {
      {"D", "Cotizacion"}, {"N", "NotaVenta"}, {"F", "Factura"}, {"T", "Traslado"}};
  if (s.direccns)
    if (const auto tag = tags.find(kind);
        tag != tags.end() && seekAddress(*s.direccns, tag->second, key(*s.direccns, kind)))
      address(o, *s.direccns);
  // The rest applies only to the walk-in customer, whose key matches after trimming; an empty
  // walk-in key skips it.
  if (s.claveMostrador.empty() || trimmed(clave) != trimmed(s.claveMostrador)) return;
  if (s.mostrado) {
    TDBFDataSet& m = *s.mostrado;
    m.OrdSetFocus("Documento", {}, false);
    // The walk-in table files quotations under "C" rather than "D".
    const std::string walkInKind = kind == "D" ? "C" : kind;
    if (m.Seek(Value(keyOf(m, "ALMACEN", almacen) + walkInKind + keyOf(m, "SERIE", serie) +
                     keyOf(m, "FOLIO", folio)))) {
      text(o, "cNombre", m, "NOMBRE");
      if (s.params) {
        // The address comes from the first parameters row.
        s.params->GoTop();
        if (!s.params->Eof()) address(o, *s.params);
      }
    }
  }
  // For sales notes, an address stored under kind "K" overwrites whatever was set above.
  if (kind == "N" && s.direccns && seekAddress(*s.direccns, "NotaVenta", key(*s.direccns, "K")))
    address(o, *s.direccns);
}

Decimal REPIMPUESTOSLOCALES(DocumentPrintData& d, TDBFDataSet& rt, const std::string& kind,
                            const std::string& almacen, const std::string& serie, const std::string& folio) {
  Decimal sum;
  rt.OrdSetFocus("Folios", {}, false);
  const std::string key =
      keyOf(rt, "ALMACEN", almacen) + keyOf(rt, "SERIE", serie) + keyOf(rt, "FOLIO", folio);
  // The scan is limited to this document's rows, and only rows whose TIPO equals `kind` are kept;
  // all of them go to section 5.
  rt.SetScope(Value(key), Value(key));
  for (rt.GoTop(); !rt.Eof(); rt.Skip()) {
    if (data::textField(rt, "TIPO") != kind) continue;
    Object item;
    item.set("nMonto", data::numberField(rt, "MONTO"));
    item.set("nPorcentaje", data::numberField(rt, "PORCENT"));
    item.set("cDescrip", data::textField(rt, "DESCRIP"));
    sum += data::numberField(rt, "MONTO");
    d.impuestos[5].push_back(std::move(item));
  }
  // The scope is cleared so later reads of this table see all of its rows.
  rt.ClearScope();
  return sum;
}

std::vector<TaxEntry> DOCREPIMPUESTOS(DocumentPrintData& d, TDBFDataSet& imp, const std::string& kind,
                                      const std::string& almacen, const std::string& serie,
                                      const std::string& folio,
                                      const std::function<std::string(const std::string&)>& satName) {
  static const std::map<std::string, std::string> builtIn = {
      {"001", "ISR"}, {"002", "IVA"}, {"003", "IEPS"}, {"ISH", "ISH"}};
  std::vector<TaxEntry> entries;
  imp.OrdSetFocus("Folios", {}, false);
  // Here the kind is part of the scope key itself, unlike the local taxes, which filter on TIPO.
  const std::string key =
      kind + keyOf(imp, "ALMACEN", almacen) + keyOf(imp, "SERIE", serie) + keyOf(imp, "FOLIO", folio);
  imp.SetScope(Value(key), Value(key));
  for (imp.GoTop(); !imp.Eof(); imp.Skip()) {
    TaxEntry e;
    e.clave = data::textField(imp, "CLAVE");
    // The name comes from the callback, then from the built-in codes, then the code itself. It
    // then gains " Exento" for factor E and a "Ret. " prefix for retentions, so an exempt transfer
    // of 002 reads "IVA Exento" and a retention of 001 reads "Ret. ISR".
    std::string name = satName ? satName(e.clave) : std::string();
    if (name.empty())
      if (const auto b = builtIn.find(e.clave); b != builtIn.end()) name = b->second;
    if (name.empty()) name = e.clave;
    if (data::textField(imp, "FACTOR") == "E") name += " Exento";
    e.retencion = data::textField(imp, "TRASLRETEN") == "R";
    if (e.retencion) name = "Ret. " + name;
    e.nombre = name;
    e.local = data::textField(imp, "FEDLOC") == "L";
    e.tasa = data::numberField(imp, "TASA");
    e.porcentaje = e.tasa * 100;
    e.monto = data::numberField(imp, "MONTO");
    entries.push_back(std::move(e));
  }
  imp.ClearScope();
  // A stable sort keeps table order among entries with the same code.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const TaxEntry& a, const TaxEntry& b) { return a.clave < b.clave; });
  for (const TaxEntry& e : entries) {
    Object item;
    item.set("cClaveSAT", e.clave);
    item.set("cDescrip", e.nombre);
    item.set("cNombre", e.nombre);
    item.set("nTasa", e.tasa);
    item.set("nPorcentaje", e.porcentaje);
    item.set("nMonto", e.monto);
    // Sections: local retention 5, local transfer 6, federal retention 8, federal transfer 9;
    // section 5 is also where REPIMPUESTOSLOCALES() puts its items.
    int section = 9;
    if (e.local) {
      section = e.retencion ? 5 : 6;
      d.timbre.set(e.retencion ? "lRetencionLocal" : "lTrasladoLocal", true);
    } else {
      section = e.retencion ? 8 : 9;
      d.timbre.set(e.retencion ? "lRetencionFederal" : "lTrasladoFederal", true);
      // Every federal tax is also copied into section 7, before the item is moved into its own
      // section.
      d.impuestos[7].push_back(item);
    }
    d.impuestos[section].push_back(std::move(item));
  }
  // The entries are returned sorted by code, with the names already resolved.
  return entries;
}

}  // namespace noravik::receivables
