// Reference files written by another xBase engine: reading them, writing the same data, and an
// independent reader's view of what we write.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/core/cp1252.h"
#include "platform/dbf/table.h"
#include "test_support.h"

namespace noravik::dbf {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

fs::path fixtureDir() {
  return testing::sharedDir() / "fixtures" / "dbf";
}

// Splits text into lines and strips a trailing CR from each, so CRLF and LF dumps compare equal. A
// final newline does not add an empty last element.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  return out;
}

// The reference dump lost the euro sign (dropped, or turned into U+0080); the table bytes hold it.
std::string withoutEuro(std::string s) {
  for (const char* sign : {"\xE2\x82\xAC", "\xC2\x80"}) {
    // Each erase restarts the search from the start, so every occurrence of both byte sequences is
    // removed.
    for (size_t at; (at = s.find(sign)) != std::string::npos;) s.erase(at, std::strlen(sign));
  }
  return s;
}

// Formats a memo the way the Python reader does: the text's length in CP1252 bytes, a colon, then
// its first 30 characters with CR and LF written as \r and \n. For example, "ab\r\n" becomes
// 4:ab\r\n.
std::string memoShown(const std::string& text) {
  const std::string bytes = core::utf8ToCp1252(text);
  std::string first;
  size_t pos = 0;
  // decodeUtf8 moves pos past one whole character, so the loop counts characters rather than
  // bytes, as Python's v[:30] does.
  for (int i = 0; i < 30 && pos < text.size(); ++i) {
    const size_t start = pos;
    core::decodeUtf8(text, pos);
    first.append(text, start, pos - start);
  }
  std::string shown;
  for (char c : first) {
    if (c == '\r')
      shown += "\\r";
    else if (c == '\n')
      shown += "\\n";
    else
      shown.push_back(c);
  }
  return std::to_string(bytes.size()) + ":" + shown;
}

// Produces one line per record, as recno|flag|cells. The flag is "*" for a deleted record and a
// space otherwise. Each cell is shown the way the reference dump shows it.
std::vector<std::string> dumpOf(Table& t) {
  std::vector<std::string> out;
  for (uint32_t r = 1; r <= t.recordCount(); ++r) {
    t.goTo(r);
    std::string line = std::to_string(r) + "|" + (t.deleted() ? "*" : " ");
    for (int i = 0; i < static_cast<int>(t.fields().size()); ++i) {
      const Field& f = t.fields()[static_cast<size_t>(i)];
      line += "|";
      switch (f.type) {
        case FieldType::Numeric:
          // toField pads the number to the field's width and decimals, so it matches the raw ASCII
          // that the reader's parseN returns.
          line += t.decimalAt(i).toField(f.length, f.decimals);
          break;
        case FieldType::Date:
          line += t.value(i).asDate().dtos();
          break;
        case FieldType::Logical:
          line += t.value(i).asLogical() ? "T" : "F";
          break;
        case FieldType::Memo:
          line += memoShown(t.value(i).asText());
          break;
        default:
          line += t.value(i).asText();
          break;
      }
    }
    out.push_back(line);
  }
  return out;
}

std::vector<std::string> reference() {
  std::vector<std::string> out;
  for (const auto& l : lines(testing::readFile(fixtureDir() / "clientes.dump.txt")))
    out.push_back(withoutEuro(l));
  return out;
}

std::vector<std::string> withoutEuro(std::vector<std::string> v) {
  for (auto& s : v) s = withoutEuro(s);
  return v;
}

TEST(DbfConformance, ReadingTheReferenceTableReproducesItsDump) {
  NORAVIK_REQUIRE_SHARED();
  auto t = Table::open(fixtureDir() / "clientes.dbf", OpenMode::ReadOnly);
  ASSERT_EQ(t->recordCount(), 40u);
  EXPECT_EQ(withoutEuro(dumpOf(*t)), reference());
  t->goTo(4);
  EXPECT_NE(t->value("NOMBRE").asText().find("€"), std::string::npos);
}

// Lists a table as the dump does, through Debian's python3-dbfread.
constexpr const char* kReader = R"(
import sys
import dbfread
from dbfread import FieldParser

class Raw(FieldParser):
    def parseC(self, field, data): return self.decode_text(data)
    def parseN(self, field, data): return data.decode('ascii')
    def parseD(self, field, data): return data.decode('ascii')
    def parseL(self, field, data): return data.decode('ascii')

path = sys.argv[1]
table = dbfread.DBF(path, encoding='cp1252', parserclass=Raw, char_decode_errors='strict')
raw = open(path, 'rb').read()
flags = [raw[table.header.headerlen + i * table.header.recordlen:][:1] for i in range(table.header.numrecords)]
live, gone = iter(table.records), iter(table.deleted)
out = []
for i, flag in enumerate(flags):
    rec = next(gone) if flag == b'*' else next(live)
    cells = [str(i + 1), '*' if flag == b'*' else ' ']
    for f in table.fields:
        v = rec[f.name]
        if f.type == 'M':
            v = v or ''
            first = v[:30].replace('\r', '\\r').replace('\n', '\\n')
            v = '%d:%s' % (len(v.encode('cp1252')), first)
        cells.append(v)
    out.append('|'.join(cells))
sys.stdout.buffer.write(('\n'.join(out) + '\n').encode('utf-8'))
)";

TEST(DbfConformance, TableWrittenHereReadsTheSameInAnIndependentReader) {
  NORAVIK_REQUIRE_SHARED();
  TempDir dir;
  auto source = Table::open(fixtureDir() / "clientes.dbf", OpenMode::ReadOnly);
  std::vector<FieldSpec> specs;
  // The copy gets the same name, type, length and decimals for every field, so its record layout
  // matches the source.
  for (const auto& f : source->fields())
    specs.push_back({f.name, static_cast<char>(f.type), f.length, f.decimals});
  const fs::path copyPath = dir / "clientes.dbf";
  {
    auto copy = Table::create(copyPath, specs);
    for (uint32_t r = 1; r <= source->recordCount(); ++r) {
      source->goTo(r);
      copy->append();
      for (size_t i = 0; i < specs.size(); ++i)
        copy->setValue(static_cast<int>(i), source->value(static_cast<int>(i)));
      // The deletion flag is copied after the values, so the copied record also carries the
      // source's deleted marker.
      if (source->deleted()) copy->deleteRecord();
      // Apart from where the memos landed, every record is byte for byte the other engine's.
      std::string mine(copy->recordImage()), theirs(source->recordImage());
      const Field& notas = source->fields()[static_cast<size_t>(source->fieldIndex("NOTAS"))];
      // Only the memo field is cut from both images, because its block number depends on where
      // each engine placed the memo.
      mine.replace(static_cast<size_t>(notas.offset), static_cast<size_t>(notas.length), "");
      theirs.replace(static_cast<size_t>(notas.offset), static_cast<size_t>(notas.length), "");
      EXPECT_EQ(mine, theirs) << "record " << r;
    }
    // Memos rewritten twice (longer, then as they were) land on reused blocks and leave a list of
    // free blocks in the header: the other reader must not mind either.
    const int notas = copy->fieldIndex("NOTAS");
    for (uint32_t r = 1; r <= copy->recordCount(); ++r) {
      copy->goTo(r);
      const core::Value text = copy->value(notas);
      copy->setValue(notas, core::Value(text.asText() + std::string(150, '-')));
      // The flush writes the longer memo before the original text is set back, so each memo is
      // stored twice and reuses freed blocks.
      copy->flushRecord();
      copy->setValue(notas, text);
    }
  }
  // The script prints the copy's dump in UTF-8 on stdout. A non-zero exit code means the reader
  // rejected the file, and its output is shown.
  auto result = testing::runCommand({testing::systemPython(), "-c", kReader, copyPath.string()});
  ASSERT_EQ(result.exitCode, 0) << result.output;
  EXPECT_EQ(withoutEuro(lines(result.output)), reference());
}

TEST(DbfConformance, RewritingReferenceMemosKeepsTheOthers) {
  NORAVIK_REQUIRE_SHARED();
  TempDir dir;
  fs::copy_file(fixtureDir() / "clientes.dbf", dir / "clientes.dbf");
  fs::copy_file(fixtureDir() / "clientes.fpt", dir / "clientes.fpt");
  fs::permissions(dir / "clientes.dbf", fs::perms::owner_read | fs::perms::owner_write);
  fs::permissions(dir / "clientes.fpt", fs::perms::owner_read | fs::perms::owner_write);
  std::vector<std::string> memos;
  {
    auto t = Table::open(dir / "clientes.dbf");
    for (uint32_t r = 1; r <= 40; ++r) {
      t->goTo(r);
      memos.push_back(t->value("NOTAS").asText());
    }
    // The rewrites cover a longer text, a shorter one, text set on the fifth record, a 1000-byte
    // memo and an empty one, in no particular record order.
    const std::vector<std::pair<uint32_t, std::string>> rewrites = {
        {3, memos[2] + " y una segunda línea mucho más larga que la primera, con acentos: áéíóú ñ"},
        {8, "corta"},
        {5, "antes vacía"},
        {40, std::string(1000, 'z')},
        {11, ""}};
    for (const auto& [recno, text] : rewrites) {
      // Each record is locked before it is changed and unlocked after, as a writable shared
      // opening requires.
      t->lockRecord(recno);
      t->goTo(recno);
      t->setValue("NOTAS", core::Value(text));
      t->unlockRecord(recno);
      memos[recno - 1] = text;
    }
  }
  auto t = Table::open(dir / "clientes.dbf", OpenMode::ReadOnly);
  // Every record is compared, not only the rewritten ones, so a rewrite that damaged another
  // record's memo would show up here.
  for (uint32_t r = 1; r <= 40; ++r) {
    t->goTo(r);
    EXPECT_EQ(t->value("NOTAS").asText(), memos[r - 1]) << "record " << r;
  }
  auto result =
      testing::runCommand({testing::systemPython(), "-c", kReader, (dir / "clientes.dbf").string()});
  ASSERT_EQ(result.exitCode, 0) << result.output;
  const auto listed = lines(result.output);
  ASSERT_EQ(listed.size(), 40u);
  // listed[7] is record 8. Its cell must read 5:corta, the byte count and text of the new short
  // memo.
  EXPECT_NE(listed[7].find("|5:corta|"), std::string::npos) << listed[7];
}

}  // namespace
}  // namespace noravik::dbf
