#include "foundation/desktop/whatsapp_handover.h"

#include <algorithm>
#include <chrono>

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

bool desktopHandles(std::string_view scheme) {
  try {
    process::RunOptions options;
    options.captureOutput = true;
    options.timeout = std::chrono::seconds(5);
    const auto r =
        process::run({"xdg-mime", "query", "default", "x-scheme-handler/" + std::string(scheme)}, options);
    return r.ok() && r.output.find_first_not_of(" \t\r\n") != std::string::npos;
  } catch (const process::ProcessError&) {
    return false;
  }
}

bool ZWHATSAPP(std::string_view phone, std::string_view text,
               const std::vector<std::filesystem::path>& files) {
  if (phone.empty()) return false;
  // The desktop client only where the desktop names a program for its addresses; xdg-open would
  // otherwise hand an unknown scheme to the browser, which cannot use it.
  bool opened = desktopHandles("whatsapp") && process::openWithDesktop(whatsAppAddress(phone, text));
  if (!opened) {
    std::string web = appdataGet<std::string>("WHATSAPP_URL", "https://web.whatsapp.com");
    while (!web.empty() && web.back() == '/') web.pop_back();
    opened = process::openWithDesktop(whatsAppAddress(phone, text, web));
  }
  // A chat address carries no file: each one is shown in the desktop's viewer, from where the user
  // drags it into the chat.
  if (opened)
    for (const auto& f : files) process::openWithDesktop(f.string());
  return opened;
}

}  // namespace noravik::foundation
