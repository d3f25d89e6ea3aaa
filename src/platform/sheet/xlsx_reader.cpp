/*
 * Reads an .xlsx workbook into a Workbook. readWorkbook picks the reader by the file's first
 * bytes, and readXlsx finds the workbook part and, through its relationships, the styles, shared
 * strings and sheet parts. Styles give each style index a number format and a date flag, and
 * shared strings become a table that cells of type "s" index. readSheet streams each sheet part
 * through PartReader, so no tree of a large sheet is built. valueOfCell turns a cell's type, style
 * and texts into a Value, both for readSheet and for the tree-based cellValue.
 */
#include <libxml/tree.h>
#include <libxml/xmlreader.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <optional>

#include "platform/sheet/package.h"
#include "platform/sheet/workbook.h"
#include "platform/xml/safe_parse.h"

namespace noravik::sheet {

using core::Value;
using namespace detail;

namespace {

// Built-in number formats that show dates or times.
bool builtinDateFormat(int id) {
  return (id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 47) || (id >= 50 && id <= 58);
}

// An id without a code here gives empty text, which Format reads as General.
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
  // Only direct <t> children and the <t> inside each <r> run are read, so other children such as
  // phonetic guides add nothing.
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

// A part read as a stream of nodes: large parts (a sheet's cells, its shared strings) are read
// without building their whole tree.
class PartReader {
 public:
  PartReader(const std::string& bytes, const std::string& what) : what_(what) {
    reader_.reset(xmlReaderForMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
                                     xml::safeParseOptions(XML_PARSE_COMPACT)));
    if (!reader_) damaged();
  }
  // To the next node; false at the end of the part.
  bool next() {
    const int r = xmlTextReaderRead(reader_.get());
    // A negative result is a parse error and throws; 0 is the normal end of the part.
    if (r < 0) damaged();
    return r == 1;
  }
  bool isStart(const char* localName) const { return type() == XML_READER_TYPE_ELEMENT && named(localName); }
  // An empty element such as <v/> has no end node, so its start also counts as its end; without
  // this, text() and the loops below would read past it.
  bool isEnd(const char* localName) const {
    return (type() == XML_READER_TYPE_END_ELEMENT || (type() == XML_READER_TYPE_ELEMENT && empty())) &&
           named(localName);
  }
  bool empty() const { return xmlTextReaderIsEmptyElement(reader_.get()) == 1; }
  bool isText() const {
    const int t = type();
    return t == XML_READER_TYPE_TEXT || t == XML_READER_TYPE_CDATA || t == XML_READER_TYPE_WHITESPACE ||
           t == XML_READER_TYPE_SIGNIFICANT_WHITESPACE;
  }
  const char* value() const {
    const xmlChar* v = xmlTextReaderConstValue(reader_.get());
    return v ? reinterpret_cast<const char*>(v) : "";
  }
  // An attribute of the element the reader stands on.
  std::optional<std::string> attribute(const char* name) const {
    xmlChar* v = xmlTextReaderGetAttribute(reader_.get(), reinterpret_cast<const xmlChar*>(name));
    if (!v) return std::nullopt;
    std::string out(reinterpret_cast<const char*>(v));
    xmlFree(v);
    return out;
  }
  std::string attributeOr(const char* name, std::string fallback = {}) const {
    return attribute(name).value_or(std::move(fallback));
  }
  // The text of the element the reader stands on, up to its end (the end is where it stays).
  std::string text(const char* localName) {
    std::string out;
    // Text, CDATA and whitespace nodes are joined up to the matching end, so the spaces in <t>
    // </t> are kept.
    if (empty()) return out;
    while (next() && !isEnd(localName))
      if (isText()) out += value();
    return out;
  }
  // A shared or inline string item from its start element to its end: the texts of its runs,
  // phonetic guides left out.
  std::string stringItem(const char* localName) {
    std::string out;
    if (empty()) return out;
    // A non-empty <rPh> start raises the count and its end node lowers it; an empty <rPh/> does
    // neither, since the type check keeps its start from counting as an end. A <t> met while the
    // count is zero, in the item or in a run, is added.
    int phonetic = 0;
    while (next() && !isEnd(localName)) {
      if (isStart("rPh") && !empty())
        ++phonetic;
      else if (isEnd("rPh") && type() == XML_READER_TYPE_END_ELEMENT)
        --phonetic;
      else if (phonetic == 0 && isStart("t"))
        out += text("t");
    }
    return decodeCellText(out);
  }
  [[noreturn]] void damaged() const {
    throw SheetError("El libro está dañado: XML inválido", "leer libro", {what_});
  }

 private:
  struct Free {
    void operator()(xmlTextReader* r) const { xmlFreeTextReader(r); }
  };
  int type() const { return xmlTextReaderNodeType(reader_.get()); }
  bool named(const char* localName) const {
    const xmlChar* n = xmlTextReaderConstLocalName(reader_.get());
    return n && std::strcmp(reinterpret_cast<const char*>(n), localName) == 0;
  }
  std::unique_ptr<xmlTextReader, Free> reader_;
  std::string what_;
};

}  // namespace

namespace detail {

// Both lists follow the order of cellXfs, so style index s reads entry s of each. An id defined
// under numFmts takes its own code and isDateFormat's answer, any other id uses the built-in
// tables, and a missing id reads as 0. With no styles part both lists stay empty.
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

std::vector<Value> readSharedStrings(const Package& pkg, const std::string& part) {
  // Texts up to this size are copied into each cell as any text is; longer ones are shared.
  constexpr size_t kCopiedText = 256;
  std::vector<Value> out;
  if (part.empty() || !pkg.has(part)) return out;
  PartReader reader(pkg.entry(part), part);
  bool any = false;
  while (reader.next()) {
    any = true;
    if (!reader.isStart("si")) continue;
    std::string text = reader.stringItem("si");
    // A 300-byte item is held once behind a shared pointer that every cell using it shares, while
    // a 20-byte item is a plain text copied into each cell; a part that yields no node at all
    // counts as damaged.
    out.push_back(text.size() <= kCopiedText
                      ? Value(std::move(text))
                      : Value::sharedText(std::make_shared<const std::string>(std::move(text))));
  }
  if (!any) reader.damaged();
  return out;
}

namespace {

// A cell's value from what its element holds: its type ("t") and style ("s"), the text of its <v>
// (none when it has no <v>) and, for an inline string, the text of its <is>.
Value valueOfCell(const std::string& type, int style, const std::optional<std::string>& v,
                  const std::optional<std::string>& inlineText, const Styles& styles,
                  const std::vector<Value>& shared, bool date1904, std::string_view sheetName, int row,
                  int col) {
  const auto where = [&] { return std::string(sheetName) + "!" + cellName(row, col); };
  // An inline string needs no <v>; then a cell with no <v>, or with an empty one unless of type
  // "str", is nil, and the rest is tried as shared index, logical, text or error, and last as a
  // number.
  if (type == "inlineStr") return inlineText ? Value(*inlineText) : Value();
  if (!v) return {};
  const std::string& text = *v;
  if (text.empty() && type != "str") return {};  // a formula not yet computed
  if (type == "s") {
    // An index past the table throws instead of reading out of range.
    size_t index = static_cast<size_t>(std::strtoul(text.c_str(), nullptr, 10));
    if (index >= shared.size())
      throw SheetError("El libro está dañado: texto compartido inexistente", "leer hoja", {where()});
    return shared[index];
  }
  if (type == "b") return text == "1" || text == "true";
  if (type == "str" || type == "e") return text;
  auto number = parseCellNumber(text);
  if (!number) throw SheetError("El libro está dañado: número inválido", "leer hoja", {where(), text});
  // A number becomes a date only when its style index is within xfIsDate and marked there; a
  // negative or out-of-range style leaves a number.
  bool isDate = style >= 0 && static_cast<size_t>(style) < styles.xfIsDate.size() && styles.xfIsDate[style];
  return isDate ? serialToDate(*number, date1904) : Value(*number);
}

}  // namespace

Value cellValue(xmlNode* c, const Styles& styles, const std::vector<Value>& shared, bool date1904,
                std::string_view sheetName, int row, int col) {
  const std::string type = attr(c, "t");
  const int style = hasAttr(c, "s") ? std::atoi(attr(c, "s").c_str()) : 0;
  std::optional<std::string> inlineText, v;
  if (xmlNode* is = firstChild(c, "is")) inlineText = stringItem(is);
  if (xmlNode* n = firstChild(c, "v")) v = textOf(n);
  return valueOfCell(type, style, v, inlineText, styles, shared, date1904, sheetName, row, col);
}

}  // namespace detail

namespace {

// The sheet part read as a stream: its cells go to the sheet as they come, so that no tree of the
// whole sheet is built.
void readSheet(const Package& pkg, const std::string& part, Sheet& sheet, const Styles& styles,
               const std::vector<Value>& shared, bool date1904) {
  PartReader reader(pkg.entry(part), part);
  int rowNumber = 0, colNumber = 0;
  // These hold the current row and column for elements that omit r, whether the reader is inside
  // the first non-empty sheetData or sheetView, and whether any node was read.
  bool inSheetData = false, sheetDataSeen = false, viewSeen = false, inFirstView = false, any = false;
  while (reader.next()) {
    any = true;
    if (reader.isStart("col")) {
      const auto width = reader.attribute("width");
      if (!width) continue;
      int first = std::atoi(reader.attributeOr("min").c_str()),
          last = std::atoi(reader.attributeOr("max").c_str());
      double w = std::strtod(width->c_str(), nullptr);
      // Columns are clamped to 1..16384 and at most 256 are set from min: min 1 with max 16384
      // sets only columns 1 to 256.
      for (int c = std::max(first, 1); c <= std::min(last, 16384) && c - first < 256; ++c)
        sheet.setColumnWidth(c, w);
    } else if (reader.isStart("mergeCell")) {
      // "A1:C2" gives a block of 2 rows and 3 columns; a ref without a colon is a one-cell block,
      // and a ref with a half that does not parse is dropped.
      std::string ref = reader.attributeOr("ref");
      size_t colon = ref.find(':');
      auto a = parseCellName(ref.substr(0, colon));
      auto b = colon == std::string::npos ? a : parseCellName(ref.substr(colon + 1));
      if (a && b) sheet.merge(Range{a->first, a->second, b->first, b->second});
    } else if (reader.isStart("sheetView")) {
      // Only the first sheetView can set frozen panes; if it is an empty <sheetView/>, no later
      // view takes its place.
      inFirstView = !viewSeen && !reader.empty();
      viewSeen = true;
    } else if (reader.isEnd("sheetView")) {
      inFirstView = false;
    } else if (inFirstView && reader.isStart("pane")) {
      if (reader.attributeOr("state") == "frozen") {
        auto pos = parseCellName(reader.attributeOr("topLeftCell"));
        if (pos) sheet.freezePanes(pos->first, pos->second);
      }
    } else if (reader.isStart("sheetData")) {
      // Only the first cell table counts, as a tree reader would take it.
      inSheetData = !sheetDataSeen && !reader.empty();
      sheetDataSeen = true;
    } else if (reader.isEnd("sheetData")) {
      inSheetData = false;
    } else if (inSheetData && reader.isStart("row")) {
      const auto r = reader.attribute("r");
      // A row without r follows the previous row, and each row starts its column count again.
      rowNumber = r ? std::atoi(r->c_str()) : rowNumber + 1;
      colNumber = 0;
      if (rowNumber < 1 || rowNumber > 1048576)
        throw SheetError("El libro está dañado: fila inválida", "leer hoja", {sheet.name()});
      // A height is kept unless customHeight is explicitly "0".
      if (const auto ht = reader.attribute("ht"); ht && reader.attributeOr("customHeight") != "0")
        sheet.setRowHeight(rowNumber, std::strtod(ht->c_str(), nullptr));
    } else if (inSheetData && reader.isStart("c")) {
      if (const auto ref = reader.attribute("r")) {
        auto pos = parseCellName(*ref);
        if (!pos) throw SheetError("El libro está dañado: celda inválida", "leer hoja", {sheet.name(), *ref});
        colNumber = pos->second;
        // Rows are trusted from the row element; a cell naming another row is damaged data.
        if (pos->first != rowNumber)
          throw SheetError("El libro está dañado: celda fuera de su fila", "leer hoja", {sheet.name(), *ref});
      } else {
        // A cell without r takes the column after the previous cell of its row, or column 1 for
        // the row's first cell.
        ++colNumber;
      }
      const std::string type = reader.attributeOr("t");
      const auto s = reader.attribute("s");
      const int style = s ? std::atoi(s->c_str()) : 0;
      std::optional<std::string> v, formula, inlineText;
      if (!reader.empty()) {
        // Only the first <v>, <f> and <is> count; text() and stringItem() stop on their own end
        // node, so the loop still sees the cell's end.
        while (reader.next() && !reader.isEnd("c")) {
          if (!v && reader.isStart("v"))
            v = reader.text("v");
          else if (!formula && reader.isStart("f"))
            formula = reader.text("f");
          else if (!inlineText && reader.isStart("is"))
            inlineText = reader.stringItem("is");
        }
      }
      Value value = valueOfCell(type, style, v, inlineText, styles, shared, date1904, sheet.name(), rowNumber,
                                colNumber);
      const bool hasFormula = formula && !formula->empty();
      if (value.isNil() && !hasFormula) continue;  // formatting alone does not make a used cell
      Cell& cell = sheet.cell(rowNumber, colNumber);
      cell.value = std::move(value);
      if (hasFormula) cell.formula = *formula;
      // Only the number format is taken from the style; other style parts are not read into Format
      // here.
      cell.format.numberFormat =
          style >= 0 && static_cast<size_t>(style) < styles.xfFormat.size() ? styles.xfFormat[style] : "";
    }
  }
  if (!any) reader.damaged();
}

bool startsWith(const std::filesystem::path& path, std::string_view magic) {
  std::ifstream in(path, std::ios::binary);
  std::string head(magic.size(), '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  // A file shorter than the signature fails the read and gives false.
  return in && head == magic;
}

}  // namespace

Workbook readXlsx(const std::filesystem::path& path) {
  Package pkg(path);
  std::string wbPart = workbookPart(pkg);
  std::string base = folderOf(wbPart);
  std::string rels = relsOf(wbPart);
  Styles styles = readStyles(pkg, relationshipOfType(pkg, rels, base, "/styles"));
  std::vector<Value> shared = readSharedStrings(pkg, relationshipOfType(pkg, rels, base, "/sharedStrings"));
  auto targets = relationships(pkg, rels, base);

  XmlDocPtr doc = parseXml(pkg.entry(wbPart), wbPart);
  xmlNode* root = xmlDocGetRootElement(doc.get());
  std::string d1904 = attr(firstChild(root, "workbookPr"), "date1904");
  bool date1904 = d1904 == "1" || d1904 == "true";
  Workbook book;
  // A missing activeTab reads as 0, the first <sheet> element.
  int activeTab =
      std::atoi(attr(firstChild(firstChild(root, "bookViews"), "workbookView"), "activeTab").c_str());
  int index = 0;
  for (xmlNode* s : children(firstChild(root, "sheets"), "sheet")) {
    auto it = targets.find(attr(s, "id"));
    bool readable = it != targets.end() && pkg.has(it->second);
    if (readable) {
      // activeTab counts every <sheet> element, readable or not, while the book keeps only
      // readable ones: if the first of two sheets has no part and activeTab is 1, the active index
      // becomes 0. sheets().size() before the addition is the position addSheet gives the new
      // sheet.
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
  // The reader is chosen by the file's first bytes, whatever its extension.
  if (startsWith(path, "PK")) return readXlsx(path);
  if (startsWith(path, "\xD0\xCF\x11\xE0")) return readXls(path);
  throw SheetError("El archivo no es un libro de Excel", "abrir libro", {path.string()});
}

}  // namespace noravik::sheet
