/*
 * Wraps libzint to turn a text into a bar code, either as vector shapes in module units or as
 * libzint's own bitmap. Both paths go through encoded, which maps the Kind number to a libzint
 * symbology, trims the text (and, for Codabar, adds start and stop letters), then creates and
 * encodes a symbol with the options set here. encode then asks libzint for the vector buffer and
 * rescales it, while raster asks for the bitmap and reduces it to one byte per pixel. Each returns
 * nullopt where libzint reports an error.
 */
#include "platform/barcode/barcode.h"

#include <zint.h>

#include <algorithm>
#include <memory>

namespace noravik::barcode {

// A static list in the Kind enum's declaration order, built once on first call.
const std::vector<int>& allKinds() {
  static const std::vector<int> kinds = {kEan13,  kEan8,   kUpcA,       kUpcE,  kCode128, kCode93,
                                         kCode39, kCode11, kCodabar,    kItf,   kMsi,     kEan2,
                                         kEan5,   kPdf417, kDataMatrix, kQrCode};
  return kinds;
}

bool isTwoDimensional(int kind) {
  return kind == kPdf417 || kind == kDataMatrix || kind == kQrCode;
}

namespace {

// EAN-13, EAN-8, EAN-2 and EAN-5 share one libzint symbology, so nothing here passes on which of
// them was asked for; 0 marks a kind with no symbology.
int symbologyOf(int kind) {
  switch (kind) {
    case kEan13:
    case kEan8:
    case kEan2:
    case kEan5:
      return BARCODE_EANX;
    case kUpcA:
      return BARCODE_UPCA;
    case kUpcE:
      return BARCODE_UPCE;
    case kCode128:
      return BARCODE_CODE128;
    case kCode93:
      return BARCODE_CODE93;
    case kCode39:
      return BARCODE_CODE39;
    case kCode11:
      return BARCODE_CODE11;
    case kCodabar:
      return BARCODE_CODABAR;
    case kItf:
      return BARCODE_C25INTER;
    case kMsi:
      return BARCODE_MSI_PLESSEY;
    case kPdf417:
      return BARCODE_PDF417;
    case kDataMatrix:
      return BARCODE_DATAMATRIX;
    case kQrCode:
      return BARCODE_QRCODE;
    default:
      return 0;
  }
}

struct ZintDeleter {
  void operator()(zint_symbol* s) const { ZBarcode_Delete(s); }
};
using ZintPtr = std::unique_ptr<zint_symbol, ZintDeleter>;

// Surrounding spaces, tabs and line breaks are cut. A Codabar text gets "A" in front and "B" at
// the end where its ends are not A to D in either case: "123" becomes "A123B", and a lone "A"
// becomes "AB" because one letter cannot be both start and stop.
std::string prepared(int kind, std::string_view text) {
  std::string data(text);
  const auto first = data.find_first_not_of(" \t\r\n");
  data = first == std::string::npos ? std::string()
                                    : data.substr(first, data.find_last_not_of(" \t\r\n") - first + 1);
  if (kind == kCodabar && !data.empty()) {
    auto isStartStop = [](char c) { return std::string_view("ABCDabcd").find(c) != std::string_view::npos; };
    if (!isStartStop(data.front())) data = "A" + data;
    if (data.size() < 2 || !isStartStop(data.back())) data += "B";
  }
  return data;
}

// A symbol encoded and ready for output, or nullptr with `error` set.
ZintPtr encoded(int kind, std::string_view text, bool caption, std::string* error) {
  const int symbology = symbologyOf(kind);
  // Failures return nullptr, and `error` is written only when the caller passed one; raster passes
  // nullptr.
  if (symbology == 0) {
    if (error) *error = "Tipo de código de barras desconocido: " + std::to_string(kind) + ".";
    return nullptr;
  }
  const std::string data = prepared(kind, text);
  if (data.empty()) {
    if (error) *error = "El código de barras no tiene texto.";
    return nullptr;
  }
  ZintPtr symbol(ZBarcode_Create());
  symbol->symbology = symbology;
  symbol->input_mode = UNICODE_MODE;
  symbol->show_hrt = caption ? 1 : 0;
  // No white margin is added beside the symbol, so its width covers only the code itself.
  symbol->whitespace_width = 0;
  if (kind == kQrCode) symbol->option_1 = 2;  // error correction M, as the tax authority's codes use
  // Texts beyond ASCII ("Ñ" and "&" occur in tax identifiers) are stored as UTF-8 and say so, so
  // that readers do not have to guess the character set.
  if (isTwoDimensional(kind) && std::any_of(data.begin(), data.end(), [](char c) { return c & 0x80; }))
    symbol->eci = 26;
  const int rc = ZBarcode_Encode(symbol.get(), reinterpret_cast<const unsigned char*>(data.data()),
                                 static_cast<int>(data.size()));
  // Results below ZINT_ERROR are warnings and still yield a symbol.
  if (rc >= ZINT_ERROR) {
    if (error) *error = std::string("Código de barras no válido: ") + symbol->errtxt;
    return nullptr;
  }
  return symbol;
}

}  // namespace

std::optional<Symbol> encode(int kind, std::string_view text, std::string* error, bool withCaption) {
  ZintPtr symbol = encoded(kind, text, withCaption, error);
  if (!symbol) return std::nullopt;
  // The vector buffer is made without rotation, and a missing vector counts as a failure just like
  // an error code.
  if (ZBarcode_Buffer_Vector(symbol.get(), 0) >= ZINT_ERROR || !symbol->vector) {
    if (error) *error = std::string("Código de barras no válido: ") + symbol->errtxt;
    return std::nullopt;
  }
  // libzint draws at twice the scale for vectors; divide it out to get module units.
  const double unit = symbol->scale > 0 ? 2.0 * symbol->scale : 2.0;
  Symbol out;
  out.width = symbol->vector->width / unit;
  out.height = symbol->vector->height / unit;
  for (auto* r = symbol->vector->rectangles; r; r = r->next) {
    if (r->colour > 0 && r->colour != 7) continue;  // only dark (foreground or black) rectangles
    out.bars.push_back({r->x / unit, r->y / unit, r->width / unit, r->height / unit});
  }
  // halign 1 moves x right by half the text's width and 2 moves it left, so every caption's x ends
  // up at its centre, as Symbol::Caption records; halign 0 is kept as is.
  for (auto* s = symbol->vector->strings; s; s = s->next) {
    std::string t(reinterpret_cast<const char*>(s->text), static_cast<size_t>(s->length));
    double x = s->x / unit;
    if (s->halign == 1) x += s->width / unit / 2;
    if (s->halign == 2) x -= s->width / unit / 2;
    out.captions.push_back({x, s->y / unit, s->fsize / unit, std::move(t)});
  }
  return out;
}

// The caption is turned off, and scale is set after encoding but before the bitmap is drawn.
std::optional<Raster> raster(int kind, std::string_view text, float scale) {
  ZintPtr symbol = encoded(kind, text, false, nullptr);
  if (!symbol) return std::nullopt;
  symbol->scale = scale;
  if (ZBarcode_Buffer(symbol.get(), 0) >= ZINT_ERROR || !symbol->bitmap) return std::nullopt;
  Raster out;
  out.width = symbol->bitmap_width;
  out.height = symbol->bitmap_height;
  out.pixels.resize(static_cast<size_t>(out.width) * out.height);
  // The bitmap holds three bytes per pixel; only the first is read, with values below 128 giving 0
  // and the rest 255.
  for (size_t i = 0; i < out.pixels.size(); ++i) out.pixels[i] = symbol->bitmap[i * 3] < 128 ? 0 : 255;
  return out;
}

}  // namespace noravik::barcode
