#include "platform/xslt/stylesheet.h"

#include <libexslt/exslt.h>
#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxslt/documents.h>
#include <libxslt/security.h>
#include <libxslt/transform.h>
#include <libxslt/xslt.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/core/letter_case.h"
#include "platform/xml/safe_parse.h"
#include "platform/xslt/captured_messages.h"

namespace noravik::xslt {

namespace fs = std::filesystem;

namespace {

constexpr const char* kXslNamespace = "http://www.w3.org/1999/XSL/Transform";
constexpr std::string_view kSatSite[] = {"http://www.sat.gob.mx/", "https://www.sat.gob.mx/"};

bool isInside(const fs::path& file, const fs::path& root) {
  auto f = file.lexically_normal();
  auto r = root.lexically_normal();
  auto mismatch = std::mismatch(r.begin(), r.end(), f.begin(), f.end());
  // Lexical only, so callers pass canonical paths; the second case accepts a root written with a
  // trailing slash: "/a/b/" has the parts /, a, b and an empty one, which meets "c.xsl" of
  // "/a/b/c.xsl" last.
  return mismatch.first == r.end() || (std::next(mismatch.first) == r.end() && mismatch.first->empty());
}

// Finds a file by name (case-insensitive) anywhere in the folder tree.
fs::path findByName(const fs::path& root, const std::string& name) {
  std::error_code ec;
  std::string wanted = core::asciiLower(name);
  // An error during the walk ends it with no match; when names repeat in different folders the
  // first file met in iteration order wins.
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file(ec) && core::asciiLower(it->path().filename().string()) == wanted)
      return it->path();
  }
  return {};
}

// The loader every stylesheet and document load goes through: local files only, parsed without
// DTD loading or entity substitution. Installed once; it keeps no state of its own.
xsltDocLoaderFunc originalLoader = nullptr;

xmlDocPtr localOnlyLoader(const xmlChar* uri, xmlDictPtr dict, int options, void* ctxt, xsltLoadType type) {
  std::string u = uri ? reinterpret_cast<const char*>(uri) : "";
  auto scheme = u.find("://");
  if (scheme != std::string::npos && u.compare(0, 7, "file://") != 0) return nullptr;
  return originalLoader(uri, dict, xml::safeParseOptions(options), ctxt, type);
}

void installLoaderOnce() {
  static std::once_flag once;
  // call_once saves the default loader once, before it is replaced, so localOnlyLoader never ends
  // up calling itself.
  std::call_once(once, [] {
    xmlInitParser();
    exsltRegisterAll();
    originalLoader = xsltDocDefaultLoader;
    xsltSetLoaderFunc(localOnlyLoader);
  });
}

// Returning 0 tells libxslt the action is refused.
int forbid(xsltSecurityPrefsPtr, xsltTransformContextPtr, const char*) {
  return 0;
}

// Reads at transform time (document()) stay inside the stylesheet's folder tree.
int readInsideRoot(xsltSecurityPrefsPtr, xsltTransformContextPtr ctxt, const char* value) {
  // Without the root attached at compile time every read is refused.
  if (!ctxt || !ctxt->style || !ctxt->style->_private || !value) return 0;
  const fs::path& root = *static_cast<const fs::path*>(ctxt->style->_private);
  std::string v = value;
  if (v.compare(0, 7, "file://") == 0) v = v.substr(7);
  if (v.find("://") != std::string::npos) return 0;
  std::error_code ec;
  // weakly_canonical lets a path whose file does not exist be judged by its resolved folders; an
  // error refuses the read.
  fs::path p = fs::weakly_canonical(v, ec);
  return !ec && isInside(p, root) ? 1 : 0;
}

}  // namespace

struct Stylesheet::Impl {
  xsltStylesheetPtr style = nullptr;
  xsltSecurityPrefsPtr prefs = nullptr;
  fs::path file;
  fs::path root;
  std::string messages;
  // Both libxslt objects are freed with the last shared owner of this Impl.
  ~Impl() {
    if (style) xsltFreeStylesheet(style);
    if (prefs) xsltFreeSecurityPrefs(prefs);
  }
};

namespace {

// The local file an include's href stands for, or an empty path.
fs::path resolveInclude(const std::string& href, const fs::path& includingDir, const IncludePolicy& policy,
                        const fs::path& root) {
  std::error_code ec;
  for (auto site : kSatSite) {
    if (href.compare(0, site.size(), site) == 0) {
      std::string rest = href.substr(site.size());
      fs::path mirror = policy.satMirror.empty() ? root : fs::weakly_canonical(policy.satMirror, ec);
      fs::path candidate = fs::weakly_canonical(mirror / "www.sat.gob.mx" / rest, ec);
      if (!ec && fs::is_regular_file(candidate) && (isInside(candidate, root) || isInside(candidate, mirror)))
        return candidate;
      return findByName(root, fs::path(rest).filename().string());
    }
  }
  if (href.find("://") != std::string::npos && href.compare(0, 7, "file://") != 0) return {};
  std::string local = href.compare(0, 7, "file://") == 0 ? href.substr(7) : href;
  // A relative href resolves against the including stylesheet's folder; an absolute one replaces
  // that folder, and either must still lie inside root.
  fs::path candidate = fs::weakly_canonical(includingDir / local, ec);
  if (!ec && fs::is_regular_file(candidate) && isInside(candidate, root)) return candidate;
  // A flat stylesheet folder: the include is looked up by its file name.
  return findByName(root, fs::path(local).filename().string());
}

}  // namespace

Stylesheet Stylesheet::compile(const fs::path& file, const IncludePolicy& policy) {
  installLoaderOnce();
  std::error_code ec;
  if (!fs::is_regular_file(file, ec))
    throw XsltError("no existe la hoja de transformación", "XSLT", {file.string()});
  auto impl = std::make_shared<Impl>();
  impl->file = fs::canonical(file, ec);
  // With no root in the policy, the stylesheet's own folder is the root.
  impl->root = fs::weakly_canonical(policy.root.empty() ? impl->file.parent_path() : policy.root, ec);
  if (!isInside(impl->file, impl->root))
    throw XsltError("la hoja de transformación está fuera de su carpeta", "XSLT", {file.string()});

  // Held to the end of compile so parse and compile errors land in impl->messages, which the
  // compile error reports.
  CapturedMessages capture(impl->messages);
  xmlDocPtr doc = xml::safeParseFile(impl->file, true);
  if (!doc) throw XsltError("la hoja de transformación no se puede leer", "XSLT", {file.string()});
  if (doc->intSubset) {
    xmlFreeDoc(doc);
    throw XsltError("la hoja de transformación declara un DTD (no se admite)", "XSLT", {file.string()});
  }
  // Point every include and import at its local file before the processor follows them.
  for (xmlNodePtr n = xmlDocGetRootElement(doc)->children; n; n = n->next) {
    if (n->type != XML_ELEMENT_NODE || !n->ns ||
        strcmp(reinterpret_cast<const char*>(n->ns->href), kXslNamespace))
      continue;
    const char* name = reinterpret_cast<const char*>(n->name);
    if (strcmp(name, "include") != 0 && strcmp(name, "import") != 0) continue;
    // xmlGetProp answers a copy, freed at once; a missing href becomes an empty text that matches
    // no file, so compile throws.
    xmlChar* href = xmlGetProp(n, BAD_CAST "href");
    std::string h = href ? reinterpret_cast<const char*>(href) : "";
    xmlFree(href);
    fs::path local = resolveInclude(h, impl->file.parent_path(), policy, impl->root);
    if (local.empty()) {
      xmlFreeDoc(doc);
      throw XsltError("no se encontró localmente la hoja incluida", "XSLT", {file.string(), h});
    }
    // The href becomes an absolute path with no scheme, which localOnlyLoader passes on.
    xmlSetProp(n, BAD_CAST "href", BAD_CAST local.c_str());
  }
  impl->style = xsltParseStylesheetDoc(doc);
  // Once xsltParseStylesheetDoc answers a stylesheet it owns doc, so doc is freed here only when
  // it answered null; otherwise Impl's destructor frees both when impl goes.
  if (!impl->style || impl->style->errors > 0) {
    if (!impl->style) xmlFreeDoc(doc);
    throw XsltError("la hoja de transformación no se pudo compilar", "XSLT", {file.string(), impl->messages});
  }
  // readInsideRoot reads the root through this pointer, so it stays valid only while this Impl
  // lives.
  impl->style->_private = &impl->root;

  impl->prefs = xsltNewSecurityPrefs();
  xsltSetSecurityPrefs(impl->prefs, XSLT_SECPREF_WRITE_FILE, forbid);
  xsltSetSecurityPrefs(impl->prefs, XSLT_SECPREF_CREATE_DIRECTORY, forbid);
  xsltSetSecurityPrefs(impl->prefs, XSLT_SECPREF_READ_NETWORK, forbid);
  xsltSetSecurityPrefs(impl->prefs, XSLT_SECPREF_WRITE_NETWORK, forbid);
  xsltSetSecurityPrefs(impl->prefs, XSLT_SECPREF_READ_FILE, readInsideRoot);
  return Stylesheet(std::move(impl));
}

std::string Stylesheet::transform(const XmlDocument& doc) const {
  std::string messages;
  CapturedMessages capture(messages);
  xsltTransformContextPtr ctxt = xsltNewTransformContext(impl_->style, doc.get());
  if (!ctxt) throw XsltError("no se pudo preparar la transformación", "XSLT", {impl_->file.string()});
  xsltSetCtxtSecurityPrefs(impl_->prefs, ctxt);
  xsltSetTransformErrorFunc(ctxt, &messages, collect);
  xmlDocPtr result = xsltApplyStylesheetUser(impl_->style, doc.get(), nullptr, nullptr, nullptr, ctxt);
  // A result left with a state other than OK, as after a terminating xsl:message, is thrown away
  // too.
  bool failed = !result || ctxt->state != XSLT_STATE_OK;
  xsltFreeTransformContext(ctxt);
  if (failed) {
    if (result) xmlFreeDoc(result);
    throw XsltError("la transformación falló", "XSLT", {impl_->file.string(), messages});
  }
  xmlChar* out = nullptr;
  int len = 0;
  int rc = xsltSaveResultToString(&out, &len, result, impl_->style);
  xmlFreeDoc(result);
  if (rc != 0) {
    xmlFree(out);
    throw XsltError("no se pudo obtener el resultado de la transformación", "XSLT", {impl_->file.string()});
  }
  // len bytes are copied, so the text does not depend on a terminating NUL.
  std::string text = out ? std::string(reinterpret_cast<const char*>(out), static_cast<size_t>(len)) : "";
  xmlFree(out);
  return text;
}

std::optional<std::vector<Stylesheet::Rule>> Stylesheet::rules() const {
  // Templates of imported sheets sit in their own stylesheets, so the list would be partial; none
  // is answered.
  if (impl_->style->imports) return std::nullopt;
  std::vector<Rule> out;
  auto str = [](const xmlChar* s) {
    return s ? std::string(reinterpret_cast<const char*>(s)) : std::string();
  };
  std::vector<std::pair<int, Rule>> found;
  for (xsltTemplatePtr t = impl_->style->templates; t; t = t->next) {
    found.push_back(
        {t->position, Rule{str(t->match), str(t->name), t->mode != nullptr,
                           t->priority != static_cast<float>(XSLT_PAT_NO_PRIORITY), xml::Element(t->elem)}});
  }
  // Sorting by position answers the rules in that order whatever order the template list holds;
  // stable keeps ties as listed.
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto& [position, rule] : found) out.push_back(std::move(rule));
  return out;
}

const std::string& Stylesheet::compileMessages() const {
  return impl_->messages;
}
const fs::path& Stylesheet::file() const {
  return impl_->file;
}

}  // namespace noravik::xslt
