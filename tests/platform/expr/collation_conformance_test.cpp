#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "platform/expr/collation.h"
#include "test_support.h"

namespace noravik::expr {
namespace {

struct Row {
  long recno;
  std::string key;
};

std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  std::stringstream in(line);
  for (std::string f; std::getline(in, f, '|');) out.push_back(f);
  return out;
}

// The customers of the reference table sorted on Upper(NOMBRE) come out in the reference engine's order.
TEST(CollationConformanceTest, UpperNameOrderOfTheReferenceTable) {
  NORAVIK_REQUIRE_SHARED();
  const auto dir = noravik::testing::sharedDir() / "fixtures" / "dbf";
  std::vector<Row> rows;
  std::stringstream dump(noravik::testing::readFile(dir / "clientes.dump.txt"));
  for (std::string line; std::getline(dump, line);) {
    if (line.empty()) continue;
    const auto f = fields(line);
    rows.push_back({std::stol(f.at(0)), upperUtf8(f.at(3))});
  }
  std::stable_sort(rows.begin(), rows.end(),
                   [](const Row& a, const Row& b) { return compareText(a.key, b.key) < 0; });

  std::vector<Row> expected;
  std::stringstream order(noravik::testing::readFile(dir / "clientes.nombre-order.txt"));
  for (std::string line; std::getline(order, line);) {
    if (line.empty()) continue;
    const size_t bar = line.find('|');
    expected.push_back({std::stol(line.substr(0, bar)), line.substr(bar + 1)});
  }
  ASSERT_EQ(rows.size(), expected.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].recno, expected[i].recno) << "position " << i;
    EXPECT_EQ(rows[i].key, expected[i].key) << "position " << i;
  }
}

}  // namespace
}  // namespace noravik::expr
