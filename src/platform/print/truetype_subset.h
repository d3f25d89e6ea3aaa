#pragma once

#include <QByteArray>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QRawFont;

// A TrueType face as a PDF embeds it: its metrics, the character each glyph stands for, and a font
// program holding only the glyphs a document drew. The face's tables are read once per process; the
// subset for one document costs a copy of the glyphs it uses.
namespace noravik::print::detail {

class TrueTypeFace {
 public:
  // The face drawn by `font`, read once and kept for the process (its tables, not `font`, which
  // belongs to its thread); null when the face has no TrueType outlines (the caller draws its
  // glyphs as paths).
  static std::shared_ptr<const TrueTypeFace> of(const QRawFont& font);

  std::string postscriptName;
  double unitsPerEm = 1000;
  int ascent = 0, descent = 0;  // font units, descent below zero
  int xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  int underlineThickness = 0;
  double italicAngle = 0;

  int glyphCount() const { return static_cast<int>(loca_.size()) - 1; }
  int advance(std::uint16_t glyph) const;  // font units
  // The glyphs a composite glyph is made of (none for a simple one).
  std::vector<std::uint16_t> components(std::uint16_t glyph) const;
  // The character the glyph stands for: the lowest code point, from the space up, that the face's
  // character map gives it (an emoji's lies beyond the basic plane); 0 when none does. Built on
  // first use.
  char32_t characterOf(std::uint16_t glyph) const;
  // A font program whose glyph i is `glyphs[i]` of this face (glyphs[0] should be 0, the missing
  // glyph); composites must find their components in `glyphs`. Its outlines are the face's, without
  // the hinting programs (a PDF is drawn at any size).
  std::string subset(const std::vector<std::uint16_t>& glyphs) const;

 private:
  QByteArray head_, hhea_, maxp_, glyf_, cmap_;
  std::vector<std::uint32_t> loca_;
  std::vector<std::uint16_t> advances_;
  std::vector<std::int16_t> bearings_;
  mutable std::once_flag charactersBuilt_;
  mutable std::vector<char32_t> characters_;
  friend struct FaceReader;
};

}  // namespace noravik::print::detail
