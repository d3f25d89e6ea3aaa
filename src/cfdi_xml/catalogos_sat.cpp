#include "cfdi_xml/catalogos_sat.h"

#include <map>
#include <memory>
#include <string>

#include "data/catsat_readers.h"
#include "data/catsat_shipped.h"
#include "data/catsat_store.h"
#include "foundation/logs/debug.h"

namespace noravik::cfdi_xml {

namespace {

// The file of each catalog the builders check, as the SAT publishes it in DIR_CATSAT.
const char* catalogFile(std::string_view catalog) {
  static const std::map<std::string_view, const char*> files = {
      {"c_ClaveProdServ", "catClaveProdServicio.txt"},
      {"c_ClaveUnidad", "catUniMedida.txt"},
      {"c_CodigoPostal", "catCodigoPostal.txt"},
      {"c_FormaPago", "catFormaPago.txt"},
      {"c_Impuesto", "catImpuestos.txt"},
      {"c_Meses", "catMeses.txt"},
      {"c_MetodoPago", "catMetodoPago.txt"},
      {"c_Moneda", "catMoneda.txt"},
      {"c_ObjetoImp", "catObjetoImpuesto.txt"},
      {"c_Pais", "catPais.txt"},
      {"c_Periodicidad", "catPeriodicidad.txt"},
      {"c_RegimenFiscal", "catRegimenFiscal.txt"},
      {"c_TipoRelacion", "catTipoRelacion.txt"},
      {"c_UsoCFDI", "catUsoCFDi.txt"},
  };
  const auto it = files.find(catalog);
  return it == files.end() ? nullptr : it->second;
}

}  // namespace

CatalogCheck satCatalogCheck(const std::filesystem::path& folder) {
  auto answers = std::make_shared<std::map<std::string, bool>>();
  return [folder, answers](std::string_view catalog, std::string_view key) {
    const char* file = catalogFile(catalog);
    if (!file) return true;
    const std::string asked = std::string(catalog) + '\x1f' + std::string(key);
    if (const auto it = answers->find(asked); it != answers->end()) return it->second;
    bool known = true;
    try {
      auto store = data::catalogStoreFor(folder.empty() ? data::catalogFolder() : folder);
      if (store->exists(file)) {
        const std::vector<data::CatalogColumn> columns = store->columns(file);
        if (!columns.empty())
          known = store->count(file, {{columns.front().name, data::CatalogFilter::Op::Equal,
                                       core::Value(std::string(key))}}) > 0;
      } else {
        // A catalog too large to ship and not downloaded: the key's form is what can be checked.
        known = data::satKeyWellFormed(file, key);
      }
    } catch (const std::exception& e) {
      // A damaged catalog must not stop invoicing: the PAC still checks every key.
      foundation::LOGDEBUG(std::string("Error ") + file + ": " + e.what());
    }
    answers->emplace(asked, known);
    return known;
  };
}

}  // namespace noravik::cfdi_xml
