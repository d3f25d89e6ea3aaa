#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>

#include "foundation/desktop/whatsapp_handover.h"
#include "foundation/settings/appdata.h"
#include "test_support.h"

namespace noravik::foundation {
namespace {

using noravik::testing::readFile;
using noravik::testing::TempDir;
using noravik::testing::writeFile;

TEST(WhatsApp, AddressIsFullyEncoded) {
  struct Case {
    const char* phone;
    const char* text;
    const char* web;
    const char* address;
  } cases[] = {
      {"+52 (81) 8765-4321", "", "", "whatsapp://send?phone=52%2081%2087654321"},
      {"8187654321", "Hola Nuñez", "", "whatsapp://send?phone=8187654321&text=Hola%20Nu%C3%B1ez"},
      {"81", "a&b=c#d?e/f+g%h\n", "", "whatsapp://send?phone=81&text=a%26b%3Dc%23d%3Fe%2Ff%2Bg%25h%0A"},
      {"81&x=1", "", "", "whatsapp://send?phone=81%26x%3D1"},
      {"+52 81", "Total $1,160.00", "https://web.example",
       "https://web.example/send?phone=52%2081&text=Total%20%241%2C160.00"},
      {"", "hola", "", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(whatsAppAddress(c.phone, c.text, c.web), c.address) << c.phone;
}

// A desktop opener that notes every address it is given, and a MIME query that names a WhatsApp
// client or none.
class FakeDesktop {
 public:
  // The opener logs only its first argument, so each logged line is a separate call. The MIME
  // query prints nothing and still exits 0 when there is no client, so "none" is shown by empty
  // output rather than by failure.
  FakeDesktop(const TempDir& dir, bool hasClient) : log_(dir / "opened") {
    writeFile(dir / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + log_.string() + "'\nexit 0\n");
    writeFile(dir / "xdg-mime",
              std::string("#!/bin/sh\n") +
                  (hasClient ? "[ \"$3\" = x-scheme-handler/whatsapp ] && echo whatsapp.desktop\n" : "") +
                  "exit 0\n");
    ::chmod((dir / "xdg-open").c_str(), 0755);
    ::chmod((dir / "xdg-mime").c_str(), 0755);
    // PATH is saved so the destructor can restore it; an unset PATH becomes empty.
    const char* old = std::getenv("PATH");
    oldPath_ = old ? old : "";
    ::setenv("PATH", (dir.path().string() + ":" + oldPath_).c_str(), 1);
  }
  ~FakeDesktop() { ::setenv("PATH", oldPath_.c_str(), 1); }
  // The log exists only after the first call to the opener, so "nothing opened" reads as an empty
  // string.
  std::string opened() const { return std::filesystem::exists(log_) ? readFile(log_) : ""; }

 private:
  std::filesystem::path log_;
  std::string oldPath_;
};

TEST(WhatsApp, HandsTheChatToTheDesktopOrTheWebClient) {
  // Clears application data so a WHATSAPP_URL set elsewhere cannot steer the fallback; it is
  // cleared again at the end so this test's setting does not leak out.
  resetAppData();
  {
    TempDir dir;
    FakeDesktop desktop(dir, true);
    // Three logged lines mean three opener calls: the chat address first, then each attachment
    // path in the order given.
    EXPECT_TRUE(ZWHATSAPP("+52 (81) 8765-4321", "Su factura", {dir / "Fact_A1.pdf", dir / "Fact_A1.xml"}));
    EXPECT_EQ(desktop.opened(), "whatsapp://send?phone=52%2081%2087654321&text=Su%20factura\n" +
                                    (dir / "Fact_A1.pdf").string() + "\n" + (dir / "Fact_A1.xml").string() +
                                    "\n");
    // An empty phone opens nothing and returns false.
    EXPECT_FALSE(ZWHATSAPP("", "nada"));
  }
  {
    TempDir dir;
    FakeDesktop desktop(dir, false);
    // The trailing slash is not doubled: the address below has a single slash before send.
    ZSETAPPDATA("WHATSAPP_URL", "https://web.example/");
    EXPECT_TRUE(ZWHATSAPP("81 1234", "Hola"));
    // No program for whatsapp: addresses: straight to the web client, never the unknown scheme.
    EXPECT_EQ(desktop.opened(), "https://web.example/send?phone=81%201234&text=Hola\n");
  }
  resetAppData();
}

}  // namespace
}  // namespace noravik::foundation
