#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace noravik::data {

// One tag of an index definition.
struct IndexTag {
  std::string name;
  std::string key;
  std::string condition;  // FOR condition; never empty in the catalogue
  bool descending = false;
  bool unique = false;
};

// The index definition of one table: its tags in creation order (the first is the default order).
class zIndex {
 public:
  zIndex(std::string cDbf, std::string cDescrip) : cDBF(std::move(cDbf)), cDescrip(std::move(cDescrip)) {}

  // An empty condition means every live row: "!Deleted()".
  void AddTag(std::string cName, std::string cKey, std::string cFor = {}, bool lDescend = false,
              bool lUnique = false);

  int nTags() const { return static_cast<int>(tags.size()); }
  // The tag of that name (any case), or nullptr.
  const IndexTag* tag(std::string_view name) const;

  std::string cDBF;      // table name
  std::string cDescrip;  // description shown to users
  std::vector<IndexTag> tags;
};

// The condition of a tag that keeps every live row.
inline constexpr const char* kLiveRows = "!Deleted()";

// The index catalogue of every company table, in the order the installer and the re-index tool walk it.
// With lParams the list starts with the parameters table (no tags). lInstall changes nothing in this
// edition (the payment tables are always there).
std::vector<zIndex> CARGAINDICES(bool lParams = false, bool lInstall = false);

// The catalogue's definition of a table (any case), or nullptr when the table has none. The tables of
// the workgroup tools (Messnger, MsgLeido, Usuarios, Calendar) have theirs here too, though
// CARGAINDICES does not list them.
const zIndex* indexDefinition(std::string_view table);

}  // namespace noravik::data
