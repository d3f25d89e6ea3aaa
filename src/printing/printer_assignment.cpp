/*
 * Parses and formats the LPT printer entries, holds the fixed row tables of the printer, format
 * and font windows, and names the files that keep assignments at each scope.
 * AssignmentFolders::current reads the folder settings and the logged-in user, branchFile and
 * userFile build the scope file paths from them, and effectiveSection lays one scope file over the
 * main INI. formatFiles and userNames list folder contents through one extension filter that
 * ignores letter case, and printerChoices builds the list the printer pickers show.
 */
#include "printing/printer_assignment.h"

#include <algorithm>

#include "foundation/files/names.h"
#include "foundation/settings/appdata.h"
#include "foundation/settings/ini_file.h"
#include "platform/core/letter_case.h"
#include "ui/user_rights.h"

namespace noravik::printing {

namespace {

// Drops only spaces and tabs at both ends; an all-blank text gives an empty string.
std::string trim(std::string_view s) {
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  return std::string(s.substr(b, s.find_last_not_of(" \t") - b + 1));
}

// Always gives at least one field: an empty value gives one empty field, and "A;;3" gives "A", ""
// and "3".
std::vector<std::string> split(std::string_view value) {
  std::vector<std::string> fields;
  size_t from = 0;
  while (true) {
    const size_t at = value.find(';', from);
    fields.emplace_back(
        value.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
    if (at == std::string_view::npos) break;
    from = at + 1;
  }
  // Index 0 is skipped, so the first field (the printer) keeps its blanks, e.g. "HP1 ; Sí" gives
  // "HP1 " and "Sí".
  for (size_t i = 1; i < fields.size(); ++i) fields[i] = trim(fields[i]);
  return fields;
}

// Files of `folder` whose extension is `extension` in any letter case, by name ignoring case.
std::vector<std::string> filesWith(const std::filesystem::path& folder, std::string_view extension) {
  std::vector<std::string> names;
  // With the error_code overloads, a missing or unreadable folder ends the loop at once and gives
  // an empty list instead of throwing.
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    if (!entry.is_regular_file(ec)) continue;
    const std::string name = entry.path().filename().string();
    // path::extension includes the dot, so `extension` must be passed as ".z" or ".acz", not bare
    // letters.
    if (core::asciiUpper(entry.path().extension().string()) == core::asciiUpper(extension))
      names.push_back(name);
  }
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    return core::asciiUpper(a) < core::asciiUpper(b);
  });
  return names;
}

}  // namespace

LptSetting parseLpt(std::string_view value) {
  LptSetting s;
  if (trim(value).empty()) return s;
  const auto fields = split(value);
  s.printer = fields[0];
  // Exact comparison with the accented "Sí": "Si", "SI" or "No" all give no preview.
  s.preview = fields.size() > 1 && fields[1] == "Sí";
  // More than two digits falls back to the default of 1, so "100" gives 1; "0" passes this test
  // and max turns it into 1.
  if (fields.size() > 2 && !fields[2].empty() && fields[2].size() <= 2 &&
      std::all_of(fields[2].begin(), fields[2].end(), [](char c) { return c >= '0' && c <= '9'; }))
    s.copies = std::max(1, std::stoi(fields[2]));
  return s;
}

std::string formatRegisterLpt(const LptSetting& setting) {
  return setting.printer + ";" + (setting.preview ? "Sí" : "No") + ";" + std::to_string(setting.copies);
}

std::string formatLpt(const LptSetting& setting) {
  return formatRegisterLpt(setting) + ";Si";
}

// Rows in window order; multi is set only for Factura and NotaCredito. The "Corte" row's key is
// "Cortes" and its short name is empty.
const std::vector<PrinterRow>& printerRows() {
  static const std::vector<PrinterRow> rows = {
      {"Cotización", "Cotizacion", "Cotizar", false},
      {"Nota Venta", "NotaVenta", "NotaVta", false},
      {"Factura", "Factura", "Facturas", true},
      {"Caja Chica", "CajaChica", "CajaChica", false},
      {"CFDi Traslados", "Traslados", "Traslados", false},
      {"Recepción Pagos", "CFDPagos", "R.Pagos", false},
      {"Nota Credito", "NotaCredito", "NotaCred", true},
      {"Entrega de Mercancías", "EntregasMercancia", "Entregas", false},
      {"Etiquetas", "Etiquetas", "Etiquetas", false},
      {"Orden de Compra", "Pedido", "Pedidos", false},
      {"Compra", "Compra", "Compras", false},
      {"Movs. Inventario", "MovInventario", "MovInv", false},
      {"Vale", "Vale", "Vales", false},
      {"CierreVentas", "CierreVentas", "CierreVentas", false},
      {"Corte", "Cortes", "", false},
      {"Comprobante CxC", "ReciboCxC", "ReciboCxC", false},
      {"Comprobante CxP", "ReciboCxP", "ReciboCxP", false},
  };
  return rows;
}

// An empty shownDefault, as for the two Comprobante rows, makes the format window show no name for
// a missing key.
const std::vector<FormatRow>& formatRows() {
  static const std::vector<FormatRow> rows = {
      {"Cotización", "Cotizacion", "Cotizacion.Z"},
      {"Nota Venta", "NotaVenta", "NotaVenta.Z"},
      {"Factura", "Factura", "Factura.Z"},
      {"Caja Chica", "CajaChica", "CajaChica.Z"},
      {"CFDi Pagos", "CFDPagos", "Traslado10.Z"},
      {"CFDi Traslados", "Traslados", "Traslado10.Z"},
      {"Nota Credito", "NotaCredito", "NotaCredito.Z"},
      {"Entrega de Mercancía", "Entrega", "Entrega.Z"},
      {"Orden de Compra", "Pedido", "Pedido.Z"},
      {"Compra", "Compra", "Compra.Z"},
      {"Movs. Inventario", "MovInventario", "MovInventario.Z"},
      {"Vale", "Vale", "Vale.Z"},
      {"CierreVentas", "CierreVentas", "CierreVentas.Z"},
      {"Comprobante CxC", "ReciboCxC", ""},
      {"Comprobante CxP", "ReciboCxP", ""},
  };
  return rows;
}

// The size defaults must be integer text, since showScope passes them to std::stoi when a stored
// size is not usable.
const std::vector<FontKey>& fontKeys() {
  static const std::vector<FontKey> keys = {
      {"TituloNombre", "Arial", "Arial", true}, {"TituloAlto", "12", "12", false},
      {"StdNombre", "Arial", "Courier", true},  {"StdAlto", "10", "10", false},
      {"StdAncho", "10", "10", false},          {"PartNombre", "Courier", "Courier", true},
      {"PartAlto", "10", "10", false},          {"PartAncho", "8", "8", false},
      {"BldNombre", "Arial", "Courier", true},  {"BldAlto", "10", "10", false},
  };
  return keys;
}

AssignmentFolders AssignmentFolders::current() {
  using foundation::appdataGet;
  AssignmentFolders f;
  f.systemFolder = foundation::localPath(appdataGet<std::string>("DIR_Sistema", ""));
  f.mainIni = f.systemFolder / "Noravik.Ini";
  f.usersFolder = foundation::localPath(appdataGet<std::string>("DIR_Usuarios", "Usuarios\\"));
  f.formatsFolder = foundation::localPath(appdataGet<std::string>("DIR_Formatos", "Formatos\\"));
  // Blanks are trimmed so branchFile builds the path from the bare branch name.
  f.branch = trim(appdataGet<std::string>("cAlmacen", ""));
  f.multiWarehouse = appdataGet<bool>("MultiAlmacenes", false);
  // The user stays empty when no user rights are available.
  if (const auto rights = ui::currentUserRights()) f.user = rights->userName();
  return f;
}

std::filesystem::path AssignmentFolders::branchFile() const {
  return systemFolder / (branch + ".cfg");
}

std::filesystem::path AssignmentFolders::userFile(const std::string& name) const {
  // The name is trimmed, so " ana " and "ana" name the same file.
  return usersFolder / (trim(name) + ".cfg");
}

// Keys are stored after foundation::foldCase, so any lookup in the result must fold its key the
// same way. Later loads overwrite earlier ones, so for key K in both files the scope file's value
// wins. General loads only the main INI.
std::map<std::string, std::string> effectiveSection(const AssignmentFolders& folders, Scope scope,
                                                    const std::string& user, std::string_view section) {
  std::map<std::string, std::string> values;
  auto load = [&](const std::filesystem::path& file) {
    const foundation::TIni ini(file);
    for (const auto& key : ini.entries(section)) values[foundation::foldCase(key)] = *ini.entry(section, key);
  };
  load(folders.mainIni);
  // Branch and User are exclusive: a user's scope never sees the branch file.
  if (scope == Scope::Branch) load(folders.branchFile());
  if (scope == Scope::User) load(folders.userFile(user));
  return values;
}

std::vector<std::string> formatFiles(const std::filesystem::path& folder) {
  return filesWith(folder, ".z");
}

std::vector<std::string> userNames(const std::filesystem::path& folder) {
  auto names = filesWith(folder, ".acz");
  // stem drops the extension, so "Ana.AcZ" gives "Ana".
  for (auto& n : names) n = std::filesystem::path(n).stem().string();
  return names;
}

std::vector<std::string> printerChoices(std::vector<std::string> installed) {
  // Plain ascending sort, which is case-sensitive, unlike filesWith's ordering.
  std::sort(installed.begin(), installed.end());
  installed.insert(installed.begin(), "Default");
  return installed;
}

}  // namespace noravik::printing
