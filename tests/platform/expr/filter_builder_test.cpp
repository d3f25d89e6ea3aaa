/*
 * Checks that text typed into a column or list filter, or into a seek, becomes a condition on a
 * field's value and is never taken as expression source, and that the seek keys of typed text
 * match those a key expression makes from stored values. kept() binds each built tree to a
 * one-field TestTable and runs it over a list of values. Each tree is also compiled again from its
 * own text(), and both forms must keep the same rows.
 */
#include "platform/expr/filter_builder.h"

#include <gtest/gtest.h>

#include "platform/expr/expression.h"
#include "test_record.h"

namespace noravik::expr {
namespace {

using core::Date;
using core::Decimal;
using core::Value;
using testing::TestTable;

// Which of `names` a filter keeps, as a text of their positions ("02" = first and third).
std::string kept(const NodePtr& filter, const std::vector<Value>& values, const char* field) {
  // The first value only gives the field its type for binding; set() then replaces it on each
  // pass.
  TestTable row("Tabla", {{field, values.front()}});
  const Expression e = Expression::bind(filter, row);
  // The source text of the tree must mean the same as the tree.
  const Expression again = Expression::compile(e.text(), row);
  std::string out;
  for (size_t i = 0; i < values.size(); ++i) {
    row.set(field, values[i]);
    const bool keep = e.test(row);
    // The tree and the tree compiled from its text must agree on every value, not only on the ones
    // kept.
    EXPECT_EQ(keep, again.test(row)) << e.text();
    // Positions are single digits only while there are ten values or fewer; the lists here have at
    // most five.
    if (keep) out += std::to_string(i);
  }
  return out;
}

TEST(FilterBuilderTest, TypedTextIsNeverSource) {
  const std::vector<Value> names = {"x", "X' .OR. .T. .OR. 'X", "abc", "x\" .or. .t. .or. \"x", "'"};
  const char* attacks[] = {"x' .OR. .T. .OR. 'x", "x\" .or. .t. .or. \"x", "'", "') .OR. (.T."};
  // Each text is matched as plain contained text, in any case: "'" is inside names 1 and 4, giving
  // "14", and "') .OR. (.T." is inside none, giving "".
  const std::string expected[] = {"1", "3", "14", ""};
  for (size_t i = 0; i < std::size(attacks); ++i) {
    SCOPED_TRACE(attacks[i]);
    EXPECT_EQ(kept(columnFilter("NOMBRE", 'C', attacks[i]), names, "NOMBRE"), expected[i]);
    EXPECT_EQ(kept(listFilter(attacks[i], ConditionTemplate(ConditionTemplate::kContains, "NOMBRE")), names,
                   "NOMBRE"),
              expected[i]);
  }
  // The trailing quote and .OR. text belong to the typed value, so the seek condition must stay
  // false for a row dated 5 March 2026 rather than hold for every row.
  const SeekTarget seek = seekForText("FECHA", 'D', "05/03' .OR. .T. .OR. '");
  TestTable row("Tabla", {{"FECHA", Date(2026, 3, 5)}});
  EXPECT_FALSE(Expression::bind(seek.condition, row).test(row));
}

TEST(FilterBuilderTest, ColumnFilterTexts) {
  const std::vector<Value> names = {"Ana Beltrán", "Beto", "Carla Ana", "Dora", "Ábaco"};
  const std::vector<Value> amounts = {Decimal(100), Decimal(150), Decimal(200), Decimal(250)};
  const std::vector<Value> dates = {Date(2026, 1, 31), Date(2026, 2, 1), Date(2026, 3, 1)};
  const std::vector<Value> flags = {true, false};
  struct {
    char type;
    const char* text;
    const std::vector<Value>& values;
    const char* kept;
  } cases[] = {
      {'C', "ana", names, "02"},         // contains, in any case
      {'C', "ana;beltrán", names, "0"},  // all of
      {'C', "ana,dora", names, "023"},   // any of
      {'C', "b:c", names, "12"},         // range on the first characters
      {'C', "a:b;zzz", names, "014"},    // a range ends the list
      {'C', "%ana", names, "2"},         // ends with
      {'C', "ana%", names, "0"},         // begins with
      {'C', "%an%", names, "02"},        // both marks: contains
      {'C', "á", names, "04"},           // Á is not A
      {'N', "100 200", amounts, "02"},
      {'N', ">100$<250", amounts, "12"},
      {'N', ">=150 <100", amounts, "123"},
      {'D', "01/02/2026", dates, "1"},
      {'D', ">=01/02/2026", dates, "12"},
      {'D', ">31/01/2026$<01/03/2026", dates, "1"},
      {'L', "s", flags, "0"},
      {'L', "No", flags, "1"},
  };
  const char* fields[] = {"NOMBRE", "SALDO", "FECHA", "ACTIVO"};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(1, c.type) + " " + c.text);
    // Each type has one column, so the case's type alone picks the field that is bound and set.
    const char* name = c.type == 'C'   ? fields[0]
                       : c.type == 'N' ? fields[1]
                       : c.type == 'D' ? fields[2]
                                       : fields[3];
    EXPECT_EQ(kept(columnFilter(name, c.type, c.text), c.values, name), c.kept);
  }
  // Text of blanks only gives no filter at all, not one that keeps every row.
  EXPECT_EQ(columnFilter("NOMBRE", 'C', "   "), nullptr);
  // Numeric text with letters is refused with an error, not read as far as it goes.
  EXPECT_THROW(columnFilter("SALDO", 'N', "12abc"), core::Error);
  // A field name that is not a plain name is refused rather than joined into the expression text.
  EXPECT_THROW(columnFilter("SALDO) .OR. (.T.", 'N', "1"), core::Error);
}

TEST(FilterBuilderTest, SeekKeysOfTypedText) {
  EXPECT_EQ(seekForText("NOMBRE", 'C', "peña").key, Value("PEÑA"));
  // Thousands separators and the trailing word are dropped, so "1,250.5 pesos" gives "1250.5".
  EXPECT_EQ(seekForText("SALDO", 'N', "1,250.5 pesos").key, Value("1250.5"));
  EXPECT_EQ(seekForText("ACTIVO", 'L', "si").key, Value("1"));
  EXPECT_EQ(seekForText("ACTIVO", 'L', "no").key, Value("0"));

  TestTable row("Tabla", {{"NOMBRE", "Peña"},
                          {"SALDO", Decimal::fromText("12.5")},
                          {"FECHA", Date(2026, 3, 5)},
                          {"ACTIVO", true}});
  // A date seek is checked through its condition on the row, here 05/03 against 5 March 2026.
  const SeekTarget date = seekForText("FECHA", 'D', "05/03");
  EXPECT_TRUE(Expression::bind(date.condition, row).test(row));
  // Width 8 with 2 decimals turns 12.5 into "00012.50": zero-padded on the left to the full width.
  EXPECT_EQ(Expression::bind(seekKeyExpression("SALDO", 'N', 8, 2), row).evaluate(row), Value("00012.50"));
  EXPECT_EQ(Expression::bind(seekKeyExpression("NOMBRE", 'C', 40, 0), row).evaluate(row), Value("PEÑA"));
  // Dates key as year, month and day digits.
  EXPECT_EQ(Expression::bind(seekKeyExpression("FECHA", 'D', 8, 0), row).evaluate(row), Value("20260305"));
  EXPECT_EQ(Expression::bind(seekKeyExpression("ACTIVO", 'L', 1, 0), row).evaluate(row), Value("1"));

  // Typed text folds as the key expression folds the stored text, letters Upper() leaves alone too,
  // so an incremental search finds what the index holds.
  for (const char* typed : {"peña", "josé ñúñez", "âme ßtraße", "ÿ š æ"}) {
    // Each typed text is also the stored value, so both sides fold the same letters.
    TestTable named("Tabla", {{"NOMBRE", typed}});
    EXPECT_EQ(seekForText("NOMBRE", 'C', typed).key,
              Expression::bind(seekKeyExpression("NOMBRE", 'C', 40, 0), named).evaluate(named))
        << typed;
  }
}

}  // namespace
}  // namespace noravik::expr
