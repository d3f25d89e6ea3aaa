#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/value.h"

namespace noravik::foundation {

// The log-in name of the account running the program (empty when unknown).
std::string ZNETGETUSER();
// The workstation's IPv4 address as "a.b.c.d": the first address of the host name that is not a
// loopback one, else the first such address of a network interface; empty when there is none.
std::string ZGETLOCALIP();

// A colour by its Spanish name, ignoring case, as r + g*256 + b*65536; any other name is black.
int ZCOLOR(std::string_view name);
// The names ZCOLOR knows.
std::vector<std::string> ZCOLORNAMES();

// Image index of a check-mark column: `n` when x is true ("S" for texts, 1 for numbers), n + 1
// otherwise.
int ZLOGICCHECK(const core::Value& x, int n = 1);
// The empty value of x's type: "", 0, the empty date or .F. (nil for any other type).
core::Value ZVALEMPTY(const core::Value& x);

// Converts a picture file. Types: 1 JPEG with `quality` (0-100), 2 BMP, 3 GIF, 4 TIFF, 5 PNG.
// True when the new file was written.
bool GDIP_CONVERTIMAGE(const std::filesystem::path& from, const std::filesystem::path& to, int type,
                       int quality = 100);
// Writes the picture as a JPEG of quality 100 next to it (same folder and name, ".jpg").
bool CONVERTTOJPG(const std::filesystem::path& file);

}  // namespace noravik::foundation
