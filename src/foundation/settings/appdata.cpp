/*
 * Builds and serves the one settings object of the process. ZAppData's constructor declares the
 * common members with their start values, and TAppData's adds business defaults and overrides
 * some. A static shared pointer holds the object until resetAppData puts a fresh one there.
 * appdataGet and appdataNumber convert members with a fallback, and workingDate keeps the working
 * date in step with the clock. The last functions act on the tables and data sources registered in
 * the object.
 */
#include "foundation/settings/appdata.h"

#include <utility>

#include "foundation/logs/debug.h"
#include "foundation/settings/working_date.h"
#include "platform/core/date.h"
#include "platform/core/error.h"

namespace noravik::foundation {
namespace {

using core::Value;

// Wraps C strings as the text items of one array value.
Value textArray(std::initializer_list<const char*> items) {
  core::Array a;
  for (const char* s : items) a.emplace_back(s);
  return Value::array(std::move(a));
}

// Created on first use. resetAppData assigns a new object here, and appDataValue shares ownership,
// so a value taken earlier keeps showing the object it was taken from.
std::shared_ptr<TAppData>& instance() {
  static std::shared_ptr<TAppData> appData = std::make_shared<TAppData>();
  return appData;
}

}  // namespace

ZAppData::ZAppData() {
  const Value nil;
  // Members set to nil and to empty text read differently: appdataGet<std::string> returns its
  // fallback for a nil member such as cFileIni, but an empty string for cDriver.
  const Value empty = std::string();
  // Identity and files.
  for (const char* name : {"RDD", "cFileIni", "cAppRegister", "cInitialCatalog"}) set(name, nil);
  set("cFHelp", empty);
  set("cApplication", "Tolvane");
  set("cVersion", "1.0");
  set("cAppExeName", empty);
  set("cUpdateFile", empty);
  set("cHelpID", "Tolvane");
  set("MultiEmpresa", empty);
  set("cDir_Empresa", empty);
  set("cDriver", empty);

  // Data sources and shared objects start empty; their owners fill them in when they exist.
  for (const char* name : {"oDataSource",    "oDataSourceTemp",    "oDSourceCalendar", "oADODataSourceText",
                           "oSQLQueryText",  "oDataSourceCatSAT",  "oSQLQuerySAT",     "oMSSoapToolKit",
                           "oSQLDriver",     "oMainForm",          "TAppUser",         "oAcerca",
                           "oCalendar",      "oDBFCalendar",       "oUsersOnLine",     "oDBFUsuarios",
                           "oMessenger",     "oDBFMessenger",      "oStPaneltimbres",  "oPanEnterprise",
                           "oWebDatasource", "oMariaDBDataSource", "oMySQLDataSource", "oSQLTable",
                           "oSQLQuery",      "cDataSource",        "DBWeb_Name",       "DBWeb_URL"})
    set(name, nil);
  set("lMSSoapToolKit", false);
  for (const char* name : {"aDataSourceHist", "oDBF", "aUserStru", "aDoctoFonts", "aClipBoardCodes"})
    set(name, Value::array());
  set("nUsersLogged", 0);

  // Switches.
  set("lConected", true);
  for (const char* name : {"lMonoUser", "lCalendarEnabled", "lMessenger", "lMessages", "lUserControlAccess",
                           "lDashboard", "lMiniCalc", "lPDFButton", "lMailButton"})
    set(name, false);
  set("USERS_Version3", true);
  for (const char* name : {"CONFIG_BarNombres", "CONFIG_MultiEmpresas", "lNoveltaS", "lUpdateSAT"})
    set(name, false);
  set("lActualPeriod", true);
  set("cActualPeriod", empty);

  // Mail and PDF.
  set("nMailType", 3);
  set("nPDFType", 2);
  set("nAutoBackups", 7);

  // Business options.
  for (const char* name : {"lPrecioxCliente", "lFactNVtaGlobal", "lCxCCobranzaCust", "lCxPDocsDir",
                           "lOrdCompSugiere", "lOrdCompraxGrupo", "lNkConceptos"})
    set(name, true);
  for (const char* name : {"lArtiDatAlmacenes", "lWebConnect",     "lFactEdicion",    "lVendxMostrador",
                           "lNotaPVta",         "lProdKits",       "lProdLotes",      "lEstadisticaCompras",
                           "lActualizable",     "lCotizaUnitario", "lMembresias",     "lMovInvImEx",
                           "lOfertas",          "lMultiRFC",       "lControlProcede", "lCalcPedidos",
                           "lPacientes",        "lValesConceptos", "lBuzonCFDi",      "lCajaChica"})
    set(name, false);

  // Present in the object, unused by this edition.
  set("lUseMySQL", false);
  set("lDataWeb", true);
  set("lWebClientes", false);
  set("DBWeb_TableName", empty);
}

// Runs after ZAppData's constructor, so its set of cFHelp replaces the empty one declared there.
TAppData::TAppData() {
  set("cFHelp", "ayuda\\Morvane.chm");
  set("dFechadeTrabajo", core::Clock::current().now().date());
  // The computer's date the working date was taken from: while they agree, the working date follows
  // the clock past midnight (see workingDate).
  set("dFechaReloj", get("dFechadeTrabajo"));
  // Every "today" of the business code goes through this block, so the working date can differ
  // from the computer's date.
  set("bFechadeTrabajo",
      Value::block([](const std::vector<Value>&) { return APPDATA().get("dFechadeTrabajo"); }));
  set("aTiendas", Value::array());
  set("lMultiEmpresas", false);
  set("SucursalDatos", false);
  set("MultiAlmacenes", false);
  set("lAlmacenConect", true);
  set("cAlmacen", "0");
  set("cAlmacenClave", "  ");
  set("cAlmacenNombre", " ");
  set("nClienteDigs", 5);
  set("nFolioDigs", 6);
  set("nSerieDigs", 10);
  set("hPACs", Value::hash());
  set("hImpuestosSAT", Value::hash());
  set("PAC_Opciones", Value());
  set("FORMS_CFDPagos", "REPagosCFDi20.z");
  set("LPT_CFDPagos", textArray({"Default", "Sí"}));
  set("Config_ProdPrecio5", true);
  set("Config_Precio33", 2);
  set("Config_Tasa33", 6);
  set("Config_Cantidad33", 3);
  set("Config_SucursalPrecios", false);
  set("Config_ClavePartida", false);
  set("cFolioFiscalRel", "");
  set("DEFAULT_MultiImpuestos", true);
}

TAppData& APPDATA() {
  return *instance();
}

// Upcasts the shared pointer, so the value shares ownership of the current object instead of
// holding a separate one.
core::Value appDataValue() {
  return core::Value(std::static_pointer_cast<core::Object>(instance()));
}

// Returns the stored working date, moving it forward to the clock's date only while it still
// equals the date it was taken from. With both on day D and the clock on D+1, both members become
// D+1 and D+1 is returned. Once the working date is set to another day, the two differ and that
// day stays however the clock moves. A clock set back never moves it back, and with no date stored
// the clock's date is returned.
core::Date workingDate() {
  TAppData& data = APPDATA();
  const Value working = data.get("dFechadeTrabajo", Value());
  const Value taken = data.get("dFechaReloj", Value());
  if (!working.isDate()) return core::Clock::current().now().date();
  if (!taken.isDate() || taken.asDate() != working.asDate()) return working.asDate();
  const core::Date today = core::Clock::current().now().date();
  if (today > working.asDate()) {
    data.set("dFechadeTrabajo", today);
    data.set("dFechaReloj", today);
    return today;
  }
  return working.asDate();
}

void resetAppData() {
  // The bFechadeTrabajo block looks up APPDATA at each call, so after this it reads the new
  // object.
  instance() = std::make_shared<TAppData>();
}

void ZSETAPPDATA(std::string_view name, core::Value value) {
  APPDATA().set(name, std::move(value));
}

// Defined here and instantiated only for the six types listed below. A member of another type
// returns the fallback: nMailType holds 3, so appdataGet<std::string>("nMailType", "x") gives "x".
template <class T>
T appdataGet(std::string_view name, const T& fallback) {
  const TAppData& data = APPDATA();
  if (!data.has(name)) return fallback;
  const Value& v = data.get(name);
  if constexpr (std::is_same_v<T, Value>) {
    return v;
  } else if constexpr (std::is_same_v<T, bool>) {
    return v.isLogical() ? v.asLogical() : fallback;
  } else if constexpr (std::is_same_v<T, core::Decimal>) {
    return v.isNumber() ? v.asNumber() : fallback;
  } else if constexpr (std::is_same_v<T, int>) {
    if (!v.isNumber()) return fallback;
    try {
      // A core::Error from toInt, for a number it cannot give as an int, also yields the fallback.
      return v.asNumber().toInt();
    } catch (const core::Error&) {
      return fallback;
    }
  } else if constexpr (std::is_same_v<T, std::string>) {
    return v.isText() ? v.asText() : fallback;
  } else if constexpr (std::is_same_v<T, core::Date>) {
    return v.isDate() ? v.asDate() : fallback;
  }
}

template bool appdataGet<bool>(std::string_view, const bool&);
template int appdataGet<int>(std::string_view, const int&);
template core::Decimal appdataGet<core::Decimal>(std::string_view, const core::Decimal&);
template std::string appdataGet<std::string>(std::string_view, const std::string&);
template core::Date appdataGet<core::Date>(std::string_view, const core::Date&);
template core::Value appdataGet<core::Value>(std::string_view, const core::Value&);

core::Decimal appdataNumber(std::string_view name, const core::Decimal& fallback) {
  const Value v = appdataGet<Value>(name, Value());
  if (v.isNumber()) return v.asNumber();
  // Text like "0.16" is parsed exactly. Text that parses to no value gives the fallback, as do
  // missing members and members of other types.
  if (v.isText()) return core::Decimal::parse(v.asText()).value_or(fallback);
  return fallback;
}

void ZCLOSEDATABASES(std::string_view) {
  // The filter is ignored and the registrations stay, so ZOPENDATABASES can reopen the same
  // tables.
  for (const auto& table : APPDATA().openTables) table->end();
}

void ZOPENDATABASES(std::string_view filter) {
  for (const auto& table : APPDATA().openTables) {
    LOGDEBUG("Abriendo... " + table->alias() + " " + std::string(filter));
    // An exception from reopen is not caught here, so it stops the loop and reaches the caller.
    table->reopen();
  }
}

void ZDATASOURCECLOSEALL() {
  auto& sources = APPDATA().dataSources;
  // Going in reverse closes the last opened source first. Only std::exception is caught, and the
  // list is cleared even when some sources failed.
  for (auto it = sources.rbegin(); it != sources.rend(); ++it) {
    try {
      (*it)->closeAll();
    } catch (const std::exception& e) {
      LOGDEBUG(std::string("ZDataSourceCloseAll: ") + e.what());
    }
  }
  sources.clear();
}

}  // namespace noravik::foundation
