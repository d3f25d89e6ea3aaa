#include "platform/print/pdf_file.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/random.h>
#include <unistd.h>
#include <zlib.h>

#include <QPainterPath>
#include <charconv>
#include <cmath>
#include <ctime>
#include <map>
#include <mutex>
#include <unordered_map>

#include "platform/core/durable_file.h"
#include "platform/core/error.h"
#include "platform/print/painter.h"
#include "platform/print/pdf_finish.h"
#include "platform/print/shaped_text.h"
#include "platform/print/truetype_subset.h"

namespace noravik::print {

namespace fs = std::filesystem;

namespace {

// Page units are tenths of a millimetre; PDF units are points.
constexpr double kPointsPerUnit = 72.0 / 254.0;

void number(std::string& out, double v, int decimals = 3) {
  static constexpr double kHalfUnit[] = {0.5, 0.05, 0.005, 0.0005, 5e-5, 5e-6, 5e-7, 5e-8, 5e-9, 5e-10};
  if (!std::isfinite(v) || std::abs(v) < kHalfUnit[std::clamp(decimals, 0, 9)]) v = 0;  // no "-0"
  char buf[48];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  if (ec != std::errc()) {
    out += '0';
    return;
  }
  char* last = end;
  while (last > buf && last[-1] == '0') --last;
  if (last > buf && last[-1] == '.') --last;
  out.append(buf, last);
  out += ' ';
}

void hex4(std::string& out, unsigned v) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  for (int shift = 12; shift >= 0; shift -= 4) out += kDigits[(v >> shift) & 0xF];
}

void color(std::string& out, Bgr c, const char* op) {
  number(out, (c & 0xFF) / 255.0);
  number(out, ((c >> 8) & 0xFF) / 255.0);
  number(out, ((c >> 16) & 0xFF) / 255.0);
  out += op;
  out += '\n';
}

std::string deflated(std::string_view data, int level) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                static_cast<uLong>(data.size()), level) != Z_OK)
    throw core::Error("No se pudo comprimir el contenido del PDF.");
  out.resize(size);
  return out;
}

// A text string of the document information: as it is when plain ASCII, else UTF-16 with its mark.
std::string textString(const std::string& text) {
  const bool plain = std::all_of(text.begin(), text.end(), [](char c) { return c >= 32 && c < 127; });
  std::string out;
  if (plain) {
    out = "(";
    for (char c : text) {
      if (c == '(' || c == ')' || c == '\\') out += '\\';
      out += c;
    }
    return out + ")";
  }
  out = "<FEFF";
  const QString wide = QString::fromStdString(text);
  for (QChar c : wide) hex4(out, c.unicode());
  return out + ">";
}

fs::path freshFileBeside(const fs::path& target, std::string_view suffix, int* fdOut = nullptr) {
  fs::path made;
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  int fd = core::createExclusiveFile(folder, "." + target.stem().string() + "-", suffix, 0644, made);
  if (fdOut)
    *fdOut = fd;
  else
    ::close(fd);
  return made;
}

// Each page's content grows in a buffer of a few hundred kilobytes that is freed when the page ends.
// With the allocator's default thresholds every such buffer is mapped and unmapped again (or the
// heap's top trimmed), and a long document spends most of its time in page faults: big blocks stay
// in the heap instead, for the whole process.
void keepPageBuffersInTheHeap() {
  static std::once_flag once;
  std::call_once(once, [] {
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
  });
}

// The six capital letters that mark an embedded subset's name: taken from the face and the glyphs
// it holds, so two different subsets of one face in a document, or in documents put together later,
// carry different names, and the same subset always the same one.
std::string subsetTag(std::string_view face, const std::vector<std::uint16_t>& glyphs) {
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a
  auto add = [&hash](unsigned char byte) {
    hash ^= byte;
    hash *= 1099511628211ull;
  };
  for (char c : face) add(static_cast<unsigned char>(c));
  for (std::uint16_t g : glyphs) {
    add(static_cast<unsigned char>(g >> 8));
    add(static_cast<unsigned char>(g & 0xFF));
  }
  std::string tag(6, 'A');
  for (char& c : tag) {
    c = static_cast<char>('A' + hash % 26);
    hash /= 26;
  }
  return tag;
}

// A face as one document uses it: the glyphs it drew, numbered in the order they were first drawn.
struct UsedFace {
  std::shared_ptr<const detail::TrueTypeFace> face;
  int object = 0;  // the font dictionary's number
  std::vector<std::uint16_t> glyphs{0};
  std::vector<std::int32_t> numbers;  // by the face's glyph, -1 while not drawn

  std::uint16_t number(std::uint16_t glyph) {
    if (numbers.empty()) {
      numbers.assign(static_cast<size_t>(std::max(face->glyphCount(), 1)), -1);
      numbers[0] = 0;
    }
    if (glyph >= numbers.size()) return 0;
    if (numbers[glyph] < 0) {
      numbers[glyph] = static_cast<std::int32_t>(glyphs.size());
      glyphs.push_back(glyph);
    }
    return static_cast<std::uint16_t>(numbers[glyph]);
  }
};

}  // namespace

struct PdfFile::State {
  fs::path drawn;
  int fd = -1;
  std::string buffer;
  std::uint64_t written = 0;
  std::vector<std::uint64_t> offsets{0, 0, 0, 0};  // by object number; 1 catalogue, 2 pages, 3 information
  std::vector<int> pages;
  std::vector<UsedFace> faces;
  std::vector<std::pair<QRawFont, int>> sizes;  // the fonts seen, their face in `faces` (-1 none)
  std::unordered_map<qint64, int> images;       // an image's key, its object
  // The glyphs of the texts drawn (captions and figures come again page after page); forgotten all
  // at once when there are many, so that a long document keeps a flat memory.
  std::map<Font, std::unordered_map<std::string, detail::ShapedText>> shaped;
  size_t shapedCount = 0;
  bool committed = false;

  ~State() {
    if (fd >= 0) ::close(fd);
  }

  int reserve() {
    offsets.push_back(0);
    return static_cast<int>(offsets.size()) - 1;
  }

  void flush() {
    size_t done = 0;
    while (done < buffer.size()) {
      const ssize_t n = ::write(fd, buffer.data() + done, buffer.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0)
        throw core::Error(
            "No se pudo escribir el archivo PDF: " + core::systemErrorText(n < 0 ? errno : EIO) + ".");
      done += static_cast<size_t>(n);
    }
    written += buffer.size();
    buffer.clear();
  }

  void put(std::string_view text) {
    buffer += text;
    if (buffer.size() >= 256 * 1024) flush();
  }

  void begin(int object) {
    offsets[object] = written + buffer.size();
    put(std::to_string(object) + " 0 obj\n");
  }

  void object(int object, std::string_view dictionary) {
    begin(object);
    put(dictionary);
    put("\nendobj\n");
  }

  // `level` 0 leaves the data as it is; pages take the fastest compression (their text is short
  // and repeats), fonts and pictures, written once, the usual one.
  void stream(int object, std::string dictionary, std::string_view data, int level = Z_DEFAULT_COMPRESSION) {
    std::string packed;
    if (level != 0) {
      packed = deflated(data, level);
      data = packed;
      dictionary += " /Filter /FlateDecode";
    }
    begin(object);
    put("<< " + dictionary + " /Length " + std::to_string(data.size()) + " >>\nstream\n");
    put(data);
    put("\nendstream\nendobj\n");
  }

  // The face a font of the painter draws with (one per size), null when it has no TrueType outlines.
  UsedFace* faceOf(const QRawFont& raw) {
    for (const auto& [known, index] : sizes)
      if (known == raw) return index < 0 ? nullptr : &faces[index];
    const auto face = detail::TrueTypeFace::of(raw);
    int index = -1;
    if (face) {
      const auto it =
          std::find_if(faces.begin(), faces.end(), [&](const UsedFace& f) { return f.face == face; });
      index = static_cast<int>(it - faces.begin());
      if (it == faces.end()) faces.push_back(UsedFace{face, reserve(), {0}, {}});
    }
    sizes.emplace_back(raw, index);
    return index < 0 ? nullptr : &faces[index];
  }

  const detail::ShapedText& shapedText(const Font& font, const std::string& text) {
    auto& texts = shaped[font];
    if (auto it = texts.find(text); it != texts.end()) return it->second;
    if (shapedCount >= 4096) {
      for (auto& [f, t] : shaped) t.clear();
      shapedCount = 0;
    }
    ++shapedCount;
    return texts.emplace(text, detail::shapedText(font, text)).first->second;
  }

  int imageObject(const QImage& image);
  void writeFace(UsedFace& used);
};

int PdfFile::State::imageObject(const QImage& image) {
  if (auto it = images.find(image.cacheKey()); it != images.end()) return it->second;
  const bool gray = image.allGray();
  const QImage pixels = image.convertToFormat(gray ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
  const int w = pixels.width(), h = pixels.height(), channels = gray ? 1 : 3;
  std::string data;
  data.reserve(static_cast<size_t>(w) * h * channels);
  for (int y = 0; y < h; ++y)
    data.append(reinterpret_cast<const char*>(pixels.constScanLine(y)), static_cast<size_t>(w) * channels);
  const std::string size = " /Width " + std::to_string(w) + " /Height " + std::to_string(h);
  std::string mask;
  if (image.hasAlphaChannel()) {
    const QImage alpha = image.convertToFormat(QImage::Format_Alpha8);
    std::string a;
    a.reserve(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y) a.append(reinterpret_cast<const char*>(alpha.constScanLine(y)), w);
    if (a.find_first_not_of('\xFF') != std::string::npos) {
      const int maskObject = reserve();
      stream(maskObject,
             "/Type /XObject /Subtype /Image" + size + " /ColorSpace /DeviceGray /BitsPerComponent 8", a,
             true);
      mask = " /SMask " + std::to_string(maskObject) + " 0 R";
    }
  }
  const int object = reserve();
  stream(object,
         "/Type /XObject /Subtype /Image" + size +
             (gray ? " /ColorSpace /DeviceGray" : " /ColorSpace /DeviceRGB") + " /BitsPerComponent 8" + mask,
         data);
  images.emplace(image.cacheKey(), object);
  return object;
}

// The font program, its description, the glyphs' widths and characters, and the font itself.
void PdfFile::State::writeFace(UsedFace& used) {
  const detail::TrueTypeFace& face = *used.face;
  // Composite glyphs bring their parts.
  for (size_t i = 0; i < used.glyphs.size(); ++i)
    for (std::uint16_t part : face.components(used.glyphs[i])) used.number(part);
  const double scale = 1000.0 / face.unitsPerEm;

  const int program = reserve();
  stream(program, "", face.subset(used.glyphs));

  const std::string name = subsetTag(face.postscriptName, used.glyphs) + '+' + face.postscriptName;
  const int descriptor = reserve();
  std::string d = "<< /Type /FontDescriptor /FontName /" + name + " /Flags 4 /FontBBox [";
  number(d, face.xMin * scale);
  number(d, face.yMin * scale);
  number(d, face.xMax * scale);
  number(d, face.yMax * scale);
  d += "] /ItalicAngle ";
  number(d, face.italicAngle);
  d += "/Ascent ";
  number(d, face.ascent * scale);
  d += "/Descent ";
  number(d, face.descent * scale);
  d += "/CapHeight ";
  number(d, face.ascent * scale);
  d += "/StemV ";
  number(d, face.underlineThickness * scale);
  d += "/FontFile2 " + std::to_string(program) + " 0 R >>";
  object(descriptor, d);

  const int cidFont = reserve();
  std::string c =
      "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /" + name +
      " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor " +
      std::to_string(descriptor) + " 0 R /CIDToGIDMap /Identity /W [0 [";
  for (std::uint16_t glyph : used.glyphs) number(c, face.advance(glyph) * scale);
  c += "]] >>";
  object(cidFont, c);

  std::string map =
      "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n"
      "1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n";
  std::string entries;
  int count = 0;
  auto close = [&] {
    if (count == 0) return;
    map += std::to_string(count) + " beginbfchar\n" + entries + "endbfchar\n";
    entries.clear();
    count = 0;
  };
  for (size_t i = 1; i < used.glyphs.size(); ++i) {
    const char32_t ch = face.characterOf(used.glyphs[i]);
    if (ch == 0) continue;
    entries += '<';
    hex4(entries, static_cast<unsigned>(i));
    entries += "> <";
    if (ch > 0xFFFF) {
      // Beyond the basic plane the text is UTF-16: a surrogate pair.
      hex4(entries, 0xD800 + ((ch - 0x10000) >> 10));
      hex4(entries, 0xDC00 + ((ch - 0x10000) & 0x3FF));
    } else {
      hex4(entries, static_cast<unsigned>(ch));
    }
    entries += ">\n";
    if (++count == 100) close();
  }
  close();
  map += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  const int unicode = reserve();
  stream(unicode, "", map);

  object(used.object, "<< /Type /Font /Subtype /Type0 /BaseFont /" + name +
                          " /Encoding /Identity-H /DescendantFonts [" + std::to_string(cidFont) +
                          " 0 R] /ToUnicode " + std::to_string(unicode) + " 0 R >>");
}

namespace {

// The drawing of one page, in tenths of a millimetre from the top left corner.
struct Content {
  explicit Content(PdfFile::State& f) : file(f) {}
  PdfFile::State& file;
  std::string out;
  std::map<int, std::string> fonts, images;  // resource names by object
  std::optional<Bgr> fill, stroke;
  std::optional<double> pen;
  void fillColor(Bgr c) {
    if (fill != c) color(out, c, "rg");
    fill = c;
  }
  void strokeColor(Bgr c) {
    if (stroke != c) color(out, c, "RG");
    stroke = c;
  }
  void penWidth(double w) {
    if (pen != w) {
      number(out, w);
      out += "w\n";
    }
    pen = w;
  }
  void rect(double x, double y, double w, double h) {
    number(out, x);
    number(out, y);
    number(out, w);
    number(out, h);
    out += "re\n";
  }

  // Each rectangle is a fill of its own: readers snap a lone rectangle's edges to whole pixels, so the
  // modules of a code drawn at screen resolution stay black and white and it still reads (filled
  // together as one shape they blur into grey at 72 dpi).
  void operator()(const FillOp& op) {
    fillColor(op.color);
    rect(op.x, op.y, op.w, op.h);
    out += "f\n";
  }
  void operator()(const LineOp& op) {
    strokeColor(op.color);
    penWidth(op.pen);
    number(out, op.x1);
    number(out, op.y1);
    out += "m ";
    number(out, op.x2);
    number(out, op.y2);
    out += "l S\n";
  }
  void operator()(const BoxOp& op) {
    if (op.pen <= 0 && !op.fill) return;
    if (op.pen > 0) {
      strokeColor(op.color);
      penWidth(op.pen);
    }
    if (op.fill) fillColor(*op.fill);
    const double r = std::min({op.radius, op.w / 2, op.h / 2});
    if (r > 0) {
      // Quarter circles as Bézier curves.
      const double k = r * 0.5522847498;
      const double x0 = op.x, y0 = op.y, x1 = op.x + op.w, y1 = op.y + op.h;
      auto at = [&](double x, double y) {
        number(out, x);
        number(out, y);
      };
      at(x0 + r, y0);
      out += "m ";
      at(x1 - r, y0);
      out += "l ";
      at(x1 - r + k, y0);
      at(x1, y0 + r - k);
      at(x1, y0 + r);
      out += "c ";
      at(x1, y1 - r);
      out += "l ";
      at(x1, y1 - r + k);
      at(x1 - r + k, y1);
      at(x1 - r, y1);
      out += "c ";
      at(x0 + r, y1);
      out += "l ";
      at(x0 + r - k, y1);
      at(x0, y1 - r + k);
      at(x0, y1 - r);
      out += "c ";
      at(x0, y0 + r);
      out += "l ";
      at(x0, y0 + r - k);
      at(x0 + r - k, y0);
      at(x0 + r, y0);
      out += "c h ";
    } else {
      rect(op.x, op.y, op.w, op.h);
    }
    out += op.fill ? (op.pen > 0 ? "B\n" : "f\n") : "S\n";
  }
  void operator()(const ImageOp& op) {
    if (op.image.isNull() || op.w <= 0 || op.h <= 0) return;
    const int object = file.imageObject(op.image);
    const std::string name = "Im" + std::to_string(object);
    images[object] = name;
    out += "q ";
    number(out, op.w);
    out += "0 0 ";
    number(out, -op.h);
    number(out, op.x);
    number(out, op.y + op.h);
    out += "cm /" + name + " Do Q\n";
  }
  void operator()(const TextOp& op) {
    if (op.text.empty()) return;
    const detail::ShapedText& shaped = file.shapedText(op.font, op.text);
    const double stretch = op.font.stretch / 100.0;
    fillColor(op.color);
    // A character no installed face draws prints as the face's empty glyph, which stands for no
    // character: the text then carries what it says, so that copying and searching find it.
    const bool undrawn = std::any_of(shaped.runs.begin(), shaped.runs.end(), [](const detail::ShapedRun& r) {
      return std::find(r.glyphs.begin(), r.glyphs.end(), 0u) != r.glyphs.end();
    });
    if (undrawn) out += "/Span << /ActualText " + textString(op.text) + " >> BDC\n";
    for (const detail::ShapedRun& run : shaped.runs) {
      if (run.glyphs.empty()) continue;
      UsedFace* used = file.faceOf(run.font);
      if (!used) {
        outlines(op, run, stretch);
        continue;
      }
      const std::string name = "F" + std::to_string(used->object);
      fonts[used->object] = name;
      const double size = run.font.pixelSize();
      const double perUnit = size / used->face->unitsPerEm;
      out += "BT /" + name + ' ';
      number(out, size);
      out += "Tf ";
      std::optional<double> line;  // the baseline of the text shown
      double pen = 0;              // where the next glyph goes without adjustment
      for (size_t i = 0; i < run.glyphs.size(); ++i) {
        const QPointF p = run.positions[i];
        const auto glyph = static_cast<std::uint16_t>(run.glyphs[i]);
        if (line != p.y()) {
          if (line) out += "] TJ\n";
          number(out, stretch);
          out += "0 0 -1 ";
          number(out, op.x + p.x() * stretch);
          number(out, op.baseline + p.y());
          out += "Tm [";
          line = p.y();
          pen = p.x();
        } else if (const double shift = (pen - p.x()) * 1000 / size; std::abs(shift) >= 0.001) {
          number(out, shift);
        }
        out += '<';
        hex4(out, used->number(glyph));
        out += '>';
        pen = p.x() + used->face->advance(glyph) * perUnit;
      }
      out += "] TJ ET\n";
    }
    if (undrawn) out += "EMC\n";
    if (op.font.underline && shaped.width > 0) {
      const double thickness = std::max(shaped.lineWidth, 1.0);
      rect(op.x, op.baseline + shaped.underlinePosition - thickness / 2, shaped.width * stretch, thickness);
      out += "f\n";
    }
  }

  // Glyphs of a face that has no TrueType outlines, drawn as their shapes.
  void outlines(const TextOp& op, const detail::ShapedRun& run, double stretch) {
    for (size_t i = 0; i < run.glyphs.size(); ++i) {
      const QPainterPath path = run.font.pathForGlyph(run.glyphs[i]);
      const QPointF p = run.positions[i];
      auto at = [&](const QPointF& q) {
        number(out, op.x + (p.x() + q.x()) * stretch);
        number(out, op.baseline + p.y() + q.y());
      };
      for (int e = 0; e < path.elementCount(); ++e) {
        const QPainterPath::Element el = path.elementAt(e);
        if (el.isMoveTo()) {
          at(el);
          out += "m ";
        } else if (el.isLineTo()) {
          at(el);
          out += "l ";
        } else if (el.isCurveTo() && e + 2 < path.elementCount()) {
          at(el);
          at(path.elementAt(e + 1));
          at(path.elementAt(e + 2));
          out += "c ";
          e += 2;
        }
      }
      if (path.elementCount() > 0) out += "f\n";
    }
  }
};

}  // namespace

PdfFile::PdfFile(fs::path target, PdfOptions options)
    : s_(std::make_unique<State>()), target_(std::move(target)), options_(std::move(options)) {
  keepPageBuffersInTheHeap();
  s_->drawn = freshFileBeside(target_, ".pdf", &s_->fd);
  s_->put("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
}

PdfFile::~PdfFile() {
  if (!s_->committed) {
    std::error_code ec;
    fs::remove(s_->drawn, ec);
  }
}

void PdfFile::addPage(Page&& page) {
  const QSizeF size = qtPageSize(page).sizePoints();
  Content content{*s_};
  content.out.reserve(64 * 1024);
  // Tenths of a millimetre, y down from the top left corner.
  content.out += "q ";
  number(content.out, kPointsPerUnit, 9);
  content.out += "0 0 ";
  number(content.out, -kPointsPerUnit, 9);
  content.out += "0 ";
  number(content.out, size.height());
  content.out += "cm 0 J 0 j\n";
  for (const Op& op : page.ops) std::visit(content, op);
  content.out += "Q\n";

  const int contents = s_->reserve();
  s_->stream(contents, "", content.out, Z_BEST_SPEED);
  std::string dictionary = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ";
  number(dictionary, size.width());
  number(dictionary, size.height());
  dictionary += "] /Resources << /ProcSet [/PDF /Text /ImageB /ImageC]";
  if (!content.fonts.empty()) {
    dictionary += " /Font <<";
    for (const auto& [object, name] : content.fonts)
      dictionary += " /" + name + ' ' + std::to_string(object) + " 0 R";
    dictionary += " >>";
  }
  if (!content.images.empty()) {
    dictionary += " /XObject <<";
    for (const auto& [object, name] : content.images)
      dictionary += " /" + name + ' ' + std::to_string(object) + " 0 R";
    dictionary += " >>";
  }
  dictionary += " >> /Contents " + std::to_string(contents) + " 0 R >>";
  const int object = s_->reserve();
  s_->object(object, dictionary);
  s_->pages.push_back(object);
  ++pages_;
}

void PdfFile::finish() {
  if (s_->pages.empty()) addPage(Page{});  // a document always has a page
  for (UsedFace& face : s_->faces) s_->writeFace(face);

  std::string kids;
  for (int page : s_->pages) kids += std::to_string(page) + " 0 R ";
  s_->object(2, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(s_->pages.size()) + " >>");
  s_->object(1, "<< /Type /Catalog /Pages 2 0 R >>");
  char date[32];
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  std::strftime(date, sizeof date, "(D:%Y%m%d%H%M%SZ)", &utc);
  s_->object(3, "<< /Title " + textString(options_.title) + " /Creator " + textString(options_.producer) +
                    " /Producer " + textString(options_.producer) + " /CreationDate " + date + " >>");

  const std::uint64_t xref = s_->written + s_->buffer.size();
  std::string table = "xref\n0 " + std::to_string(s_->offsets.size()) + "\n0000000000 65535 f \n";
  for (size_t i = 1; i < s_->offsets.size(); ++i) {
    char line[24];
    std::snprintf(line, sizeof line, "%010llu 00000 n \n", static_cast<unsigned long long>(s_->offsets[i]));
    table += line;
  }
  unsigned char id[16];
  if (::getrandom(id, sizeof id, 0) != static_cast<ssize_t>(sizeof id))
    std::fill(std::begin(id), std::end(id), 0);
  std::string idText;
  for (unsigned char b : id) {
    static constexpr char kDigits[] = "0123456789abcdef";
    idText += kDigits[b >> 4];
    idText += kDigits[b & 0xF];
  }
  table += "trailer\n<< /Size " + std::to_string(s_->offsets.size()) + " /Root 1 0 R /Info 3 0 R /ID [<" +
           idText + "> <" + idText + ">] >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  s_->put(table);
  s_->flush();
  const int fd = s_->fd;
  s_->fd = -1;
  if (::close(fd) != 0)
    throw core::Error("No se pudo escribir el archivo PDF " + target_.string() + ": " +
                      core::systemErrorText(errno) + ".");

  fs::path finished = s_->drawn;
  if (!options_.ownerPassword.empty()) {
    // Encrypted by the PDF library into a second fresh file.
    finished = freshFileBeside(target_, ".pdf");
    try {
      detail::finishPdf(s_->drawn.string(), finished.string(),
                        {options_.producer, options_.title, options_.ownerPassword, options_.allowPrint,
                         options_.allowCopy, options_.allowEdit});
    } catch (const std::exception& e) {
      std::error_code ec;
      fs::remove(finished, ec);
      throw core::Error("No se pudo completar el archivo PDF " + target_.string() + ": " + e.what());
    }
    std::error_code ec;
    fs::remove(s_->drawn, ec);
    s_->drawn = finished;
  }
  core::commitReplacement(finished, target_);
  s_->committed = true;
}

void writePdf(const DisplayList& list, const fs::path& target, const PdfOptions& options) {
  PdfFile file(target, options);
  for (const Page& page : list.pages) file.addPage(Page(page));
  file.finish();
}

}  // namespace noravik::print
