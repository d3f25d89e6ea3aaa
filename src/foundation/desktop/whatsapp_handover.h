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

// Hands a message over to WhatsApp: the desktop opens the chat with the text filled in, and the
// user sends it (no key strokes are sent to any window). When the desktop client cannot be opened,
// the web client's send page (setting WHATSAPP_URL, default "https://web.whatsapp.com") is opened
// instead. Files cannot be attached through an address: their folder is opened so the user can
// drag them into the chat. False for an empty phone or when nothing could be opened.
bool ZWHATSAPP(std::string_view phone, std::string_view text = {},
               const std::vector<std::filesystem::path>& files = {});

}  // namespace noravik::foundation
