/*
 * Checks the collation against orders taken from a reference engine and stored in shared fixture
 * files. Each test builds rows of record number and key, uppercases the keys with xbaseUpper,
 * stable-sorts them with compareText and compares the resulting record numbers with the expected
 * file; the customer test also compares the keys. upperOrder also pads keys with blanks to a fixed
 * width. Every test calls NORAVIK_REQUIRE_SHARED before reading any file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "platform/core/cp1252.h"
#include "platform/core/letter_case.h"
#include "platform/expr/collation.h"
#include "test_support.h"

namespace noravik::expr {
namespace {

// A record number paired with the text it sorts on; after the stable sort, recno is what the tests
// compare position by position.
struct Row {
  long recno;
  std::string key;
};

// getline drops a trailing empty field, so "a|b|" gives {"a", "b"}, and an empty line gives no
// fields at all, making a later .at(0) throw.
std::vector<std::string> fields(const std::string& line, char separator) {
  std::vector<std::string> out;
  std::stringstream in(line);
  for (std::string f; std::getline(in, f, separator);) out.push_back(f);
  return out;
}

// Blank lines are skipped, so a final newline or an empty line in a fixture adds no row.
std::vector<std::string> lines(const std::filesystem::path& file) {
  std::vector<std::string> out;
  std::stringstream in(noravik::testing::readFile(file));
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) out.push_back(line);
  return out;
}

// The record numbers in the order of Upper(key) padded to `width`, equal keys in record order, as an
// expression comparison gives it.
std::vector<long> upperOrder(std::vector<Row> rows, size_t width) {
  for (Row& r : rows) {
    r.key = core::xbaseUpper(r.key);
    // The width counts characters, not bytes: "Ñ" takes two bytes in UTF-8 but counts as one, so
    // it gets 39 blanks for width 40. Keys already at or past the width are left as they are.
    const size_t length = core::utf8Length(r.key);
    if (length < width) r.key.append(width - length, ' ');
  }
  std::stable_sort(rows.begin(), rows.end(),
                   [](const Row& a, const Row& b) { return compareText(a.key, b.key) < 0; });
  std::vector<long> out;
  for (const Row& r : rows) out.push_back(r.recno);
  return out;
}

std::filesystem::path collationDir() {
  return noravik::testing::sharedDir() / "fixtures" / "collation";
}

// The customers of the reference table sorted on Upper(NOMBRE) come out in the reference engine's order.
TEST(CollationConformanceTest, UpperNameOrderOfTheReferenceTable) {
  NORAVIK_REQUIRE_SHARED();
  const auto dir = noravik::testing::sharedDir() / "fixtures" / "dbf";
  std::vector<Row> rows;
  for (const std::string& line : lines(dir / "clientes.dump.txt")) {
    const auto f = fields(line, '|');
    // Field 0 holds the record number and field 3 the name. The name is uppercased but not padded,
    // unlike in upperOrder.
    rows.push_back({std::stol(f.at(0)), core::xbaseUpper(f.at(3))});
  }
  std::stable_sort(rows.begin(), rows.end(),
                   [](const Row& a, const Row& b) { return compareText(a.key, b.key) < 0; });

  std::vector<Row> expected;
  for (const std::string& line : lines(dir / "clientes.nombre-order.txt")) {
    // Everything after the first bar is the expected key, compared as is against the uppercased
    // name.
    const size_t bar = line.find('|');
    expected.push_back({std::stol(line.substr(0, bar)), line.substr(bar + 1)});
  }
  ASSERT_EQ(rows.size(), expected.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].recno, expected[i].recno) << "position " << i;
    EXPECT_EQ(rows[i].key, expected[i].key) << "position " << i;
  }
}

// Every one-character value 0x01-0xFF under Upper() takes the reference engine's place.
TEST(CollationConformanceTest, EveryByteUnderUpper) {
  NORAVIK_REQUIRE_SHARED();
  std::vector<Row> rows;
  // Each byte from 1 to 255 becomes one character, converted from code page 1252 to UTF-8, and the
  // byte is its record number. That lets the expected file's first column, read as hexadecimal
  // below, compare directly.
  for (int b = 1; b < 256; ++b) rows.push_back({b, core::cp1252ToUtf8(std::string(1, static_cast<char>(b)))});
  std::vector<long> expected;
  for (const std::string& line : lines(collationDir() / "bytes.upper-order.txt"))
    expected.push_back(std::stol(fields(line, '\t').at(0), nullptr, 16));
  ASSERT_EQ(expected.size(), 255u);
  EXPECT_EQ(upperOrder(rows, 40), expected);
}

// The reference engine's names sorted on Upper() of a 40-character field.
TEST(CollationConformanceTest, ReferenceNamesUnderUpper) {
  NORAVIK_REQUIRE_SHARED();
  std::vector<Row> rows;
  long recno = 0;
  std::stringstream names(noravik::testing::readFile(collationDir() / "names.txt"));
  // Unlike lines(), this loop keeps blank lines. Every line of names.txt gets the next record
  // number starting at 1, so the numbers line up with the expected order.
  for (std::string line; std::getline(names, line);) rows.push_back({++recno, line});
  std::vector<long> expected;
  for (const std::string& line : lines(collationDir() / "names.upper-order.txt"))
    expected.push_back(std::stol(line));
  ASSERT_EQ(rows.size(), 3000u);
  EXPECT_EQ(upperOrder(rows, 40), expected);
}

}  // namespace
}  // namespace noravik::expr
