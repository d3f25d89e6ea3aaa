// The Carta Porte complement of a voucher whose goods travel, from the Carta Porte tables: version
// 3.1 for 4.0 vouchers, 2.0 for 3.3 ones (the sections are the same, a few attributes differ).
#include "cfdi_xml/build_support.h"
#include "cfdi_xml/complementos.h"
#include "foundation/text/chars.h"
#include "foundation/text/numbers.h"
#include "platform/core/letter_case.h"

namespace noravik::cfdi_xml {

using core::Decimal;
using foundation::ZSTR;

namespace {

// The complement version a build writes.
struct Version {
  // Every element name of the complement is built by gluing this prefix, colon included, in front
  // of the bare name.
  const char* prefix;  // "cartaporte31:" or "cartaporte20:"
  // Picks the 3.1 spelling where the two versions differ: extra attributes such as
  // PesoBrutoVehicular, Puntal and IdCCP, DocumentacionAduanera instead of Pedimentos, and
  // NumCertITC only when false.
  bool v31;
  // For example, the prefix "cartaporte31:" and "Ubicacion" give "cartaporte31:Ubicacion".
  std::string el(const char* name) const { return std::string(prefix) + name; }
};

// Three decimals; it differs from num3s below only in the last argument passed to ZSTR.
std::string num3(const Decimal& v) {
  return ZSTR(v, 18, 3, true, false);
}

// An empty value leaves the attribute out instead of writing it empty, which is how every optional
// attribute of this file is handled.
void setIf(xml::Element e, const char* attribute, const std::string& value) {
  if (!value.empty()) e.setAttribute(attribute, value);
}

// An attribute from a field of a row, trimmed: written only when the field holds something, or always.
constexpr bool kAlways = true;
// One attribute taken from one field; `always` false by default means an empty field omits the
// attribute, while kAlways writes it even when empty.
struct FieldAttribute {
  const char* attribute;
  const char* field;
  bool always = false;
};

// The attributes of `e` from the fields of `row`, in that order.
void setFields(xml::Element e, const data::TDBFDataSet* row,
               std::initializer_list<FieldAttribute> attributes) {
  // Attributes are set in the order of the list, so the list order decides the order they are
  // written in.
  for (const FieldAttribute& a : attributes) {
    const std::string value = fieldTrim(row, a.field);
    if (a.always)
      e.setAttribute(a.attribute, value);
    else
      setIf(e, a.attribute, value);
  }
}

// The stored "Si"/"Sí" (any case) as the schema spells it.
std::string siNo(const std::string& stored) {
  // The comparison accepts both "Sí" and "SÍ" after raising case: "si" becomes "SI" and maps to
  // "Sí", "no" maps to "No", and any other text, empty included, comes back unchanged.
  const std::string t = core::asciiUpper(stored);
  if (t == "SI" || t == "Sí" || t == "SÍ") return "Sí";
  if (t == "NO") return "No";
  return stored;
}

// True only for the yes spellings; empty, "No" or any other text gives false.
bool isSi(const std::string& stored) {
  return siNo(stored) == "Sí";
}

// The address of a location or a figure.
void domicilio(const Version& v, xml::Element parent, const data::TDBFDataSet* row,
               const std::string& owner) {
  // The postal code decides whether an address exists at all: without it no Domicilio is written,
  // even when street or state are filled, and no missing-state error is raised.
  const std::string cp = fieldTrim(row, "CODPOSTAL");
  if (cp.empty()) return;
  xml::Element d = parent.appendChild(v.el("Domicilio"));
  setFields(d, row,
            {{"Calle", "CALLE"},
             {"NumeroExterior", "NOEXTERIOR"},
             {"NumeroInterior", "NOINTERIOR"},
             {"Colonia", "ID_COLONIA"},
             {"Localidad", "ID_LOCALID"},
             {"Referencia", "REFERENCIA"},
             {"Municipio", "ID_CIUDAD"}});
  // The state is required once an address is written; its absence stops the build, and `owner`
  // names the location or figure in the message.
  const std::string estado = fieldTrim(row, "ID_ESTADO");
  if (estado.empty())
    throw BuildStop(kErrorDatos, "Falta el estado del domicilio de " + owner + " de la Carta Porte.");
  d.setAttribute("Estado", estado);
  const std::string pais = fieldTrim(row, "ID_PAIS");
  // An empty country is written as "MEX".
  d.setAttribute("Pais", pais.empty() ? "MEX" : pais);
  d.setAttribute("CodigoPostal", cp);
}

void ubicaciones(const Version& v, const CfdiDocumentSource& doc, xml::Element cp, const std::string& key) {
  // Each row of the locations table under the document's key becomes one Ubicacion; the
  // Ubicaciones element is appended even when there are none.
  data::TDBFDataSet* rows = doc.oDBFCartaPorteUbicaciones.get();
  xml::Element list = cp.appendChild(v.el("Ubicaciones"));
  forEachKey(rows, "Folios", key, [&] {
    xml::Element u = list.appendChild(v.el("Ubicacion"));
    const std::string tipo = fieldTrim(rows, "UBICTIPO");
    u.setAttribute("TipoUbicacion", tipo);
    const core::Date fecha = fieldDate(rows, "ESFECHA");
    // A location without a date stops the build rather than writing an incomplete timestamp.
    if (fecha.isEmpty()) throw BuildStop(kErrorDatos, "Una ubicación de la Carta Porte no tiene fecha.");
    std::string hora = fieldTrim(rows, "ESHORA");
    // A missing time becomes midnight, so the attribute reads like the ISO date, "T", then
    // "00:00:00".
    if (hora.empty()) hora = "00:00:00";
    u.setAttribute("FechaHoraSalidaLlegada", fecha.toIso() + "T" + hora);
    // Only a destination carries the distance, matched in any ASCII case, with two decimals kept:
    // 150 is written "150.00".
    if (core::asciiUpper(tipo) == "DESTINO")
      u.setAttribute("DistanciaRecorrida", num2(fieldNumber(rows, "KM")));
    setFields(u, rows,
              {{"IDUbicacion", "UBICID"},
               {"RFCRemitenteDestinatario", "ODRFC"},
               {"NombreRemitenteDestinatario", "ODNOMBRE"},
               {"NumRegIdTrib", "NREGIDTRIB"},
               {"ResidenciaFiscal", "RESFISCAL"},
               {"TipoEstacion", "ESTACIONTP"},
               {"NumEstacion", "ESTACIONUM"},
               {"NombreEstacion", "ESTACIONOM"},
               {"NavegacionTrafico", "NAVTRAFIC"}});
    // The address goes in last, after the location's own attributes, and only if the row has a
    // postal code.
    domicilio(v, u, rows, "una ubicación");
  });
}

// One goods row; answers whether it is hazardous.
bool mercancia(const Version& v, const CfdiDocumentSource& doc, xml::Element list, const std::string& key,
               const std::string& via) {
  data::TDBFDataSet* goods = doc.oDBFCartaPorteMercancia.get();
  // The child tables of a goods row are keyed by the document key plus the row's raw PARTIDA, kept
  // untrimmed so it matches the padded key the tag builds.
  const std::string rowKey = key + fieldRaw(goods, "PARTIDA");
  xml::Element m = list.appendChild(v.el("Mercancia"));

  data::TDBFDataSet* pedimentos = doc.oDBFCartaPorteMercPedimentos.get();
  forEachKey(pedimentos, "Folios", rowKey, [&] {
    // Version 2.0 writes one Pedimentos per row; the return only ends this row, not the loop.
    // Version 3.1 writes a DocumentacionAduanera instead.
    if (!v.v31) {
      m.appendChild(v.el("Pedimentos")).setAttribute("Pedimento", fieldTrim(pedimentos, "PEDIMENTO"));
      return;
    }
    xml::Element d = m.appendChild(v.el("DocumentacionAduanera"));
    d.setAttribute("TipoDocumento", "01");  // pedimento
    d.setAttribute("NumPedimento", fieldTrim(pedimentos, "PEDIMENTO"));
  });
  data::TDBFDataSet* guias = doc.oDBFCartaPorteMercGuias.get();
  forEachKey(guias, "Folios", rowKey, [&] {
    xml::Element g = m.appendChild(v.el("GuiasIdentificacion"));
    g.setAttribute("NumeroGuiaIdentificacion", fieldTrim(guias, "NUMGUIA"));
    g.setAttribute("DescripGuiaIdentificacion", fieldTrim(guias, "DESCGUIA"));
    // The weight always goes in with three decimals, even when zero.
    g.setAttribute("PesoGuiaIdentificacion", num3(fieldNumber(guias, "PESOGUIA")));
  });
  data::TDBFDataSet* cantidades = doc.oDBFCartaPorteMercCantTrans.get();
  forEachKey(cantidades, "Folios", rowKey, [&] {
    xml::Element c = m.appendChild(v.el("CantidadTransporta"));
    // Stripped six decimals: a stored 2.500000 is written "2.5".
    c.setAttribute("Cantidad", num6s(fieldNumber(cantidades, "CANTIDAD")));
    // IDOrigen and IDDestino are written even when empty; CvesTransporte only when filled.
    setFields(c, cantidades,
              {{"IDOrigen", "IDORIGEN", kAlways},
               {"IDDestino", "IDDESTINO", kAlways},
               {"CvesTransporte", "CVETRANSP"}});
  });
  data::TDBFDataSet* detalle = doc.oDBFCartaPorteMercDetalle.get();
  forEachKey(detalle, "Folios", rowKey, [&] {
    xml::Element d = m.appendChild(v.el("DetalleMercancia"));
    d.setAttribute("UnidadPesoMerc", fieldTrim(detalle, "UNIDADPESO"));
    // The three weights use the same ZSTR call as num3s.
    d.setAttribute("PesoBruto", ZSTR(fieldNumber(detalle, "PESOBRUTO"), 18, 3, true, true));
    d.setAttribute("PesoNeto", ZSTR(fieldNumber(detalle, "PESONETO"), 18, 3, true, true));
    d.setAttribute("PesoTara", ZSTR(fieldNumber(detalle, "PESOTARA"), 18, 3, true, true));
    const Decimal piezas = fieldNumber(detalle, "NUMPIEZAS");
    // The piece count is written without decimals and only when non-zero.
    if (!piezas.isZero()) d.setAttribute("NumPiezas", ZSTR(piezas, 18, 0, true));
  });

  m.setAttribute("BienesTransp", fieldTrim(goods, "BIENTRANSP"));
  m.setAttribute("Descripcion", fieldTrim(goods, "DESCRIP"));
  m.setAttribute("Cantidad", num6(fieldNumber(goods, "CANTIDAD")));
  setFields(m, goods,
            {{"ClaveUnidad", "UNIDADCVE", kAlways}, {"Unidad", "UNIMED"}, {"Dimensiones", "DIMENSION"}});
  // MaterialPeligroso is written whenever something is stored, normalized by siNo, while the
  // hazardous key goes in only for a yes; the yes also becomes this function's answer.
  const std::string peligroso = fieldTrim(goods, "MATPELIGRO");
  const bool hazardous = isSi(peligroso);
  if (!peligroso.empty()) m.setAttribute("MaterialPeligroso", siNo(peligroso));
  if (hazardous) setIf(m, "CveMaterialPeligroso", fieldTrim(goods, "CVEMATPEL"));
  const std::string embalaje = fieldTrim(goods, "EMBALAJE");
  if (!embalaje.empty()) {
    m.setAttribute("Embalaje", embalaje);
    // The packaging description comes from the source's optional describer and is skipped when
    // that describer is unset or returns empty.
    if (doc.descripcionEmbalaje) setIf(m, "DescripEmbalaje", doc.descripcionEmbalaje(embalaje));
  }
  // Value and currency are written only for way "02", the way dispatched to the air section in
  // mercancias.
  if (via == "02") {
    m.setAttribute("ValorMercancia", num6(fieldNumber(goods, "VALOR")));
    setIf(m, "Moneda", fieldTrim(goods, "MONEDA"));
  }
  // The weight in kilograms is always written, with three decimals.
  m.setAttribute("PesoEnKg", num3(fieldNumber(goods, "PESOKG")));
  setFields(
      m, goods,
      {{"FraccionArancelaria", "FRACARANC"}, {"UUIDComercioExt", "UUIDCOMEXT"}, {"ClaveSTCC", "CVESTCC"}});
  return hazardous;
}

void autotransporte(const Version& v, const CfdiDocumentSource& doc, xml::Element list,
                    const std::string& key, bool hazardous) {
  data::TDBFDataSet* road = doc.oDBFCartaPorteTransFederal.get();
  // Without a road row, no Autotransporte is written and the build goes on, unlike the other ways,
  // which stop through transportRow.
  if (!seekKey(road, "Folios", key)) return;
  xml::Element a = list.appendChild(v.el("Autotransporte"));
  xml::Element vehiculo = a.appendChild(v.el("IdentificacionVehicular"));
  vehiculo.setAttribute("ConfigVehicular", fieldTrim(road, "CONFVEHIC"));
  // The vehicle's gross weight exists only in 3.1.
  if (v.v31) vehiculo.setAttribute("PesoBrutoVehicular", num2(fieldNumber(road, "PESOBRUTO")));
  vehiculo.setAttribute("PlacaVM", fieldTrim(road, "PLACA"));
  vehiculo.setAttribute("AnioModeloVM", fieldTrim(road, "MODELO"));
  xml::Element s = a.appendChild(v.el("Seguros"));
  s.setAttribute("AseguraRespCivil", fieldTrim(road, "ASEGCIVIL"));
  s.setAttribute("PolizaRespCivil", fieldTrim(road, "POLIZCIVIL"));
  // The environmental insurance belongs to hazardous shipments only.
  if (hazardous) {
    setIf(s, "AseguraMedAmbiente", fieldTrim(road, "ASEGMEDAMB"));
    setIf(s, "PolizaMedAmbiente", fieldTrim(road, "POLIZMEDAM"));
  }
  setIf(s, "AseguraCarga", fieldTrim(road, "ASEGCARGA"));
  setIf(s, "PolizaCarga", fieldTrim(road, "POLIZCARGA"));
  const Decimal prima = fieldNumber(road, "PRIMA");
  // A zero premium is left out.
  if (!prima.isZero()) s.setAttribute("PrimaSeguro", num3(prima));
  const std::string rem1 = fieldTrim(road, "REMOLQ1"), rem2 = fieldTrim(road, "REMOLQ2");
  // Remolques appears only when some trailer type is stored; a pair with an empty type is skipped,
  // so a second trailer alone gives one Remolque.
  if (!rem1.empty() || !rem2.empty()) {
    xml::Element r = a.appendChild(v.el("Remolques"));
    for (const auto& [tipo, placa] :
         {std::pair{rem1, fieldTrim(road, "REMOLQ1PLA")}, {rem2, fieldTrim(road, "REMOLQ2PLA")}}) {
      if (tipo.empty()) continue;
      xml::Element t = r.appendChild(v.el("Remolque"));
      t.setAttribute("SubTipoRem", tipo);
      t.setAttribute("Placa", placa);
    }
  }
  // The permit attributes are written even when empty.
  a.setAttribute("PermSCT", fieldTrim(road, "SCTPERMISO"));
  a.setAttribute("NumPermisoSCT", fieldTrim(road, "SCTNUMPERM"));
}

// Three decimals passed to ZSTR with its last argument true, as the gross, net and tare weights of
// a goods row use it.
std::string num3s(const Decimal& v) {
  return ZSTR(v, 18, 3, true, true);
}

// The check is made on the number while the text is formatted by the caller, so a zero omits the
// attribute whatever its text would be.
void setNumberIf(xml::Element e, const char* attribute, const Decimal& value, const std::string& text) {
  if (!value.isZero()) e.setAttribute(attribute, text);
}

// The transport's permit and insurance, common to the three ways that are not road.
void permisoYSeguro(xml::Element t, const data::TDBFDataSet* row) {
  // All four are optional and left out when empty.
  setFields(t, row,
            {{"PermSCT", "PERMSCT"},
             {"NumPermisoSCT", "NUMPERMSCT"},
             {"NombreAseg", "NOMBREASEG"},
             {"NumPolizaSeguro", "NUMPOLIZA"}});
}

// A row the way needs and the document lacks stops the build: the complement would be refused.
data::TDBFDataSet* transportRow(const std::shared_ptr<data::TDBFDataSet>& rows, const std::string& key,
                                const char* way) {
  // Air, sea and rail need their row: a missing one stops the build. The data set is returned
  // positioned on that row for the caller to read.
  if (!seekKey(rows.get(), "Folios", key))
    throw BuildStop(kErrorDatos, std::string("La Carta Porte va por transporte ") + way +
                                     " y no tiene sus datos capturados.");
  return rows.get();
}

void aereo(const Version& v, const CfdiDocumentSource& doc, xml::Element list, const std::string& key) {
  const data::TDBFDataSet* row = transportRow(doc.oDBFCartaPorteTransAereo, key, "aéreo");
  xml::Element t = list.appendChild(v.el("TransporteAereo"));
  permisoYSeguro(t, row);
  setFields(t, row,
            {{"MatriculaAeronave", "MATRICULA"},
             {"NumeroGuia", "NUMGUIA", kAlways},
             {"LugarContrato", "LUGARCONTR"},
             {"CodigoTransportista", "CODTRANSP", kAlways},
             {"RFCEmbarcador", "RFCEMBARC"},
             {"NumRegIdTribEmbarc", "NREGIDTRIB"},
             {"ResidenciaFiscalEmbarc", "RESFISCAL"},
             {"NombreEmbarcador", "NOMEMBARC"}});
}

void maritimo(const Version& v, const CfdiDocumentSource& doc, xml::Element list, const std::string& key) {
  const data::TDBFDataSet* row = transportRow(doc.oDBFCartaPorteTransMaritimo, key, "marítimo");
  xml::Element t = list.appendChild(v.el("TransporteMaritimo"));
  data::TDBFDataSet* containers = doc.oDBFCartaPorteContenedores.get();
  // Sea containers use a run of five blanks where rail containers use the car's raw number (see
  // ferroviario), so only those not on a car are read here.
  forEachKey(containers, "Folios", key + std::string(5, ' '), [&] {
    xml::Element c = t.appendChild(v.el("Contenedor"));
    c.setAttribute("TipoContenedor", fieldTrim(containers, "TIPOCONT"));
    const std::string matricula = fieldTrim(containers, "MATRICULA");
    // Version 2.0 always writes the container's registration; 3.1 only when filled.
    if (!v.v31 || !matricula.empty()) c.setAttribute("MatriculaContenedor", matricula);
    setIf(c, "NumPrecinto", fieldTrim(containers, "NUMPRECINT"));
  });
  permisoYSeguro(t, row);
  setFields(t, row,
            {{"TipoEmbarcacion", "TIPOEMBARC", kAlways},
             {"Matricula", "MATRICULA", kAlways},
             {"NumeroOMI", "NUMEROOMI", kAlways},
             {"AnioEmbarcacion", "ANIOEMBARC"},
             {"NombreEmbarc", "NOMEMBARC"},
             {"NacionalidadEmbarc", "NACIONALID", kAlways}});
  // The gross tonnage is always written, stripped, even when zero.
  t.setAttribute("UnidadesDeArqBruto", num3s(fieldNumber(row, "UNIDARQBR")));
  t.setAttribute("TipoCarga", fieldTrim(row, "TIPOCARGA"));
  // The certificate number is written only for 2.0.
  if (!v.v31) t.setAttribute("NumCertITC", fieldTrim(row, "NUMCERTITC"));
  for (const auto& [attribute, field] :
       {std::pair{"Eslora", "ESLORA"}, {"Manga", "MANGA"}, {"Calado", "CALADO"}}) {
    const Decimal value = fieldNumber(row, field);
    setNumberIf(t, attribute, value, num2(value));
  }
  // The depth exists only in 3.1 and follows the same non-zero rule.
  if (v.v31) setNumberIf(t, "Puntal", fieldNumber(row, "PUNTAL"), num2(fieldNumber(row, "PUNTAL")));
  setFields(t, row,
            {{"LineaNaviera", "LINEANAV"},
             {"NombreAgenteNaviero", "AGENTENAV", kAlways},
             {"NumAutorizacionNaviero", "NUMAUTNAV", kAlways},
             {"NumViaje", "NUMVIAJE"},
             {"NumConocEmbarc", "NUMCONOC"}});
  // The temporary navigation permit is a 3.1 attribute, written only when filled.
  if (v.v31) setIf(t, "PermisoTempNavegacion", fieldTrim(row, "PERMTEMPNV"));
}

void ferroviario(const Version& v, const CfdiDocumentSource& doc, xml::Element list, const std::string& key) {
  const data::TDBFDataSet* row = transportRow(doc.oDBFCartaPorteTransFerroviario, key, "ferroviario");
  data::TDBFDataSet* cars = doc.oDBFCartaPorteCarros.get();
  // Rail needs at least one car; this is checked before any rail element is created.
  if (countKey(cars, "Folios", key) == 0)
    throw BuildStop(kErrorDatos,
                    "La Carta Porte va por transporte ferroviario y no tiene carros capturados.");
  xml::Element t = list.appendChild(v.el("TransporteFerroviario"));
  data::TDBFDataSet* rights = doc.oDBFCartaPorteDerechosDePaso.get();
  // Each rights-of-way row gives one DerechosDePaso, zero or more.
  forEachKey(rights, "Folios", key, [&] {
    xml::Element d = t.appendChild(v.el("DerechosDePaso"));
    d.setAttribute("TipoDerechoDePaso", fieldTrim(rights, "TIPODERECH"));
    d.setAttribute("KilometrajePagado", num2(fieldNumber(rights, "KILOMETRAJ")));
  });
  data::TDBFDataSet* containers = doc.oDBFCartaPorteContenedores.get();
  forEachKey(cars, "Folios", key, [&] {
    xml::Element c = t.appendChild(v.el("Carro"));
    // The containers of a car are keyed by the document key plus the car's raw number; the nested
    // loop runs over another data set, and forEachKey puts the container set back after each car.
    forEachKey(containers, "Folios", key + fieldRaw(cars, "CARRO"), [&] {
      xml::Element k = c.appendChild(v.el("Contenedor"));
      k.setAttribute("TipoContenedor", fieldTrim(containers, "TIPOCONT"));
      k.setAttribute("PesoContenedorVacio", num3(fieldNumber(containers, "PESOVACIO")));
      k.setAttribute("PesoNetoMercancia", num3(fieldNumber(containers, "PESONETO")));
    });
    setFields(c, cars,
              {{"TipoCarro", "TIPOCARRO", kAlways},
               {"MatriculaCarro", "MATRICULA", kAlways},
               {"GuiaCarro", "GUIA", kAlways}});
    c.setAttribute("ToneladasNetasCarro", num3(fieldNumber(cars, "TONELADAS")));
  });
  // The rail section's own attributes come after its child elements; TipoDeServicio and
  // TipoDeTrafico are written even when empty.
  setFields(t, row,
            {{"TipoDeServicio", "TIPOSERV", kAlways},
             {"TipoDeTrafico", "TIPOTRAF", kAlways},
             {"NombreAseg", "NOMBREASEG"},
             {"NumPolizaSeguro", "NUMPOLIZA"}});
}

void mercancias(const Version& v, const CfdiDocumentSource& doc, xml::Element cp, const std::string& key,
                const std::string& via) {
  data::TDBFDataSet* header = doc.oDBFCartaPorteMercancias.get();
  // Without a goods header row, neither goods nor any transport section is written, and the build
  // goes on.
  if (!seekKey(header, "Folios", key)) return;
  // The schema requires the gross weight: a shipment without it cannot be sent.
  const Decimal pesoBruto = fieldNumber(header, "PESOBRUTOT");
  // The weight is rounded to three decimals before the test, so 0.0004 counts as zero and stops
  // the build.
  if (pesoBruto.round(3).isZero())
    throw BuildStop(kErrorDatos,
                    "El Peso Bruto Total de las mercancías de la Carta Porte no puede ser cero.");
  xml::Element list = cp.appendChild(v.el("Mercancias"));
  bool hazardous = false;
  data::TDBFDataSet* goods = doc.oDBFCartaPorteMercancia.get();
  // mercancia is called before the `||` so that each goods row is written even after one was
  // hazardous; with the operands swapped, later rows would be skipped.
  forEachKey(goods, "Folios", key, [&] { hazardous = mercancia(v, doc, list, key, via) || hazardous; });
  // The stored way chooses one transport section: "01" road, "02" air, "03" sea, "04" rail; any
  // other value writes none.
  if (via == "01") autotransporte(v, doc, list, key, hazardous);
  if (via == "02") aereo(v, doc, list, key);
  if (via == "03") maritimo(v, doc, list, key);
  if (via == "04") ferroviario(v, doc, list, key);
  // The list's totals are set after its children, and the gross weight is always written.
  list.setAttribute("PesoBrutoTotal", num3(pesoBruto));
  list.setAttribute("UnidadPeso", fieldTrim(header, "UNIDADPESO"));
  const Decimal neto = fieldNumber(header, "PESONETOT");
  // The net weight is written only when it is non-zero at three decimals.
  if (!neto.round(3).isZero()) list.setAttribute("PesoNetoTotal", num3(neto));
  // The goods count is always written, without decimals.
  list.setAttribute("NumTotalMercancias", ZSTR(fieldNumber(header, "NUMTOTMERC"), 18, 0, true, true));
  const Decimal cargo = fieldNumber(header, "CARGOTASA");
  // The appraisal charge is written only when non-zero, with six decimals.
  if (!cargo.isZero()) list.setAttribute("CargoPorTasacion", num6(cargo));
}

void figuras(const Version& v, const CfdiDocumentSource& doc, xml::Element cp, const std::string& key) {
  data::TDBFDataSet* rows = doc.oDBFCartaPorteTiposFiguras.get();
  // Counting first keeps an empty FiguraTransporte from being written when the document has no
  // figures.
  if (countKey(rows, "Folios", key) == 0) return;
  xml::Element list = cp.appendChild(v.el("FiguraTransporte"));
  forEachKey(rows, "Folios", key, [&] {
    xml::Element f = list.appendChild(v.el("TiposFigura"));
    // The stored figure text is reduced to its catalog key, so "01: ..." becomes "01".
    const std::string tipo = catalogKey(fieldRaw(rows, "IDFIGURA"));
    const std::string parte = fieldTrim(rows, "PARTTRANS");
    // Transport parts are written for figures other than type "01", and only when filled.
    if (tipo != "01" && !parte.empty())
      f.appendChild(v.el("PartesTransporte")).setAttribute("ParteTransporte", parte);
    f.setAttribute("TipoFigura", tipo);
    setFields(f, rows,
              {{"RFCFigura", "RFC"},
               {"NombreFigura", "NOMBRE"},
               {"NumLicencia", "LICENCIA"},
               {"NumRegIdTribFigura", "NREGIDTRIB"},
               {"ResidenciaFiscalFigura", "RESFISCAL"}});
    // The figure's address follows, when it has a postal code.
    domicilio(v, f, rows, "una figura de transporte");
  });
}

}  // namespace

// The key every Carta Porte table is read by under its "Folios" tag: cDoctoCFD followed by
// documentKey(doc).
std::string cartaPorteKey(const CfdiDocumentSource& doc) {
  return doc.cDoctoCFD + documentKey(doc);
}

bool cartaPorteAutotransporte(const CfdiDocumentSource& doc) {
  data::TDBFDataSet* cp = doc.oDBFCartaPorte.get();
  // True only when the document uses Carta Porte, its header row exists and its way is "01". The
  // flag is tested first, so the header is not sought otherwise; a successful seek leaves the
  // header on that row.
  return doc.lCartaPorte && seekKey(cp, "Folios", cartaPorteKey(doc)) && fieldTrim(cp, "VIA") == "01";
}

namespace {

// The complement of either version; nothing when the document has no Carta Porte row.
std::optional<xml::NewElement> cartaPorte(const Version& v, const CfdiDocumentSource& doc) {
  data::TDBFDataSet* header = doc.oDBFCartaPorte.get();
  const std::string key = cartaPorteKey(doc);
  if (!doc.lCartaPorte || !seekKey(header, "Folios", key)) return std::nullopt;
  xml::NewElement node(v.el("CartaPorte"));
  xml::Element cp = node.element();
  // The way is read before any section runs, and it is handed down to choose the transport section
  // and the goods' value attributes.
  const std::string via = fieldTrim(header, "VIA");
  ubicaciones(v, doc, cp, key);
  // The header attributes below read the header's current row, so it is positioned on the
  // document's row again; the result is ignored since the row was found above.
  seekKey(header, "Folios", key);
  mercancias(v, doc, cp, key, via);
  figuras(v, doc, cp, key);

  // The complement's own attributes go in after its sections.
  cp.setAttribute("Version", v.v31 ? "3.1" : "2.0");
  if (v.v31) {
    const std::string id = fieldTrim(header, "IDCCP");
    // IdCCP is "CCC" plus the stored id from its fourth character on: a stored "ABC123" gives
    // "CCC123", and an id of three characters or fewer gives "CCC" alone.
    cp.setAttribute("IdCCP", "CCC" + (id.size() > 3 ? id.substr(3) : std::string()));
  }
  const std::string internacional = siNo(fieldTrim(header, "INTERNAL"));
  // An empty stored value is written "No"; other texts pass through siNo unchanged.
  cp.setAttribute("TranspInternac", internacional.empty() ? "No" : internacional);
  const std::string istmo = fieldTrim(header, "ISTMO");
  // RegistroISTMO is a 3.1 attribute, written when filled; the two poles go in only when it is a
  // yes.
  if (v.v31 && !istmo.empty()) cp.setAttribute("RegistroISTMO", siNo(istmo));
  if (v.v31 && isSi(istmo)) {
    setIf(cp, "UbicacionPoloOrigen", fieldTrim(header, "POLOORIGEN"));
    setIf(cp, "UbicacionPoloDestino", fieldTrim(header, "POLODESTNO"));
  }
  const Decimal distancia = fieldNumber(header, "DISTANCIA");
  // The total distance is written stripped, 150.00 as "150", and only when non-zero.
  if (!distancia.isZero()) cp.setAttribute("TotalDistRec", num2s(distancia));
  // Entry or exit, way and country go in only for an international shipment; the way written is
  // the header's VIA.
  if (internacional == "Sí") {
    setIf(cp, "EntradaSalidaMerc", fieldTrim(header, "ENTSAL"));
    setIf(cp, "ViaEntradaSalida", via);
    setIf(cp, "PaisOrigenDestino", fieldTrim(header, "PAISORIDES"));
  }
  return node;
}

}  // namespace

std::optional<xml::NewElement> COMPLEMENTOCARTAPORTE31(const CfdiDocumentSource& doc,
                                                       std::string& schemaLocation) {
  // The schema pair is added only when a complement was built, so a voucher without Carta Porte
  // gets no extra schemaLocation entry.
  auto node = cartaPorte(Version{"cartaporte31:", true}, doc);
  if (node) addSchema(schemaLocation, kCartaPorte31);
  return node;
}

std::optional<xml::NewElement> COMPLEMENTOCARTAPORTE20(const CfdiDocumentSource& doc,
                                                       std::string& schemaLocation) {
  // Same as the 3.1 entry point, with the 2.0 prefix and schema.
  auto node = cartaPorte(Version{"cartaporte20:", false}, doc);
  if (node) addSchema(schemaLocation, kCartaPorte20);
  return node;
}

}  // namespace noravik::cfdi_xml
