#include "catalogs/customer_keys.h"

#include <gtest/gtest.h>

#include "child_process.h"
#include "customer_fixture.h"

namespace cat = noravik::catalogs;
namespace nt = noravik::testing;
namespace nf = noravik::foundation;
using noravik::core::Value;

namespace {

class CustomerKeysTest : public nt::CustomerCompanyTest {
 protected:
  void SetUp() override {
    CustomerCompanyTest::SetUp();
    // The installer's "PUBLICO EN GENERAL" is left out so that each case starts from its own keys
    // (the table is emptied, which takes it exclusively).
    clientes = noravik::data::ZDBUSE("Clientes", false, source);
    ASSERT_TRUE(clientes);
    clientes->Zap();
  }
  std::shared_ptr<noravik::data::TDBFDataSet> clientes;
};

TEST_F(CustomerKeysTest, FirstFreeNumberWhateverTheKeysAround) {
  struct Case {
    std::vector<std::string> keys;
    std::vector<std::string> deleted;
    const char* expected;
  } cases[] = {
      {{}, {}, "000001"},
      {{"000001", "000002", "000004"}, {}, "000003"},
      {{"000001", "000002", "000003", "000004", "000005", "000006", "000007", "000008", "000009"},
       {},
       "000010"},
      {{"000002", "000003"}, {}, "000001"},
      // A customer in the recycle bin may come back: its key is not given out again.
      {{"000001", "000002", "000003"}, {"000002"}, "000004"},
      {{"000001", "000002", "000004"}, {"000004"}, "000003"},
      // Keys that are no plain number, duplicates and short keys hide gaps from the position search.
      {{"000001", "000001", "000002", "000004"}, {}, "000003"},
      {{"  7", "000002", "000003"}, {}, "000001"},
      // Only keys as the program gives them count: "2" is not "000002".
      {{"ABC", "000001", "2", "000003"}, {}, "000002"},
      {{"000001", "000002", "000003", "000004", "000006", "000007"}, {"000003", "000004"}, "000005"},
  };
  for (const auto& c : cases) {
    clientes->Zap();
    addCustomers(*clientes, c.keys);
    for (const auto& d : c.deleted) {
      clientes->OrdSetFocus("Clave");
      ASSERT_TRUE(clientes->Seek(Value(d)));
      ASSERT_TRUE(clientes->Delete());
    }
    EXPECT_EQ(cat::ClienteNuevo(*clientes), c.expected) << testing::PrintToString(c.keys);
  }
}

TEST_F(CustomerKeysTest, ProposalLeavesTheCallersOrderFilterAndOpenRowAlone) {
  addCustomers(*clientes, {"000001", "000002", "000003"});
  clientes->OrdSetFocus("Nombre");
  clientes->SetFilter("Clave != \"000002\"");
  ASSERT_TRUE(clientes->AddNew());
  clientes->FieldPut("NOMBRE", Value("NUEVO"));
  EXPECT_EQ(cat::ClienteNuevo(*clientes), "000004");
  EXPECT_EQ(clientes->OrdSetFocus(), "Nombre");
  EXPECT_EQ(clientes->Filter(), "Clave != \"000002\"");
  EXPECT_EQ(clientes->FieldGet("NOMBRE").asText().substr(0, 5), "NUEVO");
  clientes->Cancel();
}

TEST_F(CustomerKeysTest, TypedKeysStayButATakenOneIsRefused) {
  addCustomers(*clientes, {"000001", "77"});
  nf::ZSETAPPDATA("DEFAULT_DigitosCliente", 6);
  ASSERT_TRUE(clientes->AddNew());
  {
    cat::CustomerKeyLock lock(*clientes);
    EXPECT_EQ(cat::takeCustomerKey(*clientes, lock, "77"), cat::KeyTake::Taken);
    EXPECT_FALSE(lock.held());
    EXPECT_EQ(cat::takeCustomerKey(*clientes, lock, "  "), cat::KeyTake::Empty);
    EXPECT_EQ(cat::takeCustomerKey(*clientes, lock, "15"), cat::KeyTake::Assigned);
    EXPECT_TRUE(lock.held());
    ASSERT_TRUE(clientes->Update());
  }
  EXPECT_TRUE(cat::customerKeyTaken(*clientes, "15"));
  EXPECT_EQ(cat::customerKeyText("15"), "000015");
  EXPECT_EQ(cat::customerKeyText("A-15"), "A-15");
}

// Two workstations create customers at the same time, each through the editor's save (key taken
// under the table's lock, the row written in a transaction before the lock goes).
TEST_F(CustomerKeysTest, TwoProcessesCreatingCustomersGetDistinctKeysWithoutGaps) {
  clientes->Close();
  const auto folder = dir / "datos";
  auto creator = [folder](const char* who) {
    return [folder, who] {
      auto source = noravik::data::CDX_DATASOURCE(folder);
      auto ds = noravik::data::ZDBUSE("Clientes", true, source);
      if (!ds) throw std::runtime_error("no table");
      for (int i = 0; i < 200; ++i) {
        if (!ds->AddNew()) throw std::runtime_error("AddNew");
        cat::CustomerKeyLock lock(*ds);
        if (cat::takeCustomerKey(*ds, lock, "") != cat::KeyTake::Assigned) throw std::runtime_error("key");
        ds->FieldPut("NOMBRE", Value(std::string(who) + std::to_string(i)));
        source->BeginTrans();
        if (!ds->Update()) throw std::runtime_error("Update");
        source->CommitTrans();
      }
    };
  };
  const pid_t a = nt::spawn(creator("A"));
  const pid_t b = nt::spawn(creator("B"));
  ASSERT_EQ(nt::waitExit(a), 0);
  ASSERT_EQ(nt::waitExit(b), 0);
  const std::string out =
      dbfread("Clientes",
              "keys = [r['CLAVE'] for r in t]\n"
              "nums = sorted(int(k) for k in keys)\n"
              "print(len(keys), len(set(keys)), nums == list(range(1, len(keys) + 1)))\n");
  EXPECT_EQ(out, "400 400 True\n");
}

TEST_F(CustomerKeysTest, ImportedRowWithoutKeyGetsTheNextFreeOneInItsOwnWrite) {
  addCustomers(*clientes, {"000001", "000003"});
  clientes->OrdSetFocus("RFC");
  cat::CustomerKeyLock lock(*clientes);
  ASSERT_TRUE(clientes->AddNew());
  clientes->FieldPut("RFC", Value("AAA010101AAA"));
  EXPECT_TRUE(cat::NuevoxRFC(*clientes, lock));
  EXPECT_TRUE(lock.held());
  ASSERT_TRUE(clientes->Update());
  lock.release();
  EXPECT_EQ(clientes->FieldGet("CLAVE").asText(), "000002");
  ASSERT_TRUE(clientes->Edit());
  EXPECT_FALSE(cat::NuevoxRFC(*clientes, lock));  // it has one now
  clientes->Cancel();
  EXPECT_FALSE(clientes->IsLocked());
}

}  // namespace
