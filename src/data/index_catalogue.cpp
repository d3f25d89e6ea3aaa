#include "data/index_catalogue.h"

#include "platform/core/value.h"

namespace noravik::data {

void zIndex::AddTag(std::string cName, std::string cKey, std::string cFor, bool lDescend, bool lUnique) {
  tags.push_back(IndexTag{std::move(cName), std::move(cKey),
                          cFor.empty() ? std::string(kLiveRows) : std::move(cFor), lDescend, lUnique});
}

const IndexTag* zIndex::tag(std::string_view name) const {
  const std::string wanted = core::asciiUpper(name);
  for (const auto& t : tags)
    if (core::asciiUpper(t.name) == wanted) return &t;
  return nullptr;
}

namespace {

constexpr bool kUnique = true;

// "<condition> .AND. !Deleted()"
std::string live(const std::string& condition) {
  return condition + " .AND. !Deleted()";
}

std::vector<zIndex> catalogue() {
  std::vector<zIndex> list;
  auto table = [&](const char* name, const char* description) -> zIndex& {
    return list.emplace_back(name, description);
  };

  {
    zIndex& t = table("CFDDocs", "Certificados Fiscal Digital Generados");
    t.AddTag("Folios", "Serie+Folio");
    t.AddTag("Facturas", "Serie+Folio", live("Comprobant == \"I\""));
    t.AddTag("NCredito", "Serie+Folio", live("Comprobant == \"E\""));
    t.AddTag("Traslado", "Serie+Folio", live("Comprobant == \"T\""));
    t.AddTag("Pagos", "Serie+Folio", live("Comprobant == \"P\""));
    t.AddTag("Fecha", "DToS(TimbraFech)+Serie+Folio+FolFiscal");
    t.AddTag("CFD", "FolFiscal", {}, false, kUnique);
  }
  table("CFDRtLoc", "(CFD) - Retenciones Locales").AddTag("Folios", "Almacen+Serie+Folio");
  table("CFDMail", "Envío de Correos de C.F.D.").AddTag("Folios", "Serie+Folio");
  table("Almacens", "Datos de la Sucursal").AddTag("Clave", "Clave");
  table("MultOpcs", "Conceptos Varios").AddTag("Tipo", "Tipo");
  {
    zIndex& t = table("Concepto", "Conceptos");
    t.AddTag("Inventario", "Clave", live("Tipo == \"I\""));
    t.AddTag("CuenxCob", "Clave", live("Tipo == \"C\""));
    t.AddTag("CxCSAT", "ClaveSAT", live("Tipo == \"C\""));
    t.AddTag("CuenxPag", "Clave", live("Tipo == \"P\""));
    t.AddTag("Bancos", "Clave", live("Tipo == \"B\""));
    t.AddTag("Papelera", "Clave", "Deleted()");
  }
  {
    zIndex& t = table("Direccns", "Direcciones");
    const std::pair<const char*, const char*> documents[] = {{"Cotizacion", "D"}, {"NotaVenta", "K"},
                                                             {"Factura", "F"},    {"Traslado", "T"},
                                                             {"Entrega", "E"},    {"CtaPorte", "P"}};
    for (const auto& [name, tipo] : documents)
      t.AddTag(name, "Tipo+Almacen+Serie+Folio", live(std::string("Tipo == \"") + tipo + "\""));
    const std::pair<const char*, const char*> parties[] = {
        {"TPuntos", "S"},  {"Chofer", "D"}, {"Ubica", "U"},   {"Notifica", "N"},  {"Propiet", "R"},
        {"Arrendat", "A"}, {"Cajero", "J"}, {"Cliente", "C"}, {"Proveedor", "P"}, {"Vendedor", "V"}};
    for (const auto& [name, tipo] : parties)
      t.AddTag(name, "Clave", live(std::string("Tipo == \"") + tipo + "\""));
  }
  {
    zIndex& t = table("Clientes", "Clientes");
    t.AddTag("Activo", "Clave", live("Status == \"A\""));
    t.AddTag("ActiNombre", "Nombre", live("Status == \"A\""));
    t.AddTag("Clave", "Clave");
    t.AddTag("Nombre", "Nombre");
    t.AddTag("RFC", "RFC");
    t.AddTag("Papelera", "Clave", "Deleted()");
  }
  {
    zIndex& t = table("CliexMes", "Clientes, Ventas Mensuales");
    t.AddTag("Clave", "Clave+SubStr(DtoS(Mes), 1, 6)");
    t.AddTag("Fecha", "DtoS(Mes)");
  }
  table("Mostrado", "Clientes de Mostrador").AddTag("Documento", "Almacen+Tipo+Serie+Folio");
  {
    zIndex& t = table("Alumnos", "Alumnos");
    t.AddTag("Tutor", "RFCTutor+CURP");
    t.AddTag("CURP", "CURP");
  }
  table("DocsCtrl", "Control y Seguimiento de Documentos")
      .AddTag("Folios", "Tipo+Almacen+Serie+Folio+Codigo");
  table("CFDLeynd", "(CFD) Complemento Leyendas Fiscales").AddTag("Folios", "Almacen+Serie+Folio");
  table("CFDINE", "(CFD) Complemento INE").AddTag("Folios", "Almacen+Serie+Folio");
  // Carta Porte rows are keyed by the document kind, then the document; goods rows add their number.
  table("CPCarta", "(CFD) Carta Porte").AddTag("Folios", "CFDTipo+Almacen+Serie+Folio");
  table("CPUbica", "(CFD) Carta Porte, Ubicaciones").AddTag("Folios", "CFDTipo+Almacen+Serie+Folio");
  table("CPMercs", "(CFD) Carta Porte, Mercancías").AddTag("Folios", "CFDTipo+Almacen+Serie+Folio");
  table("CPMerc", "(CFD) Carta Porte, Mercancía").AddTag("Folios", "CFDTipo+Almacen+Serie+Folio+Partida");
  table("CPMerDet", "(CFD) Carta Porte, Detalle de Mercancía")
      .AddTag("Folios", "CFDTipo+Almacen+Serie+Folio+Partida");
  table("CPCanTra", "(CFD) Carta Porte, Cantidad Transportada")
      .AddTag("Folios", "CFDTipo+Almacen+Serie+Folio+Partida");
  table("CPPedim", "(CFD) Carta Porte, Pedimentos").AddTag("Folios", "CFDTipo+Almacen+Serie+Folio+Partida");
  table("CPGuias", "(CFD) Carta Porte, Guías").AddTag("Folios", "CFDTipo+Almacen+Serie+Folio+Partida");
  table("CPAutotr", "(CFD) Carta Porte, Autotransporte").AddTag("Folios", "CFDTipo+Almacen+Serie+Folio");
  table("CPFigura", "(CFD) Carta Porte, Figuras de Transporte")
      .AddTag("Folios", "CFDTipo+Almacen+Serie+Folio");
  table("CPAereo", "(CFD) Carta Porte, Transporte Aéreo").AddTag("Folios", "CFDTipo+Almacen+Serie+Folio");
  table("CPMarit", "(CFD) Carta Porte, Transporte Marítimo").AddTag("Folios", "CFDTipo+Almacen+Serie+Folio");
  table("CPFerro", "(CFD) Carta Porte, Transporte Ferroviario")
      .AddTag("Folios", "CFDTipo+Almacen+Serie+Folio");
  table("CPDerPas", "(CFD) Carta Porte, Derechos de Paso").AddTag("Folios", "CFDTipo+Almacen+Serie+Folio");
  table("CPCarro", "(CFD) Carta Porte, Carros").AddTag("Folios", "CFDTipo+Almacen+Serie+Folio");
  // A sea container has no car: its key ends in a blank car number.
  table("CPConten", "(CFD) Carta Porte, Contenedores").AddTag("Folios", "CFDTipo+Almacen+Serie+Folio+Carro");
  table("CFDComEx", "(CFD) Comercio Exterior").AddTag("Folios", "Almacen+Serie+Folio");
  table("ArtComEx", "(CFD) Comercio Exterior por Artículo").AddTag("Codigo", "Codigo");
  {
    zIndex& t = table("Facturas", "(CFD) Facturas de Ventas");
    t.AddTag("Folios", "Serie+Folio", {}, false, kUnique);
    t.AddTag("Cancelada", "Serie+Folio", live("Status == \"C\" .AND. CFDTipo == \"2\""));
    t.AddTag("Suspendido", "Serie+Folio", live("Status == \"S\" .AND. CFDTipo == \"2\""));
    t.AddTag("Pagadas", "DToS(FSaldo)+Serie",
             live("!Empty(FSaldo) .AND. Status == \"A\" .AND. Saldo == 0.00 .AND. Condicion == \"R\""));
    t.AddTag("SinSaldar", "Cliente+Serie+Folio", live("Condicion == \"R\" .AND. Saldo > 0.00"));
    t.AddTag("Fecha", "DToS(Fecha)+Serie+Folio");
    t.AddTag("FCiclo", "Almacen+DToS(Fecha)", "!Deleted() .AND. Year(Fecha) == Year(Date())");
    t.AddTag("SinPagar", "Serie+Folio", live("Status == \"A\" .AND. ((Total-CajaPago) > 0.0 .OR. !Impreso)"));
    t.AddTag("NoNCredito", "Serie+Folio", live("Status == \"A\" .AND. Empty(NotaCredit)"));
    t.AddTag("FechaCance", "DToS(FCancelada)+Almacen", live("!Empty(FCancelada)"));
    t.AddTag("Entregado", "DToS(EntregadoF)+Almacen", live("Entregado .AND. Status <> \"C\""));
    t.AddTag("Comision", "Vendedor+Folio", live("Comision == 0.00 .AND. Status == \"A\""));
    t.AddTag("Cliente", "Cliente+DtoS(Fecha)");
    t.AddTag("CliexAntic", "Cliente", live("Procede == \"A\" .AND. Status == \"A\""));
  }
  {
    zIndex& t = table("FactPar", "(CFD) Partidas de Facturas de Ventas");
    t.AddTag("Folios", "Almacen+Serie+Folio");
    t.AddTag("Almacenes", "Folio");
  }
  table("ImpDoctos", "(CFD) Control de Impuestos Generados")
      .AddTag("Folios", "Documento+Almacen+Serie+Folio");
  {
    zIndex& t = table("ImpParts", "(CFD) Control de Impuestos Generados por Partidas");
    t.AddTag("Codigo", "Documento+Almacen+Serie+Folio+Codigo+Partida");
    t.AddTag("Folios", "Documento+Almacen+Serie+Folio");
  }
  {
    zIndex& t = table("FacPagos", "(CFD) Recibos Electrónicos de Pagos");
    t.AddTag("Folios", "Serie+Folio", {}, false, kUnique);
    t.AddTag("Cancelado", "Cliente+Serie+Folio", "!Deleted() .AND. Status == \"C\"");
    t.AddTag("Fecha", "DToS(Fecha)");
  }
  {
    zIndex& t = table("CFDPagos", "(CFD) Recibos Electrónicos de Pagos, Pago");
    t.AddTag("Folios", "Serie+Folio");
    t.AddTag("Fecha", "DToS(Fecha)");
  }
  {
    zIndex& t = table("CFDPgRel", "(CFD) Recibos Electrónicos de Pagos, Relacionados");
    t.AddTag("Folios", "Serie+Folio+Pago");
    t.AddTag("CFD", "FolFiscal");
    t.AddTag("RelDoctos", "RelAlmacen+RelSerie+RelFolio");
  }
  table("CFDPRImp", "(CFD) Recibos Electrónicos de Pagos, Relación de Impuestos")
      .AddTag("Folios", "Serie+Folio+Pago+FolFiscal");
  {
    zIndex& t = table("CajaPago", "Caja de Pagos a Documentos de Venta");
    t.AddTag("CajaFecha", "Caja+DtoS(Fecha)+TipoDoc");
    t.AddTag("Folios", "TipoDoc+Serie+Folio");
    t.AddTag("Fecha", "DtoS(Fecha)+TipoDoc");
    t.AddTag("FCiclo", "DToS(Fecha)+TipoDoc", "!Deleted() .AND. Year(Fecha) == Year(Date())");
    t.AddTag("Cierre", "DtoS(Fecha)+TipoDoc", "!Deleted() .AND. Cierre");
  }
  {
    zIndex& t = table("NotaCred", "Notas de Crédito");
    t.AddTag("Folios", "Serie+Folio", {}, false, kUnique);
    t.AddTag("Cliente", "Cliente");
    t.AddTag("Factura", "DoctoSerie+DoctoFolio");
    t.AddTag("Fecha", "DtoS(Fecha)");
    t.AddTag("FechaCance", "DToS(FCancelada)+Almacen+Serie", live("!Empty(FCancelada)"));
  }
  table("NCredPar", "Partidas de Notas de Crédito").AddTag("Folios", "Serie+Folio");
  {
    zIndex& t = table("Traslado", "(CFD) Traslados de Mercancías");
    t.AddTag("Folios", "Serie+Folio", {}, false, kUnique);
    t.AddTag("Cliente", "Cliente");
    t.AddTag("Factura", "DoctoSerie+DoctoFolio", live("DoctoTipo == \"f\""));
    t.AddTag("Fecha", "DtoS(Fecha)");
    t.AddTag("FechaCance", "DToS(FCancelada)+Almacen+Serie", live("!Empty(FCancelada)"));
  }
  table("TrasPar", "(CFD) Partidas de Traslados").AddTag("Folios", "Almacen+Serie+Folio");
  {
    zIndex& t = table("CxCDocs", "Cartera de Cuentas por Cobrar");
    t.AddTag("Folios", "Serie+Folio");
    t.AddTag("Cliente", "Cliente+Serie+Folio");
    t.AddTag("Fecha", "DtoS(Aplica)+Serie+Folio");
  }
  {
    zIndex& t = table("CuenxCob", "Cuentas por Cobrar, Movimientos");
    t.AddTag("Folios", "Serie+Folio+DtoS(Aplica)");
    t.AddTag("Cliente", "Cliente+Serie+Folio+DtoS(Aplica)");
    t.AddTag("Fecha", "DtoS(Aplica)+Serie+Folio");
    t.AddTag("FolioxMov", "FolioMovto");
    t.AddTag("FVencidos", "DtoS(Vence)");
    t.AddTag("PagProm", "Serie+Folio+DtoS(Aplica)", live("Concepto == \"PP\""));
  }
  return list;
}

const std::vector<zIndex>& complete() {
  static const std::vector<zIndex> list = catalogue();
  return list;
}

// The workgroup tools' tables (messenger, notices, presence, agenda): made on first use, in the
// system folder or the data folder, and not walked with the company's tables.
const std::vector<zIndex>& workgroup() {
  static const std::vector<zIndex> list = [] {
    std::vector<zIndex> l;
    zIndex& messenger = l.emplace_back("Messnger", "Mensajero Interno");
    messenger.AddTag("Recibir", "Recibe");
    messenger.AddTag("Enviar", "Envia");
    l.emplace_back("MsgLeido", "Mensajes Leídos").AddTag("Marca", "Id+Estacion");
    zIndex& users = l.emplace_back("Usuarios", "Usuarios");
    users.AddTag("Estacion", "User+Estacion");
    users.AddTag("EnLinea", "IIf(IAmHere, \"0\", \"1\")");
    zIndex& agenda = l.emplace_back("Calendar", "Calendario de Tareas");
    agenda.AddTag("Citas", "DtoS(FechaIni)+HoraIni", "Status == \" \" .AND. !Deleted()");
    agenda.AddTag("Completa", "DtoS(FechaIni)+HoraIni");
    return l;
  }();
  return list;
}

}  // namespace

std::vector<zIndex> CARGAINDICES(bool lParams, bool /*lInstall*/) {
  std::vector<zIndex> list;
  if (lParams) list.emplace_back("Params", "Parámetros del Sistema");
  const auto& all = complete();
  list.insert(list.end(), all.begin(), all.end());
  return list;
}

const zIndex* indexDefinition(std::string_view table) {
  const std::string wanted = core::asciiUpper(table);
  for (const auto& list : {&complete(), &workgroup()})
    for (const auto& d : *list)
      if (core::asciiUpper(d.cDBF) == wanted) return &d;
  return nullptr;
}

}  // namespace noravik::data
