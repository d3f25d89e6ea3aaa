// The SAT's rules for the Carta Porte complement 3.1: the voucher types that carry it, its id, an origin
// and a destination with ids of their kind and dates in order, the distance and the goods totals it
// declares, the references of the goods to its own locations and means, and the transport node of the
// means with what that means requires.
#include <set>

#include "cfdi_xml/reglas_sat_revision.h"

namespace noravik::cfdi_xml::detalle {

namespace {

// Position matters: entry i is the node for means key "0" followed by the digit i+1, and
// transporteCartaPorte counts all four.
const char* const kNodosTransporte[] = {"Autotransporte", "TransporteMaritimo", "TransporteAereo",
                                        "TransporteFerroviario"};

// The transport node of a means' key ("01" road to "04" rail); none for other keys.
const char* nodoDeTransporte(const std::string& clave) {
  // Only "01" to "04" map. For example, "03" gives index 2, TransporteAereo, while "05", "1" or ""
  // give null, which callers treat as nothing to check.
  if (clave.size() != 2 || clave[0] != '0' || clave[1] < '1' || clave[1] > '4') return nullptr;
  return kNodosTransporte[clave[1] - '1'];
}

// Joins the ids in the set's sorted order with ", ". An empty set gives a phrase saying that no
// location carries an IDUbicacion, for use inside refusal messages.
std::string enumera(const std::set<std::string>& ids) {
  std::string t;
  for (const std::string& id : ids) t += (t.empty() ? "" : ", ") + id;
  return t.empty() ? "ninguna lleva IDUbicacion" : t;
}

// "CCC" and the rest of a UUID: the SAT's form of the Carta Porte id.
bool idCcpBienFormado(const std::string& id) {
  // The length is checked first so substr(3) is always 33 characters. Replacing "CCC" with "000"
  // lets the plain UUID check judge the rest.
  return id.size() == 36 && id.starts_with("CCC") && uuidBienFormado("000" + id.substr(3));
}

}  // namespace

void Revision::cartaPorte() {
  const xml::Element cp = hijo(hijo(c_, "Complemento"), "CartaPorte");
  // A wrong voucher type is reported, but the review goes on.
  if (tipo_ != "I" && tipo_ != "T")
    falta("cartaporte.tipo", "Comprobante@TipoDeComprobante", tipo_,
          "el complemento Carta Porte sólo se admite en comprobantes de ingreso (I) o traslado (T).");
  const std::string version = attr(cp, "Version");
  // Any other version ends the review of this complement right away, because the remaining rules
  // are those of 3.1.
  if (version != "3.1") {
    falta("cartaporte.version", "CartaPorte@Version", version, "el SAT recibe la Carta Porte versión 3.1.");
    return;
  }
  const std::string idCcp = attr(cp, "IdCCP");
  if (!idCcpBienFormado(idCcp))
    falta("cartaporte.idccp", "CartaPorte@IdCCP", idCcp,
          "el SAT espera \"CCC\" y 33 caracteres más en la forma de un UUID (CCCxxxxx-xxxx-xxxx-xxxx-"
          "xxxxxxxxxxxx).");
  // The three international fields are required only when TranspInternac is exactly "Sí".
  if (attr(cp, "TranspInternac") == "Sí")
    for (const char* campo : {"EntradaSalidaMerc", "PaisOrigenDestino", "ViaEntradaSalida"})
      if (attr(cp, campo).empty())
        falta("cartaporte.internacional", std::string("CartaPorte@") + campo, "",
              "un transporte internacional requiere la entrada o salida, el país y la vía.");

  const xml::Element mercancias = hijo(cp, "Mercancias");
  // Whether the road node exists decides the distance rules applied to the locations.
  const bool autotransporte = static_cast<bool>(hijo(mercancias, "Autotransporte"));
  std::set<std::string> idsOrigen, idsDestino;
  // Locations come first because they collect the ids the goods' references are checked against.
  // Goods come next because they report the hazardous material that the insurance check needs.
  ubicacionesCartaPorte(cp, autotransporte, idsOrigen, idsDestino);
  const bool peligroso = mercanciasCartaPorte(mercancias, idsOrigen, idsDestino);
  transporteCartaPorte(cp, mercancias, peligroso);
}

// Locations: at least one origin and one destination, ids of their kind, dates in order, and the
// distances to the destinations adding up to the total declared. Gives back the ids of each kind.
void Revision::ubicacionesCartaPorte(const xml::Element& cp, bool autotransporte,
                                     std::set<std::string>& idsOrigen, std::set<std::string>& idsDestino) {
  const std::vector<xml::Element> ubicaciones = hijos(hijo(cp, "Ubicaciones"), "Ubicacion");
  std::string primeraSalida;
  std::set<std::string> ids;
  // n numbers every location for messages; origenes and destinos count only the exact types
  // "Origen" and "Destino".
  int origenes = 0, destinos = 0, n = 0;
  Decimal distancia;
  for (const xml::Element& u : ubicaciones) {
    const std::string tipo = attr(u, "TipoUbicacion");
    const std::string en = "Ubicacion " + std::to_string(++n) + " ";
    // Any type other than "Origen" is handled as a destination for the id prefix, the date and the
    // distance rules, though only "Destino" counts toward destinos.
    const bool origen = tipo == "Origen";
    if (origen)
      ++origenes;
    else if (tipo == "Destino")
      ++destinos;
    const std::string id = attr(u, "IDUbicacion");
    // An empty id is skipped. A malformed or repeated id is reported and kept out of both sets, so
    // no good can reference it.
    if (!id.empty()) {
      const char* prefijo = origen ? "OR" : "DE";
      // For example, "OR000123" passes for an origin, while "DE12345" (7 characters) or "OR00012A"
      // fails.
      if (id.size() != 8 || !id.starts_with(prefijo) || !digitos(id.substr(2), 6))
        falta("cartaporte.ubicacion.id", en + "@IDUbicacion", id,
              "para una ubicación de " + tipo + " el SAT espera \"" + prefijo + "\" seguido de 6 dígitos.");
      else if (!ids.insert(id).second)
        falta("cartaporte.ubicacion.id", en + "@IDUbicacion", id,
              "cada ubicación lleva un identificador propio.");
      else
        (origen ? idsOrigen : idsDestino).insert(id);
    }
    const std::string rfc = attr(u, "RFCRemitenteDestinatario");
    // The generic foreign RFC is accepted as it stands; anything else must pass the RFC form
    // check.
    if (rfc != "XEXX010101000" && !rfcBienFormado(rfc))
      falta("cartaporte.ubicacion.rfc", en + "@RFCRemitenteDestinatario", rfc,
            "el SAT espera el RFC del remitente o destinatario: 12 o 13 caracteres, o XEXX010101000 para un "
            "extranjero.");
    // Dates are compared as strings. primeraSalida keeps the earliest origin date seen so far, so
    // a destination is checked only against origins listed before it.
    const std::string fecha = attr(u, "FechaHoraSalidaLlegada");
    if (origen) {
      if (primeraSalida.empty() || fecha < primeraSalida) primeraSalida = fecha;
    } else if (!primeraSalida.empty() && fecha < primeraSalida) {
      falta("cartaporte.ubicacion.fecha", en + "@FechaHoraSalidaLlegada", fecha,
            "la llegada a un destino no puede ser anterior a la salida del origen, " + primeraSalida + ".");
    }
    // Origins must not declare a distance at all. Destinations add theirs to the running total,
    // and a missing one adds numeroO0 of an empty string.
    if (origen) {
      if (const std::optional<std::string> km = attrOpt(u, "DistanciaRecorrida"))
        falta("cartaporte.distancia", en + "@DistanciaRecorrida", *km,
              "una ubicación de Origen no lleva distancia recorrida: el SAT la espera en cada Destino.");
    } else {
      const std::optional<std::string> km = attrOpt(u, "DistanciaRecorrida");
      // Under road transport, every destination needs a distance greater than zero.
      if (autotransporte && (!km || numeroO0(*km) <= Decimal()))
        falta("cartaporte.distancia", en + "@DistanciaRecorrida", km.value_or(""),
              "por autotransporte el SAT espera la distancia recorrida hasta el destino, mayor que cero.");
      distancia += numeroO0(km.value_or(""));
    }
  }
  if (origenes == 0)
    falta("cartaporte.ubicaciones", "Ubicaciones", "",
          "la Carta Porte requiere al menos una ubicación de Origen.");
  if (destinos == 0)
    falta("cartaporte.ubicaciones", "Ubicaciones", "",
          "la Carta Porte requiere al menos una ubicación de Destino.");
  // For example, destinations at 120.5 and 80 give 200.5, and TotalDistRec must equal 200.5 by
  // value. A missing total is refused only under road transport.
  const std::optional<std::string> total = attrOpt(cp, "TotalDistRec");
  if (autotransporte && !total)
    falta("cartaporte.distancia", "CartaPorte@TotalDistRec", "",
          "por autotransporte el SAT requiere la distancia total recorrida, " + fijo(distancia, 2) + ".");
  else if (total && numeroO0(*total) != distancia)
    falta("cartaporte.distancia", "CartaPorte@TotalDistRec", *total,
          "el SAT espera la suma de las distancias recorridas a los destinos, " + fijo(distancia, 2) + ".");
}

// Goods: the count and, in kilograms, the gross weight they add up to; a hazardous good's key and
// packing. True when a good is hazardous material.
bool Revision::mercanciasCartaPorte(const xml::Element& mercancias, const std::set<std::string>& idsOrigen,
                                    const std::set<std::string>& idsDestino) {
  const std::vector<xml::Element> lista = hijos(mercancias, "Mercancia");
  const std::string numeroT = attr(mercancias, "NumTotalMercancias");
  // NumTotalMercancias is compared by value with the count of Mercancia elements, so "3" and "3.0"
  // both match three goods.
  if (numeroO0(numeroT) != Decimal(static_cast<int64_t>(lista.size())))
    falta("cartaporte.mercancias.numero", "Mercancias@NumTotalMercancias", numeroT,
          "el SAT espera el número de mercancías que la Carta Porte lista, " + std::to_string(lista.size()) +
              ".");
  Decimal peso;
  bool peligroso = false;
  int n = 0;
  for (const xml::Element& m : lista) {
    const std::string en = "Mercancia " + std::to_string(++n) + " ";
    // Each good's references are checked before its weight, so its messages follow that order.
    cantidadesTransportadas(m, en, mercancias, idsOrigen, idsDestino);
    const std::string pesoT = attr(m, "PesoEnKg");
    if (numeroO0(pesoT) <= Decimal())
      falta("cartaporte.mercancia.peso", en + "@PesoEnKg", pesoT,
            "el SAT espera el peso en kilogramos, mayor que cero.");
    // The weight is added even when refused above, so the gross total is compared against every
    // good's declared weight.
    peso += numeroO0(pesoT);
    if (attr(m, "MaterialPeligroso") == "Sí") {
      peligroso = true;
      for (const char* campo : {"CveMaterialPeligroso", "Embalaje"})
        if (attr(m, campo).empty())
          falta("cartaporte.mercancia.peligroso", en + "@" + campo, "",
                "una mercancía que es material peligroso requiere su clave de material peligroso y su "
                "embalaje.");
    }
  }
  const std::string pesoTotalT = attr(mercancias, "PesoBrutoTotal");
  // The gross total is checked only when UnidadPeso is KGM, since the weights summed are PesoEnKg.
  if (attr(mercancias, "UnidadPeso") == "KGM" && numeroO0(pesoTotalT) != peso)
    falta("cartaporte.mercancias.peso", "Mercancias@PesoBrutoTotal", pesoTotalT,
          "el SAT espera la suma de los pesos en kilogramos de las mercancías, " + fijo(peso, 3) + ".");

  return peligroso;
}

// What each part of a good carried names: locations and a means of this same Carta Porte.
void Revision::cantidadesTransportadas(const xml::Element& m, const std::string& en,
                                       const xml::Element& mercancias, const std::set<std::string>& idsOrigen,
                                       const std::set<std::string>& idsDestino) {
  int k = 0;
  // Each CantidadTransporta must name an origin and a destination from the ids collected from
  // well-formed, unique locations.
  for (const xml::Element& ct : hijos(m, "CantidadTransporta")) {
    const std::string donde = en + "CantidadTransporta " + std::to_string(++k) + " ";
    const std::string idOrigen = attr(ct, "IDOrigen");
    if (!idsOrigen.count(idOrigen))
      falta("cartaporte.cantidad.origen", donde + "@IDOrigen", idOrigen,
            "el SAT espera el IDUbicacion de una ubicación de Origen de esta Carta Porte (" +
                enumera(idsOrigen) + ").");
    const std::string idDestino = attr(ct, "IDDestino");
    if (!idsDestino.count(idDestino))
      falta("cartaporte.cantidad.destino", donde + "@IDDestino", idDestino,
            "el SAT espera el IDUbicacion de una ubicación de Destino de esta Carta Porte (" +
                enumera(idsDestino) + ").");
    const std::string clave = attr(ct, "CvesTransporte");
    // A key outside "01" to "04" yields no node and is not checked; a known key requires its node
    // under Mercancias.
    if (const char* nodo = nodoDeTransporte(clave); nodo && !hijo(mercancias, nodo))
      falta("cartaporte.cantidad.transporte", donde + "@CvesTransporte", clave,
            std::string("el SAT espera la clave de un medio de transporte de esta Carta Porte; la clave ") +
                clave + " requiere el nodo " + nodo + " en Mercancias.");
  }
}

// The transport node of the means, and what road transport requires: the environmental insurance
// for hazardous material, and the operator.
void Revision::transporteCartaPorte(const xml::Element& cp, const xml::Element& mercancias, bool peligroso) {
  const xml::Element autotransporte = hijo(mercancias, "Autotransporte");
  int medios = 0;
  // Counts how many of the four transport nodes Mercancias carries.
  for (const char* nodo : kNodosTransporte) medios += hijo(mercancias, nodo) ? 1 : 0;
  // International transport is exempt from the requirement for a means node.
  if (medios == 0 && attr(cp, "TranspInternac") != "Sí")
    falta("cartaporte.transporte", "Mercancias", "",
          "la Carta Porte requiere los datos del medio de transporte: autotransporte, marítimo, aéreo o "
          "ferroviario.");
  // The insurance and operator rules apply only to road transport.
  if (autotransporte) {
    const xml::Element seguros = hijo(autotransporte, "Seguros");
    if (peligroso)
      for (const char* campo : {"AseguraMedAmbiente", "PolizaMedAmbiente"})
        if (attr(seguros, campo).empty())
          falta("cartaporte.seguro", std::string("Seguros@") + campo, "",
                "con material peligroso el SAT requiere el seguro de daños al medio ambiente y su póliza.");
    bool operador = false;
    // Only TiposFigura entries with TipoFigura "01" count as an operator, and each one found must
    // carry both RFC and licence number.
    for (const xml::Element& f : hijos(hijo(cp, "FiguraTransporte"), "TiposFigura")) {
      if (attr(f, "TipoFigura") != "01") continue;
      operador = true;
      for (const char* campo : {"RFCFigura", "NumLicencia"})
        if (attr(f, campo).empty())
          falta("cartaporte.figura", std::string("TiposFigura@") + campo, "",
                "el operador (figura 01) requiere su RFC y su número de licencia.");
    }
    if (!operador)
      falta("cartaporte.figura", "FiguraTransporte", "",
            "por autotransporte el SAT requiere al operador del vehículo (figura de transporte 01).");
  }
}

}  // namespace noravik::cfdi_xml::detalle
