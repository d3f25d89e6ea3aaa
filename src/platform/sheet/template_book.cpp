/*
 * Opens a spreadsheet package as an editable template: reads its cells, formulas, merges, column
 * widths and row heights, and writes values, styles, rows and merges back. Helpers in the
 * anonymous namespace work on raw worksheet XML: they find or create rows and cells in sorted
 * order and rewrite the row numbers inside formulas. `TemplateBook::Impl` owns the package, the
 * styles and shared strings read at construction, and a cache of parsed parts. Every edit changes
 * those cached documents in place. `save` must come last: it may force a recalculation, refreshes
 * each sheet's dimension, then writes every cached part back into the package.
 */
#include "platform/sheet/template_book.h"

#include <libxml/tree.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <functional>
#include <set>

#include "platform/sheet/package.h"

namespace noravik::sheet {

using core::Value;
using namespace detail;

namespace {

xmlNode* root(xmlDoc* doc) {
  return xmlDocGetRootElement(doc);
}

// Adapts a char string to the unsigned xmlChar type that the libxml2 calls take.
const xmlChar* X(const char* s) {
  return reinterpret_cast<const xmlChar*>(s);
}

void setAttr(xmlNode* n, const char* name, const std::string& value) {
  xmlSetProp(n, X(name), X(value.c_str()));
}

// Matches on the attribute's local name only and removes just the first match; it does nothing
// when the attribute is absent.
void removeAttr(xmlNode* n, const char* name) {
  for (xmlAttr* a = n->properties; a; a = a->next) {
    if (std::string(reinterpret_cast<const char*>(a->name)) == name) {
      xmlRemoveProp(a);
      return;
    }
  }
}

// Unlinks the node before freeing it, so the tree never holds a freed node; the pointer is dead
// afterwards.
void removeNode(xmlNode* n) {
  xmlUnlinkNode(n);
  xmlFreeNode(n);
}

// The new element takes the parent's namespace, so it lands in the same namespace as its siblings;
// it is not attached to the tree, and the caller must link it.
xmlNode* newElement(xmlNode* parentForNs, const char* name) {
  return xmlNewNode(parentForNs->ns, X(name));
}

// "%.15g" keeps up to 15 significant digits and drops trailing zeros, so 12.5 gives "12.5" and
// 1e20 gives "1e+20".
std::string numberText(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", v);
  return buf;
}

// Elements of a worksheet in the order the file format requires; new elements go in their place.
const std::vector<std::string> kSheetOrder = {"sheetPr",
                                              "dimension",
                                              "sheetViews",
                                              "sheetFormatPr",
                                              "cols",
                                              "sheetData",
                                              "sheetCalcPr",
                                              "sheetProtection",
                                              "protectedRanges",
                                              "scenarios",
                                              "autoFilter",
                                              "sortState",
                                              "dataConsolidate",
                                              "customSheetViews",
                                              "mergeCells",
                                              "phoneticPr",
                                              "conditionalFormatting",
                                              "dataValidations",
                                              "hyperlinks",
                                              "printOptions",
                                              "pageMargins",
                                              "pageSetup",
                                              "headerFooter",
                                              "rowBreaks",
                                              "colBreaks",
                                              "customProperties",
                                              "cellWatches",
                                              "ignoredErrors",
                                              "smartTags",
                                              "drawing",
                                              "legacyDrawing",
                                              "legacyDrawingHF",
                                              "picture",
                                              "oleObjects",
                                              "controls",
                                              "webPublishItems",
                                              "tableParts",
                                              "extLst"};

// Returns an existing child; otherwise inserts the new element before the first element child that
// ranks after it. Unknown elements rank after every listed name, and a name not in the list is
// appended. Example: adding "mergeCells" (rank 14) to a sheet holding sheetData (5) and
// pageMargins (20) puts it before pageMargins.
xmlNode* ensureSheetChild(xmlNode* ws, const char* name) {
  if (xmlNode* found = firstChild(ws, name)) return found;
  auto rank = [](const xmlNode* n) {
    auto it = std::find(kSheetOrder.begin(), kSheetOrder.end(), reinterpret_cast<const char*>(n->name));
    return it == kSheetOrder.end() ? kSheetOrder.size() : static_cast<size_t>(it - kSheetOrder.begin());
  };
  size_t mine =
      static_cast<size_t>(std::find(kSheetOrder.begin(), kSheetOrder.end(), name) - kSheetOrder.begin());
  xmlNode* node = newElement(ws, name);
  for (xmlNode* c = ws->children; c; c = c->next) {
    if (c->type == XML_ELEMENT_NODE && rank(c) > mine) return xmlAddPrevSibling(c, node);
  }
  return xmlAddChild(ws, node);
}

// A row whose "r" is missing or unreadable yields 0 through atoi.
int rowOf(xmlNode* row) {
  return std::atoi(attr(row, "r").c_str());
}

// Relies on rows being sorted by number. It returns the matching row, or, when `create` is set,
// inserts a new row before the first higher one (or at the end) so the order holds. Without
// `create`, a missing row gives nullptr.
xmlNode* findRow(xmlNode* sheetData, int r, bool create) {
  xmlNode* after = nullptr;
  for (xmlNode* row : children(sheetData, "row")) {
    int n = rowOf(row);
    if (n == r) return row;
    if (n > r) {
      if (!create) return nullptr;
      xmlNode* node = newElement(sheetData, "row");
      setAttr(node, "r", std::to_string(r));
      return xmlAddPrevSibling(row, node);
    }
    after = row;
  }
  if (!create) return nullptr;
  (void)after;
  xmlNode* node = newElement(sheetData, "row");
  setAttr(node, "r", std::to_string(r));
  return xmlAddChild(sheetData, node);
}

// Column of a cell taken from its reference; 0 when the reference is missing or does not parse.
int colOf(xmlNode* c) {
  auto pos = parseCellName(attr(c, "r"));
  return pos ? pos->second : 0;
}

// Cells without a reference get one, so that every cell can be found by its column.
void numberCells(xmlNode* row) {
  // A cell without "r" takes the column after the previous cell. With a row 3 of cells "B3",
  // unnamed, unnamed, the last two become C3 and D3; a first unnamed cell becomes column 1.
  int r = rowOf(row), col = 0;
  for (xmlNode* c : children(row, "c")) {
    if (hasAttr(c, "r")) {
      col = colOf(c);
    } else {
      setAttr(c, "r", cellName(r, ++col));
    }
  }
}

// Cells are numbered first so that every one has a column to compare. Like findRow, it depends on
// cells sorted by column and inserts a new cell at its sorted place when `create` is set.
xmlNode* findCell(xmlNode* row, int r, int col, bool create) {
  numberCells(row);
  for (xmlNode* c : children(row, "c")) {
    int n = colOf(c);
    if (n == col) return c;
    if (n > col) {
      if (!create) return nullptr;
      xmlNode* node = newElement(row, "c");
      setAttr(node, "r", cellName(r, col));
      return xmlAddPrevSibling(c, node);
    }
  }
  if (!create) return nullptr;
  xmlNode* node = newElement(row, "c");
  setAttr(node, "r", cellName(r, col));
  return xmlAddChild(row, node);
}

// Removes formula, cached value and inline text, plus the type flag, so the next value starts from
// an empty cell; the style "s" is kept.
void clearContent(xmlNode* c) {
  for (const char* name : {"f", "v", "is"}) {
    while (xmlNode* n = firstChild(c, name)) removeNode(n);
  }
  removeAttr(c, "t");
}

// Without a colon the whole text is one cell, so "B2" gives a one-cell range; if either end fails
// to parse the result is nullopt.
std::optional<Range> parseRange(const std::string& ref) {
  size_t colon = ref.find(':');
  auto a = parseCellName(ref.substr(0, colon));
  auto b = colon == std::string::npos ? a : parseCellName(ref.substr(colon + 1));
  if (!a || !b) return std::nullopt;
  return Range{a->first, a->second, b->first, b->second};
}

// The inverse of parseRange: a one-cell range collapses to a single name such as "B2".
std::string rangeText(const Range& r) {
  std::string a = cellName(r.firstRow, r.firstCol), b = cellName(r.lastRow, r.lastCol);
  return a == b ? a : a + ":" + b;
}

// Rewrites the row numbers of the cell references of a formula through `move` (row, anchored with
// "$"), leaving texts, quoted sheet names and function names alone.
std::string moveReferences(const std::string& f, const std::function<int(int, bool)>& move) {
  // Walks the formula once and copies it to `out`. Quoted runs (texts and quoted sheet names) are
  // copied whole; a doubled quote inside counts as an escaped quote, not the end.
  std::string out;
  size_t i = 0;
  auto isWord = [](char ch) {
    return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_' || ch == '.';
  };
  while (i < f.size()) {
    char ch = f[i];
    if (ch == '"' || ch == '\'') {
      size_t j = i + 1;
      while (j < f.size()) {
        if (f[j] == ch) {
          if (j + 1 < f.size() && f[j + 1] == ch) {
            j += 2;
            continue;
          }
          break;
        }
        ++j;
      }
      out.append(f, i, j - i + 1);
      i = j + 1;
      continue;
    }
    // A word run of letters, digits, '_', '.' and '$' is a candidate reference. It is skipped when
    // glued to a preceding word character, or when followed by '(' (a function such as LOG10) or
    // '!' (a sheet name).
    if (std::isalpha(static_cast<unsigned char>(ch)) || ch == '$' || ch == '_') {
      size_t j = i;
      while (j < f.size() && (isWord(f[j]) || f[j] == '$')) ++j;
      std::string token = f.substr(i, j - i);
      bool preceded = i > 0 && isWord(f[i - 1]);
      bool call = j < f.size() && (f[j] == '(' || f[j] == '!');
      auto pos = preceded || call ? std::nullopt : parseCellName(token);
      if (pos) {
        // `digits` is the index of the first trailing digit, and a '$' just before it marks an
        // anchored row. Example: "$B$7" gives prefix "$B$", anchored true, and row 7 replaced by
        // move(7, true).
        size_t digits = token.find_last_not_of("0123456789") + 1;
        bool anchored = token[digits - 1] == '$';
        out += token.substr(0, digits) + std::to_string(move(pos->first, anchored));
      } else {
        out += token;
      }
      i = j;
      continue;
    }
    out += ch;
    ++i;
  }
  return out;
}

// Rows at or after `fromRow` move by `count` whether anchored or not, because inserted rows move
// the cells themselves. With fromRow 5 and count 3, "A4+$A$5" becomes "A4+$A$8".
std::string shiftFormula(const std::string& f, int fromRow, int count) {
  return moveReferences(f, [&](int r, bool) { return r >= fromRow ? r + count : r; });
}

// Wraps the name in single quotes and doubles any quote inside, so "it's" becomes "'it''s'".
std::string quotedSheet(const std::string& name) {
  std::string out = "'";
  for (char ch : name) out += ch == '\'' ? std::string("''") : std::string(1, ch);
  return out + "'";
}

// References to sheet `from` ("Hoja!A1" or "'Hoja 1'!A1") rewritten to sheet `to`.
std::string renameReferences(const std::string& text, const std::string& from, const std::string& to) {
  // The quoted form is replaced first, then the bare form, and the replacement is always quoted.
  // Example: from "Hoja" to "Datos", "Hoja!A1+'Hoja'!B2" becomes "'Datos'!A1+'Datos'!B2".
  std::string out = text;
  for (const std::string& pattern : {quotedSheet(from) + "!", from + "!"}) {
    size_t pos = 0;
    while ((pos = out.find(pattern, pos)) != std::string::npos) {
      // A bare match preceded by a letter, digit, '_' or quote is the tail of another sheet name
      // (such as "MiHoja!"), so it is left alone.
      bool partOfName = pattern.front() != '\'' && pos > 0 &&
                        (std::isalnum(static_cast<unsigned char>(out[pos - 1])) || out[pos - 1] == '_' ||
                         out[pos - 1] == '\'');
      if (partOfName) {
        pos += pattern.size();
        continue;
      }
      std::string replacement = quotedSheet(to) + "!";
      out.replace(pos, pattern.size(), replacement);
      // Searching resumes after the replacement, so a new name that contains the old one is not
      // matched again.
      pos += replacement.size();
    }
  }
  return out;
}

}  // namespace

// Shared state behind TemplateBook: the package, what was read from it at opening, and the parsed
// parts. Edits go only to the documents held in `xml`, and save writes exactly those.
struct TemplateBook::Impl {
  // Path of the opened template, used in error messages.
  std::filesystem::path source;
  std::unique_ptr<Package> pkg;
  // Name of the workbook part within the package; sheet, style and calc-chain relationships are
  // resolved from it.
  std::string workbookPart;
  Styles styles;
  // Empty when the workbook has no styles relationship; dateStyle then throws.
  std::string stylesPart;
  // Shared strings used only for reading cells; writes always use inline text, so this list is
  // never extended.
  std::vector<core::Value> shared;
  // Selects the date epoch in setValue and is passed to cellValue when reading.
  bool date1904 = false;
  // Set by every edit that can change formula results; save then forces a recalculation on
  // opening.
  bool valuesChanged = false;
  std::map<std::string, XmlDocPtr> xml;                     // parsed parts, by part name
  std::vector<std::pair<std::string, std::string>> sheets;  // name, part
  std::map<int, int> dateStyleFor;                          // style index -> same look with a date format

  // Parses a part on first use and caches it. Later calls return the same document, so changes
  // persist until save; the map keeps ownership of it.
  xmlDoc* part(const std::string& name) {
    auto it = xml.find(name);
    if (it != xml.end()) return it->second.get();
    XmlDocPtr doc = parseXml(pkg->entry(name), name);
    xmlDoc* raw = doc.get();
    xml[name] = std::move(doc);
    return raw;
  }

  // ASCII case-insensitive lookup, first match wins; an unknown sheet throws SheetError.
  const std::string& sheetPart(const std::string& sheet) const {
    for (const auto& [name, p] : sheets)
      if (core::asciiUpper(name) == core::asciiUpper(sheet)) return p;
    throw SheetError("No existe la hoja en el libro", "hoja", {source.string(), sheet});
  }

  xmlNode* worksheet(const std::string& sheet) { return root(part(sheetPart(sheet))); }

  // Creates an empty sheetData when the worksheet has none, so even read-only calls can add it to
  // the cached part.
  xmlNode* sheetData(const std::string& sheet) { return ensureSheetChild(worksheet(sheet), "sheetData"); }

  // A cell style with the same look as `style` and a "dd/mm/yyyy" number format.
  int dateStyle(int style) {
    // A style that is already a date style is reused unchanged.
    if (style >= 0 && static_cast<size_t>(style) < styles.xfIsDate.size() && styles.xfIsDate[style])
      return style;
    // Memoized, so repeated date writes in the same base style add only one number format and one
    // cell style.
    auto it = dateStyleFor.find(style);
    if (it != dateStyleFor.end()) return it->second;
    if (stylesPart.empty())
      throw SheetError("El libro no tiene estilos", "fecha en plantilla", {source.string()});
    xmlNode* ss = root(part(stylesPart));
    xmlNode* numFmts = firstChild(ss, "numFmts");
    // A missing numFmts element is created as the stylesheet's first child.
    if (!numFmts) {
      numFmts = newElement(ss, "numFmts");
      if (ss->children) {
        xmlAddPrevSibling(ss->children, numFmts);
      } else {
        xmlAddChild(ss, numFmts);
      }
    }
    // Custom format ids start at 164; the new id is one past the highest existing one. With ids
    // 164 and 170, the result is 171.
    int id = 164;
    for (xmlNode* f : children(numFmts, "numFmt"))
      id = std::max(id, std::atoi(attr(f, "numFmtId").c_str()) + 1);
    xmlNode* fmt = xmlNewChild(numFmts, numFmts->ns, X("numFmt"), nullptr);
    setAttr(fmt, "numFmtId", std::to_string(id));
    setAttr(fmt, "formatCode", "dd/mm/yyyy");
    setAttr(numFmts, "count", std::to_string(children(numFmts, "numFmt").size()));
    xmlNode* cellXfs = firstChild(ss, "cellXfs");
    auto xfs = children(cellXfs, "xf");
    if (xfs.empty())
      throw SheetError("El libro no tiene estilos de celda", "fecha en plantilla", {source.string()});
    // The copy starts from the cell's own style, or from the first style when the index is out of
    // range, so font, fill and border carry over.
    xmlNode* base = style >= 0 && static_cast<size_t>(style) < xfs.size() ? xfs[style] : xfs[0];
    xmlNode* copy = xmlCopyNode(base, 1);
    setAttr(copy, "numFmtId", std::to_string(id));
    setAttr(copy, "applyNumberFormat", "1");
    xmlAddChild(cellXfs, copy);
    // The copy was appended at the end, so its index is the old count. With 12 styles, the new one
    // is index 12 and count becomes 13.
    int index = static_cast<int>(xfs.size());
    setAttr(cellXfs, "count", std::to_string(index + 1));
    // The style tables grow together, so later reads of a cell with this style see a date.
    styles.xfFormat.resize(static_cast<size_t>(index) + 1);
    styles.xfIsDate.resize(static_cast<size_t>(index) + 1);
    styles.xfFormat[index] = "dd/mm/yyyy";
    styles.xfIsDate[index] = true;
    dateStyleFor[style] = index;
    return index;
  }

  // The style a new cell shows in: its row's, else its column's.
  int defaultStyle(xmlNode* ws, xmlNode* row, int col) {
    // A row style counts only when the row marks customFormat="1". Otherwise the first column
    // range covering `col` with a style wins, and 0 is the default.
    if (attr(row, "customFormat") == "1" && hasAttr(row, "s")) return std::atoi(attr(row, "s").c_str());
    for (xmlNode* c : children(firstChild(ws, "cols"), "col")) {
      if (col >= std::atoi(attr(c, "min").c_str()) && col <= std::atoi(attr(c, "max").c_str()) &&
          hasAttr(c, "style"))
        return std::atoi(attr(c, "style").c_str());
    }
    return 0;
  }

  // Existence is checked before the creating call so that only a new cell receives the row or
  // column style. Style 0 is not written. Without `create`, a missing row returns nullptr.
  xmlNode* cellNode(const std::string& sheet, int row, int col, bool create) {
    xmlNode* r = findRow(sheetData(sheet), row, create);
    if (!r) return nullptr;
    bool existed = findCell(r, row, col, false) != nullptr;
    xmlNode* c = findCell(r, row, col, create);
    if (c && !existed) {
      int s = defaultStyle(worksheet(sheet), r, col);
      if (s) setAttr(c, "s", std::to_string(s));
    }
    return c;
  }

  // Merge references that do not parse are skipped.
  std::vector<Range> merges(const std::string& sheet) {
    std::vector<Range> out;
    for (xmlNode* m : children(firstChild(worksheet(sheet), "mergeCells"), "mergeCell"))
      if (auto r = parseRange(attr(m, "ref"))) out.push_back(*r);
    return out;
  }

  // Any overlap with an existing merge throws, except the identical range, which is a no-op. With
  // A1:B2 merged, adding A1:B2 returns, while adding B2:C3 throws. The count attribute is
  // rewritten after the new merge is added.
  void addMerge(const std::string& sheet, const Range& range) {
    xmlNode* ws = worksheet(sheet);
    for (const Range& m : merges(sheet)) {
      bool overlap = !(range.lastRow < m.firstRow || range.firstRow > m.lastRow ||
                       range.lastCol < m.firstCol || range.firstCol > m.lastCol);
      if (overlap) {
        if (m == range) return;
        throw SheetError("Las celdas ya forman parte de otro grupo combinado", "combinar celdas",
                         {sheet, rangeText(range)});
      }
    }
    xmlNode* mc = ensureSheetChild(ws, "mergeCells");
    xmlNode* m = xmlNewChild(mc, mc->ns, X("mergeCell"), nullptr);
    setAttr(m, "ref", rangeText(range));
    setAttr(mc, "count", std::to_string(children(mc, "mergeCell").size()));
  }

  // Width of the first column range that covers `col` and carries a width; nullopt otherwise.
  std::optional<double> colWidth(const std::string& sheet, int col) {
    for (xmlNode* c : children(firstChild(worksheet(sheet), "cols"), "col")) {
      if (col >= std::atoi(attr(c, "min").c_str()) && col <= std::atoi(attr(c, "max").c_str()) &&
          hasAttr(c, "width"))
        return std::strtod(attr(c, "width").c_str(), nullptr);
    }
    return std::nullopt;
  }

  void setColWidth(const std::string& sheet, int col, double width) {
    xmlNode* ws = worksheet(sheet);
    xmlNode* cols = ensureSheetChild(ws, "cols");
    for (xmlNode* c : children(cols, "col")) {
      int lo = std::atoi(attr(c, "min").c_str()), hi = std::atoi(attr(c, "max").c_str());
      if (col < lo || col > hi) continue;
      // Split a range of columns so that only this one changes.
      if (lo < col) {
        xmlNode* before = xmlCopyNode(c, 1);
        setAttr(before, "max", std::to_string(col - 1));
        xmlAddPrevSibling(c, before);
      }
      if (hi > col) {
        xmlNode* after = xmlCopyNode(c, 1);
        setAttr(after, "min", std::to_string(col + 1));
        xmlAddNextSibling(c, after);
      }
      setAttr(c, "min", std::to_string(col));
      setAttr(c, "max", std::to_string(col));
      setAttr(c, "width", numberText(width));
      setAttr(c, "customWidth", "1");
      return;
    }
    // No range covers the column, so a new one-column entry is inserted before the first range
    // starting after it, keeping the ranges ordered.
    xmlNode* node = newElement(cols, "col");
    setAttr(node, "min", std::to_string(col));
    setAttr(node, "max", std::to_string(col));
    setAttr(node, "width", numberText(width));
    setAttr(node, "customWidth", "1");
    for (xmlNode* c : children(cols, "col")) {
      if (std::atoi(attr(c, "min").c_str()) > col) {
        xmlAddPrevSibling(c, node);
        return;
      }
    }
    xmlAddChild(cols, node);
  }

  void setRowHeight(const std::string& sheet, int row, const std::optional<double>& height) {
    // Creates the row if needed; a nullopt height removes the custom height so the row falls back
    // to the default.
    xmlNode* r = findRow(sheetData(sheet), row, true);
    if (height) {
      setAttr(r, "ht", numberText(*height));
      setAttr(r, "customHeight", "1");
    } else {
      removeAttr(r, "ht");
      removeAttr(r, "customHeight");
    }
  }

  std::optional<double> rowHeight(const std::string& sheet, int row) {
    // Returns nullopt for a missing row or a row without "ht"; it never creates the row.
    xmlNode* r = findRow(sheetData(sheet), row, false);
    if (!r || !hasAttr(r, "ht")) return std::nullopt;
    return std::strtod(attr(r, "ht").c_str(), nullptr);
  }

  // Scans every cell reference for the bounding box. Rows and columns start at 1, so 0 serves as
  // "not yet set". Cells B3 and D7 give "B3:D7"; a sheet without cells gives "A1".
  void updateDimension(xmlNode* ws) {
    int minRow = 0, maxRow = 0, minCol = 0, maxCol = 0;
    for (xmlNode* row : children(firstChild(ws, "sheetData"), "row")) {
      numberCells(row);
      for (xmlNode* c : children(row, "c")) {
        auto pos = parseCellName(attr(c, "r"));
        if (!pos) continue;
        minRow = minRow ? std::min(minRow, pos->first) : pos->first;
        maxRow = std::max(maxRow, pos->first);
        minCol = minCol ? std::min(minCol, pos->second) : pos->second;
        maxCol = std::max(maxCol, pos->second);
      }
    }
    xmlNode* dim = ensureSheetChild(ws, "dimension");
    setAttr(dim, "ref", maxRow ? rangeText(Range{minRow, minCol, maxRow, maxCol}) : "A1");
  }

  // Formulas computed by the template may depend on the cells written: drop the cached chain and
  // let the spreadsheet program recompute on opening.
  void recalcOnOpen() {
    xmlNode* wb = root(part(workbookPart));
    xmlNode* calc = firstChild(wb, "calcPr");
    // A missing calcPr goes right after the first of the listed elements found, or at the end of
    // the workbook when none exists.
    if (!calc) {
      calc = newElement(wb, "calcPr");
      xmlNode* after = nullptr;
      for (const char* name : {"definedNames", "externalReferences", "sheets", "functionGroups"})
        if ((after = firstChild(wb, name))) break;
      if (after) {
        xmlAddNextSibling(after, calc);
      } else {
        xmlAddChild(wb, calc);
      }
    }
    setAttr(calc, "fullCalcOnLoad", "1");
    std::string rels = relsOf(workbookPart);
    // The calc chain is found through the workbook relationship whose type ends in "/calcChain".
    // When it exists, its part, its relationship and its content-type override are all removed, so
    // nothing points to the deleted part.
    std::string chain = relationshipOfType(*pkg, rels, folderOf(workbookPart), "/calcChain");
    if (chain.empty()) return;
    pkg->remove(chain);
    dropRelationshipsTo(rels, chain);
    dropContentType(chain);
  }

  // Removes each Relationship whose Id resolves, against the workbook folder, to `target`.
  void dropRelationshipsTo(const std::string& relsName, const std::string& target) {
    auto targets = relationships(*pkg, relsName, folderOf(workbookPart));
    xmlNode* rr = root(part(relsName));
    for (xmlNode* r : children(rr, "Relationship")) {
      auto it = targets.find(attr(r, "Id"));
      if (it != targets.end() && it->second == target) removeNode(r);
    }
  }

  // Only Override entries naming the part are dropped; the call is a no-op when the package has no
  // content-types part.
  void dropContentType(const std::string& partName) {
    if (!pkg->has("[Content_Types].xml")) return;
    xmlNode* types = root(part("[Content_Types].xml"));
    for (xmlNode* o : children(types, "Override"))
      if (attr(o, "PartName") == "/" + partName) removeNode(o);
  }
};

// Existence is checked before opening the package, so a missing template gives its own error.
// Styles, shared strings and the 1904 flag ("1" or "true") are read once here. Sheets are listed
// in workbook order; a sheet whose id does not resolve to a part present in the package is left
// out.
TemplateBook::TemplateBook(const std::filesystem::path& path) : d_(std::make_unique<Impl>()) {
  d_->source = path;
  if (!std::filesystem::exists(path))
    throw SheetError("No se encontró la plantilla", "abrir plantilla", {path.string()});
  d_->pkg = std::make_unique<Package>(path);
  d_->workbookPart = workbookPart(*d_->pkg);
  std::string base = folderOf(d_->workbookPart), rels = relsOf(d_->workbookPart);
  d_->stylesPart = relationshipOfType(*d_->pkg, rels, base, "/styles");
  d_->styles = readStyles(*d_->pkg, d_->stylesPart);
  d_->shared = readSharedStrings(*d_->pkg, relationshipOfType(*d_->pkg, rels, base, "/sharedStrings"));
  auto targets = relationships(*d_->pkg, rels, base);
  xmlNode* wb = root(d_->part(d_->workbookPart));
  std::string d1904 = attr(firstChild(wb, "workbookPr"), "date1904");
  d_->date1904 = d1904 == "1" || d1904 == "true";
  for (xmlNode* s : children(firstChild(wb, "sheets"), "sheet")) {
    auto it = targets.find(attr(s, "id"));
    if (it != targets.end() && d_->pkg->has(it->second)) d_->sheets.emplace_back(attr(s, "name"), it->second);
  }
}

TemplateBook::~TemplateBook() = default;

// Names keep their original case and workbook order.
std::vector<std::string> TemplateBook::sheetNames() const {
  std::vector<std::string> out;
  for (const auto& s : d_->sheets) out.push_back(s.first);
  return out;
}

// Uses the same case-insensitive match as sheetPart.
bool TemplateBook::hasSheet(const std::string& sheet) const {
  for (const auto& s : d_->sheets)
    if (core::asciiUpper(s.first) == core::asciiUpper(sheet)) return true;
  return false;
}

// Every other sheet entry is deleted along with its part, its rels part, its cached document, its
// workbook relationship and its content-type override. `keptIndex` is the kept sheet's position
// among all sheet entries, which matches localSheetId numbering.
void TemplateBook::keepOnlySheet(const std::string& sheet, const std::string& newName) {
  std::string keepPart = d_->sheetPart(sheet);
  std::string base = folderOf(d_->workbookPart), rels = relsOf(d_->workbookPart);
  auto targets = relationships(*d_->pkg, rels, base);
  xmlNode* wb = root(d_->part(d_->workbookPart));
  xmlNode* sheetsNode = firstChild(wb, "sheets");
  int index = 0, keptIndex = -1;
  std::set<std::string> removedNames;
  std::string keptName;
  for (xmlNode* s : children(sheetsNode, "sheet")) {
    auto it = targets.find(attr(s, "id"));
    // An entry whose id does not resolve gets an empty target: its node is still removed, but no
    // part is deleted.
    std::string target = it == targets.end() ? "" : it->second;
    if (target == keepPart) {
      keptIndex = index;
      keptName = attr(s, "name");
      if (!newName.empty()) setAttr(s, "name", newName);
    } else {
      removedNames.insert(attr(s, "name"));
      removeNode(s);
      if (!target.empty()) {
        d_->pkg->remove(target);
        d_->pkg->remove(relsOf(target));
        d_->xml.erase(target);
        d_->dropRelationshipsTo(rels, target);
        d_->dropContentType(target);
      }
    }
    ++index;
  }
  // Names that belong to removed sheets go; the kept sheet's own names now point at sheet 0.
  if (xmlNode* names = firstChild(wb, "definedNames")) {
    for (xmlNode* n : children(names, "definedName")) {
      if (hasAttr(n, "localSheetId")) {
        if (std::atoi(attr(n, "localSheetId").c_str()) == keptIndex) {
          setAttr(n, "localSheetId", "0");
        } else {
          removeNode(n);
          continue;
        }
      }
      std::string text = textOf(n);
      // Renaming runs before the removed-sheet check, so a name that now refers to the new name is
      // judged on its updated text.
      if (!newName.empty() && !keptName.empty()) {
        std::string renamed = renameReferences(text, keptName, newName);
        if (renamed != text) xmlNodeSetContent(n, X(renamed.c_str()));
        text = renamed;
      }
      bool refersToRemoved = std::any_of(removedNames.begin(), removedNames.end(), [&](const std::string& r) {
        return text.find(r + "!") != std::string::npos || text.find("'" + r + "'!") != std::string::npos;
      });
      if (refersToRemoved) removeNode(n);
    }
    // The container is dropped when no definedName is left in it.
    if (!names->children || !firstChild(names, "definedName")) removeNode(names);
  }
  if (xmlNode* views = firstChild(wb, "bookViews"))
    for (xmlNode* v : children(views, "workbookView")) {
      // With one sheet left, these indexes could point past it; without them the first tab is
      // used.
      removeAttr(v, "activeTab");
      removeAttr(v, "firstSheet");
    }
  if (xmlNode* sv = firstChild(firstChild(d_->worksheet(sheet), "sheetViews"), "sheetView"))
    setAttr(sv, "tabSelected", "1");
  std::string name = newName.empty() ? keptName : newName;
  // The cached sheet list now holds only the kept sheet, under its new name if one was given.
  d_->sheets = {{name, keepPart}};
  d_->valuesChanged = true;
}

// Never creates a cell, so an absent cell reads as an empty Value; a worksheet lacking sheetData
// still gains an empty one.
Value TemplateBook::value(const std::string& sheet, int row, int col) const {
  xmlNode* c = d_->cellNode(sheet, row, col, false);
  if (!c) return {};
  return cellValue(c, d_->styles, d_->shared, d_->date1904, sheet, row, col);
}

std::string TemplateBook::formula(const std::string& sheet, int row, int col) const {
  xmlNode* c = d_->cellNode(sheet, row, col, false);
  // Empty when the cell is absent or holds no formula element.
  return c ? textOf(firstChild(c, "f")) : std::string();
}

int TemplateBook::lastRow(const std::string& sheet) const {
  int last = 0;
  for (xmlNode* row : children(d_->sheetData(sheet), "row"))
    if (firstChild(row, "c")) last = std::max(last, rowOf(row));
  return last;
}

int TemplateBook::lastCol(const std::string& sheet) const {
  int last = 0;
  for (xmlNode* row : children(d_->sheetData(sheet), "row")) {
    // Cells are numbered first so that cells without a reference still count toward the last
    // column.
    numberCells(row);
    for (xmlNode* c : children(row, "c")) last = std::max(last, colOf(c));
  }
  return last;
}

std::optional<Range> TemplateBook::mergeAt(const std::string& sheet, int row, int col) const {
  // Returns the first merge that contains the cell.
  for (const Range& m : d_->merges(sheet))
    if (m.contains(row, col)) return m;
  return std::nullopt;
}

std::optional<double> TemplateBook::columnWidth(const std::string& sheet, int col) const {
  return d_->colWidth(sheet, col);
}

std::optional<double> TemplateBook::rowHeight(const std::string& sheet, int row) const {
  return d_->rowHeight(sheet, row);
}

void TemplateBook::setValue(const std::string& sheet, int row, int col, const Value& value) {
  // 1048576 rows by 16384 columns are the sheet's limits; anything outside throws before the cell
  // is touched.
  if (row < 1 || col < 1 || row > 1048576 || col > 16384)
    throw SheetError("Celda fuera de la hoja", "escribir celda",
                     {sheet, std::to_string(row), std::to_string(col)});
  xmlNode* c = d_->cellNode(sheet, row, col, true);
  // Old content is cleared but the style is kept, so a Nil value leaves an empty cell that keeps
  // its style.
  clearContent(c);
  d_->valuesChanged = true;
  auto putV = [&](const std::string& text) {
    xmlNode* v = xmlNewChild(c, c->ns, X("v"), nullptr);
    xmlNodeAddContent(v, X(text.c_str()));
  };
  switch (value.type()) {
    case core::ValueType::Nil:
      break;
    case core::ValueType::Logical:
      setAttr(c, "t", "b");
      putV(value.asLogical() ? "1" : "0");
      break;
    case core::ValueType::Number:
      putV(value.asNumber().toString());  // the exact decimal text, never through a double
      break;
    case core::ValueType::Date:
    case core::ValueType::Timestamp: {
      core::Timestamp ts = value.isDate() ? core::Timestamp(value.asDate(), std::chrono::milliseconds(0))
                                          : value.asTimestamp();
      if (ts.isEmpty()) break;
      // Days are counted from the epoch. In the 1900 system, a date 2 days after the base gives
      // days 2, reduced to 1. From 61 days on, no shift is applied, matching the extra leap day
      // the serials count.
      core::Date base = d_->date1904 ? core::Date(1904, 1, 1) : core::Date(1899, 12, 30);
      long days = ts.date().daysSince(base);
      if (!d_->date1904 && days < 61) --days;  // the 1900 system counts a 29 February 1900 that never was
      core::Decimal serial = core::Decimal(days);
      // Time of day is added as a fraction of a day to 10 decimals: 6 hours is 21600000 ms, so
      // 45000 days become 45000.25.
      if (ts.timeOfDay().count())
        serial += core::Decimal::divide(core::Decimal(static_cast<long long>(ts.timeOfDay().count())),
                                        core::Decimal(86400000), 10);
      // The cell switches to a date variant of its current style, so the serial displays as a
      // date.
      int style = hasAttr(c, "s") ? std::atoi(attr(c, "s").c_str()) : 0;
      int dateStyle = d_->dateStyle(style);
      if (dateStyle != style) setAttr(c, "s", std::to_string(dateStyle));
      putV(serial.normalized().toString());
      break;
    }
    default: {
      // Inline text: a leading "=" or leading zeros are part of the text, not a formula or a number.
      std::string text = value.isText() ? value.asText() : value.toDisplay();
      setAttr(c, "t", "inlineStr");
      xmlNode* is = xmlNewChild(c, c->ns, X("is"), nullptr);
      xmlNode* t = xmlNewChild(is, c->ns, X("t"), nullptr);
      xmlNodeAddContent(t, X(encodeCellText(text).c_str()));
      // Keeps leading and trailing spaces of the text when the file is read back.
      xmlNodeSetSpacePreserve(t, 1);
    }
  }
}

void TemplateBook::copyLook(const std::string& sheet, int fromRow, int fromCol, int toRow, int toCol) {
  xmlNode* from = d_->cellNode(sheet, fromRow, fromCol, false);
  xmlNode* to = d_->cellNode(sheet, toRow, toCol, true);
  // The target takes the source's style, or loses its own when the source has none.
  if (from && hasAttr(from, "s")) {
    setAttr(to, "s", attr(from, "s"));
  } else {
    removeAttr(to, "s");
  }
  // Only the top-left cell of a merge copies it: the same shape is merged at the target unless it
  // is the very same range.
  if (auto m = mergeAt(sheet, fromRow, fromCol); m && m->firstRow == fromRow && m->firstCol == fromCol) {
    Range shape{toRow, toCol, toRow + (m->lastRow - m->firstRow), toCol + (m->lastCol - m->firstCol)};
    if (!(shape == *m)) {
      d_->addMerge(sheet, shape);
      // The other cells of the block carry the template's borders too.
      for (int r = m->firstRow; r <= m->lastRow; ++r)
        for (int k = m->firstCol; k <= m->lastCol; ++k) {
          if (r == fromRow && k == fromCol) continue;
          xmlNode* src = d_->cellNode(sheet, r, k, false);
          if (!src || !hasAttr(src, "s")) continue;
          setAttr(d_->cellNode(sheet, toRow + r - fromRow, toCol + k - fromCol, true), "s", attr(src, "s"));
        }
    }
  }
  // Row height and column width are copied only when the source has them set.
  if (auto h = d_->rowHeight(sheet, fromRow)) d_->setRowHeight(sheet, toRow, h);
  if (auto w = d_->colWidth(sheet, fromCol)) d_->setColWidth(sheet, toCol, *w);
}

void TemplateBook::insertRows(const std::string& sheet, int row, int count) {
  if (count <= 0) return;
  xmlNode* ws = d_->worksheet(sheet);
  // Formulas in every row are shifted, since cells above the insertion can refer below it. Cells
  // and rows at or after `row` move down, and "spans" is removed because the row was renumbered.
  for (xmlNode* r : children(firstChild(ws, "sheetData"), "row")) {
    numberCells(r);
    int n = rowOf(r);
    for (xmlNode* c : children(r, "c")) {
      if (n >= row) setAttr(c, "r", cellName(n + count, colOf(c)));
      if (xmlNode* f = firstChild(c, "f")) {
        std::string text = textOf(f);
        if (!text.empty()) xmlNodeSetContent(f, X(std::string(shiftFormula(text, row, count)).c_str()));
        if (hasAttr(f, "ref")) setAttr(f, "ref", shiftFormula(attr(f, "ref"), row, count));
      }
    }
    if (n >= row) {
      setAttr(r, "r", std::to_string(n + count));
      removeAttr(r, "spans");
    }
  }
  for (xmlNode* m : children(firstChild(ws, "mergeCells"), "mergeCell")) {
    auto range = parseRange(attr(m, "ref"));
    if (!range) continue;
    // A merge starting at or after `row` moves down, while one that spans it grows. Inserting 2
    // rows at row 5 turns A3:B6 into A3:B8 and A5:B6 into A7:B8.
    if (range->firstRow >= row) {
      range->firstRow += count;
      range->lastRow += count;
    } else if (range->lastRow >= row) {
      range->lastRow += count;
    }
    setAttr(m, "ref", rangeText(*range));
  }
  d_->valuesChanged = true;
}

void TemplateBook::copyRow(const std::string& sheet, int fromRow, int toRow) {
  if (fromRow == toRow) return;
  xmlNode* data = d_->sheetData(sheet);
  xmlNode* src = findRow(data, fromRow, false);
  xmlNode* dst = findRow(data, toRow, true);
  // The destination is emptied and loses its own height, style and hidden flags before anything is
  // copied.
  for (xmlNode* c : children(dst, "c")) removeNode(c);
  for (const char* a : {"ht", "customHeight", "s", "customFormat", "hidden", "spans"}) removeAttr(dst, a);
  if (src) {
    for (const char* a : {"ht", "customHeight", "s", "customFormat", "hidden"})
      if (hasAttr(src, a)) setAttr(dst, a, attr(src, a));
    numberCells(src);
    for (xmlNode* c : children(src, "c")) {
      // Each cell is deep-copied with its value, style and formula, then renamed to the target
      // row.
      xmlNode* copy = xmlCopyNode(c, 1);
      setAttr(copy, "r", cellName(toRow, colOf(c)));
      if (xmlNode* f = firstChild(copy, "f")) {
        // A shared formula's copy would claim the whole shared block; it keeps its own text only.
        removeAttr(f, "t");
        removeAttr(f, "ref");
        removeAttr(f, "si");
        std::string text = textOf(f);
        // A copy with empty formula text has no formula of its own, so the element is dropped.
        if (text.empty()) {
          removeNode(f);
        } else {
          // Relative rows follow the copy, as when a row is copied by hand.
          std::string moved = moveReferences(text, [&](int r, bool anchored) {
            // Example: copying row 4 to row 10 turns "A4*$B$2" into "A10*$B$2". A result below 1
            // keeps the original row.
            int n = anchored ? r : r + (toRow - fromRow);
            return n < 1 ? r : n;
          });
          xmlNodeSetContent(f, X(moved.c_str()));
        }
      }
      xmlAddChild(dst, copy);
    }
  }
  // Only merges lying wholly in the source row are repeated on the target row.
  for (const Range& m : d_->merges(sheet))
    if (m.firstRow == fromRow && m.lastRow == fromRow)
      d_->addMerge(sheet, Range{toRow, m.firstCol, toRow, m.lastCol});
  d_->valuesChanged = true;
}

void TemplateBook::save(const std::filesystem::path& path) {
  // Recalculation is forced only after edits, before any part is written.
  if (d_->valuesChanged) d_->recalcOnOpen();
  // Every listed sheet has its dimension refreshed, which parses sheets that were never touched.
  for (const auto& [name, p] : d_->sheets) d_->updateDimension(root(d_->part(p)));
  // Every cached part is serialized back, including parts that were only read; the package is then
  // written to `path`.
  for (const auto& [name, doc] : d_->xml) d_->pkg->put(name, serializeXml(doc.get()));
  d_->pkg->save(path);
}

}  // namespace noravik::sheet
