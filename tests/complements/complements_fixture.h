/*
 * Shared data for the complement tests. dec turns text into a core::Decimal, and
 * cartaPorteDePrueba returns a complete Carta Porte capture. The conformance test validates that
 * capture, saves it for a document, builds it into a voucher, validates the complement against its
 * schema, and checks its totals: 200 km of distance and 60.500 kg of gross weight. Changing a
 * distance or weight here changes those expected figures.
 */
#pragma once

#include <string>
#include <vector>

#include "cfdi_fixture.h"
#include "complements/carta_porte.h"
#include "test_support.h"

namespace noravik::complements::testing {

using cfdi_xml::testing::CfdiFolder;
using cfdi_xml::testing::Documento;
using cfdi_xml::testing::Linea;

inline core::Decimal dec(const char* text) {
  return core::Decimal::fromText(text);
}

// The Carta Porte of the checks: the company's origin, destinations of 120 and 80 km, goods of 10,
// 20 and 30.5 kg (the second hazardous), a truck and a driver.
inline CartaPorteCaptura cartaPorteDePrueba() {
  CartaPorteCaptura c;
  const core::Date fecha = *core::Date::fromIso("2021-06-05");
  Domicilio empresa{.rfc = "EKU9003173C9",
                    .nombre = "ESCUELA KEMPER URGATE",
                    .codPostal = "42501",
                    .calle = "Calle Hidalgo",
                    .noExterior = "10",
                    .idColonia = "0001",
                    .idMunicipio = "048",
                    .idEstado = "HID",
                    .idPais = "MEX",
                    .colonia = "Centro"};
  Domicilio cliente{.rfc = "URE180429TM6",
                    .nombre = "UNIVERSIDAD ROBOTICA ESPAÑOLA",
                    .codPostal = "86991",
                    .calle = "Av. Universidad",
                    .idEstado = "TAB",
                    .idPais = "MEX"};
  // The capture starts from the origin at the company and a first destination at the customer.
  // That destination, at index 1, then gets 120 km and a 12:00:00 arrival.
  c.ubicaciones = ubicacionesIniciales(empresa, cliente, fecha, "08:00:00");
  c.ubicaciones[1][ubic::Km] = core::Value(core::Decimal(120));
  c.ubicaciones[1][ubic::Hora] = core::Value(std::string("12:00:00"));
  // The second destination starts from the customer's address but is moved to postal code 42501 in
  // HID, arriving at 18:00:00 after 80 km.
  UbicacionRow otro = nuevaUbicacion(kDestino);
  UbicaAlmacen(otro, cliente);
  otro[ubic::CodPostal] = core::Value(std::string("42501"));
  otro[ubic::Estado] = core::Value(std::string("HID"));
  otro[ubic::Colonia] = core::Value(std::string("0002-La Loma"));
  otro[ubic::Fecha] = core::Value(fecha);
  otro[ubic::Hora] = core::Value(std::string("18:00:00"));
  otro[ubic::Km] = core::Value(core::Decimal(80));
  c.ubicaciones.push_back(otro);

  // Each good is one H87 unit worth 100. Hazardous ones also get material key 1005 and a
  // packaging; the others leave those fields as nuevaMercancia sets them.
  auto goods = [](const char* clave, const char* descripcion, const char* peso, bool peligroso) {
    MercanciaRow r = nuevaMercancia();
    r[merc::ClaveProd] = core::Value(std::string(clave));
    r[merc::Descripcion] = core::Value(std::string(descripcion));
    r[merc::Cantidad] = core::Value(core::Decimal(1));
    r[merc::Unidad] = core::Value(std::string("H87"));
    r[merc::Valor] = core::Value(core::Decimal(100));
    r[merc::PesoKg] = core::Value(dec(peso));
    r[merc::MatPeligro] = core::Value(std::string(peligroso ? "Sí" : "No"));
    if (peligroso) {
      r[merc::CveMatPeligro] = core::Value(std::string("1005"));
      r[merc::Embalaje] = core::Value(std::string("4G-Cajas de cartón"));
    }
    return r;
  };
  // Only the second good is hazardous; the three weights add up to the 60.5 kg the conformance
  // test expects.
  c.mercancias.filas = {goods("24101500", "Montacargas", "10", false),
                        goods("12352100", "Amoniaco", "20", true),
                        goods("14111514", "Cuadernos", "30.5", false)};
  c.mercancias.unidadPeso = "KGM";
  // The truck's permit type, insurers and policies are filled in, including an environmental
  // policy alongside the hazardous good.
  c.mercancias.vehiculo = Autotransporte{.placa = "ABC1234",
                                         .modelo = "2020",
                                         .configuracion = "C2",
                                         .pesoBruto = core::Decimal(20),
                                         .remolque1 = "CTR001",
                                         .placaRemolque1 = "REM001",
                                         .permisoTipo = "TPAF01",
                                         .permisoNumero = "0123456789",
                                         .aseguraCivil = "Seguros del Centro",
                                         .polizaCivil = "RC-1",
                                         .aseguraAmbiente = "Seguros Verdes",
                                         .polizaAmbiente = "MA-1",
                                         .prima = core::Decimal(0)};
  FiguraRow chofer = nuevaFigura();
  // The figure is stored as key, hyphen and description, the same shape as the second
  // destination's colonia and the packaging.
  chofer[fig::Figura] = core::Value(std::string("01-Operador"));
  chofer[fig::Rfc] = core::Value(std::string("URE180429TM6"));
  chofer[fig::Nombre] = core::Value(std::string("Pedro Chofer"));
  chofer[fig::Licencia] = core::Value(std::string("LIC-0001"));
  chofer[fig::CodPostal] = core::Value(std::string("42501"));
  chofer[fig::Estado] = core::Value(std::string("HID"));
  c.figuras = {chofer};
  c.encabezado.via = "01";
  return c;
}

}  // namespace noravik::complements::testing
