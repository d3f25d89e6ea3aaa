#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace noravik::foundation {

// Every byte outside the unreserved characters (letters, digits, "-", ".", "_", "~") as %XX, for a
// query value of an address.
std::string percentEncode(std::string_view text);

// The address that opens a WhatsApp chat: "whatsapp://send?phone=<phone>&text=<text>" with the
// phone stripped of "+", "-", "(" and ")" and both values fully percent-encoded. Empty for an empty
// phone. With a base address (the web client) it is base + "/send?phone=...&text=...".
std::string whatsAppAddress(std::string_view phone, std::string_view text = {},
                            std::string_view webBase = {});

// True when the desktop names a program for addresses of that scheme (xdg-mime).
bool desktopHandles(std::string_view scheme);

// Hands a message over to WhatsApp: the desktop opens the chat with the text filled in, and the
// user sends it (no key strokes are sent to any window). The desktop client's address is used only
// when the desktop names a program for it; otherwise, or when it cannot be opened, the web client's
// send page (setting WHATSAPP_URL, default "https://web.whatsapp.com"). Files cannot be attached
// through an address: each is opened in the desktop's viewer so the user can drag it into the chat.
// False for an empty phone or when nothing could be opened.
bool ZWHATSAPP(std::string_view phone, std::string_view text = {},
               const std::vector<std::filesystem::path>& files = {});

}  // namespace noravik::foundation
