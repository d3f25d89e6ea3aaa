/*
 * Tests the reading of a spreadsheet whose first row names fields for an append. Header marks are
 * read by xlsHeader: a trailing "*" marks a key and "<" marks a column to overwrite.
 * xlsRowsForAppend uses those headers to read the data rows. The cell helpers then convert the
 * values to key text, plain text, numbers or dates. The workbooks are built by openpyxl scripts
 * run through runPython.
 */
#include <gtest/gtest.h>

#include "../platform/sheet/python_helper.h"
#include "foundation/excel/append.h"
#include "platform/core/error.h"

namespace noravik::foundation {
namespace {

using core::Decimal;
using core::Value;
using noravik::sheet::testing::runPython;
using noravik::testing::TempDir;

TEST(XlsAppend, HeaderMarks) {
  struct Case {
    const char* header;
    const char* field;
    bool key, overwrite;
  } cases[] = {
      {"RFC*", "RFC", true, false}, {"Nombre<", "Nombre", false, true}, {"X<*", "X", true, true},
      {"X*<", "X*", false, true},   {" Saldo ", "Saldo", false, false}, {"Clave *", "Clave", true, false},
  };
  // Marks are stripped from the end, "*" first and then "<": "X<*" carries both marks, while in
  // "X*<" the star stays in the field name. Spaces are trimmed, including those before a mark, as
  // in "Clave *".
  for (const auto& c : cases) {
    // The column number is passed through unchanged.
    XlsAppendColumn col = xlsHeader(c.header, 3);
    EXPECT_EQ(col.field, c.field) << c.header;
    EXPECT_EQ(col.key, c.key) << c.header;
    EXPECT_EQ(col.overwrite, c.overwrite) << c.header;
    EXPECT_EQ(col.column, 3);
  }
}

TEST(XlsAppend, RowsKeepEveryCharacterAndGiveNumericKeysAsText) {
  TempDir dir;
  auto file = dir / "clientes.xlsx";
  // Header row: two key columns, an overwrite column, a plain one, then an empty header that ends
  // the columns, so "Ignorada" is never read.
  runPython(dir, R"PY(
import sys, openpyxl
wb = openpyxl.Workbook(); ws = wb.active
ws.append(["Codigo*", "RFC*", "Nombre<", "Saldo", None, "Ignorada"])
ws.append([15, "XAXX010101000", "O'Brien y 'Hijos'\nSucursal", 1234.5, None, "no"])
ws.append([None, "  ", "Sin clave", None, None, None])
ws.append(["0042", "ABC", "Ana", "12.50", None, None])
wb.save(sys.argv[1])
)PY",
            file.string());
  XlsAppendRows rows = xlsRowsForAppend(file);
  ASSERT_EQ(rows.columns.size(), 4u);  // stops at the first empty header
  EXPECT_EQ(rows.keyIndex, 1);         // the last column marked "*"
  EXPECT_FALSE(rows.columns[0].key);
  EXPECT_EQ(rows.columns[0].field, "Codigo");
  EXPECT_TRUE(rows.columns[2].overwrite);
  // The row with no code and a blank RFC is still returned as data.
  ASSERT_EQ(rows.rows.size(), 3u);
  EXPECT_EQ(rows.rows[0][2], Value("O'Brien y 'Hijos'\nSucursal"));  // apostrophes and line break kept
  EXPECT_EQ(rows.rows[0][0], Value(15));                             // only the key column becomes text
  // The float cell comes back as a Decimal.
  EXPECT_EQ(rows.rows[0][3], Value(Decimal::fromText("1234.5")));
  // Text cells are not trimmed in the rows; only the key helper trims.
  EXPECT_EQ(rows.rows[1][1], Value("  "));
  // A key cell that is already text keeps its leading zeros.
  EXPECT_EQ(rows.rows[2][0], Value("0042"));

  auto noKey = dir / "sinclave.xlsx";
  runPython(dir, R"PY(
import sys, openpyxl
wb = openpyxl.Workbook(); ws = wb.active
ws.append(["RFC", "Nombre"]); ws.append(["A", "B"])
wb.save(sys.argv[1])
)PY",
            noKey.string());
  try {
    // No header ends in "*", so reading throws core::Error with the message checked below.
    xlsRowsForAppend(noKey);
    ADD_FAILURE() << "a workbook without a key column was accepted";
  } catch (const core::Error& e) {
    EXPECT_EQ(e.description(),
              "No se encontraron datos suficientes para procesar.\r\nCompruebe la información.");
  }
}

TEST(XlsAppend, CellConversionsForFieldTypes) {
  // xlsKeyText drops a zero fraction, trims text and gives nothing for an empty value.
  EXPECT_EQ(xlsKeyText(Value(Decimal::fromText("1234.0"))), "1234");
  EXPECT_EQ(xlsKeyText(Value(15)), "15");
  EXPECT_EQ(xlsKeyText(Value("  ABC  ")), "ABC");
  EXPECT_FALSE(xlsKeyText(Value()));

  // xlsCellText keeps a line break as written and gives nothing for a boolean.
  EXPECT_EQ(xlsCellText(Value(Decimal::fromText("1234.0"))), "1234");
  EXPECT_EQ(xlsCellText(Value(Decimal::fromText("12.50"))), "12.5");  // decimals are not lost
  EXPECT_EQ(xlsCellText(Value("D'Angelo\r\n")), "D'Angelo\r\n");
  EXPECT_FALSE(xlsCellText(Value(true)));

  // xlsCellNumber accepts text with surrounding spaces and gives nothing for non-numeric text.
  EXPECT_EQ(xlsCellNumber(Value(" 12.50 ")), Decimal::fromText("12.5"));
  EXPECT_EQ(xlsCellNumber(Value(Decimal(7))), Decimal(7));
  EXPECT_FALSE(xlsCellNumber(Value("doce")));

  // Dates are read day/month/year, and 29/02 is accepted in 2024. A timestamp keeps only its date.
  // An impossible day or empty text gives nothing.
  EXPECT_EQ(xlsCellDate(Value("29/02/2024")), core::Date(2024, 2, 29));
  EXPECT_EQ(xlsCellDate(Value(core::Timestamp(2024, 3, 1, 8, 0, 0))), core::Date(2024, 3, 1));
  EXPECT_FALSE(xlsCellDate(Value("31/02/2024")));
  EXPECT_FALSE(xlsCellDate(Value("")));
}

}  // namespace
}  // namespace noravik::foundation
