#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "platform/core/value.h"

// Readers of the SAT catalogs: the generic readers, their per-catalog wrappers, and the look-ups and
// combo loaders the editors call for a key's description or a combo's items. A missing file or column
// gives the reader's empty result and writes "Error" and the reason to the debug output.
namespace noravik::data {

// The folders of the catalogs, of the drivers ("catalogos.txt" and its "schema.ini") and of the SAT
// stylesheets: the settings DIR_CATSAT, DIR_Drivers and DIR_XSLT, a relative one starting from the
// installation folder (Dir_Sistema). A missing setting stays inside the installation: DIR_SAT +
// "Catalogos", the installation's "Drivers", DIR_SAT + "XSLT". Without Dir_Sistema the installation is
// the user's default one ($XDG_DATA_HOME/noravik, ~/.local/share/noravik); core::Error when the user
// has no home folder either (a shared temporary folder is never taken instead).
std::filesystem::path catalogFolder();
std::filesystem::path driversFolder();
std::filesystem::path xsltFolder();

// Capitals rule: descriptions come back in capitals while Caps Lock is on. The probe is installed by
// the windows (it reads the keyboard); without one Caps Lock counts as off.
bool capsLockOn();
void setCapsLockProbe(std::function<bool()> probe);

// A query object over a catalog folder: members cFolder, cSelect, aSQLParams and cProcess.
core::Value catalogQuery(const std::filesystem::path& folder, const std::string& process = "GENERAL");

// Creates the settings' oDataSourceCatSAT (its connection text) and oSQLQuerySAT over DIR_CATSAT.
void CATSATINIT();

// Statement text: "SELECT cols FROM cat.txt[ WHERE c1 = ?  and c2 = ? ]" and a line break.
std::string MKSELECT(const core::Value& columns, const core::Value& filterColumns,
                     const core::Value& filterValues, const std::string& catalog);

core::Value SATSEEK(const std::string& catalog, const core::Value& columns = {},
                    const core::Value& filterColumns = {}, const core::Value& filterValues = {},
                    const core::Value& query = {});
core::Value SATARRAY(const std::string& catalog, const core::Value& columns = {},
                     const core::Value& filterColumns = {}, const core::Value& filterValues = {},
                     const core::Value& query = {}, bool blankFirst = false,
                     const core::Value& capitals = {});
core::Value SATTOARRAY(const std::string& catalog, const core::Value& columns = {},
                       const core::Value& filterColumns = {}, const core::Value& filterValues = {},
                       const core::Value& query = {}, bool blankFirst = false,
                       const core::Value& capitals = {});
core::Value SATHASH(const std::string& catalog, const core::Value& columns,
                    const core::Value& filterColumns = {}, const core::Value& filterValues = {},
                    const core::Value& query = {});
core::Value SQLARRAY(const std::string& catalog, const core::Value& columns = {},
                     const core::Value& filterColumn = {}, const core::Value& filterValues = {},
                     const core::Value& query = {});
core::Value SQLKEYHASH(const std::string& catalog);
core::Value SQLIMPUESTOSHASH();
core::Value SQLBANCOSHASH();
core::Value SQLFORMAPAGOHASH();

// The rows {dato, descripcion, archivo} of "catalogos.txt" of tipo "C" (catalogs) or "E" (stylesheets).
core::Value SATCATALOGOS(const core::Value& query);
core::Value SATESQUEMAS(const core::Value& query);

// The one-line wrappers, one per catalog and reader: name, reader, file, whether the caller passes
// the capitals flag.
#define NORAVIK_SAT_WRAPPERS(X)                                            \
  X(SATPACS, Seek, "catPACs", false)                                       \
  X(SATMOTIVOCANCELACION, Seek, "catMotivoCancelacion", false)             \
  X(SATOBJETOIMPUESTO, Seek, "catObjetoImpuesto", false)                   \
  X(SATMESES, Seek, "catMeses", false)                                     \
  X(SATPERIODICIDAD, Seek, "catPeriodicidad", false)                       \
  X(SATCVETRANSPORTE, Seek, "catClaveTransporte", false)                   \
  X(SATFIGURATRANSPORTE, Seek, "catFiguraTransporte", false)               \
  X(SATPARTETRANSPORTE, Seek, "catParteTransporte", false)                 \
  X(SATUNIDADPEDO, Seek, "catClaveUnidadPeso", false)                      \
  X(SATCLAVEUNIDADPESO, Seek, "catClaveUnidadPeso", false)                 \
  X(SATESTACIONES, Seek, "catEstaciones", false)                           \
  X(SATCLAVEMATERIALPELIGROSO, Seek, "catClaveMatPeligroso", false)        \
  X(SATTIPOEMBALAJE, Seek, "catTipoEmbalaje", false)                       \
  X(SATFRACCIONARANCELARIA, Seek, "catFraccionArancelaria", false)         \
  X(SATCLAVEPRODSCCT, Seek, "catClaveProdSCCT", false)                     \
  X(SATTIPOESTACION, Seek, "catTipoEstacion", false)                       \
  X(SATSUBTIPOREMOLQUE, Seek, "catSubTipoRemolque", false)                 \
  X(SATCONFIGAUTOTRANSPORTE, Seek, "catConfigAutoTransporte", false)       \
  X(SATTIPOPERMISOSCT, Seek, "catTipoPermisoSCT", false)                   \
  X(SATPAIS, Seek, "catPais", false)                                       \
  X(SATCODIGOPOSTAL, Seek, "catCodigoPostal", false)                       \
  X(SATESTADO, Seek, "catEstados", false)                                  \
  X(SATMUNICIPIO, Seek, "catMunicipio", false)                             \
  X(SATLOCALIDAD, Seek, "catLocalidad", false)                             \
  X(SATCOLONIA, Seek, "catColonias", false)                                \
  X(SATUNIMEDIDA, Seek, "catUniMedida", false)                             \
  X(SATFORMAPAGO, Seek, "catFormaPago", false)                             \
  X(SATMETODOPAGO, Seek, "catMetodoPago", false)                           \
  X(SATTIPOCOMPROBANTE, Seek, "catTipoComprobante", false)                 \
  X(SATBANCO, Seek, "catBanco", false)                                     \
  X(SATCLAVEPRODSERVICIOCP, Seek, "catClaveProdServicioCP", false)         \
  X(SATCVEPRODSER, Seek, "catClaveProdServicio", false)                    \
  X(SATIMPUESTOS, Seek, "catImpuestos", false)                             \
  X(SATCLAVEPEDIMENTO, Seek, "catClavePedimento", false)                   \
  X(SATREGIMENFISCAL, Seek, "catRegimenFiscal", false)                     \
  X(SATUSOCFDI, Seek, "catUsoCFDi", false)                                 \
  X(SATMOTIVOCANCELACIONARRAY, Array, "catMotivoCancelacion", false)       \
  X(SATOBJETOIMPUESTOARRAY, Array, "catObjetoImpuesto", false)             \
  X(SATMESESARRAY, Array, "catMeses", false)                               \
  X(SATPERIODICIDADARRAY, Array, "catPeriodicidad", false)                 \
  X(SATFIGURATRANSPORTEARRAY, Array, "catFiguraTransporte", false)         \
  X(SATCVETRANSPORTEARRAY, Array, "catClaveTransporte", false)             \
  X(SATPARTETRANSPORTEARRAY, Array, "catParteTransporte", false)           \
  X(SATUNIDADPESOARRAY, Array, "catClaveUnidadPeso", false)                \
  X(SATESTACIONESARRAY, Array, "catEstaciones", false)                     \
  X(SATCLAVEMATERIALPELIGROSOARRAY, Array, "catClaveMatPeligroso", false)  \
  X(SATTIPOEMBALAJEARRAY, Array, "catTipoEmbalaje", false)                 \
  X(SATFRACCIONARANCELARIAARRAY, Array, "catFraccionArancelaria", false)   \
  X(SATCLAVEUNIDADPESOARRAY, Array, "catClaveUnidadPeso", false)           \
  X(SATCLAVEPRODSCCTARRAY, Array, "catClaveProdSCCT", false)               \
  X(SATTIPOESTACIONARRAY, Array, "catTipoEstacion", false)                 \
  X(SATSUBTIPOREMOLQUEARRAY, Array, "catSubTipoRemolque", false)           \
  X(SATCONFIGAUTOTRANSPORTEARRAY, Array, "catConfigAutoTransporte", false) \
  X(SATTIPOPERMISOSCTARRAY, Array, "catTipoPermisoSCT", false)             \
  X(SATPAISARRAY, Array, "catPais", false)                                 \
  X(SATESTADOARRAY, Array, "catEstados", false)                            \
  X(SATMUNICIPIOARRAY, Array, "catMunicipio", false)                       \
  X(SATLOCALIDADARRAY, Array, "catLocalidad", false)                       \
  X(SATCOLONIAARRAY, Array, "catColonias", false)                          \
  X(SATBANCOARRAY, Array, "catBanco", false)                               \
  X(SATCLAVEPRODSERVICIOCPARRAY, Array, "catClaveProdServicioCP", false)   \
  X(SATCVEPRODSERARRAY, Array, "catClaveProdServicio", false)              \
  X(SATIMPUESTOSARRAY, Array, "catImpuestos", true)                        \
  X(SATTASAOCUOTAARRAY, Array, "catTasaoCuota", true)                      \
  X(SATREGIMENFISCALARRAY, Array, "catRegimenFiscal", false)               \
  X(SATREGIMENFISCAL33ARRAY, Array, "catRegimenFiscal", false)             \
  X(SATUSOCFDIARRAY, Array, "catUsoCFDi", false)                           \
  X(SATMOTIVOCANCELACIONTOARRAY, ToArray, "catMotivoCancelacion", false)   \
  X(SATOBJETOIMPUESTOTOARRAY, ToArray, "catObjetoImpuesto", false)         \
  X(SATMESESTOARRAY, ToArray, "catMeses", false)                           \
  X(SATPERIODICIDADTOARRAY, ToArray, "catPeriodicidad", false)             \
  X(SATFIGURATRANSPORTETOARRAY, ToArray, "catFiguraTransporte", true)      \
  X(SATBANCOTOARRAY, ToArray, "catBanco", true)                            \
  X(SATREGIMENFISCALTOARRAY, ToArray, "catRegimenFiscal", true)            \
  X(SATREGIMENFISCAL33TOARRAY, ToArray, "catRegimenFiscal", false)         \
  X(SATBANCOHASH, Hash, "catBanco", false)                                 \
  X(SATIMPUESTOHASH, Hash, "catImpuestos", false)

#define NORAVIK_SAT_WRAPPER_Seek(name, flag)                                               \
  core::Value name(const core::Value& columns = {}, const core::Value& filterColumns = {}, \
                   const core::Value& filterValues = {});
#define NORAVIK_SAT_WRAPPER_Hash NORAVIK_SAT_WRAPPER_Seek
#define NORAVIK_SAT_WRAPPER_Array(name, flag)                                              \
  core::Value name(const core::Value& columns = {}, const core::Value& filterColumns = {}, \
                   const core::Value& filterValues = {}, bool blankFirst = false,          \
                   const core::Value& capitals = {});
#define NORAVIK_SAT_WRAPPER_ToArray NORAVIK_SAT_WRAPPER_Array
#define NORAVIK_SAT_DECLARE(name, reader, file, flag) NORAVIK_SAT_WRAPPER_##reader(name, flag)
NORAVIK_SAT_WRAPPERS(NORAVIK_SAT_DECLARE)
#undef NORAVIK_SAT_DECLARE

// Look-ups by key (empty text when no row matches); `withKey` puts the key and " - " first.
std::string SQLUSOCFDILEE(const core::Value& key, bool withKey = false);
std::string SQLFORMAPAGOLEE(const core::Value& key, bool withKey = false);
std::string SQLMETODOPAGOLEE(const core::Value& key, bool withKey = false);
std::string SQLFOLFISTIPORELLEE(const core::Value& key, bool withKey = false);
std::string SQLPOLOISTMOLEE(const core::Value& key, bool withKey = false);
std::string SQLPRODSERVICIOLEE(const core::Value& key, bool withKey = false);
std::string SQLUNIMEDIDALEE(const core::Value& key, bool withKey = false);
// As stored; the key itself when no row matches; empty when the file is missing.
std::string SQLIMPUESTOLEE(const core::Value& key, bool withKey = false);
std::string SQLBANCOSLEE(const core::Value& key, bool withKey = false);
std::string SQLESTADOLEE(const core::Value& key, bool keyOnly = false);
std::string SQLESTADOIDLEE(const core::Value& name);
std::string SQLLOCALIDADLEE(const core::Value& key, const core::Value& state);
std::string SQLMUNICIPIOLEE(const core::Value& key, const core::Value& state);
std::string SQLIDLOCALIDADLEE(const core::Value& description);
std::string SQLIDMUNICIPIOLEE(const core::Value& description);
std::string SQLIDCOLONIALEE(const core::Value& name);
// {estado, municipio, localidad}; three empty texts when the code is unknown.
core::Value SQLCODPOSTALLEE(const core::Value& postalCode);
// "key: description" with the key; empty unless valid at the working date.
std::string SQLFRACCIONARANCELARIALEE(const core::Value& key, bool withKey = false);
std::string SQLUNIDADADUANALEE(const core::Value& key, bool withKey = false);
std::string SQLTIPOOPERACIONLEE(const core::Value& key, bool withKey = false);
std::string SQLPAISLEE(const core::Value& key, bool withKey = false);
std::string SQLIDPAISLEE(const core::Value& name);

// Combo loaders: lists that start with three blanks when `blankFirst`.
core::Value SQLFORMAPAGOCARGA(bool blankFirst = true, const core::Value& restrict = {});
core::Value SQLMETODOPAGOCARGA(bool blankFirst = true);
core::Value SQLBANCOCARGA(bool blankFirst = true);
core::Value SQLTIPORELACIONCARGA(bool blankFirst = true, const core::Value& keys = {});
core::Value SQLIMPUESTOCARGA(bool blankFirst = true, const std::string& mode = "todos");
core::Value SQLREGIMENFISCALCARGA(const core::Value& rfc);
core::Value SQLUSOCFDICARGA(const core::Value& moral = {});
core::Value SQLUSOCFDICARGA40(const core::Value& moral, const core::Value& regime);
// Lets a reading error go to the caller.
core::Value SQLPTIPOCADENAPAGOLEE(bool blankFirst = false);
core::Value SQLFRACCIONARANCELARIACARGA(bool withKey = false, bool blankFirst = true);
core::Value SQLINCOTERMCARGA(bool withKey = false, bool blankFirst = true);
core::Value SQLINCOTERMLEE(const core::Value& key, bool withKey = false, bool blankFirst = true);
core::Value SQLMOTIVOTRASLADOCARGA(bool withKey = false, bool blankFirst = true);
core::Value SQLTIPOOPERACIONCARGA(bool withKey = false, bool blankFirst = true);
core::Value SQLCLAVEPEDIMENTOCARGA(bool withKey = false, bool blankFirst = true);
core::Value SQLUNIDADADUANACARGA(const core::Value& key, bool withKey = false, bool blankFirst = true);
// Address combos: {keys, names} with `pairs`, else one list.
core::Value SQLPAISCARGA(bool blankFirst = true, bool withKey = false, bool pairs = false);
core::Value SQLESTADOCARGA(bool blankFirst = true, bool pairs = false);
core::Value SQLMUNICIPIOCARGA(const core::Value& state, bool blankFirst = true, bool pairs = false);
core::Value SQLLOCALIDADCARGA(const core::Value& state, bool blankFirst = true, bool withKey = false,
                              bool pairs = false);
core::Value SQLCOLONIACARGA(const core::Value& postalCode, bool blankFirst = true, bool withKey = false,
                            bool pairs = false);

// Whether a rate or quota is allowed for a tax ("traslado" or "retencion" kinds).
bool SQLTASAVALIDA(const std::string& tax = "todos", const std::string& kind = {},
                   const core::Decimal& value = core::Decimal());
// The CFDI uses allowed for a receiver's regime (CFDI 4.0); nil for an unknown CFDI version.
core::Value SATUSOCFDIXREGFISCAL(const core::Value& rfc, const std::string& regime,
                                 bool skipFourCharacterKeys = true, int mode = 1);

}  // namespace noravik::data
