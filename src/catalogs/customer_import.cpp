#include "catalogs/customer_import.h"

#include "catalogs/customer_keys.h"
#include "catalogs/customer_rules.h"
#include "platform/core/letter_case.h"

namespace noravik::catalogs {

data::AppendXlsResult importCustomers(data::TDBFDataSet& ds, const std::filesystem::path& file,
                                      const CustomerImportOptions& options) {
  data::AppendXlsOptions xls;
  xls.lUpdate = options.lUpdate;
  xls.lUpper = options.lUpper;
  xls.progress = options.progress;
  xls.aKeepFields = customerLedgerFields();
  const bool byRfc = core::asciiUpper(ds.OrdSetFocus()) == "RFC";
  if (byRfc) {
    xls.bKey = [](const std::string& key) {
      std::string k = key;
      while (!k.empty() && k.back() == ' ') k.pop_back();
      return k.size() < 15 ? k + std::string(15 - k.size(), ' ') : k;
    };
  } else {
    xls.bKey = [](const std::string& key) { return customerKeyText(key); };
  }
  const std::string status = options.cStatus;
  // New rows get their key (and status) in the same write that adds them; the key's lock is held
  // from the choice of the key until the row is written.
  CustomerKeyLock lock(ds);
  const auto previous = ds.OnUpdate;
  ds.OnUpdate = [&](data::TDBFDataSet& set) {
    if (byRfc) NuevoxRFC(set, lock);
    if (!status.empty() && set.FieldGet("STATUS").asText().find_first_not_of(' ') == std::string::npos)
      set.FieldPut("STATUS", core::Value(status));
  };
  xls.OnPostAppendXLS = [&](data::TDBFDataSet&, const std::vector<std::string>&,
                            const std::vector<core::Value>&) { lock.release(); };
  try {
    auto result = data::AppendFromXLS(ds, file, xls);
    ds.OnUpdate = previous;
    return result;
  } catch (...) {
    ds.OnUpdate = previous;
    throw;
  }
}

}  // namespace noravik::catalogs
