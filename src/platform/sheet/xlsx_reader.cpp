#include <libxml/tree.h>

#include <fstream>

#include "platform/sheet/package.h"
#include "platform/sheet/workbook.h"

namespace noravik::sheet {

using core::Value;
using namespace detail;

namespace {

// Built-in number formats that show dates or times.
bool builtinDateFormat(int id) {
  return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58);
}

std::string builtinFormatCode(int id) {
  switch (id) {
    case 1:
      return "0";
    case 2:
      return "0.00";
    case 3:
      return "#,##0";
    case 4:
      return "#,##0.00";
    case 9:
      return "0%";
    case 10:
      return "0.00%";
    case 14:
      return "mm-dd-yy";
    case 49:
      return "@";
    default:
      return {};
  }
}

// Text of a shared or inline string: its runs joined, phonetic guides left out.
std::string stringItem(xmlNode* si) {
  std::string out;
  for (xmlNode* c = si->children; c; c = c->next) {
    if (isElement(c, "t")) {
      out += textOf(c);
    } else if (isElement(c, "r")) {
      for (xmlNode* t : children(c, "t")) out += textOf(t);
    }
  }
  return decodeCellText(out);
}

}  // namespace

namespace detail {

Styles readStyles(const Package& pkg, const std::string& part) {
  Styles styles;
  if (part.empty() || !pkg.has(part)) return styles;
  XmlDocPtr doc = parseXml(pkg.entry(part), part);
  xmlNode* root = xmlDocGetRootElement(doc.get());
  std::map<int, std::string> custom;
  for (xmlNode* f : children(firstChild(root, "numFmts"), "numFmt"))
    custom[std::atoi(attr(f, "numFmtId").c_str())] = attr(f, "formatCode");
  for (xmlNode* xf : children(firstChild(root, "cellXfs"), "xf")) {
    int id = std::atoi(attr(xf, "numFmtId").c_str());
    auto it = custom.find(id);
    if (it != custom.end()) {
      styles.xfFormat.push_back(it->second);
      styles.xfIsDate.push_back(isDateFormat(it->second));
    } else {
      styles.xfFormat.push_back(builtinFormatCode(id));
      styles.xfIsDate.push_back(builtinDateFormat(id));
    }
  }
  return styles;
}

std::vector<std::string> readSharedStrings(const Package& pkg, const std::string& part) {
  std::vector<std::string> out;
  if (part.empty() || !pkg.has(part)) return out;
  XmlDocPtr doc = parseXml(pkg.entry(part), part);
  for (xmlNode* si : children(xmlDocGetRootElement(doc.get()), "si")) out.push_back(stringItem(si));
  return out;
}

Value cellValue(xmlNode* c, const Styles& styles, const std::vector<std::string>& shared, bool date1904,
                std::string_view sheetName, int row, int col) {
  const auto where = [&] { return std::string(sheetName) + "!" + cellName(row, col); };
  std::string type = attr(c, "t");
  int style = hasAttr(c, "s") ? std::atoi(attr(c, "s").c_str()) : 0;
  if (type == "inlineStr") {
    xmlNode* is = firstChild(c, "is");
    return is ? Value(stringItem(is)) : Value();
  }
  xmlNode* v = firstChild(c, "v");
  if (!v) return {};
  std::string text = textOf(v);
  if (text.empty() && type != "str") return {};  // a formula not yet computed
  if (type == "s") {
    size_t index = static_cast<size_t>(std::strtoul(text.c_str(), nullptr, 10));
    if (index >= shared.size())
      throw SheetError("El libro está dañado: texto compartido inexistente", "leer hoja", {where()});
    return shared[index];
  }
  if (type == "b") return text == "1" || text == "true";
  if (type == "str" || type == "e") return text;
  auto number = parseCellNumber(text);
  if (!number) throw SheetError("El libro está dañado: número inválido", "leer hoja", {where(), text});
  bool isDate = style >= 0 && static_cast<size_t>(style) < styles.xfIsDate.size() && styles.xfIsDate[style];
  return isDate ? serialToDate(*number, date1904) : Value(*number);
}

}  // namespace detail

namespace {

void readSheet(const Package& pkg, const std::string& part, Sheet& sheet, const Styles& styles,
               const std::vector<std::string>& shared, bool date1904) {
  XmlDocPtr doc = parseXml(pkg.entry(part), part);
  xmlNode* root = xmlDocGetRootElement(doc.get());
  for (xmlNode* col : children(firstChild(root, "cols"), "col")) {
    if (!hasAttr(col, "width")) continue;
    int first = std::atoi(attr(col, "min").c_str()), last = std::atoi(attr(col, "max").c_str());
    double width = std::strtod(attr(col, "width").c_str(), nullptr);
    for (int c = std::max(first, 1); c <= std::min(last, 16384) && c - first < 256; ++c)
      sheet.setColumnWidth(c, width);
  }
  for (xmlNode* m : children(firstChild(root, "mergeCells"), "mergeCell")) {
    std::string ref = attr(m, "ref");
    size_t colon = ref.find(':');
    auto a = parseCellName(ref.substr(0, colon));
    auto b = colon == std::string::npos ? a : parseCellName(ref.substr(colon + 1));
    if (a && b) sheet.merge(Range{a->first, a->second, b->first, b->second});
  }
  int rowNumber = 0;
  for (xmlNode* row : children(firstChild(root, "sheetData"), "row")) {
    rowNumber = hasAttr(row, "r") ? std::atoi(attr(row, "r").c_str()) : rowNumber + 1;
    if (rowNumber < 1 || rowNumber > 1048576)
      throw SheetError("El libro está dañado: fila inválida", "leer hoja", {sheet.name()});
    if (hasAttr(row, "ht") && attr(row, "customHeight") != "0")
      sheet.setRowHeight(rowNumber, std::strtod(attr(row, "ht").c_str(), nullptr));
    int colNumber = 0;
    for (xmlNode* c : children(row, "c")) {
      if (hasAttr(c, "r")) {
        auto pos = parseCellName(attr(c, "r"));
        if (!pos)
          throw SheetError("El libro está dañado: celda inválida", "leer hoja", {sheet.name(), attr(c, "r")});
        colNumber = pos->second;
        // Rows are trusted from the row element; a cell naming another row is damaged data.
        if (pos->first != rowNumber)
          throw SheetError("El libro está dañado: celda fuera de su fila", "leer hoja",
                           {sheet.name(), attr(c, "r")});
      } else {
        ++colNumber;
      }
      int style = hasAttr(c, "s") ? std::atoi(attr(c, "s").c_str()) : 0;
      xmlNode* f = firstChild(c, "f");
      Value value = cellValue(c, styles, shared, date1904, sheet.name(), rowNumber, colNumber);
      bool hasFormula = f && !textOf(f).empty();
      std::string numberFormat =
          style >= 0 && static_cast<size_t>(style) < styles.xfFormat.size() ? styles.xfFormat[style] : "";
      if (value.isNil() && !hasFormula) continue;  // formatting alone does not make a used cell
      Cell& cell = sheet.cell(rowNumber, colNumber);
      cell.value = value;
      if (hasFormula) cell.formula = textOf(f);
      cell.format.numberFormat = numberFormat;
    }
  }
  if (xmlNode* views = firstChild(root, "sheetViews")) {
    if (xmlNode* pane = firstChild(firstChild(views, "sheetView"), "pane")) {
      if (attr(pane, "state") == "frozen") {
        auto pos = parseCellName(attr(pane, "topLeftCell"));
        if (pos) sheet.freezePanes(pos->first, pos->second);
      }
    }
  }
}

bool startsWith(const std::filesystem::path& path, std::string_view magic) {
  std::ifstream in(path, std::ios::binary);
  std::string head(magic.size(), '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  return in && head == magic;
}

}  // namespace

Workbook readXlsx(const std::filesystem::path& path) {
  Package pkg(path);
  std::string wbPart = workbookPart(pkg);
  std::string base = folderOf(wbPart);
  std::string rels = relsOf(wbPart);
  Styles styles = readStyles(pkg, relationshipOfType(pkg, rels, base, "/styles"));
  std::vector<std::string> shared =
      readSharedStrings(pkg, relationshipOfType(pkg, rels, base, "/sharedStrings"));
  auto targets = relationships(pkg, rels, base);

  XmlDocPtr doc = parseXml(pkg.entry(wbPart), wbPart);
  xmlNode* root = xmlDocGetRootElement(doc.get());
  std::string d1904 = attr(firstChild(root, "workbookPr"), "date1904");
  bool date1904 = d1904 == "1" || d1904 == "true";
  Workbook book;
  int activeTab =
      std::atoi(attr(firstChild(firstChild(root, "bookViews"), "workbookView"), "activeTab").c_str());
  int index = 0;
  for (xmlNode* s : children(firstChild(root, "sheets"), "sheet")) {
    auto it = targets.find(attr(s, "id"));
    bool readable = it != targets.end() && pkg.has(it->second);
    if (readable) {
      if (index == activeTab) book.setActiveIndex(book.sheets().size());
      Sheet& sheet = book.addSheet(attr(s, "name"));
      readSheet(pkg, it->second, sheet, styles, shared, date1904);
    }
    ++index;
  }
  return book;
}

Workbook readWorkbook(const std::filesystem::path& path) {
  if (!std::filesystem::exists(path))
    throw SheetError("No se encontró el archivo", "abrir libro", {path.string()});
  if (startsWith(path, "PK")) return readXlsx(path);
  if (startsWith(path, "\xD0\xCF\x11\xE0")) return readXls(path);
  throw SheetError("El archivo no es un libro de Excel", "abrir libro", {path.string()});
}

}  // namespace noravik::sheet
