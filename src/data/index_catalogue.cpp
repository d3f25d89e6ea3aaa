/*
 * Describes in code every table the company folder uses and the index tags each one carries, and
 * looks tables up by name. A zIndex holds a table's name, description and tags; AddTag gives any
 * tag without a condition the live-rows condition. The private Catalogue appends the company
 * tables group by group in a fixed order. complete() builds that list once and keeps it, and
 * CARGAINDICES copies it, with an optional untagged Params table in front. indexDefinition
 * searches the company list and then the separate workgroup list, ignoring letter case.
 */
#include "data/index_catalogue.h"

#include <initializer_list>
#include <string>
#include <tuple>

#include "platform/core/value.h"

namespace noravik::data {

void zIndex::AddTag(std::string cName, std::string cKey, std::string cFor, bool lDescend, bool lUnique) {
  // An empty condition becomes kLiveRows, so every stored tag has a condition, including tags
  // listed with {}.
  tags.push_back(IndexTag{std::move(cName), std::move(cKey),
                          cFor.empty() ? std::string(kLiveRows) : std::move(cFor), lDescend, lUnique});
}

const IndexTag* zIndex::tag(std::string_view name) const {
  // Names are compared upper-cased, so "folios" finds "Folios"; with duplicate names the first
  // declared wins. The pointer is into `tags` and stays valid only while no tag is added.
  const std::string wanted = core::asciiUpper(name);
  for (const auto& t : tags)
    if (core::asciiUpper(t.name) == wanted) return &t;
  return nullptr;
}

namespace {

constexpr bool kUnique = true;

// "<condition> .AND. !Deleted()"
std::string live(const std::string& condition) {
  // live("Tipo == \"I\"") gives "Tipo == \"I\" .AND. !Deleted()".
  return condition + " .AND. !Deleted()";
}

// One tag as the catalogue lists it: a tag without a condition keeps every live row.
struct TagSpec {
  // Only name and key are required; a plain {"Clave", "Clave"} is ascending, not unique, and gets
  // the live-rows condition.
  TagSpec(std::string name, std::string key, std::string condition = {}, bool descending = false,
          bool unique = false)
      : name(std::move(name)),
        key(std::move(key)),
        condition(std::move(condition)),
        descending(descending),
        unique(unique) {}
  std::string name, key, condition;
  bool descending, unique;
};

// The company's tables in the order they are created and checked, each with its tags.
class Catalogue {
 public:
  // Each group appends to `list` in this order, which is the order tables are created and checked;
  // the list is moved out, so one Catalogue serves one call.
  std::vector<zIndex> tables() {
    fiscalDocumentsAndConcepts();
    addresses();
    customers();
    oneTagTables();
    invoicesAndPayments();
    cashAndReceivables();
    return std::move(list);
  }

 private:
  std::vector<zIndex> list;

  // A table and its tags.
  zIndex& table(const char* name, const char* description, std::initializer_list<TagSpec> tags = {}) {
    // The returned reference is to the element just added; it must not be kept across later
    // emplace_back calls, which may reallocate the vector.
    zIndex& t = list.emplace_back(name, description);
    for (const TagSpec& tag : tags) t.AddTag(tag.name, tag.key, tag.condition, tag.descending, tag.unique);
    return t;
  }
  // Credit notes and transfers are found by folio, customer, the invoice they refer to (`invoice`:
  // which rows refer to one), date and cancellation.
  void documentTags(const char* name, const char* description, const std::string& invoice) {
    // Only the Factura tag's condition comes from the caller, and Folios is the one unique tag.
    // NotaCred passes {}, which becomes the live-rows condition, and Traslado passes live rows
    // with DoctoTipo "f".
    table(name, description,
          {
              {"Folios", "Serie+Folio", {}, false, kUnique},
              {"Cliente", "Cliente"},
              {"Factura", "DoctoSerie+DoctoFolio", invoice},
              {"Fecha", "DtoS(Fecha)"},
              {"FechaCance", "DToS(FCancelada)+Almacen+Serie", live("!Empty(FCancelada)")},
          });
  }

  void fiscalDocumentsAndConcepts() {
    // The per-kind tags share the key Serie+Folio and differ only in their Comprobant filter; CFD,
    // on the fiscal folio, is the unique one.
    table("CFDDocs", "Certificados Fiscal Digital Generados",
          {
              {"Folios", "Serie+Folio"},
              {"Facturas", "Serie+Folio", live("Comprobant == \"I\"")},
              {"NCredito", "Serie+Folio", live("Comprobant == \"E\"")},
              {"Traslado", "Serie+Folio", live("Comprobant == \"T\"")},
              {"Pagos", "Serie+Folio", live("Comprobant == \"P\"")},
              {"Fecha", "DToS(TimbraFech)+Serie+Folio+FolFiscal"},
              {"CFD", "FolFiscal", {}, false, kUnique},
          });
    table("CFDRtLoc", "(CFD) - Retenciones Locales", {{"Folios", "Almacen+Serie+Folio"}});
    table("CFDMail", "Envío de Correos de C.F.D.", {{"Folios", "Serie+Folio"}});
    table("Almacens", "Datos de la Sucursal", {{"Clave", "Clave"}});
    table("MultOpcs", "Conceptos Varios", {{"Tipo", "Tipo"}});
    // Each per-type tag filters live rows by Tipo; Papelera uses Deleted() alone, so it holds only
    // deleted rows.
    table("Concepto", "Conceptos",
          {
              {"Inventario", "Clave", live("Tipo == \"I\"")},
              {"CuenxCob", "Clave", live("Tipo == \"C\"")},
              {"CxCSAT", "ClaveSAT", live("Tipo == \"C\"")},
              {"CuenxPag", "Clave", live("Tipo == \"P\"")},
              {"Bancos", "Clave", live("Tipo == \"B\"")},
              {"Papelera", "Clave", "Deleted()"},
          });
  }

  // Addresses, one tag per document kind and per kind of party.
  void addresses() {
    zIndex& t = table("Direccns", "Direcciones");
    // Each document kind becomes a tag named after it, on one shared key and filtered by its
    // letter: Factura keeps live rows with Tipo "F".
    const std::pair<const char*, const char*> documents[] = {{"Cotizacion", "D"}, {"NotaVenta", "K"},
                                                             {"Factura", "F"},    {"Traslado", "T"},
                                                             {"Entrega", "E"},    {"CtaPorte", "P"}};
    for (const auto& [name, tipo] : documents)
      t.AddTag(name, "Tipo+Almacen+Serie+Folio", live(std::string("Tipo == \"") + tipo + "\""));
    // Party tags key on Clave with the same kind of Tipo filter. Some letters are also used by
    // document tags (D by Cotizacion and Chofer, P by CtaPorte and Proveedor), so each such pair
    // selects the same rows in two orders.
    const std::pair<const char*, const char*> parties[] = {
        {"TPuntos", "S"},  {"Chofer", "D"}, {"Ubica", "U"},   {"Notifica", "N"},  {"Propiet", "R"},
        {"Arrendat", "A"}, {"Cajero", "J"}, {"Cliente", "C"}, {"Proveedor", "P"}, {"Vendedor", "V"}};
    for (const auto& [name, tipo] : parties)
      t.AddTag(name, "Clave", live(std::string("Tipo == \"") + tipo + "\""));
  }

  void customers() {
    // Activo and ActiNombre keep only live rows with Status "A", Clave, Nombre and RFC keep every
    // live row, and Papelera keeps only deleted ones.
    table("Clientes", "Clientes",
          {
              {"Activo", "Clave", live("Status == \"A\"")},
              {"ActiNombre", "Nombre", live("Status == \"A\"")},
              {"Clave", "Clave"},
              {"Nombre", "Nombre"},
              {"RFC", "RFC"},
              {"Papelera", "Clave", "Deleted()"},
          });
    // SubStr(DtoS(Mes), 1, 6) keeps the year and month of the YYYYMMDD text, giving one key per
    // customer and month.
    table("CliexMes", "Clientes, Ventas Mensuales",
          {
              {"Clave", "Clave+SubStr(DtoS(Mes), 1, 6)"},
              {"Fecha", "DtoS(Mes)"},
          });
    table("Mostrado", "Clientes de Mostrador", {{"Documento", "Almacen+Tipo+Serie+Folio"}});
    table("Alumnos", "Alumnos",
          {
              {"Tutor", "RFCTutor+CURP"},
              {"CURP", "CURP"},
          });
  }

  void oneTagTables() {
    // Tables of one tag. Carta Porte rows are keyed by the document kind, then the document; goods rows
    // add their number. A sea container has no car: its key ends in a blank car number.
    const std::string porte = "CFDTipo+Almacen+Serie+Folio";
    // Each entry gives the table, its description, its one tag and the key; every tag gets the
    // live-rows condition.
    const std::tuple<const char*, const char*, const char*, std::string> oneTag[] = {
        {"DocsCtrl", "Control y Seguimiento de Documentos", "Folios", "Tipo+Almacen+Serie+Folio+Codigo"},
        {"CFDLeynd", "(CFD) Complemento Leyendas Fiscales", "Folios", "Almacen+Serie+Folio"},
        {"CFDINE", "(CFD) Complemento INE", "Folios", "Almacen+Serie+Folio"},
        {"CPCarta", "(CFD) Carta Porte", "Folios", porte},
        {"CPUbica", "(CFD) Carta Porte, Ubicaciones", "Folios", porte},
        {"CPMercs", "(CFD) Carta Porte, Mercancías", "Folios", porte},
        {"CPMerc", "(CFD) Carta Porte, Mercancía", "Folios", porte + "+Partida"},
        {"CPMerDet", "(CFD) Carta Porte, Detalle de Mercancía", "Folios", porte + "+Partida"},
        {"CPCanTra", "(CFD) Carta Porte, Cantidad Transportada", "Folios", porte + "+Partida"},
        {"CPPedim", "(CFD) Carta Porte, Pedimentos", "Folios", porte + "+Partida"},
        {"CPGuias", "(CFD) Carta Porte, Guías", "Folios", porte + "+Partida"},
        {"CPAutotr", "(CFD) Carta Porte, Autotransporte", "Folios", porte},
        {"CPFigura", "(CFD) Carta Porte, Figuras de Transporte", "Folios", porte},
        {"CPAereo", "(CFD) Carta Porte, Transporte Aéreo", "Folios", porte},
        {"CPMarit", "(CFD) Carta Porte, Transporte Marítimo", "Folios", porte},
        {"CPFerro", "(CFD) Carta Porte, Transporte Ferroviario", "Folios", porte},
        {"CPDerPas", "(CFD) Carta Porte, Derechos de Paso", "Folios", porte},
        {"CPCarro", "(CFD) Carta Porte, Carros", "Folios", porte},
        {"CPConten", "(CFD) Carta Porte, Contenedores", "Folios", porte + "+Carro"},
        {"CFDComEx", "(CFD) Comercio Exterior", "Folios", "Almacen+Serie+Folio"},
        {"ArtComEx", "(CFD) Comercio Exterior por Artículo", "Codigo", "Codigo"},
    };
    for (const auto& [name, description, tag, key] : oneTag) table(name, description, {{tag, key}});
  }

  void invoicesAndPayments() {
    // Folios is the only unique tag. FCiclo writes its own !Deleted() test instead of using
    // live(), and because of Year(Date()) the rows it covers depend on the date the condition is
    // evaluated.
    table(
        "Facturas", "(CFD) Facturas de Ventas",
        {
            {"Folios", "Serie+Folio", {}, false, kUnique},
            {"Cancelada", "Serie+Folio", live("Status == \"C\" .AND. CFDTipo == \"2\"")},
            {"Suspendido", "Serie+Folio", live("Status == \"S\" .AND. CFDTipo == \"2\"")},
            {"Pagadas", "DToS(FSaldo)+Serie",
             live("!Empty(FSaldo) .AND. Status == \"A\" .AND. Saldo == 0.00 .AND. Condicion == \"R\"")},
            {"SinSaldar", "Cliente+Serie+Folio", live("Condicion == \"R\" .AND. Saldo > 0.00")},
            {"Fecha", "DToS(Fecha)+Serie+Folio"},
            {"FCiclo", "Almacen+DToS(Fecha)", "!Deleted() .AND. Year(Fecha) == Year(Date())"},
            {"SinPagar", "Serie+Folio", live("Status == \"A\" .AND. ((Total-CajaPago) > 0.0 .OR. !Impreso)")},
            {"NoNCredito", "Serie+Folio", live("Status == \"A\" .AND. Empty(NotaCredit)")},
            {"FechaCance", "DToS(FCancelada)+Almacen", live("!Empty(FCancelada)")},
            {"Entregado", "DToS(EntregadoF)+Almacen", live("Entregado .AND. Status <> \"C\"")},
            {"Comision", "Vendedor+Folio", live("Comision == 0.00 .AND. Status == \"A\"")},
            {"Cliente", "Cliente+DtoS(Fecha)"},
            {"CliexAntic", "Cliente", live("Procede == \"A\" .AND. Status == \"A\"")},
        });
    // Almacenes keys on Folio alone, so rows of different stores and series with the same folio
    // share a key.
    table("FactPar", "(CFD) Partidas de Facturas de Ventas",
          {
              {"Folios", "Almacen+Serie+Folio"},
              {"Almacenes", "Folio"},
          });
    table("ImpDoctos", "(CFD) Control de Impuestos Generados", {{"Folios", "Documento+Almacen+Serie+Folio"}});
    table("ImpParts", "(CFD) Control de Impuestos Generados por Partidas",
          {
              {"Codigo", "Documento+Almacen+Serie+Folio+Codigo+Partida"},
              {"Folios", "Documento+Almacen+Serie+Folio"},
          });
    // Only Folios is unique; Cancelado writes its own !Deleted() test and keys cancelled receipts
    // by customer.
    table("FacPagos", "(CFD) Recibos Electrónicos de Pagos",
          {
              {"Folios", "Serie+Folio", {}, false, kUnique},
              {"Cancelado", "Cliente+Serie+Folio", "!Deleted() .AND. Status == \"C\""},
              {"Fecha", "DToS(Fecha)"},
          });
    table("CFDPagos", "(CFD) Recibos Electrónicos de Pagos, Pago",
          {
              {"Folios", "Serie+Folio"},
              {"Fecha", "DToS(Fecha)"},
          });
    table("CFDPgRel", "(CFD) Recibos Electrónicos de Pagos, Relacionados",
          {
              {"Folios", "Serie+Folio+Pago"},
              {"CFD", "FolFiscal"},
              {"RelDoctos", "RelAlmacen+RelSerie+RelFolio"},
          });
    table("CFDPRImp", "(CFD) Recibos Electrónicos de Pagos, Relación de Impuestos",
          {{"Folios", "Serie+Folio+Pago+FolFiscal"}});
  }

  void cashAndReceivables() {
    // FCiclo and Cierre carry their own conditions starting with !Deleted(); the other tags get
    // the live-rows condition.
    table("CajaPago", "Caja de Pagos a Documentos de Venta",
          {
              {"CajaFecha", "Caja+DtoS(Fecha)+TipoDoc"},
              {"Folios", "TipoDoc+Serie+Folio"},
              {"Fecha", "DtoS(Fecha)+TipoDoc"},
              {"FCiclo", "DToS(Fecha)+TipoDoc", "!Deleted() .AND. Year(Fecha) == Year(Date())"},
              {"Cierre", "DtoS(Fecha)+TipoDoc", "!Deleted() .AND. Cierre"},
          });
    documentTags("NotaCred", "Notas de Crédito", {});
    table("NCredPar", "Partidas de Notas de Crédito", {{"Folios", "Serie+Folio"}});
    // The Factura tag of transfers holds only live rows whose DoctoTipo is "f".
    documentTags("Traslado", "(CFD) Traslados de Mercancías", live("DoctoTipo == \"f\""));
    table("TrasPar", "(CFD) Partidas de Traslados", {{"Folios", "Almacen+Serie+Folio"}});
    table("CxCDocs", "Cartera de Cuentas por Cobrar",
          {
              {"Folios", "Serie+Folio"},
              {"Cliente", "Cliente+Serie+Folio"},
              {"Fecha", "DtoS(Aplica)+Serie+Folio"},
          });
    // PagProm holds only the live movements whose concept is "PP".
    table("CuenxCob", "Cuentas por Cobrar, Movimientos",
          {
              {"Folios", "Serie+Folio+DtoS(Aplica)"},
              {"Cliente", "Cliente+Serie+Folio+DtoS(Aplica)"},
              {"Fecha", "DtoS(Aplica)+Serie+Folio"},
              {"FolioxMov", "FolioMovto"},
              {"FVencidos", "DtoS(Vence)"},
              {"PagProm", "Serie+Folio+DtoS(Aplica)", live("Concepto == \"PP\"")},
          });
  }
};

std::vector<zIndex> catalogue() {
  // A fresh Catalogue per call, because tables() moves its list out.
  return Catalogue().tables();
}

const std::vector<zIndex>& complete() {
  // Built on the first call, under the language's guarantee for local statics, and kept until the
  // program ends; every caller shares this one list.
  static const std::vector<zIndex> list = catalogue();
  return list;
}

// The workgroup tools' tables (messenger, notices, presence, agenda): made on first use, in the
// system folder or the data folder, and not walked with the company's tables.
const std::vector<zIndex>& workgroup() {
  // Built once on first use, like complete(). Citas writes its own condition; the other tags get
  // the live-rows condition through AddTag.
  static const std::vector<zIndex> list = [] {
    std::vector<zIndex> l;
    zIndex& messenger = l.emplace_back("Messnger", "Mensajero Interno");
    messenger.AddTag("Recibir", "Recibe");
    messenger.AddTag("Enviar", "Envia");
    l.emplace_back("MsgLeido", "Mensajes Leídos").AddTag("Marca", "Id+Estacion");
    zIndex& users = l.emplace_back("Usuarios", "Usuarios");
    users.AddTag("Estacion", "User+Estacion");
    // IIf maps a true IAmHere to "0" and a false one to "1", so in ascending order present users
    // come first.
    users.AddTag("EnLinea", "IIf(IAmHere, \"0\", \"1\")");
    zIndex& agenda = l.emplace_back("Calendar", "Calendario de Tareas");
    agenda.AddTag("Citas", "DtoS(FechaIni)+HoraIni", "Status == \" \" .AND. !Deleted()");
    agenda.AddTag("Completa", "DtoS(FechaIni)+HoraIni");
    return l;
  }();
  return list;
}

}  // namespace

// lInstall is not used. With lParams the Params table comes first, with no tags.
std::vector<zIndex> CARGAINDICES(bool lParams, bool /*lInstall*/) {
  std::vector<zIndex> list;
  if (lParams) list.emplace_back("Params", "Parámetros del Sistema");
  const auto& all = complete();
  // The caller receives a copy and may change it without touching the shared list.
  list.insert(list.end(), all.begin(), all.end());
  return list;
}

// Company tables are searched before workgroup ones, so a name in both resolves to the company
// table. The pointer stays valid for the whole run because both lists are static.
const zIndex* indexDefinition(std::string_view table) {
  const std::string wanted = core::asciiUpper(table);
  for (const auto& list : {&complete(), &workgroup()})
    for (const auto& d : *list)
      if (core::asciiUpper(d.cDBF) == wanted) return &d;
  return nullptr;
}

}  // namespace noravik::data
