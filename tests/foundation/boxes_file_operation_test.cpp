/*
 * Tests MSGCOPY and MSGMOVE in a temporary directory that SetUp fills with two .dbf files, named
 * in different letter case, and one text file. It checks wildcard copies into a folder that does
 * not yet exist, pairwise copies that overwrite, and moves that remove the source. With answers
 * scripted through ScopedMsgAnswers, it also checks the error box, its suppression by noErrorUI,
 * and a declined overwrite confirmation. Afterwards, the busy state must be cleared.
 */
#include <gtest/gtest.h>

#include "foundation/boxes/answers.h"
#include "foundation/boxes/file_operation.h"
#include "foundation/boxes/wait_box.h"
#include "gui_app.h"
#include "test_support.h"

namespace nf = noravik::foundation;
using noravik::testing::readFile;
using noravik::testing::TempDir;
using noravik::testing::writeFile;

namespace {

class MsgFileOperationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    noravik::testing::guiApp();
    std::filesystem::create_directory(dir / "datos");
    writeFile(dir / "datos" / "CLIENTES.DBF", "clientes");
    writeFile(dir / "datos" / "facturas.dbf", "facturas");
    writeFile(dir / "datos" / "notas.txt", "notas");
  }
  TempDir dir;
};

TEST_F(MsgFileOperationTest, CopiesByWildcardIntoANewFolder) {
  // The pattern "*.dbf" must also match CLIENTES.DBF, so matching ignores case. The missing
  // folders "respaldo/hoy" must be created.
  EXPECT_TRUE(nf::MSGCOPY({dir / "datos" / "*.dbf"}, {dir / "respaldo" / "hoy"}, {"Respaldo"}));
  EXPECT_EQ(readFile(dir / "respaldo" / "hoy" / "CLIENTES.DBF"), "clientes");
  EXPECT_EQ(readFile(dir / "respaldo" / "hoy" / "facturas.dbf"), "facturas");
  EXPECT_FALSE(std::filesystem::exists(dir / "respaldo" / "hoy" / "notas.txt"));
  EXPECT_FALSE(nf::applicationBusy());
}

TEST_F(MsgFileOperationTest, PairsReplaceTargetsAndMoveRemovesTheSource) {
  writeFile(dir / "viejo.txt", "viejo");
  // The nth source goes to the nth target, and an existing target such as viejo.txt is replaced.
  EXPECT_TRUE(nf::MSGCOPY({dir / "datos" / "notas.txt", dir / "datos" / "facturas.dbf"},
                          {dir / "viejo.txt", dir / "f.dbf"}));
  EXPECT_EQ(readFile(dir / "viejo.txt"), "notas");
  EXPECT_EQ(readFile(dir / "f.dbf"), "facturas");
  EXPECT_TRUE(nf::MSGMOVE({dir / "datos" / "notas.txt"}, {dir / "movido.txt"}));
  EXPECT_EQ(readFile(dir / "movido.txt"), "notas");
  EXPECT_FALSE(std::filesystem::exists(dir / "datos" / "notas.txt"));
}

TEST_F(MsgFileOperationTest, FailureIsShownUnlessAskedNotToAndDeclineStops) {
  // Every box that is asked gets option 2. asked() records each request.
  auto answers = nf::ScopedMsgAnswers::answering([](const nf::MsgRequest&) { return nf::MsgAnswer{2, {}}; });
  EXPECT_FALSE(nf::MSGCOPY({dir / "datos" / "no_existe.dbf"}, {dir / "x.dbf"}));
  ASSERT_EQ(answers.asked().size(), 1u);
  // A failed copy asks with scheme 3, the scheme the message-box tests expect from ZMSGSTOP.
  EXPECT_EQ(answers.asked()[0].scheme, 3);
  nf::MsgFileOptions quiet;
  quiet.noErrorUI = true;
  // With noErrorUI set, the failure still returns false but asks nothing, so the count stays at 1.
  EXPECT_FALSE(nf::MSGCOPY({dir / "datos" / "no_existe.dbf"}, {dir / "x.dbf"}, quiet));
  EXPECT_EQ(answers.asked().size(), 1u);

  writeFile(dir / "destino.dbf", "anterior");
  nf::MsgFileOptions ask;
  ask.noConfirm = false;
  // Clearing noConfirm makes the copy ask before overwriting. The scripted option 2 declines, so
  // the target keeps its old text.
  EXPECT_FALSE(nf::MSGCOPY({dir / "datos" / "facturas.dbf"}, {dir / "destino.dbf"}, ask));  // answered "&No"
  EXPECT_EQ(readFile(dir / "destino.dbf"), "anterior");
  EXPECT_FALSE(nf::applicationBusy());
}

}  // namespace
