#pragma once

// The zip package and XML parts of an .xlsx file, shared by the reader and the template filler.

#include <libxml/tree.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/value.h"

namespace noravik::sheet::detail {

struct XmlDocFree {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using XmlDocPtr = std::unique_ptr<xmlDoc, XmlDocFree>;

// Every entry of a zip file, read into memory. Entries are limited in size so that a crafted file
// cannot exhaust memory.
class Package {
 public:
  Package() = default;  // an empty package to build
  explicit Package(const std::filesystem::path& path);

  bool has(const std::string& name) const { return entries_.count(name) > 0; }
  const std::string& entry(const std::string& name) const;
  void put(const std::string& name, std::string bytes) { entries_[name] = std::move(bytes); }
  void remove(const std::string& name) { entries_.erase(name); }
  const std::vector<std::string>& order() const { return order_; }

  // Writes the package to `path` through a temporary file renamed over it.
  void save(const std::filesystem::path& path) const;

 private:
  std::filesystem::path source_;
  std::map<std::string, std::string> entries_;
  std::vector<std::string> order_;
};

// Parses without DTD loading, entity expansion or network access.
XmlDocPtr parseXml(const std::string& bytes, const std::string& what);
std::string serializeXml(xmlDoc* doc);

// Cell texts may hold characters that XML cannot: they are written as "_xHHHH_", and an "_" that
// would read as the start of such an escape is written as "_x005F_". decodeCellText undoes both.
std::string encodeCellText(const std::string& text);
std::string decodeCellText(const std::string& text);

// Element helpers that compare local names, whatever prefix the file uses.
bool isElement(const xmlNode* n, std::string_view localName);
xmlNode* firstChild(xmlNode* parent, std::string_view localName);
std::vector<xmlNode*> children(xmlNode* parent, std::string_view localName);
std::string attr(const xmlNode* n, const char* name);
bool hasAttr(const xmlNode* n, const char* name);
std::string textOf(const xmlNode* n);

// The targets of a relationships part, by id, resolved against `baseFolder` ("xl/").
std::map<std::string, std::string> relationships(const Package& pkg, const std::string& relsName,
                                                 const std::string& baseFolder);
// The relationship targets of a given type suffix ("/officeDocument", "/sharedStrings", ...).
std::string relationshipOfType(const Package& pkg, const std::string& relsName, const std::string& baseFolder,
                               std::string_view typeSuffix);

// Where the main workbook part is ("xl/workbook.xml" in every file seen so far).
std::string workbookPart(const Package& pkg);
std::string folderOf(const std::string& part);

// Number formats of the cell styles, by style index.
struct Styles {
  std::vector<std::string> xfFormat;
  std::vector<bool> xfIsDate;
};
Styles readStyles(const Package& pkg, const std::string& part);
// The workbook's shared strings as the values of the cells that use them: a long one is held once,
// and every cell that uses it shares its bytes.
std::vector<core::Value> readSharedStrings(const Package& pkg, const std::string& part);
// The value of a <c> element at `row`, `col` of sheet `sheetName`; the cell's name is made only for an
// error report, so that reading a large sheet builds no name per cell.
core::Value cellValue(xmlNode* c, const Styles& styles, const std::vector<core::Value>& shared, bool date1904,
                      std::string_view sheetName, int row, int col);
std::string relsOf(const std::string& part);

}  // namespace noravik::sheet::detail
