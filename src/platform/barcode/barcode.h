#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Bar codes and two-dimensional codes as vector shapes, on libzint.
namespace noravik::barcode {

// The kinds the print formats name.
enum Kind : int {
  kEan13 = 1,
  kEan8 = 2,
  kUpcA = 3,
  kUpcE = 4,
  kCode128 = 5,
  kCode93 = 6,
  kCode39 = 7,
  kCode11 = 8,
  kCodabar = 9,
  kItf = 10,
  kMsi = 11,
  kEan2 = 100,
  kEan5 = 101,
  kPdf417 = 257,
  kDataMatrix = 258,
  kQrCode = 259,
};

const std::vector<int>& allKinds();
bool isTwoDimensional(int kind);

// A symbol in module units (one unit is the narrowest bar), origin at the top left; dark rectangles
// and the human-readable text under linear codes.
struct Symbol {
  struct Bar {
    double x, y, w, h;
  };
  struct Caption {
    double x, baseline, size;  // size: text height in units; x: the text's centre
    std::string text;
  };
  double width = 0, height = 0;
  std::vector<Bar> bars;
  std::vector<Caption> captions;
};

// Encodes `text` (UTF-8) as `kind`. A Codabar text without its start and stop letters gets "A" and
// "B". nullopt with `error` set for an unknown kind or a text the kind cannot hold.
std::optional<Symbol> encode(int kind, std::string_view text, std::string* error = nullptr,
                             bool withCaption = true);

// libzint's own picture of the symbol without text (one byte per pixel, 0 dark, 255 light) at
// `scale` (libzint's factor), for comparing the vectors with the library's own output.
struct Raster {
  int width = 0, height = 0;
  std::vector<unsigned char> pixels;
};
std::optional<Raster> raster(int kind, std::string_view text, float scale = 1.0f);

}  // namespace noravik::barcode
