// Pictures come from user-editable print formats: any picture with any value must give a text or a
// core::Error, never a crash or a hang.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "foundation/text/picture.h"
#include "platform/core/error.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // First byte: the value's type; then the picture, a NUL, and the value's text.
  const char kind = static_cast<char>(data[0]);
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t cut = rest.find('\0');
  const std::string_view picture = rest.substr(0, cut);
  const std::string_view text = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
  try {
    noravik::core::Value value;
    switch (kind % 5) {
      case 0:
        value = noravik::core::Value(noravik::core::Decimal::parsePrefix(text));
        break;
      case 1:
        value = noravik::core::Value(text);
        break;
      case 2:
        value = noravik::core::Value(noravik::core::Date::fromDtos(text).value_or(noravik::core::Date()));
        break;
      case 3:
        value = noravik::core::Value(!text.empty());
        break;
      default:
        break;  // nil
    }
    (void)noravik::foundation::ZTRANSFORM(value, picture);
    (void)noravik::foundation::ZCLEANPICTURE(picture);
    (void)noravik::foundation::ZPICSCRLLNUM(picture, "@s");
  } catch (const noravik::core::Error&) {
    // A value that does not fit its picture, a malformed number text: reported, not a crash.
  }
  return 0;
}
