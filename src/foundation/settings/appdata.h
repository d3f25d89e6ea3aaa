#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/core/value.h"

namespace noravik::foundation {

// A shared table the settings object keeps open for the whole run. The table layer registers each
// one so that maintenance (re-index, restore) can close them all and open them again.
class SharedTable {
 public:
  virtual ~SharedTable() = default;
  virtual std::string alias() const = 0;
  virtual void end() = 0;
  virtual void reopen() = 0;
};

// A source of tables (a data folder); closing it closes every table it opened.
class SharedDataSource {
 public:
  virtual ~SharedDataSource() = default;
  virtual void closeAll() = 0;
};

// The program's settings and shared state: identity, folders, switches and one member per loaded
// INI entry ("SECTION_Key"). Member names ignore letter case. Members exist from creation (the
// declared ones below) or once something sets them; a reader of a member that may be missing uses
// the guarded reads further down.
class ZAppData : public core::Object {
 public:
  ZAppData();

  // Tables and data sources registered by the table layer, in the order they were opened.
  std::vector<std::shared_ptr<SharedTable>> openTables;
  std::vector<std::shared_ptr<SharedDataSource>> dataSources;
};

class TAppData : public ZAppData {
 public:
  TAppData();
};

// The one settings object of the process.
TAppData& APPDATA();
// The same object as a dynamic value (for the expression and print-format languages).
core::Value appDataValue();
// Starts over from a fresh object with only the declared members (tests; a new company session).
void resetAppData();

// Adds the member or assigns it.
void ZSETAPPDATA(std::string_view name, core::Value value);

// The guarded read: the member converted to T, or `fallback` when the member does not exist or holds
// another type. T is one of bool, int, core::Decimal, std::string, core::Date or core::Value.
template <class T>
T appdataGet(std::string_view name, const T& fallback);

// A rate or other number that may have been loaded as text ("0.16"): numbers as they are, texts
// read as exact decimals; `fallback` when the member is missing or is no number at all.
core::Decimal appdataNumber(std::string_view name, const core::Decimal& fallback);

// Ends every registered shared table (the filter is accepted for callers that pass one).
void ZCLOSEDATABASES(std::string_view filter = {});
// Reopens every registered shared table, noting each in the debug output.
void ZOPENDATABASES(std::string_view filter = {});
// Closes every registered data source, the last opened first, and forgets them; a failing one does
// not stop the others.
void ZDATASOURCECLOSEALL();

}  // namespace noravik::foundation
