/*
 * Tests MYRUN, which starts a program from an argument list. The first test checks that each
 * argument arrives unchanged, with no shell reading it. The second checks how exit codes, the
 * report flag and the wait flag shape the result and the messages sent to the message hook. The
 * fixture stores the text of each message the hook receives.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "foundation/files/run.h"
#include "foundation/logs/message_hook.h"
#include "test_support.h"

namespace noravik::foundation {
namespace {

using noravik::testing::readFile;
using noravik::testing::TempDir;
using noravik::testing::writeFile;

class MyRun : public ::testing::Test {
 protected:
  void SetUp() override {
    // The hook's first argument is ignored, so the expectations compare only message bodies.
    setMessageHook([this](std::string_view, std::string_view text) { messages.emplace_back(text); });
  }
  // An empty hook uninstalls the capture, so a lambda holding this fixture's pointer is not left
  // installed after the test.
  void TearDown() override { setMessageHook({}); }
  std::vector<std::string> messages;
};

TEST_F(MyRun, ArgumentsReachTheProgramLiterally) {
  TempDir dir;
  writeFile(dir / "x", "no me borres");
  const std::string out = (dir / "args").string();
  // The program writes each argument it received on its own line.
  ASSERT_TRUE(MYRUN({"/bin/sh", "-c", "cd \"$0\" && for a in \"$@\"; do printf '%s\\n' \"$a\"; done > args",
                     dir.path().string(), "a&b;rm x", "$(rm x)", "`rm x`", "x y", "|rm x", "*"}));
  // Every argument comes back byte for byte on its own line. If a shell had read them, "x y" would
  // split in two and "*" would expand to file names.
  EXPECT_EQ(readFile(out), "a&b;rm x\n$(rm x)\n`rm x`\nx y\n|rm x\n*\n");
  // The file survives only if none of the rm commands inside the arguments ran.
  EXPECT_EQ(readFile(dir / "x"), "no me borres");
  EXPECT_TRUE(messages.empty());
}

TEST_F(MyRun, ExitCodesAndReports) {
  struct Case {
    std::string script;
    bool reportError;
    bool result;
    std::vector<std::string> messages;
  } cases[] = {
      {"exit 0", true, true, {}},
      {"exit 3", false, false, {}},
      {"exit 3", true, false, {"Erro Win_Run(): 3"}},
      {"exit 32", true, false, {"Erro Win_Run(): 32"}},
      {"exit 33", true, false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    messages.clear();
    // Codes 3 and 32 are reported as "Erro Win_Run(): <code>" when the flag is on, but 33 fails
    // with no message. Reporting therefore depends on the code's value as well as on the flag.
    EXPECT_EQ(MYRUN({"/bin/sh", "-c", c.script}, 0, true, c.reportError), c.result);
    EXPECT_EQ(messages, c.messages);
  }
  messages.clear();
  // A program that cannot be started gives its own generic message rather than an exit code.
  EXPECT_FALSE(MYRUN({"noravik-programa-inexistente", "a"}));
  EXPECT_EQ(messages, std::vector<std::string>{"Error MYRUN()"});
  messages.clear();
  // Because the run is not waited for, exit code 5 is never seen.
  EXPECT_TRUE(MYRUN({"/bin/sh", "-c", "exit 5"}, 0, false, true));  // not waited for: started is enough
  EXPECT_TRUE(messages.empty());
}

}  // namespace
}  // namespace noravik::foundation
