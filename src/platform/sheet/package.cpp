/*
 * Reads an .xlsx zip archive whole into memory as named byte strings, keeping the order in which
 * entries first appeared. It writes the archive back through a durable replace of the target file.
 * It also converts the "_xHHHH_" escapes of cell text. The libxml helpers below match elements and
 * attributes by local name and resolve relationship targets into package-relative paths that index
 * the same entries.
 */
#include "platform/sheet/package.h"

#include <libxml/parser.h>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "platform/core/durable_file.h"
#include "platform/core/lines.h"
#include "platform/sheet/workbook.h"
#include "platform/xml/safe_parse.h"

namespace noravik::sheet::detail {

namespace {

// Per-entry and running-total caps on the uncompressed sizes the archive reports; going over
// either throws before the entry is read.
constexpr zip_uint64_t kMaxEntry = 256ull * 1024 * 1024;
constexpr zip_uint64_t kMaxTotal = 1024ull * 1024 * 1024;

// zip_discard closes without writing, so opening a workbook never modifies the file on disk.
struct ZipClose {
  void operator()(zip_t* z) const { zip_discard(z); }
};

// Removes "." and empty segments and lets ".." drop the previous segment; a ".." with nothing
// before it is dropped. For example, "xl/worksheets/../media/a.png" becomes "xl/media/a.png" and
// "../x" becomes "x".
std::string normalizePath(const std::string& path) {
  std::vector<std::string> parts;
  for (std::string_view part : core::splitAt(path, '/')) {
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.emplace_back(part);
    }
  }
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : "/") + p;
  return out;
}

}  // namespace

Package::Package(const std::filesystem::path& path) : source_(path) {
  int err = 0;
  std::unique_ptr<zip_t, ZipClose> z(zip_open(path.c_str(), ZIP_RDONLY, &err));
  if (!z) {
    // A missing or unopenable file is reported apart from one that opens but is not a valid zip.
    if (err == ZIP_ER_NOENT || err == ZIP_ER_OPEN)
      throw SheetError("No se encontró el archivo", "abrir libro", {path.string()});
    throw SheetError("El archivo no es un libro de Excel válido o está dañado", "abrir libro",
                     {path.string()});
  }
  zip_int64_t count = zip_get_num_entries(z.get(), 0);
  zip_uint64_t total = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t st;
    if (zip_stat_index(z.get(), static_cast<zip_uint64_t>(i), 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME))
      continue;
    std::string name = st.name;
    // Directory entries (names ending in "/") are skipped and never reach entries_ or order_.
    if (!name.empty() && name.back() == '/') continue;
    // The per-entry check comes first, so an oversized entry throws before it is added to the
    // total; the total is checked after each entry is added.
    if (st.size > kMaxEntry || (total += st.size) > kMaxTotal)
      throw SheetError("El libro es demasiado grande o está dañado", "abrir libro", {path.string(), name});
    zip_file_t* f = zip_fopen_index(z.get(), static_cast<zip_uint64_t>(i), 0);
    if (!f) throw SheetError("El libro está dañado", "abrir libro", {path.string(), name});
    std::string bytes(st.size, '\0');
    zip_int64_t got = st.size ? zip_fread(f, bytes.data(), st.size) : 0;
    zip_fclose(f);
    // A short read means the archive's declared size and its data disagree, and this is treated as
    // damage.
    if (got < 0 || static_cast<zip_uint64_t>(got) != st.size)
      throw SheetError("El libro está dañado", "abrir libro", {path.string(), name});
    // When a name appears twice, order_ keeps its first position and the later entry's bytes win.
    if (!entries_.count(name)) order_.push_back(name);
    entries_[name] = std::move(bytes);
  }
}

const std::string& Package::entry(const std::string& name) const {
  auto it = entries_.find(name);
  if (it == entries_.end())
    throw SheetError("Falta una parte del libro", "abrir libro", {source_.string(), name});
  return it->second;
}

// Entries keep their original order. Entries added with put() that are not in order_ follow in map
// (alphabetical) order. Removed entries are skipped.
void Package::save(const std::filesystem::path& path) const {
  std::vector<std::string> names;
  for (const auto& n : order_)
    if (entries_.count(n)) names.push_back(n);
  for (const auto& [n, bytes] : entries_)
    if (std::find(names.begin(), names.end(), n) == names.end()) names.push_back(n);
  auto write = [&](const std::filesystem::path& temp) {
    int err = 0;
    // The empty file made for us is replaced whole by the archive.
    zip_t* z = zip_open(temp.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    if (!z) throw SheetError("No se pudo crear el libro", "grabar libro", {path.string()});
    // Drops the half-built archive without writing it, then throws; the durable replace is left to
    // discard the temporary file.
    auto fail = [&](const std::string& name) {
      zip_discard(z);
      throw SheetError("No se pudo grabar el libro", "grabar libro", {path.string(), name});
    };
    for (const auto& name : names) {
      const std::string& bytes = entries_.at(name);
      // The buffer source is not told to free the bytes, so they must outlive zip_close; entries_
      // is not changed during save, so they do.
      zip_source_t* src = zip_source_buffer(z, bytes.data(), bytes.size(), 0);
      if (!src) fail(name);
      if (zip_file_add(z, name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
        // A source that zip_file_add refused is still owned here and must be freed.
        zip_source_free(src);
        fail(name);
      }
    }
    // zip_close compresses and writes everything, so a failure here has no single entry to name.
    if (zip_close(z) != 0) fail({});
  };
  try {
    core::replaceFileDurably(path, write);
  } catch (const SheetError&) {
    throw;
  } catch (const core::Error& e) {
    throw SheetError("No se pudo grabar el libro: " + e.description(), "grabar libro", {path.string()});
  }
}

namespace {

// Matches exactly "_x", four hex digits of either case, then "_": seven characters starting at i.
bool isEscape(const std::string& t, size_t i) {
  if (i + 7 > t.size() || t[i] != '_' || t[i + 1] != 'x' || t[i + 6] != '_') return false;
  for (size_t k = i + 2; k < i + 6; ++k)
    if (!std::isxdigit(static_cast<unsigned char>(t[k]))) return false;
  return true;
}

}  // namespace

std::string encodeCellText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  char buf[8];
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char ch = static_cast<unsigned char>(text[i]);
    // Control bytes other than tab, newline and CR become escapes; for example, 0x01 becomes
    // "_x0001_". An "_" that begins a valid-looking escape becomes "_x005F_", so the literal text
    // "_x0041_" is written as "_x005F_x0041_". Bytes of 0x80 and above pass through, so UTF-8 is
    // untouched.
    if ((ch < 0x20 && ch != '\t' && ch != '\n' && ch != '\r') || (ch == '_' && isEscape(text, i))) {
      std::snprintf(buf, sizeof buf, "_x%04X_", ch);
      out += buf;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string decodeCellText(const std::string& text) {
  // Text without "_x" cannot hold an escape and is returned as is.
  if (text.find("_x") == std::string::npos) return text;
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (isEscape(text, i)) {
      // Four hex digits give at most 0xFFFF, so one to three UTF-8 bytes suffice; for example,
      // "_x00E9_" becomes 0xC3 0xA9 and "_x005F_" becomes "_".
      unsigned long code = std::strtoul(text.substr(i + 2, 4).c_str(), nullptr, 16);
      if (code < 0x80) {
        out += static_cast<char>(code);
      } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
      } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
      }
      // Together with the loop's ++i, this skips all seven characters of the escape.
      i += 6;
    } else {
      out += text[i];
    }
  }
  return out;
}

XmlDocPtr parseXml(const std::string& bytes, const std::string& what) {
  xmlDoc* doc = xml::safeParse(bytes);
  // A document without a root element is treated as invalid too; it is freed before the throw.
  if (!doc || !xmlDocGetRootElement(doc)) {
    if (doc) xmlFreeDoc(doc);
    throw SheetError("El libro está dañado: XML inválido", "leer libro", {what});
  }
  return XmlDocPtr(doc);
}

std::string serializeXml(xmlDoc* doc) {
  xmlChar* mem = nullptr;
  int size = 0;
  xmlDocDumpMemoryEnc(doc, &mem, &size, "UTF-8");
  std::string out(reinterpret_cast<char*>(mem), static_cast<size_t>(size));
  xmlFree(mem);
  return out;
}

bool isElement(const xmlNode* n, std::string_view localName) {
  // libxml's node name holds the local name only, without any prefix.
  return n && n->type == XML_ELEMENT_NODE && localName == reinterpret_cast<const char*>(n->name);
}

xmlNode* firstChild(xmlNode* parent, std::string_view localName) {
  if (!parent) return nullptr;
  for (xmlNode* c = parent->children; c; c = c->next)
    if (isElement(c, localName)) return c;
  return nullptr;
}

std::vector<xmlNode*> children(xmlNode* parent, std::string_view localName) {
  std::vector<xmlNode*> out;
  if (!parent) return out;
  for (xmlNode* c = parent->children; c; c = c->next)
    if (isElement(c, localName)) out.push_back(c);
  return out;
}

// Returns the first attribute with that local name. A missing attribute and an empty one both give
// "", and hasAttr tells them apart.
std::string attr(const xmlNode* n, const char* name) {
  if (!n) return {};
  // Attributes are matched by local name (r:id and id are told apart by their namespace only
  // in relationship ids, which callers ask for by "id" under the r namespace).
  for (xmlAttr* a = n->properties; a; a = a->next) {
    if (std::strcmp(reinterpret_cast<const char*>(a->name), name) == 0) {
      xmlChar* v = xmlNodeGetContent(reinterpret_cast<xmlNode*>(a));
      std::string out = v ? reinterpret_cast<char*>(v) : "";
      xmlFree(v);
      return out;
    }
  }
  return {};
}

bool hasAttr(const xmlNode* n, const char* name) {
  for (xmlAttr* a = n ? n->properties : nullptr; a; a = a->next)
    if (std::strcmp(reinterpret_cast<const char*>(a->name), name) == 0) return true;
  return false;
}

std::string textOf(const xmlNode* n) {
  if (!n) return {};
  xmlChar* v = xmlNodeGetContent(n);
  std::string out = v ? reinterpret_cast<char*>(v) : "";
  xmlFree(v);
  return out;
}

std::string folderOf(const std::string& part) {
  size_t slash = part.rfind('/');
  // Keeps the trailing slash, so "xl/workbook.xml" gives "xl/", ready to prefix a relative target;
  // a part without a slash gives "".
  return slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
}

// For example, "xl/workbook.xml" gives "xl/_rels/workbook.xml.rels", and "" gives the package's
// root "_rels/.rels".
std::string relsOf(const std::string& part) {
  size_t slash = part.rfind('/');
  std::string folder = slash == std::string::npos ? "" : part.substr(0, slash + 1);
  std::string file = slash == std::string::npos ? part : part.substr(slash + 1);
  return folder + "_rels/" + file + ".rels";
}

std::map<std::string, std::string> relationships(const Package& pkg, const std::string& relsName,
                                                 const std::string& baseFolder) {
  std::map<std::string, std::string> out;
  // A part with no relationships part yields an empty map rather than an error.
  if (!pkg.has(relsName)) return out;
  XmlDocPtr doc = parseXml(pkg.entry(relsName), relsName);
  for (xmlNode* r : children(xmlDocGetRootElement(doc.get()), "Relationship")) {
    std::string target = attr(r, "Target");
    if (attr(r, "TargetMode") == "External") continue;
    // A target beginning with "/" is taken from the package root; otherwise it is resolved against
    // baseFolder. External targets are not package entries, so they are skipped. A repeated Id
    // keeps the last target.
    target = target.starts_with("/") ? normalizePath(target.substr(1)) : normalizePath(baseFolder + target);
    out[attr(r, "Id")] = target;
  }
  return out;
}

std::string relationshipOfType(const Package& pkg, const std::string& relsName, const std::string& baseFolder,
                               std::string_view typeSuffix) {
  if (!pkg.has(relsName)) return {};
  XmlDocPtr doc = parseXml(pkg.entry(relsName), relsName);
  for (xmlNode* r : children(xmlDocGetRootElement(doc.get()), "Relationship")) {
    // Returns the first relationship whose Type ends with the suffix, or "" when none does; this
    // lookup does not skip external targets.
    if (!attr(r, "Type").ends_with(typeSuffix)) continue;
    std::string target = attr(r, "Target");
    return target.starts_with("/") ? normalizePath(target.substr(1)) : normalizePath(baseFolder + target);
  }
  return {};
}

std::string workbookPart(const Package& pkg) {
  // Falls back to the usual location when the root relationships part is absent or names no office
  // document, then checks that the part actually exists.
  std::string part = relationshipOfType(pkg, "_rels/.rels", "", "/officeDocument");
  if (part.empty()) part = "xl/workbook.xml";
  if (!pkg.has(part)) throw SheetError("El archivo no es un libro de Excel válido", "abrir libro", {part});
  return part;
}

}  // namespace noravik::sheet::detail
