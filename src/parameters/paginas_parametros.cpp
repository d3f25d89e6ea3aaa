/*
 * Describes the INI-backed parameter pages as data and writes their values. Each page is a list of
 * FilaParametro rows naming an INI section, key, default and form, built by small helpers and
 * collected once into a static vector. formaEscrita turns an edited value into the text a row's
 * form stores, or no text when the value cannot be stored. codificarEscapes and decodificarEscapes
 * keep multi-line memo text on one INI line. escribirIni applies a batch of set-or-remove changes
 * to the INI under an exclusive lock file and replaces the file in one step.
 */
#include "parameters/paginas_parametros.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "foundation/settings/ini_file.h"
#include "foundation/text/escapes.h"
#include "platform/core/decimal.h"
#include "platform/core/durable_file.h"
#include "platform/core/error.h"

namespace noravik::parameters {

namespace fs = std::filesystem;
using core::Value;

namespace {

// A checkbox row; its default is the given logical value (false unless told).
FilaParametro casilla(std::string caption, std::string seccion, std::string clave, bool omision = false) {
  FilaParametro f;
  f.caption = std::move(caption);
  f.seccion = std::move(seccion);
  f.clave = std::move(clave);
  f.omision = Value(omision);
  return f;
}

// A numeric row. The default text is parsed as a Decimal. decimales -1 writes the number as it
// prints, while 0 or more fixes the digits.
FilaParametro numero(std::string caption, std::string seccion, std::string clave, const char* omision,
                     Forma forma = Forma::Numero, int decimales = -1) {
  FilaParametro f;
  f.caption = std::move(caption);
  f.seccion = std::move(seccion);
  f.clave = std::move(clave);
  f.omision = Value(core::Decimal::fromText(omision));
  f.forma = forma;
  f.decimales = decimales;
  return f;
}

// A free-text row whose default is an empty text; Forma::Memo turns it into a multi-line box.
FilaParametro texto(std::string caption, std::string seccion, std::string clave, Forma forma = Forma::Texto) {
  FilaParametro f;
  f.caption = std::move(caption);
  f.seccion = std::move(seccion);
  f.clave = std::move(clave);
  f.omision = Value(std::string());
  f.forma = forma;
  return f;
}

// A choice row. With Forma::Lista the option text itself is stored; with ListaPos and ListaPosCero
// its 1-based position is stored.
FilaParametro lista(std::string caption, std::string seccion, std::string clave,
                    std::vector<std::string> opciones, Forma forma, Value omision) {
  FilaParametro f;
  f.caption = std::move(caption);
  f.seccion = std::move(seccion);
  f.clave = std::move(clave);
  f.opciones = std::move(opciones);
  f.forma = forma;
  f.omision = std::move(omision);
  return f;
}

// Hidden rows stay in the page's list and keep their section and key.
FilaParametro oculta(FilaParametro f) {
  f.visible = false;
  return f;
}

// Sets the caption of the group the row is shown under.
FilaParametro en(std::string grupo, FilaParametro f) {
  f.grupo = std::move(grupo);
  return f;
}

// Rows given nivel kNivelGeneral + 1 are marked one level above it.
constexpr int kNivelGeneral = 2;

// "Preguntar al Imprimir": the box shows the opposite of the setting; missing, the box is unchecked.
FilaParametro preguntarAlImprimir(std::string clave) {
  FilaParametro f = casilla("Preguntar al Imprimir", "CONFIG", std::move(clave), true);
  f.invertido = true;
  return f;
}

// General sales.
PaginaParametros paginaVentas() {
  PaginaParametros p{"TSysVentas", "General Ventas", "Ventas", {}, {}, {}, {}};
  // The group captions are passed to en() for each row, so rows that share a caption share a
  // group.
  const std::string d = "Documentos:";
  auto cfdi = casilla("Folios Electrónicos Digitales CFDi", "CFD", "FacturaElectronica");
  // The CFDi switch stores "Si"/"No" instead of ".T."/".F.", with "No" as its default.
  cfdi.forma = Forma::SiNo;
  cfdi.archivo = "SAT.VQ";
  cfdi.omision = Value(std::string("No"));
  p.filas.push_back(en(d, cfdi));
  p.filas.push_back(en(d, casilla("Forzar Condición de Venta", "DEFAULT", "CxC_ForzarCredito")));
  p.filas.push_back(en(d, casilla("Cambiar Moneda", "DEFAULT", "VentaDorales")));
  p.filas.push_back(en(d, casilla("Corte de Caja por Cierre", "DEFAULT", "CorteCajaporCierre")));
  auto dec = numero("Decimales en Existencias:", "CONFIG", "Decimales", "0");
  // The allowed values leave out 1; any other value is met with `mensaje`, and `reinicio` is the
  // value given for that case.
  dec.permitidos = {"0", "2", "3", "4", "5", "6"};
  dec.mensaje = "Valor No Permitido.\r\nValores Válidos: 0, 2, 3, 4, 5, 6";
  dec.reinicio = "0";
  p.filas.push_back(en(d, dec));
  p.filas.push_back(en(d, numero("Cantidad Nuevo Renglón:", "DEFAULT", "VentaPartida", "0")));
  p.filas.push_back(en(d, numero("Monto Máximo en Caja:", "DEFAULT", "EfectivoCaja", "0")));
  const std::string g = "Control General de usuarios";
  p.filas.push_back(en(g, casilla("Modificar I.V.A por partida", "CONFIG", "CambiaIVA")));
  p.filas.push_back(en(g, casilla("Modificar Descuento por Partida", "CONFIG", "CambiaDescto")));
  // Stores the position of the chosen option (1 = "Porcentaje %"), which is also the default.
  p.filas.push_back(en(g, lista("Descuento en:", "CONFIG", "DescuentosToM", {"Porcentaje %", "Monto $"},
                                Forma::ListaPos, Value(core::Decimal(1)))));
  p.filas.push_back(en(g, oculta(casilla("Modificar Comentario por Partida", "CONFIG", "ComentarioVentas"))));
  auto alumno = oculta(casilla("Seleccionar Alumno", "CONFIG", "Alumnos"));
  // Also hidden, and flagged with limpiarAlAbrir.
  alumno.limpiarAlAbrir = true;
  p.filas.push_back(en(g, alumno));
  p.filas.push_back(en(g, casilla("Agrupar Códigos en Partidas", "CONFIG", "AgrupaPartidas")));
  p.filas.push_back(en(g, casilla("Duplicar Códigos en Partidas", "CONFIG", "MultiPartidas")));
  p.filas.push_back(en(g, casilla("Impresión Agrupada por Línea", "CONFIG", "VentasLinea")));
  p.filas.push_back(en(g, casilla("Tomar Fecha de Trabajo de la PC", "CONFIG", "FechaSesionPC")));
  const std::string m = "Mostrador:";
  p.filas.push_back(en(m, casilla("Modificar Nombre", "CONFIG", "DatosMostrador")));
  return p;
}

// The main window's background.
PaginaParametros paginaPantalla() {
  PaginaParametros p{"TSysPantalla", "Pantalla", "Pantalla", {}, {}, {}, {}};
  p.filas.push_back(texto("Imagen:", "DESKTOP", "image"));
  // Stores the option text itself, defaulting to "Normal".
  p.filas.push_back(lista("Posición:", "DESKTOP", "position", {"Normal", "Centrado", "Mosaico", "Expandir"},
                          Forma::Lista, Value(std::string("Normal"))));
  return p;
}

PaginaParametros paginaMiscelaneos() {
  PaginaParametros p{"TSysMiscelaniios", "Misceláneos", "Misceláneos", {}, {}, {}, {}};
  p.filas.push_back(en("Excel", casilla("Grabar Archivo Directo.", "EXCEL", "Grabar")));
  p.filas.push_back(en("Excel", texto("Ubicación", "EXCEL", "Directorio")));
  p.filas.push_back(en("Al Seleccionar Imágen de un  Artículo:",
                       casilla("Copiar Imágenes a Carpeta de Sistema", "CONFIG", "CopiarImagen")));
  p.filas.push_back(en("Otros:", casilla("Mostrar Títulos de Botónes", "CONFIG", "BarNombres", true)));
  p.filas.push_back(en("Otros:", casilla("Escalar la Pantalla", "DESKTOP", "Escalar", true)));
  p.filas.push_back(en("Otros:", lista("Vistas:", "CONFIG", "Vista", {"Agrupadas", "Desglose de Datos"},
                                       Forma::ListaPos, Value(core::Decimal(1)))));
  const std::string c = "Confirmar antes de...:";
  p.filas.push_back(en(c, casilla("Guardar cambios a Registros", "CONFIG", "Cambios")));
  p.filas.push_back(en(c, casilla("Eliminar Registros", "CONFIG", "Eliminar")));
  p.filas.push_back(en(c, casilla("Salir del Sistema", "CONFIG", "Salir")));
  p.filas.push_back(
      en("Actualizaciones", casilla("Verificar Nuevas Versiones", "CONFIG", "VerificaActualizar", true)));
  p.filas.push_back(
      en("Actualizaciones", oculta(casilla("Control de Timbres", "CONFIG", "ControlTimbres", true))));
  // Through `siempre`, MultiImpuestos in [DEFAULT] is given ".T." as this page's fixed value.
  p.siempre.push_back({{"DEFAULT", "MultiImpuestos"}, ".T."});
  return p;
}

PaginaParametros paginaSucursal() {
  PaginaParametros p{"TSysSucursal", "Sucursal", "Sucursal", {}, {}, {}, {}};
  auto datos = casilla("Datos de Sucursal", "SUCURSAL", "Datos");
  // The box also carries CONFIG/SucursalDatos (tambien), and its lecturas list the SUCURSAL keys
  // Datos and Precios.
  datos.tambien = {{"CONFIG", "SucursalDatos"}};
  datos.lecturas = {{"SUCURSAL", "Datos"}, {"SUCURSAL", "Precios"}};
  p.filas.push_back(datos);
  auto local = oculta(casilla("Precios por Sucursal", "SUCURSAL", "PrecioLocal"));
  local.lecturas = {{"CONFIG", "SucursalPrecios"}, {"SUCURSAL", "PrecioLocal"}};
  p.filas.push_back(local);
  const std::string a = "Actualización de Precios desde Matríz:";
  auto actualiza = casilla("Actualizar Precios", "SUCURSAL", "ActualizaPrecio");
  // habilitadaPor names another row by caption: updating prices hangs on "Datos de Sucursal", and
  // the server field on "Actualizar Precios". A caption changed on one side breaks the link.
  actualiza.habilitadaPor = "Datos de Sucursal";
  p.filas.push_back(en(a, actualiza));
  auto servidor = texto("Servidor de Precios:", "SUCURSAL", "Server");
  servidor.habilitadaPor = "Actualizar Precios";
  p.filas.push_back(en(a, servidor));
  return p;
}

// The INI half of the prices page; its Params half is drawn by TSysPrecios.
PaginaParametros paginaPrecios() {
  PaginaParametros p{"TSysPrecios", "Precios", "Precios", {}, {}, {}, {}};
  p.filas.push_back(casilla("Control de Precios por Cliente:", "CONFIG", "PrecioxCliente"));
  p.filas.push_back(casilla("Validar Costos:", "CONFIG", "ValidaCostos"));
  auto dec = numero("Decimales en Precios:", "CONFIG", "PrecioDecimales", "0");
  dec.permitidos = {"0", "2", "3", "4", "5", "6"};
  dec.mensaje = "Valor No Permitido.\r\nValores Válidos: 0, 2, 3, 4, 5, 6";
  // Same allowed decimals as the sales page, but reinicio here is "2".
  dec.reinicio = "2";
  p.filas.push_back(dec);
  const std::string v = "Visualizar:";
  // The default rate is the text "0.16", parsed as a Decimal.
  p.filas.push_back(en(v, numero("I.V.A.:", "CONFIG", "TasaIVA", "0.16")));
  p.filas.push_back(en(v, casilla("I.E.P.S.:", "CONFIG", "IEPS")));
  p.filas.push_back(en(v, casilla("I.S.H.:", "CONFIG", "ISSH")));
  p.filas.push_back(en(v, casilla("I.E.P.S. Gasolinas:", "CONFIG", "IEPSGasolinas")));
  p.filas.push_back(en(v, casilla("Retención I.S.R.", "CONFIG", "ISR_Retenido")));
  p.filas.push_back(en(v, casilla("Retención I.V.A.", "CONFIG", "IVA_Retenido")));
  // Hidden, and the same DEFAULT/MultiImpuestos key that the miscellaneous page fixes at ".T.".
  p.filas.push_back(oculta(casilla("Multi-Impuestos", "DEFAULT", "MultiImpuestos")));
  p.filas.push_back(en("Precios por Volúmen", lista("Unidades:", "DEFAULT", "CantVolumen",
                                                    {"Hasta las Unidades", "A partir de las Unidades"},
                                                    Forma::ListaPos, Value(core::Decimal(2)))));
  // The hidden ISH rate starts at 0 whenever the page opens.
  p.siempre.push_back({{"CONFIG", "TasaISH"}, "0"});
  return p;
}

PaginaParametros paginaCompras() {
  PaginaParametros p{"TSysCompras", "Compras", "Compras", {}, {}, {}, {}};
  p.filas.push_back(en("Partidas", numero("Cantidad Nuevo Renglón:", "DEFAULT", "CompraPartida", "0")));
  p.filas.push_back(en("Partidas", casilla("Modificar Impuesto por Partida", "DEFAULT", "CompraCambiaIVA")));
  p.filas.push_back(
      en("Partidas", casilla("Modificar Comentario por Partida", "DEFAULT", "CompraComentario")));
  const std::string c = "Control en Cuentas por Pagar";
  auto contado = casilla("Facturas Contado", "CREDITOS", "CxPContado");
  // Both receivable switches carry nivel kNivelGeneral + 1.
  contado.nivel = kNivelGeneral + 1;
  auto credito = casilla("Facturas Crédito", "CREDITOS", "CxPCredito");
  credito.nivel = kNivelGeneral + 1;
  p.filas.push_back(en(c, contado));
  p.filas.push_back(en(c, credito));
  return p;
}

PaginaParametros paginaCotizaciones() {
  PaginaParametros p{"TSysCotizaciones", "Cotizaciones", "Cotizaciones", {}, {}, {}, {}};
  p.filas.push_back(casilla("Revalidar Precios por Cliente", "DEFAULT", "Cotiza_CtrlPrecxCliente"));
  // Memo rows are stored on one line with their line breaks escaped; see formaEscrita.
  p.filas.push_back(texto("Comentario:", "COMENTARIOS", "Cotizacion", Forma::Memo));
  return p;
}

PaginaParametros paginaNotasVenta() {
  PaginaParametros p{"TSysNotasVenta", "Notas de Venta", "Nota de Venta", {}, {}, {}, {}};
  const std::string c = "Controles:";
  p.filas.push_back(en(c, preguntarAlImprimir("NotaVentaImprime")));
  p.filas.push_back(en(c, casilla("I.V.A Inlcuido Activado.", "DEFAULT", "NotaVenta_IVAIncluido")));
  p.filas.push_back(en(c, casilla("Mostrador por Defecto", "DEFAULT", "NotaVtaMostrador")));
  p.filas.push_back(en(c, casilla("Sólo factura Notas Mostrador", "CONFIG", "NotaCliente1")));
  p.filas.push_back(en(c, oculta(casilla("Modificar Notas", "CONFIG", "NotaVentaEdita"))));
  p.filas.push_back(en(c, oculta(casilla("Ver Publicidad", "CONFIG", "NtaVtaPublicidad"))));
  // Six sequences whose position (1 to 6) is stored, defaulting to the first.
  p.filas.push_back(en(
      c, lista("Secuencia:", "CONFIG", "NotaVenta_CtrlDoc",
               {"1.Grabar 2.Pagar e Imprimir en Caja", "1.Grabar 2.Iimprimir 3.Salir, 4.Paga en Caja",
                "1.Grabar 2.Imprimir sin salir 3.Paga en Caja", "1.Grabar sin salir 2.Paga e Imprime en Caja",
                "1.Grabar 2.Pagar 3.Imprime y Salir.", "1.Grabar 2.Pagar 3.Imprime sin Salir."},
               Forma::ListaPos, Value(core::Decimal(1)))));
  p.filas.push_back(
      en("Punto de Venta", oculta(casilla("Pantalla de Punto de Venta", "CONFIG", "PuntoVenta"))));
  const std::string x = "Control en Cuentas por Cobrar";
  p.filas.push_back(en(x, casilla("Nota Venta Contado", "CREDITOS", "CxCNVtaContado")));
  p.filas.push_back(en(x, casilla("Nota Venta Crédito", "CREDITOS", "CxCNVtaCredito")));
  p.filas.push_back(texto("Comentario:", "COMENTARIOS", "NotaVenta", Forma::Memo));
  // `borrar` lists two CONFIG keys of this page that are meant to be removed.
  p.borrar = {{"CONFIG", "NotaVentaPagar"}, {"CONFIG", "NotaVentaPagaDirecto"}};
  return p;
}

PaginaParametros paginaFacturas() {
  PaginaParametros p{"TSysFacturas", "Facturas", "Comentarios", {}, {}, {}, {}};
  for (FilaParametro f :
       {preguntarAlImprimir("FacturaDirecta"), casilla("Pagar en Área de Caja", "CONFIG", "FacturaPagar"),
        casilla("Pagar al Grabar", "CONFIG", "FacturaPagaDirecto")})
    p.filas.push_back(en("Controles:", std::move(f)));
  // No "Control en Cuentas por Cobrar" here: an invoice's receivable is reversed, on cancelling,
  // exactly as its save posted it, whatever a switch says.
  p.filas.push_back(texto("Comentario:", "COMENTARIOS", "Factura", Forma::Memo));
  // The two payment switches are declared mutually exclusive by their captions.
  p.excluyentes = {{"Pagar en Área de Caja", "Pagar al Grabar"}};
  return p;
}

PaginaParametros paginaPuntosPremia() {
  PaginaParametros p{"TSysPagoxPuntos", "Puntos Premia", "Puntos Premia", {}, {}, {}, {}};
  p.filas.push_back(
      lista("Aplicación de Puntos:", "PTPREMIA", "Tipo",
            {"% del Total de la Venta", "% del Subtotal de Venta", "% Utilidad", "Puntos por Producto"},
            Forma::ListaPosCero, Value(core::Decimal(1))));
  // NumeroCero with 4 decimals writes a percentage of 5 as "0#5.0000"; the unit value below uses 2
  // decimals.
  p.filas.push_back(numero("Porcentaje:", "PTPREMIA", "Numero", "0", Forma::NumeroCero, 4));
  p.filas.push_back(
      numero("Valor Unitario de Punto Premia $:", "PTPREMIA", "Valor", "0", Forma::NumeroCero, 2));
  p.filas.push_back(en("Aplicar puntos en:", casilla("Notas de Venta", "PTPREMIA", "Notas")));
  p.filas.push_back(en("Aplicar puntos en:", casilla("Facturas", "PTPREMIA", "Facturas")));
  return p;
}

PaginaParametros paginaComentarios() {
  PaginaParametros p{"TSysComentarios", "Comentarios", "Comentarios", {}, {}, {}, {}};
  p.filas.push_back(texto("Movimientos al Inventario:", "COMENTARIOS", "MovInv", Forma::Memo));
  p.filas.push_back(texto("Orden de Compra:", "COMENTARIOS", "OrdenCompra", Forma::Memo));
  p.filas.push_back(texto("Pagos Programados", "COMENTARIOS", "PagoProgramado", Forma::Memo));
  return p;
}

// The order here is the order paginasParametros() hands the pages out.
std::vector<PaginaParametros> build() {
  std::vector<PaginaParametros> pages;
  pages.push_back(paginaVentas());
  pages.push_back(paginaPantalla());
  pages.push_back(paginaMiscelaneos());
  pages.push_back(paginaSucursal());
  pages.push_back(paginaPrecios());
  pages.push_back(paginaCompras());
  pages.push_back(paginaCotizaciones());
  pages.push_back(paginaNotasVenta());
  pages.push_back(paginaFacturas());
  pages.push_back(paginaPuntosPremia());
  pages.push_back(paginaComentarios());
  return pages;
}

}  // namespace

// Picks the widget for the row's form: Logico and SiNo get a checkbox, Memo a multi-line box, the
// three list forms a drop-down, and every other form (numbers, text) a plain field.
Control FilaParametro::control() const {
  switch (forma) {
    case Forma::Logico:
    case Forma::SiNo:
      return Control::Casilla;
    case Forma::Memo:
      return Control::Memo;
    case Forma::Lista:
    case Forma::ListaPos:
    case Forma::ListaPosCero:
      return Control::Lista;
    default:
      return Control::Campo;
  }
}

const std::vector<PaginaParametros>& paginasParametros() {
  // Built on first call (thread-safe as a function-local static); every later call gets the same
  // vector.
  static const std::vector<PaginaParametros> pages = build();
  return pages;
}

// Escapes CR, LF, tab, NUL, quote and backslash so a memo fits on one INI line: "a" CR LF "b"
// becomes a\r\nb as literal characters. The backslash is escaped too, so decoding cannot mistake a
// user's own backslash for an escape.
std::string codificarEscapes(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\0':
        out += "\\0";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string decodificarEscapes(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A lone backslash at the very end is kept as it is.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char n = text[++i];
    out += foundation::escapedControl(n, "rnt0").value_or(n);
  }
  return out;
}

std::optional<std::string> formaEscrita(const FilaParametro& fila, const Value& valor) {
  // Numbers pass as they are. In text the commas are dropped and a blank text counts as 0, so
  // "1,250.5" reads as 1250.5. Any other value has no number.
  auto numberText = [&](const Value& v) -> std::optional<core::Decimal> {
    if (v.isNumber()) return v.asNumber();
    if (v.isText()) {
      std::string t = v.asText();
      std::erase(t, ',');
      if (t.find_first_not_of(' ') == std::string::npos) return core::Decimal(0);
      return core::Decimal::parse(t);
    }
    return std::nullopt;
  };
  switch (fila.forma) {
    case Forma::Logico: {
      bool on = valor.isLogical() && valor.asLogical();
      // Non-logical values count as off. invertido flips what is stored, so an unchecked
      // "Preguntar al Imprimir" box writes ".T.".
      if (fila.invertido) on = !on;
      return std::string(on ? ".T." : ".F.");
    }
    case Forma::SiNo:
      return std::string(valor.isLogical() && valor.asLogical() ? "Si" : "No");
    case Forma::Numero:
    case Forma::NumeroCero: {
      const auto n = numberText(valor);
      if (!n) return std::nullopt;
      const std::string text = fila.decimales >= 0 ? n->toFixed(fila.decimales) : n->toString();
      // With decimales 2, a value of 3.5 is written "3.50"; NumeroCero adds "0#" in front. Text
      // that does not parse gives no result, and the key is then not written.
      return (fila.forma == Forma::NumeroCero ? "0#" : "") + text;
    }
    case Forma::Texto:
      // A non-text value stores an empty text.
      return valor.isText() ? valor.asText() : std::string();
    case Forma::Memo: {
      std::string t = valor.isText() ? valor.asText() : std::string();
      while (!t.empty() && (t.back() == ' ' || t.back() == '\r' || t.back() == '\n')) t.pop_back();
      return codificarEscapes(t);
    }
    case Forma::Lista: {
      const auto n = numberText(valor);
      // Only positions from 1 to the option count can be stored: on the background page, 2 stores
      // "Centrado" and 5 gives no result.
      if (!n || *n < core::Decimal(1) || *n > core::Decimal(static_cast<long long>(fila.opciones.size())))
        return std::nullopt;
      return fila.opciones[static_cast<size_t>(std::stoi(n->toString())) - 1];
    }
    case Forma::ListaPos:
    case Forma::ListaPosCero: {
      const auto n = numberText(valor);
      if (!n) return std::nullopt;
      // The position is rounded to a whole number: 2.6 is stored as "3".
      return (fila.forma == Forma::ListaPosCero ? "0#" : "") + n->round(0).toString();
    }
  }
  return std::nullopt;
}

// Applies every change or none. A value is set, while an empty valor removes the key if it exists.
void escribirIni(const fs::path& ini, const std::vector<CambioIni>& cambios) {
  // Line breaks are refused before anything is touched; one bad value stops the whole batch.
  for (const auto& c : cambios)
    if (c.valor && c.valor->find_first_of("\r\n") != std::string::npos)
      throw core::Error("El valor de " + c.clave + " no puede tener saltos de línea; no se grabó nada.",
                        "Parámetros");
  // An empty batch returns without creating or locking anything.
  if (cambios.empty()) return;
  const fs::path folder = ini.has_parent_path() ? ini.parent_path() : fs::path(".");
  // A separate "<name>.lck" file carries the lock, so the INI itself can be replaced while the
  // lock is held. O_NOFOLLOW refuses a lock path that is a symbolic link.
  const int lock = ::open((ini.string() + ".lck").c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (lock < 0)
    throw core::Error("No se pudo bloquear " + ini.filename().string() + ": " + core::systemErrorText(errno),
                      "Parámetros");
  // Closing the descriptor on every exit, including throws, also releases the flock.
  struct Unlock {
    int fd;
    ~Unlock() { ::close(fd); }
  } unlock{lock};
  // Blocks until every other writer using the same lock file has finished.
  if (::flock(lock, LOCK_EX) != 0)
    throw core::Error("No se pudo bloquear " + ini.filename().string() + ": " + core::systemErrorText(errno),
                      "Parámetros");
  // The whole file is built aside from what is on disk now and replaces it in one step.
  std::string bytes;
  {
    // A missing INI reads as empty, so the batch then starts a new file.
    std::ifstream in(ini, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    bytes = ss.str();
  }
  fs::path built;
  // The copy is made in the INI's own folder under a dot-prefixed name, beside the file it will
  // replace.
  const int fd = core::createExclusiveFile(folder, "." + ini.filename().string(), ".nuevo", 0600, built);
  try {
    {
      // Through the descriptor made exclusively: the name is never opened again to write it.
      size_t done = 0;
      while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        // Interrupted writes are retried and short writes continue from where they stopped. Any
        // other failure leaves `done` short and is reported below.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
      }
      ::close(fd);
      if (done != bytes.size())
        throw core::Error("No se pudo grabar " + ini.filename().string(), "Parámetros");
    }
    // The changes are made on the copy, never on the live INI.
    foundation::TIni tmp(built);
    for (const auto& c : cambios) {
      if (c.valor)
        tmp.set(c.seccion, c.clave, Value(*c.valor));
      else if (tmp.entry(c.seccion, c.clave))
        tmp.remove(c.seccion, c.clave);
    }
    // end() is called before the copy replaces the INI.
    tmp.end();
    core::commitReplacement(built, ini);
  } catch (...) {
    std::error_code ec;
    fs::remove(built, ec);
    throw;
  }
}

}  // namespace noravik::parameters
