#include "foundation/desktop/whatsapp_handover.h"

#include <algorithm>

#include "foundation/settings/appdata.h"
#include "platform/process/process.h"

namespace noravik::foundation {

std::string percentEncode(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string whatsAppAddress(std::string_view phone, std::string_view text, std::string_view webBase) {
  std::string digits;
  for (char c : phone)
    if (c != '+' && c != '-' && c != '(' && c != ')') digits += c;
  if (phone.empty()) return {};
  std::string address = webBase.empty() ? "whatsapp://send" : std::string(webBase) + "/send";
  address += "?phone=" + percentEncode(digits);
  if (!text.empty()) address += "&text=" + percentEncode(text);
  return address;
}

bool ZWHATSAPP(std::string_view phone, std::string_view text,
               const std::vector<std::filesystem::path>& files) {
  if (phone.empty()) return false;
  bool opened = process::openWithDesktop(whatsAppAddress(phone, text));
  if (!opened) {
    std::string web = appdataGet<std::string>("WHATSAPP_URL", "https://web.whatsapp.com");
    while (!web.empty() && web.back() == '/') web.pop_back();
    opened = process::openWithDesktop(whatsAppAddress(phone, text, web));
  }
  if (opened && !files.empty()) {
    std::vector<std::filesystem::path> shown;
    for (const auto& f : files) {
      auto folder = f.parent_path();
      if (folder.empty() || std::find(shown.begin(), shown.end(), folder) != shown.end()) continue;
      shown.push_back(folder);
      process::openWithDesktop(folder.string());
    }
  }
  return opened;
}

}  // namespace noravik::foundation
