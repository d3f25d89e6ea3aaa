#pragma once

#include <string>
#include <string_view>

#include "foundation/text/picture.h"
#include "platform/core/error.h"
#include "platform/core/value.h"

namespace noravik::printing {

// The value with the picture; a number too large for the picture's integer places is shown in full
// with as many more places (and thousands separators) as it needs, never refused.
inline std::string formatToFit(const core::Value& value, std::string_view picture) {
  std::string functions, tmpl(picture);
  if (!tmpl.empty() && tmpl[0] == '@') {
    const size_t blank = tmpl.find(' ');
    functions = blank == std::string::npos ? tmpl + " " : tmpl.substr(0, blank + 1);
    tmpl = blank == std::string::npos ? std::string() : tmpl.substr(blank + 1);
  }
  for (int more = 0;; ++more) {
    try {
      return foundation::ZTRANSFORM(value, functions + tmpl);
    } catch (const core::NumericError&) {
      if (more == 12 || !value.isNumber() || tmpl.empty()) return value.toDisplay();
      // Three more integer places, the thousands grouped again when the template groups them.
      const size_t point = std::min(tmpl.find('.'), tmpl.size());
      int places = 3;
      for (size_t k = 0; k < point; ++k) places += tmpl[k] == '9' || tmpl[k] == '#';
      const bool grouped = tmpl.find(',') < point;
      std::string integer;
      for (int k = places; k > 0; --k) {
        integer += '9';
        if (grouped && k > 1 && (k - 1) % 3 == 0) integer += ',';
      }
      tmpl = integer + tmpl.substr(point);
    }
  }
}

}  // namespace noravik::printing
