#pragma once

#include <QUuid>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "complements/complement_rows.h"
#include "foundation/text/guid.h"

// The Carta Porte of a document as its capture pages hold it (locations, goods and vehicle, transport
// figures and the header), its checks, and its rows in the Carta Porte tables.
namespace noravik::complements {

// The address as locations and transport figures keep it: the same fields in the same order, from
// position `First` of the row.
template <int First>
struct AddressPositions {
  enum : int {
    CodPostal = First,
    Calle,
    NoExterior,
    NoInterior,
    Colonia,
    Localidad,
    Referencia,
    Municipio,
    Estado,
    Pais,
    AddressEnd
  };
};

// ---- locations: rows of 24 positions ----
using UbicacionRow = PositionRow<24>;
struct ubic : AddressPositions<5> {
  enum : int { Tipo = 1, Id, Rfc, Nombre };
  enum : int {
    ResFiscal = AddressEnd,
    NumRegIdTrib,
    Fecha,
    Hora,
    NavTrafico,
    NumEstacion,
    NombreEstacion,
    TipoEstacion,
    Km,
    NombreColonia
  };
};
static_assert(ubic::Nombre + 1 == ubic::CodPostal);
inline constexpr const char* kOrigen = "Origen";
inline constexpr const char* kDestino = "Destino";

// 22 empty texts, the distance 0 and an empty neighbourhood name.
UbicacionRow nuevaUbicacion(const std::string& tipo = {});
bool esOrigen(const UbicacionRow& row);
bool esDestino(const UbicacionRow& row);

// A fiscal or delivery address with its SAT keys: the company's (Params), a customer's, a place's.
struct Domicilio {
  std::string rfc{}, nombre{}, codPostal{}, calle{}, noExterior{}, noInterior{}, referencia{};
  std::string idColonia{}, idLocalidad{}, idMunicipio{}, idEstado{}, idPais{}, colonia{};
};
// The company's fiscal address from the parameters' row.
Domicilio domicilioEmpresa(const data::TDBFDataSet& params);
// The customer of that key (zero-filled to the customers' key width), found in order "Clave".
std::optional<Domicilio> domicilioCliente(data::TDBFDataSet& clientes, const std::string& clave);
// Positions 3 to 14 and 24 from an address (`UbicaAlmacen` with the company's).
void UbicaAlmacen(UbicacionRow& row, const Domicilio& d);
// A new Carta Porte's rows: the origin at the company's address and the destination at `destino`
// (the company's when there is none), both with that date and time.
std::vector<UbicacionRow> ubicacionesIniciales(const Domicilio& empresa,
                                               const std::optional<Domicilio>& destino,
                                               const core::Date& fecha, const std::string& hora);

// The address panel's 24-position list of a row, and back.
core::Value LeerDir(const UbicacionRow& row);
void GuardarDir(UbicacionRow& row, const core::Value& list);

// The sum of the distances.
core::Decimal UbicacionesCalcKM(const std::vector<UbicacionRow>& rows);
// The page's check: each message followed by CR LF; empty when valid.
std::string ubicacionesValiDatos(const std::vector<UbicacionRow>& rows);
// The check when a row's edit ends in the grid: the message to show, or nothing.
std::optional<std::string> ubicacionFinEdicion(const UbicacionRow& row);
// Location ids: "OR" or "DE" and six digits; rows without one get "OR"/"DE" and their row number.
bool idUbicacionValido(const std::string& id);
void asignaIdsUbicacion(std::vector<UbicacionRow>& rows);

std::vector<UbicacionRow> leerUbicaciones(data::TDBFDataSet& cpUbica, const DocumentoClave& clave);
// Replaces every stored location of the document (deleted rows included) by `rows`.
void grabarUbicaciones(data::TDBFDataSet& cpUbica, const DocumentoClave& clave,
                       std::vector<UbicacionRow> rows);

// ---- transport figures: rows of 17 positions ----
using FiguraRow = PositionRow<17>;
struct fig : AddressPositions<8> {
  enum : int { Figura = 1, Rfc, Nombre, Licencia, ResFiscal, NumRegIdTrib, ParteTransporte };
};
static_assert(fig::ParteTransporte + 1 == fig::CodPostal);
FiguraRow nuevaFigura();
// The licence is for drivers only (an entry beginning with "01").
bool licenciaEditable(const FiguraRow& row);
// The address order of the participant kind of an entry ("Chofer", "Propiet", "Arrendat", "Notifica"),
// or nothing for other entries.
std::optional<std::string> ordenDireccionFigura(const std::string& figura);
// Fills a row from a participant (its current row) and its address (found by the participant's
// CLAVE in `direcciones`' current order, when given).
void figuraDesdeParticipante(FiguraRow& row, const data::TDBFDataSet& participante,
                             data::TDBFDataSet* direcciones);
std::string figurasValiDatos(const std::vector<FiguraRow>& rows);
std::vector<FiguraRow> leerFiguras(data::TDBFDataSet& cpFigura, const DocumentoClave& clave);
void grabarFiguras(data::TDBFDataSet& cpFigura, const DocumentoClave& clave,
                   const std::vector<FiguraRow>& rows);
// Whether a stored figure row is a driver's ("01", or a kind that reads "Oper...").
bool esFiguraOperador(const data::TDBFDataSet& cpFigura);

// ---- goods: rows of 15 positions ----
using MercanciaRow = PositionRow<15>;
namespace merc {
enum : int {
  ClaveProd = 1,
  Descripcion,
  Cantidad,
  Unidad,
  Valor,
  Moneda,
  PesoKg,
  Dimensiones,
  MatPeligro,
  CveMatPeligro,
  Embalaje,
  DescEmbalaje,
  FraccArancel,
  ClaveStcc,
  Codigo
};
}
MercanciaRow nuevaMercancia();

struct MercanciasTotales {
  int numero = 0;
  core::Decimal pesoBruto;
  core::Decimal pesoNeto;
};
MercanciasTotales BrwCPMercanciasCalcDatos(const std::vector<MercanciaRow>& rows);

// The road vehicle ("Autotransporte Federal").
struct Autotransporte {
  std::string placa{}, modelo{}, configuracion{};
  core::Decimal pesoBruto{};
  std::string remolque1{}, placaRemolque1{}, remolque2{}, placaRemolque2{};
  std::string permisoTipo{}, permisoNumero{};
  std::string aseguraCivil{}, polizaCivil{}, aseguraCarga{}, polizaCarga{}, aseguraAmbiente{},
      polizaAmbiente{};
  core::Decimal prima{};
};
// A vehicle of the vehicles catalogue (its current row).
Autotransporte vehiculoDesdeCatalogo(const data::TDBFDataSet& vehiculos);

struct Mercancias {
  std::vector<MercanciaRow> filas{};
  std::string unidadPeso{};
  core::Decimal cargoTasacion{};
  bool autotransporte = true;  // the road page is in use
  Autotransporte vehiculo{};
};
// The first problem only, followed by CR LF; empty when valid.
std::string mercanciasValiDatos(const Mercancias& m);

// Goods header, goods rows (PARTIDA "00001".. in grid order) and, with a plate, the road row, in
// place of the stored ones.
Mercancias leerMercancias(data::TDBFDataSet& cpMercs, data::TDBFDataSet& cpMerc, data::TDBFDataSet& cpAutotr,
                          const DocumentoClave& clave);
void grabarMercancias(data::TDBFDataSet& cpMercs, data::TDBFDataSet& cpMerc, data::TDBFDataSet& cpAutotr,
                      const DocumentoClave& clave, const Mercancias& m);

// The goods of a document's lines (table of lines in order "Folios", keyed by warehouse, serie and
// folio): one row per line with its SAT key, description, quantity, unit, price and code, in the
// document's currency; the weight is left for the clerk.
std::vector<MercanciaRow> Actualiza(data::TDBFDataSet& partidas, const DocumentoClave& documento,
                                    const std::string& moneda);

// The goods of a purchase CFDI (4.0 or 3.3): one row per concept with a product key, 0.001 kg each,
// in the purchase's currency. Other versions give none. A file that is not a well-formed CFDI (or
// brings a document type declaration) gives `error` "Existe un Error en el XML.".
struct CompraXML {
  std::vector<MercanciaRow> filas;
  std::string error;
};
CompraXML LeeCompraXML(const std::filesystem::path& file);

// ---- header and the whole capture ----
struct CartaPorteEncabezado {
  std::string internacional = "No";
  std::string entradaSalida = "Entrada";
  std::string pais;
  core::Date fecha;
  std::string hora;
  std::string via;  // "01" road, "02" air, "03" sea, "04" rail
  core::Decimal distancia;
  std::string idCCP;  // kept as stored; a new Carta Porte gets one when saved
};
// The first pushed way button in the order road, air, sea, rail; none gives an empty way.
std::string viaDeBotones(bool carretera, bool aereo, bool maritimo, bool ferroviario);

struct CartaPorteCaptura {
  CartaPorteEncabezado encabezado;
  std::vector<UbicacionRow> ubicaciones;
  Mercancias mercancias;
  std::vector<FiguraRow> figuras;
};
// The capture window's check: the three pages' texts, and the total distance.
std::string cartaPorteValiDatos(const CartaPorteCaptura& c);

// The Carta Porte tables of a data folder (CPCarta, CPUbica, CPMercs, CPMerc, CPAutotr, CPFigura).
struct CartaPorteTablas {
  std::shared_ptr<data::TDBFDataSet> cartaPorte, ubicaciones, mercancias, mercancia, autotransporte, figuras;
  static CartaPorteTablas open(const std::shared_ptr<data::TDataSource>& source);
  void close();
};

bool tieneCartaPorte(data::TDBFDataSet& cpCarta, const DocumentoClave& clave);
CartaPorteCaptura leerCartaPorte(CartaPorteTablas& t, const DocumentoClave& clave);
// Writes header, goods, locations and figures in place of the stored ones, in one transaction (the
// caller's when one is open). The header keeps a stored identifier of the right form; otherwise
// `nuevoId` gives one before anything is written, and its failure writes nothing.
void grabarCartaPorte(CartaPorteTablas& t, const DocumentoClave& clave, CartaPorteCaptura c,
                      const std::function<std::string()>& nuevoId = {});

// ---- the register's Carta Porte actions on a document not stamped yet: each one transaction ----
// "Actualizar IdCCP": a new identifier from `nuevoId` for the document's header, made before anything
// is written (its failure writes nothing). False when the document has no header.
bool actualizaIdCCP(
    CartaPorteTablas& t, const DocumentoClave& clave,
    const std::function<std::string()>& nuevoId = [] { return foundation::ZIDCCP(); });
// "Actualizar Transporte Vehícular": the document's road row takes the vehicle of its plate from
// `vehiculos` (model, weight, configuration, trailers, permit, insurers and policies, premium). False,
// nothing written, when the row, the catalogue or the vehicle is missing.
bool actualizaTransporte(CartaPorteTablas& t, const DocumentoClave& clave, data::TDBFDataSet* vehiculos);
// "Actualizar Figura de Transporte" of the driver row `operador` (1-based among the document's driver
// rows): it takes the chosen driver's RFC, name and licence (`chofer` on its row) and, when his address
// is found by his key in `direcciones` (current order), the address; every other row stays as it
// was. False, nothing written, when the document has no road row or no such driver row.
bool actualizaFigura(CartaPorteTablas& t, const DocumentoClave& clave, int operador,
                     const data::TDBFDataSet& chofer, data::TDBFDataSet* direcciones);

// ---- the register's "Carta Porte" submenu ----
struct CartaPorteMenu {
  bool visible = false;     // not cancelled and with a Carta Porte header
  bool enabled = false;     // a CFDI ("2") not stamped yet
  int figurasOperador = 0;  // one "Actualizar Figura de Transporte" each
};
CartaPorteMenu cartaPorteMenu(const std::string& status, bool conEncabezado, const std::string& cfdTipo,
                              const std::string& folFiscal, int figurasOperador);
// The same for the register's current document (its header row: ALMACEN, SERIE, FOLIO, STATUS,
// CFDTIPO, FOLFISCAL) under the Carta Porte kind letter `tipo`.
CartaPorteMenu cartaPorteMenu(const data::TDBFDataSet& documento, CartaPorteTablas& t,
                              const std::string& tipo);

}  // namespace noravik::complements
