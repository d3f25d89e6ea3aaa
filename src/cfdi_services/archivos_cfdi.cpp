/*
 * Builds CFDI file names and dated folders from name patterns and finds one document's files on
 * disk. Patterns are expanded token by token from the document's header, its CFD row or the
 * settings, and each value has its blanks removed and passes checkNamePart. ARCHIVOS_PAC,
 * CFDXMLTIMBRADO and CFDXMLSINTIMBRE compute the expected name and list each folder through
 * Listing. ARCHIVOS_PAC and CFDXMLTIMBRADO keep an XML only when esArchivoDelDocumento finds the
 * document's type, UUID, series, folio and total inside it. When the dated layout yields nothing,
 * ARCHIVOS_PAC falls back to a folder per issue date under FACTURAS, where the name may sit inside
 * a longer one.
 */
#include "cfdi_services/archivos_cfdi.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <deque>
#include <system_error>

#include "cfdi_services/carpetas_cfdi.h"
#include "cfdi_services/comprobante_xml.h"
#include "cfdi_services/sat_files.h"
#include "cfdi_xml/build_support.h"
#include "foundation/files/helpers.h"
#include "foundation/files/names.h"
#include "foundation/settings/appdata.h"
#include "foundation/text/dates.h"
#include "platform/core/cp1252.h"
#include "platform/core/error.h"
#include "platform/core/letter_case.h"
#include "platform/core/wildcard.h"

namespace noravik::cfdi_services {

namespace fs = std::filesystem;
using cfdi_xml::fieldDate;
using cfdi_xml::fieldRaw;
using cfdi_xml::setting;

namespace {

// Drops spaces only; tabs and other blanks stay.
std::string withoutBlanks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    if (c != ' ') out += c;
  return out;
}

// Trims spaces at both ends; empty or all-space text gives an empty string.
std::string trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

std::string companyRfc() {
  return trimmed(foundation::appdataGet<std::string>("EMPRESA_RFC", ""));
}

// Expands the bracket tokens of `pattern` in one pass, so a value is never read as a token; unknown
// tokens stay as written.
template <class Lookup>
std::string expand(std::string_view pattern, Lookup&& lookup) {
  // Example: "[Tipo]_[Folio]" with Tipo giving "FAC" and Folio giving "12" becomes "FAC_12"; an
  // unknown "[X]" is kept as "[X]".
  std::string out;
  size_t at = 0;
  while (at < pattern.size()) {
    // With no '[' left, or a '[' with no ']' after it, the rest is copied as it stands, so
    // "A[Serie" stays literal.
    const size_t open = pattern.find('[', at);
    const size_t close = open == std::string_view::npos ? open : pattern.find(']', open);
    if (close == std::string_view::npos) {
      out.append(pattern.substr(at));
      break;
    }
    out.append(pattern.substr(at, open - at));
    const std::string_view token = pattern.substr(open, close - open + 1);
    // The value is appended without being scanned again, so a value that holds "[Folio]" stays
    // plain text.
    if (auto value = lookup(token))
      out += *value;
    else
      out.append(token);
    // Scanning resumes after the ']', so "[[Serie]" is looked up whole as one unknown token and
    // kept literally.
    at = close + 1;
  }
  // The pattern's own text (a setting) must not make a path either.
  if (out.find('/') != std::string::npos || out.find('\\') != std::string::npos ||
      out.find("..") != std::string::npos)
    throw core::Error("El patrón de nombre de archivo «" + std::string(pattern) +
                      "» no forma un nombre de archivo válido.");
  return out;
}

// An unset CFD_OrganizaCFD counts as on; only "Si" in any letter case, or empty, turns the dated
// folders on.
bool organiza() {
  const std::string v = setting("CFD_OrganizaCFD");
  return v.empty() || core::equalsIgnoringAsciiCase(v, "Si");
}

std::string slashes(std::string text) {
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

fs::path carpetaDeFecha(const fs::path& root, const core::Date& date, std::string_view subFolder,
                        std::string_view dateFormat) {
  // Returns root unchanged when there is no root, organising is off or the date is empty;
  // ZDIRORGANIZA relies on that equality to create nothing.
  if (root.empty() || !organiza() || date.isEmpty()) return root;
  // A format with backslash separators yields slash-separated segments, so the dated part can be
  // appended as nested folders.
  const std::string dated = slashes(foundation::ZDTOSTR(date, dateFormat));
  fs::path folder = root;
  // A root that already contains the dated part anywhere, compared with forward slashes on both
  // sides, does not get it twice.
  if (slashes(root.string()).find(dated) == std::string::npos) folder /= dated;
  if (!subFolder.empty()) {
    checkNamePart(subFolder, "la sub-carpeta");
    folder /= std::string(subFolder);
  }
  // Appending an empty element leaves a trailing separator on the returned folder.
  return folder / "";
}

// ---- folder listings ----

std::string folded(std::string_view raw) {
  // Text that is not valid UTF-8 is read as CP1252 and converted before uppercasing, so names in
  // either encoding fold to the same form.
  return core::upperLetters(core::isValidUtf8(raw) ? std::string(raw) : core::cp1252ToUtf8(raw));
}

bool isAscii(std::string_view text) {
  for (unsigned char c : text)
    if (c >= 0x80) return false;
  return true;
}

// The prefix is expected already uppercased; only the ASCII letters of text are raised before
// comparing.
bool startsAsciiNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    const char c = text[i];
    if ((c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c) != prefix[i]) return false;
  }
  return true;
}

// What a name must look like: stem == wanted, or wanted + "_" + more, then the suffix.
struct Wanted {
  // Stem and suffix are folded once here; wildcard is set when the stem holds '*' or '?', and
  // ascii allows the fast path in matches.
  Wanted(std::string_view stem, std::string_view suffix, bool exact = false)
      : stem(folded(stem)), suffix(folded(suffix)), exact(exact) {
    wildcard = this->stem.find_first_of("*?") != std::string::npos;
    ascii = isAscii(this->stem) && isAscii(this->suffix);
  }
  std::string stem, suffix;
  bool exact;
  bool wildcard = false;
  bool ascii = true;

  // Example with stem "FAC12" and suffix ".XML": "FAC12.XML" matches; "FAC12_ABC.XML" matches
  // unless exact; "FAC123.XML" fails because '3' follows the stem.
  bool matchesFolded(std::string_view name) const {
    // With a wildcard, stem plus suffix is matched as a pattern and, unless exact, so is stem +
    // "_*" + suffix.
    if (wildcard) {
      return core::wildcardMatch(stem + suffix, name) ||
             (!exact && core::wildcardMatch(stem + "_*" + suffix, name));
    }
    if (name.size() < stem.size() + suffix.size()) return false;
    if (name.compare(0, stem.size(), stem) != 0) return false;
    if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
    // rest counts the characters between stem and suffix; any extra text needs a '_' right after
    // the stem, or a stem that itself ends in '_'.
    const size_t rest = name.size() - stem.size() - suffix.size();
    // A name ending in "_" (its last token empty, as a UUID not yet known) already ends on a boundary.
    return rest == 0 || (!exact && (name[stem.size()] == '_' || (!stem.empty() && stem.back() == '_')));
  }

  // An ASCII name is rejected on length or prefix before any folding, and then uppercased with
  // asciiUpper instead of the full encoding check.
  bool matches(std::string_view raw) const {
    // Most names are plain ASCII: rule them out without folding them.
    if (ascii && !wildcard && isAscii(raw)) {
      if (raw.size() < stem.size() + suffix.size()) return false;
      if (!startsAsciiNoCase(raw, stem)) return false;
      return matchesFolded(core::asciiUpper(raw));
    }
    return matchesFolded(folded(raw));
  }
};

// The names of one folder, read once: every look-up of a call runs on the same reading.
class Listing {
 public:
  // An empty path or a folder opendir cannot open gives an empty listing, not an error. Only
  // entries typed regular, link or unknown are kept, and their names are packed into one string
  // with offsets.
  explicit Listing(fs::path folder) : folder_(std::move(folder)) {
    DIR* dir = folder_.empty() ? nullptr : ::opendir(folder_.c_str());
    if (!dir) return;
    while (const dirent* e = ::readdir(dir)) {
      if (e->d_type != DT_REG && e->d_type != DT_UNKNOWN && e->d_type != DT_LNK) continue;
      const size_t len = std::strlen(e->d_name);
      entries_.push_back({static_cast<uint32_t>(names_.size()), static_cast<uint32_t>(len), e->d_type});
      names_.append(e->d_name, len);
    }
    ::closedir(dir);
  }

  const fs::path& folder() const { return folder_; }

  // The matching files, in name order ignoring case.
  std::vector<fs::path> find(const Wanted& w, bool first = false) const {
    std::vector<std::string> hits;
    for (const Entry& e : entries_) {
      const std::string_view name(names_.data() + e.offset, e.length);
      if (!w.matches(name)) continue;
      // Entries not typed regular are checked with stat, which follows a link, so a link to a
      // regular file counts and a link to a folder or to nothing is dropped.
      if (e.type != DT_REG) {
        struct stat st {};
        if (::stat((folder_ / std::string(name)).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      }
      hits.emplace_back(name);
    }
    // Sorted by folded names, so the order ignores case and encoding; each comparison folds both
    // names again.
    std::sort(hits.begin(), hits.end(),
              [](const std::string& a, const std::string& b) { return folded(a) < folded(b); });
    // first keeps only the lowest name in that order.
    if (first && hits.size() > 1) hits.resize(1);
    std::vector<fs::path> out;
    for (const std::string& h : hits) out.push_back(folder_ / h);
    return out;
  }

 private:
  struct Entry {
    uint32_t offset;
    uint32_t length;
    unsigned char type;
  };
  fs::path folder_;
  std::string names_;
  std::vector<Entry> entries_;
};

class Listings {
 public:
  // Linear search by exact path; a folder is read on first use and kept, so later look-ups in the
  // same Listings see that first reading even if files change meanwhile.
  const Listing& of(const fs::path& folder) {
    for (const auto& l : listings_)
      if (l.folder() == folder) return l;
    return listings_.emplace_back(folder);
  }

 private:
  std::deque<Listing> listings_;  // references handed out stay valid
};

// Checks the end of the folded stem against the folded acknowledgement suffix; the extension is
// ignored.
bool isAcuse(const fs::path& file) {
  const std::string stem = folded(file.stem().string());
  const std::string acuse = folded(kSufijoAcuse);
  return stem.size() >= acuse.size() && stem.compare(stem.size() - acuse.size(), acuse.size(), acuse) == 0;
}

// Whether a file found by a fallback is the stamped document's own: its name or its text carries
// the UUID.
bool carriesUuid(const fs::path& file, const std::string& uuid) {
  // With no UUID known there is nothing to tell the files apart, so every file is accepted.
  if (uuid.empty()) return true;
  const std::string u = core::asciiUpper(uuid);
  if (core::asciiUpper(file.filename().string()).find(u) != std::string::npos) return true;
  std::error_code ec;
  // Files above kMaxDocumentBytes, or whose size cannot be read, are rejected before any bytes are
  // read.
  if (fs::file_size(file, ec) > kMaxDocumentBytes || ec) return false;
  std::string bytes;
  return readFileBytes(file, bytes) && core::asciiUpper(bytes).find(u) != std::string::npos;
}

// A former-layout name: the wanted name as a whole part of the stem ("*" + name + "*"), never as
// the start of a longer number.
bool containsWhole(std::string_view stem, std::string_view name) {
  // Example: looking for "12" matches in "FAC-12-A" but not in "FAC123", because each hit needs a
  // non-alphanumeric character or an end on both sides.
  const auto alnum = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
  for (size_t at = stem.find(name); at != std::string_view::npos; at = stem.find(name, at + 1)) {
    const bool before = at == 0 || !alnum(stem[at - 1]);
    const size_t end = at + name.size();
    const bool after = end == stem.size() || !alnum(stem[end]);
    if (before && after) return true;
  }
  return false;
}

std::vector<fs::path> formerLayoutFind(const fs::path& folder, const std::string& name,
                                       std::string_view ext) {
  const std::string wanted = folded(name);
  const std::string suffix = folded(ext);
  std::vector<std::string> hits;
  std::error_code ec;
  // An error opening or advancing stops the loop and keeps what was found so far; the folder is
  // read afresh on each call.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code fe;
    if (!it->is_regular_file(fe)) continue;
    const std::string f = folded(it->path().filename().string());
    // The name must be longer than the extension, so a file named only ".xml" is skipped.
    if (f.size() <= suffix.size() || f.compare(f.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    if (containsWhole(std::string_view(f).substr(0, f.size() - suffix.size()), wanted))
      hits.push_back(it->path().filename().string());
  }
  std::sort(hits.begin(), hits.end(),
            [](const std::string& a, const std::string& b) { return folded(a) < folded(b); });
  std::vector<fs::path> out;
  for (const std::string& h : hits) out.push_back(folder / h);
  return out;
}

// First non-space character, uppercased; blank text gives an empty string.
std::string firstLetter(std::string_view text) {
  const std::string t = trimmed(text);
  return t.empty() ? std::string() : core::asciiUpper(t.substr(0, 1));
}

// All-zero or empty text gives an empty string, so "000", "0" and "" compare equal, as do "007"
// and "7".
std::string withoutLeadingZeros(std::string text) {
  const size_t first = text.find_first_not_of('0');
  return first == std::string::npos ? std::string() : text.substr(first);
}

// A linear check keeps the order of first appearance and drops repeats.
void addOnce(std::vector<fs::path>& list, const fs::path& file) {
  if (std::find(list.begin(), list.end(), file) == list.end()) list.push_back(file);
}

}  // namespace

void checkNamePart(std::string_view value, std::string_view field) {
  bool bad = value.find("..") != std::string_view::npos;
  for (unsigned char c : value)
    if (c < 0x20 || c == 0x7F || std::strchr("/\\<>:\"|?*", c)) bad = true;
  if (bad)
    throw core::Error("El valor de " + std::string(field) + " («" + std::string(value) +
                      "») contiene caracteres que no pueden formar parte del nombre de un archivo.");
}

// The type comes from the header's COMPROBANT, then the CFD row's, then cComprobante, reduced to
// its first letter uppercased.
std::string tipoComprobanteDe(CfdiSource& doc) {
  cfdi_xml::CfdiDocumentSource& d = doc.documento();
  std::string tipo = cfdi_xml::fieldTrim(d.oDataSet.get(), "COMPROBANT");
  if (tipo.empty()) tipo = cfdi_xml::fieldTrim(d.oDBFCFDDocumentos.get(), "COMPROBANT");
  if (tipo.empty()) tipo = d.cComprobante;
  return firstLetter(tipo);
}

// A read failure, a parse exception or a missing Comprobante element gives false rather than an
// error.
bool esArchivoDelDocumento(CfdiSource& doc, const fs::path& file) {
  std::error_code ec;
  const uintmax_t size = fs::file_size(file, ec);
  std::string bytes;
  if (ec || size > kMaxDocumentBytes || !readFileBytes(file, bytes)) return false;
  try {
    const xml::Document x = xml::Document::parse(bytes, file.filename().string());
    const xml::Element c = comprobante(x);
    if (!c) return false;
    // 3.x and 4.0 write the attributes capitalised, the former schemes in lower case.
    const auto attr = [&c](const char* name, const char* former) {
      std::optional<std::string> v = c.attribute(name);
      if (!v) v = c.attribute(former);
      return v ? trimmed(*v) : std::string();
    };
    cfdi_xml::CfdiDocumentSource& d = doc.documento();
    const data::TDBFDataSet* header = d.oDataSet.get();
    const std::string tipo = tipoComprobanteDe(doc);
    // Compared by first letter only, so "ingreso" in the file agrees with "I" in the data.
    if (firstLetter(attr("TipoDeComprobante", "tipoDeComprobante")) != tipo) return false;
    // A stored UUID must equal the stamp's UUID, ignoring ASCII case; a document with no UUID
    // stored skips this check.
    const std::string uuid = cfdi_xml::fieldTrim(d.oDBFCFDDocumentos.get(), "FOLFISCAL");
    if (!uuid.empty()) {
      const xml::Element tfd = stampOf(c);
      if (!tfd || core::asciiUpper(trimmed(tfd.unqualifiedAttribute("UUID"))) != core::asciiUpper(uuid))
        return false;
    }
    // With folios given by the provider, the voucher's series and folio are the provider's.
    if (!cfdi_xml::settingOn("CFD_FoliosPAC", false) &&
        (attr("Serie", "serie") != cfdi_xml::fieldTrim(header, "SERIE") ||
         withoutLeadingZeros(attr("Folio", "folio")) !=
             withoutLeadingZeros(cfdi_xml::fieldTrim(header, "FOLIO"))))
      return false;
    // Receipts and transfers carry a total of 0 whatever their header holds.
    if (tipo == "I" || tipo == "E") {
      // Totals must agree within 0.01, and a missing Total fails: 100.005 against a stored 100.00
      // passes, 100.02 does not.
      const std::string total = attr("Total", "total");
      const core::Decimal stored = cfdi_xml::fieldNumber(header, "TOTAL");
      if (total.empty() || (core::Decimal::fromText(total) - stored).abs() > core::Decimal::fromText("0.01"))
        return false;
    }
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// An empty setting falls back to kPatronCfdDefault; the PDF pattern below does the same with its
// own setting.
std::string patronNombreCfd() {
  const std::string p = setting("CFD_NombreCFD");
  return p.empty() ? std::string(kPatronCfdDefault) : p;
}

std::string patronNombrePdf() {
  const std::string p = setting("CFD_NombrePDF");
  return p.empty() ? std::string(kPatronCfdDefault) : p;
}

std::string ARCHIVOCFD(CfdiSource& doc, std::string_view pattern, int cutDigits,
                       const data::TDBFDataSet* dataSet) {
  cfdi_xml::CfdiDocumentSource& d = doc.documento();
  // A given dataSet replaces the header for the header tokens; the CFD row still supplies
  // [FolioFiscal].
  const data::TDBFDataSet* header = dataSet ? dataSet : d.oDataSet.get();
  const auto part = [](std::string value, std::string_view field) {
    value = withoutBlanks(value);
    checkNamePart(value, field);
    return value;
  };
  // "[*]" becomes a literal '*', which Wanted then treats as a wildcard.
  const std::string name = expand(pattern, [&](std::string_view token) -> std::optional<std::string> {
    if (token == "[Tipo]") return part(doc.cTipoDocCFD(), "el tipo de documento");
    if (token == "[*]") return std::string("*");
    if (token == "[RFC]") return part(companyRfc(), "el RFC de la empresa");
    // Gives an empty part unless MultiAlmacenes is on.
    if (token == "[Almacen]")
      return foundation::appdataGet<bool>("MultiAlmacenes", false)
                 ? part(fieldRaw(header, "ALMACEN"), "ALMACEN")
                 : std::string();
    if (token == "[Serie]") return part(fieldRaw(header, "SERIE"), "SERIE");
    if (token == "[Folio]") {
      std::string folio = trimmed(fieldRaw(header, "FOLIO"));
      // Example: with nFolioDigs 6 and cutDigits 1 the folio keeps its last 5 characters, so
      // "123456" becomes "23456"; a shorter folio stays whole, and a cut of 6 or more keeps
      // nothing.
      if (cutDigits > 0) {
        const int keep = std::max(0, foundation::appdataGet<int>("nFolioDigs", 6) - cutDigits);
        if (static_cast<int>(folio.size()) > keep) folio = folio.substr(folio.size() - keep);
      }
      return part(folio, "FOLIO");
    }
    if (token == "[Cliente]") return part(fieldRaw(header, "CLIENTE"), "CLIENTE");
    if (token == "[FolioFiscal]") return part(fieldRaw(d.oDBFCFDDocumentos.get(), "FOLFISCAL"), "FOLFISCAL");
    return std::nullopt;
  });
  // Blanks are removed again from the whole name, including any in the pattern's own text.
  return withoutBlanks(name);
}

// The same expansion from prepared values instead of data sets; [Nomina] joins the series and the
// folio.
std::string NameCFDFile(std::string_view pattern, const DatosNombreCfd& v) {
  const auto part = [](const std::string& value, std::string_view field) {
    std::string out = withoutBlanks(value);
    checkNamePart(out, field);
    return out;
  };
  return expand(pattern, [&](std::string_view token) -> std::optional<std::string> {
    if (token == "[Tipo]") return part(v.cTipoDocCFD, "el tipo de documento");
    if (token == "[RFC]") return part(companyRfc(), "el RFC de la empresa");
    if (token == "[Serie]") return part(v.cSerie, "la Serie");
    if (token == "[Folio]") return part(v.cFolio, "el Folio");
    if (token == "[FolioFiscal]") return part(v.cFolioFiscal, "el Folio Fiscal");
    if (token == "[Patron]")
      return part(trimmed(foundation::appdataGet<std::string>("EMPRESA_RegistroPatronal", "")),
                  "el Registro Patronal");
    if (token == "[Nomina]") return part(v.cSerie + v.cFolio, "la Serie y Folio de la nómina");
    if (token == "[RFCEmpleado]") return part(v.cReceptorRFC, "el RFC del empleado");
    if (token == "[Empleado]") return part(v.cEmpleadoClave, "la clave del empleado");
    return std::nullopt;
  });
}

fs::path ZDIRORGANIZA(const fs::path& root, std::optional<core::Date> date, std::string_view subFolder,
                      std::string_view dateFormat) {
  // With no date given, the working date from the app data is used, or today when none is stored.
  const core::Date when =
      date ? *date : foundation::appdataGet<core::Date>("dFechadeTrabajo", core::Date::today());
  const fs::path folder = carpetaDeFecha(root, when, subFolder, dateFormat);
  // An unchanged root means no dated folder applies, so nothing is created.
  if (folder == root) return root;
  // The dated folders lie in a tree other workstations share: one planted there as a link is refused,
  // so that no file is filed where it leads.
  foundation::makeFolderBelow(root, folder);
  return folder;
}

std::vector<fs::path> archivosDelNombre(const fs::path& folder, std::string_view stem,
                                        std::string_view suffix) {
  // Reads the folder afresh on each call; the name may continue past the stem with '_' and more.
  return Listing(folder).find(Wanted(stem, suffix));
}

std::vector<fs::path> ARCHIVOS_PAC(CfdiSource& doc, bool /*withXml: always collected*/, bool withAcuse,
                                   bool withPdf) {
  cfdi_xml::CfdiDocumentSource& d = doc.documento();
  const data::TDBFDataSet* header = d.oDataSet.get();
  // The voucher may lie under the issue date or the stamp date, the acknowledgement under the
  // cancellation date; Listings reads each folder at most once for the whole search.
  const fs::path root = carpetaTimbrados();
  const std::string dirPdf = setting("DIR_PDF");
  const fs::path pdfRoot = dirPdf.empty() ? fs::path() : foundation::localPath(dirPdf);
  const core::Date emision = fieldDate(header, "FECHA");
  const core::Date cancelada = fieldDate(header, "FCANCELADA");
  const fs::path porEmision = carpetaDeFecha(root, emision, {}, "yyyy\\MM\\dd");
  const fs::path porTimbre =
      carpetaDeFecha(root, fieldDate(d.oDBFCFDDocumentos.get(), "TIMBRAFECH"), {}, "yyyy\\MM\\dd");
  const fs::path porCancelacion = carpetaDeFecha(root, cancelada, {}, "yyyy\\MM\\dd");
  const fs::path pdfs = carpetaDeFecha(pdfRoot, emision, {}, "yyyy\\MM\\dd");
  const std::string uuid = trimmed(fieldRaw(d.oDBFCFDDocumentos.get(), "FOLFISCAL"));
  const std::string patronXml = patronNombreCfd(), patronPdf = patronNombrePdf();

  Listings listings;
  std::vector<fs::path> out;
  // Round 0 uses the full folio; round 1 runs only when round 0 found nothing, and cuts one folio
  // digit through ARCHIVOCFD's cutDigits.
  for (int round = 0; round < 2 && out.empty(); ++round) {
    const std::string xmlName = ARCHIVOCFD(doc, patronXml, round);
    const std::string pdfName = ARCHIVOCFD(doc, patronPdf, round);
    // A name may be shared with a document of another kind or of a shorter folio (a note without its
    // UUID yet is named as the start of an invoice's name): a voucher counts only when its content is
    // this document's, an acknowledgement only when it carries this document's UUID.
    const auto ownXml = [&](const std::vector<fs::path>& files) {
      std::vector<fs::path> own;
      for (const fs::path& f : files)
        if (!isAcuse(f) && esArchivoDelDocumento(doc, f)) own.push_back(f);
      return own;
    };
    std::vector<fs::path> xmls = ownXml(listings.of(porEmision).find(Wanted(xmlName, ".xml")));
    // The stamp date's folder is searched only when the issue date's folder holds no voucher of
    // this document.
    if (xmls.empty()) xmls = ownXml(listings.of(porTimbre).find(Wanted(xmlName, ".xml")));
    for (const fs::path& f : xmls) addOnce(out, f);
    // Sought only for a cancelled document with a UUID: the exact name plus the suffix, first in
    // the cancellation folder, then in the issue folder, and kept only if it carries the UUID.
    if (withAcuse && !cancelada.isEmpty() && !uuid.empty()) {
      const Wanted acuse(xmlName + std::string(kSufijoAcuse), ".xml", true);
      std::vector<fs::path> found = listings.of(porCancelacion).find(acuse, true);
      if (found.empty()) found = listings.of(porEmision).find(acuse, true);
      if (!found.empty() && carriesUuid(found.front(), uuid)) addOnce(out, found.front());
    }
    // pdfs is empty only when DIR_PDF is unset; without a date it is the PDF root itself.
    if (withPdf && !pdfs.empty()) {
      // Without a UUID the name must be the whole name: a longer one is another document's.
      const std::vector<fs::path> found = listings.of(pdfs).find(Wanted(pdfName, ".pdf", uuid.empty()), true);
      if (!found.empty()) addOnce(out, found.front());
    }
  }
  // Only when both rounds found nothing and the issue date is known: the first CFD file that
  // carries the UUID and passes the content check is taken, and the first matching PDF is taken
  // unchecked.
  if (out.empty() && !emision.isEmpty()) {
    const std::string sistema = setting("DIR_SISTEMA");
    if (!sistema.empty()) {
      const fs::path fecha = foundation::localPath(sistema) / "FACTURAS" /
                             core::upperLetters(foundation::ZDTOSTR(emision, "yyyy-mmm-dd"));
      const std::string xmlName = ARCHIVOCFD(doc, patronXml);
      for (const fs::path& f : formerLayoutFind(fecha / "CFD", xmlName, ".xml"))
        if (carriesUuid(f, uuid) && esArchivoDelDocumento(doc, f)) {
          out.push_back(f);
          break;
        }
      if (withPdf) {
        const std::vector<fs::path> found =
            formerLayoutFind(fecha / "PDF", ARCHIVOCFD(doc, patronPdf), ".pdf");
        if (!found.empty()) out.push_back(found.front());
      }
    }
  }
  return out;
}

ArchivoCfdi CFDXMLTIMBRADO(CfdiSource& doc) {
  // Only the issue date's folder is searched, and the first own voucher in name order wins.
  const fs::path root = carpetaTimbrados();
  if (root.empty()) return {};
  const fs::path folder =
      carpetaDeFecha(root, fieldDate(doc.documento().oDataSet.get(), "FECHA"), {}, "yyyy\\MM\\dd");
  // The acknowledgement of a cancellation shares the name's start; it is no stamped voucher.
  for (const fs::path& f : Listing(folder).find(Wanted(ARCHIVOCFD(doc, patronNombreCfd()), ".xml")))
    if (!isAcuse(f) && esArchivoDelDocumento(doc, f)) return {true, f};
  return {};
}

// Looks in the XML folder itself, with no dated subfolder, under the kPatronSinTimbre name.
ArchivoCfdi CFDXMLSINTIMBRE(CfdiSource& doc) {
  const fs::path root = carpetaXml();
  if (root.empty()) return {};
  // Exactly its name: this is the voucher that goes to the provider.
  const std::vector<fs::path> found =
      Listing(root).find(Wanted(ARCHIVOCFD(doc, kPatronSinTimbre), ".xml", true), true);
  if (found.empty()) return {};
  return {true, found.front()};
}

}  // namespace noravik::cfdi_services
