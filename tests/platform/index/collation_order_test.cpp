// Indexes on Upper(NOMBRE) built by our engine give the reference engine's order.
#include <gtest/gtest.h>

#include <sstream>

#include "index_test_support.h"
#include "platform/core/cp1252.h"
#include "platform/core/letter_case.h"
#include "test_support.h"

namespace noravik::index {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> lines(const fs::path& file) {
  std::vector<std::string> out;
  std::stringstream in(noravik::testing::readFile(file));
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

std::string rtrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

fs::path collationDir() {
  return noravik::testing::sharedDir() / "fixtures" / "collation";
}

TEST(IndexConformance, UpperNameOrderOfTheReferenceTable) {
  NORAVIK_REQUIRE_SHARED();
  const auto source = noravik::testing::sharedDir() / "fixtures" / "dbf";
  noravik::testing::TempDir dir;
  fs::copy_file(source / "clientes.dbf", dir / "clientes.dbf");
  fs::copy_file(source / "clientes.fpt", dir / "clientes.fpt");
  fs::permissions(dir / "clientes.dbf", fs::perms::owner_write, fs::perm_options::add);
  fs::permissions(dir / "clientes.fpt", fs::perms::owner_write, fs::perm_options::add);
  auto table = dbf::Table::open(dir / "clientes.dbf");
  TableIndex ix(*table, {{"Nombre", "Upper(NOMBRE)", "", false, false}});
  auto c = ix.cursor();
  c->setOrder("Nombre");

  std::vector<uint32_t> expected;
  for (const std::string& line : lines(source / "clientes.nombre-order.txt"))
    if (!line.empty()) expected.push_back(static_cast<uint32_t>(std::stoul(line.substr(0, line.find('|')))));
  EXPECT_EQ(testing::walk(*c), expected);
}

// A table with NOMBRE C40 holding the given Windows-1252 values, record n the n-th value, indexed on
// Upper(NOMBRE) (keys read straight from the record bytes) and on Upper(Left(NOMBRE, 40)) (keys
// through the expression evaluator): both orders must be `expected`, equal keys in record order, and every
// value must be found by a seek of its Upper().
void expectIndexOrder(const std::vector<std::string>& values, const std::vector<uint32_t>& expected) {
  noravik::testing::TempDir dir;
  const fs::path path = dir / "Nombres.dbf";
  {
    auto table = dbf::Table::create(path, {{"NOMBRE", 'C', 40, 0}});
    for (const std::string& v : values) {
      ASSERT_LE(v.size(), 40u);
      std::string image = " " + v;
      image.resize(41, ' ');
      table->appendRecord(image);
    }
    table->commit();
  }
  auto table = dbf::Table::open(path);
  TableIndex ix(*table, {{"Nombre", "Upper(NOMBRE)", "", false, false},
                         {"Evaluada", "Upper(Left(NOMBRE, 40))", "", false, false}});
  auto c = ix.cursor();
  for (const char* tag : {"Nombre", "Evaluada"}) {
    SCOPED_TRACE(tag);
    ASSERT_EQ(c->setOrder(tag), std::nullopt);
    EXPECT_EQ(testing::walk(*c), expected);
  }
  c->setOrder("Nombre");
  for (size_t i = 0; i < values.size(); ++i) {
    const std::string wanted = core::xbaseUpper(core::cp1252ToUtf8(values[i]));
    ASSERT_TRUE(c->seek(core::Value(wanted))) << "record " << i + 1;
    EXPECT_TRUE(core::xbaseUpper(c->value("NOMBRE").asText()).starts_with(rtrim(wanted)))
        << "record " << i + 1;
  }
}

// Record n holds byte n: every character's place under Upper().
TEST(IndexConformance, EveryByteUnderUpper) {
  NORAVIK_REQUIRE_SHARED();
  std::vector<std::string> values;
  for (int b = 1; b < 256; ++b) values.emplace_back(1, static_cast<char>(b));
  std::vector<uint32_t> expected;
  for (const std::string& line : lines(collationDir() / "bytes.upper-order.txt"))
    if (!line.empty()) expected.push_back(static_cast<uint32_t>(std::stoul(line.substr(0, 2), nullptr, 16)));
  ASSERT_EQ(expected.size(), 255u);
  expectIndexOrder(values, expected);
}

TEST(IndexConformance, ReferenceNamesUnderUpper) {
  NORAVIK_REQUIRE_SHARED();
  std::vector<std::string> values;
  for (const std::string& name : lines(collationDir() / "names.txt"))
    values.push_back(core::utf8ToCp1252(name));
  std::vector<uint32_t> expected;
  for (const std::string& line : lines(collationDir() / "names.upper-order.txt"))
    if (!line.empty()) expected.push_back(static_cast<uint32_t>(std::stoul(line)));
  ASSERT_EQ(values.size(), 3000u);
  expectIndexOrder(values, expected);
}

}  // namespace
}  // namespace noravik::index
