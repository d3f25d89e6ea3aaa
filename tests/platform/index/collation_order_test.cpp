// An index on Upper(NOMBRE) of the reference table gives the reference engine's order.
#include <gtest/gtest.h>

#include <sstream>

#include "index_test_support.h"
#include "test_support.h"

namespace noravik::index {
namespace {

TEST(IndexConformance, UpperNameOrderOfTheReferenceTable) {
  NORAVIK_REQUIRE_SHARED();
  const auto source = noravik::testing::sharedDir() / "fixtures" / "dbf";
  noravik::testing::TempDir dir;
  std::filesystem::copy_file(source / "clientes.dbf", dir / "clientes.dbf");
  std::filesystem::copy_file(source / "clientes.fpt", dir / "clientes.fpt");
  std::filesystem::permissions(dir / "clientes.dbf", std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
  std::filesystem::permissions(dir / "clientes.fpt", std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::add);
  auto table = dbf::Table::open(dir / "clientes.dbf");
  TableIndex ix(*table, {{"Nombre", "Upper(NOMBRE)", "", false, false}});
  auto c = ix.cursor();
  c->setOrder("Nombre");

  std::vector<uint32_t> expected;
  std::stringstream order(noravik::testing::readFile(source / "clientes.nombre-order.txt"));
  for (std::string line; std::getline(order, line);)
    if (!line.empty()) expected.push_back(static_cast<uint32_t>(std::stoul(line.substr(0, line.find('|')))));
  EXPECT_EQ(testing::walk(*c), expected);
}

}  // namespace
}  // namespace noravik::index
