/*
 * Small helpers over the system: the account name from the password database, the workstation's
 * IPv4 address from name resolution or the network interfaces, fixed Spanish colour names packed
 * as integers, conversions of a core::Value to a check-mark image index or to its type's empty
 * value, and picture conversion through Qt's image reader and writer. The functions keep no state
 * between calls, and each one can be called in any order.
 */
#include "foundation/files/environment.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <pwd.h>
#include <unistd.h>

#include <QImage>
#include <QImageWriter>
#include <QString>
#include <array>

#include "platform/core/error.h"

namespace noravik::foundation {
namespace {

struct NamedColor {
  const char* name;
  int r, g, b;
};

// The order of this table is the order ZCOLORNAMES lists the names in.
constexpr std::array<NamedColor, 9> kColors = {{
    {"NEGRO", 0, 0, 0},
    {"AZUL", 0, 0, 128},
    {"VERDE", 0, 128, 0},
    {"CYAN", 0, 128, 128},
    {"ROJO", 128, 0, 0},
    {"MAGENTA", 128, 0, 128},
    {"CAFE", 128, 128, 0},
    {"GRIS", 192, 192, 192},
    {"GRISCLARO", 192, 192, 192},
}};

bool isLoopback(const in_addr& a) {
  return (ntohl(a.s_addr) >> 24) == 127;
}

std::string dotted(const in_addr& a) {
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &a, text, sizeof text);
  return text;
}

}  // namespace

std::string ZNETGETUSER() {
  struct passwd pw {};
  struct passwd* found = nullptr;
  char buffer[4096];
  // The entry is read for the effective user; when the lookup fails, finds no entry or the entry
  // does not fit the buffer, the answer is empty.
  if (::getpwuid_r(::geteuid(), &pw, buffer, sizeof buffer, &found) == 0 && found) return found->pw_name;
  return {};
}

std::string ZGETLOCALIP() {
  // Many systems map the host name to a loopback address, which would give every workstation the
  // same address; the interfaces are asked then.
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) == 0) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* list = nullptr;
    if (::getaddrinfo(host, nullptr, &hints, &list) == 0) {
      std::string address;
      // The loop stops at the first address that is not loopback, and the list is freed before
      // returning.
      for (addrinfo* a = list; a && address.empty(); a = a->ai_next) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(a->ai_addr);
        if (!isLoopback(in->sin_addr)) address = dotted(in->sin_addr);
      }
      ::freeaddrinfo(list);
      if (!address.empty()) return address;
    }
  }
  ifaddrs* interfaces = nullptr;
  std::string address;
  if (::getifaddrs(&interfaces) == 0) {
    for (ifaddrs* i = interfaces; i && address.empty(); i = i->ifa_next) {
      // Interfaces without an address or with a non-IPv4 one are skipped.
      if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
      const auto* in = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
      if (!isLoopback(in->sin_addr)) address = dotted(in->sin_addr);
    }
    ::freeifaddrs(interfaces);
  }
  return address;
}

int ZCOLOR(std::string_view name) {
  // Only spaces are trimmed; a name of spaces alone becomes the empty text, which matches no
  // entry.
  size_t b = name.find_first_not_of(' '), e = name.find_last_not_of(' ');
  const std::string wanted = b == std::string_view::npos ? "" : core::asciiUpper(name.substr(b, e - b + 1));
  for (const auto& c : kColors)
    if (wanted == c.name) return c.r + c.g * 256 + c.b * 65536;
  return 0;
}

std::vector<std::string> ZCOLORNAMES() {
  std::vector<std::string> names;
  for (const auto& c : kColors) names.emplace_back(c.name);
  return names;
}

int ZLOGICCHECK(const core::Value& x, int n) {
  bool yes = false;
  // Only the check matching x's type can set the flag; a text is true only as "S" exactly, so "s"
  // or "SI" give n + 1.
  if (x.isLogical()) yes = x.asLogical();
  if (x.isText()) yes = x.asText() == "S";
  if (x.isNumber()) yes = x.asNumber() == core::Decimal(1);
  return yes ? n : n + 1;
}

core::Value ZVALEMPTY(const core::Value& x) {
  switch (x.type()) {
    case core::ValueType::Text:
      return std::string();
    case core::ValueType::Number:
      return core::Decimal(0);
    case core::ValueType::Date:
      return core::Date();
    case core::ValueType::Logical:
      return false;
    default:
      return {};
  }
}

bool GDIP_CONVERTIMAGE(const std::filesystem::path& from, const std::filesystem::path& to, int type,
                       int quality) {
  static const char* formats[] = {"jpg", "bmp", "gif", "tiff", "png"};
  // The type picks a writer format from the table by type - 1; quality is set only for JPEG.
  if (type < 1 || type > 5) return false;
  // The reader tells the input format from the file's contents; a file that cannot be read gives a
  // null image and false.
  QImage image(QString::fromStdString(from.string()));
  if (image.isNull()) return false;
  QImageWriter writer(QString::fromStdString(to.string()), formats[type - 1]);
  if (type == 1) writer.setQuality(quality);
  return writer.write(image);
}

bool CONVERTTOJPG(const std::filesystem::path& file) {
  std::filesystem::path target = file;
  // For "foto.png" the target is "foto.jpg" in the same folder.
  target.replace_extension(".jpg");
  if (target == file) return false;  // already that name: nothing to write over
  return GDIP_CONVERTIMAGE(file, target, 1, 100);
}

}  // namespace noravik::foundation
