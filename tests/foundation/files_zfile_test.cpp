/*
 * Tests zFile, a file reader and writer that works at a current position. It reads little-endian
 * numbers and fails at the end without moving. It writes at the position and appends at the end.
 * It reads lines, counts separators and searches text across its read blocks. It inserts and
 * deletes bytes in place. Its lock modes keep other openers out, and its Create call truncates
 * only when nobody holds the file.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "foundation/files/helpers.h"
#include "foundation/files/zfile.h"
#include "test_support.h"

namespace noravik::foundation {
namespace {

namespace fs = std::filesystem;
using noravik::testing::readFile;
using noravik::testing::TempDir;
using noravik::testing::writeFile;

TEST(ZFile, ReadsLittleEndianNumbersAndStopsAtTheEnd) {
  TempDir dir;
  writeFile(dir / "b.bin",
            std::string("\xFF\xFF\x34\x12\xFE\xFF\xFF\xFF\x01\x00\x00\x00\x02\x00\x00\x00XYZ", 19));
  zFile f(dir / "b.bin");
  ASSERT_TRUE(f.Open());
  EXPECT_EQ(f.nLen(), 19);
  EXPECT_TRUE(f.lBoF());
  EXPECT_EQ(f.nGetWord(), -1);  // 0xFFFF
  EXPECT_EQ(f.nGetWord(), 0x1234);
  EXPECT_EQ(f.nGetDWord(), -2);
  EXPECT_EQ(f.nGetQWord(), 0x0000000200000001LL);
  // 2 + 2 + 4 + 8 bytes have been read, so the position is 16.
  EXPECT_EQ(f.nRecNo(), 16);
  EXPECT_EQ(f.nGetDWord(), -1);  // three bytes left
  // The failed four-byte read leaves the position at 16, so the last three bytes can still be
  // read.
  EXPECT_EQ(f.nRecNo(), 16);
  // nGetLong answers nullopt when the read is short. nGetDWord's -1 cannot be told apart from real
  // data, as the first word read shows.
  EXPECT_EQ(f.nGetLong(4), std::nullopt);
  // Asking for more bytes than remain returns only the three that are left and reaches the end.
  EXPECT_EQ(f.cGetStr(10), "XYZ");
  EXPECT_TRUE(f.lEoF());
  EXPECT_EQ(f.nGetByte(), -1);
  f.GoTo(2);
  EXPECT_EQ(f.nGetByte(), 0x34);
  // GoTo(2) and a one-byte read leave the position at 3, so Skip(-3) goes back to 0.
  f.Skip(-3);
  EXPECT_EQ(f.nGetByte(), 0xFF);
}

TEST(ZFile, WritesAtThePositionAndAppendsAtTheEnd) {
  TempDir dir;
  zFile f(dir / "nuevo.bin", zFile::kReadWrite);  // missing: created empty
  ASSERT_TRUE(f.Open());
  EXPECT_EQ(f.nLen(), 0);
  f.AppStr("abcdef");
  f.GoTo(1);
  // PutWord overwrites positions 1 and 2, low byte first, and PutByte overwrites position 3. The
  // length stays 6 until the two appends add 3 more bytes, giving 9.
  f.PutWord(0x4241);
  f.PutByte(0x2D);
  f.AppWord(-1);
  f.AppByte(0x41);
  EXPECT_EQ(f.nLen(), 9);
  f.Close();
  // A zFile that has been closed does not open again.
  EXPECT_FALSE(f.Open());
  EXPECT_EQ(readFile(dir / "nuevo.bin"), std::string("aAB-ef\xFF\xFF"
                                                     "A",
                                                     9));
  EXPECT_TRUE(FWRITETEXT(dir / "t.txt", "hola"));
  EXPECT_EQ(readFile(dir / "t.txt"), "hola");
}

TEST(ZFile, LinesCountsAndSearches) {
  TempDir dir;
  writeFile(dir / "l.txt", "uno\r\ndos\rXres\nfin");
  zFile lines(dir / "l.txt");
  EXPECT_EQ(lines.ReadLine(), "uno");
  EXPECT_EQ(lines.ReadLine(), "dos");  // the byte after a CR is skipped, whatever it is
  // A lone LF is not a line end, so the rest of the file comes back as one line.
  EXPECT_EQ(lines.ReadLine(), "res\nfin");
  EXPECT_TRUE(lines.lEoF());
  // Reading past the end gives an empty string.
  EXPECT_EQ(lines.ReadLine(), "");

  // Many lines so that separators straddle the 2048-byte blocks.
  std::string many = std::string(2047, 'x') + "\r\n";  // this CR LF straddles the first block edge
  // 3000 short lines carry the file well past two blocks, so later separators fall on block edges
  // too.
  for (int i = 0; i < 3000; ++i) many += "renglon " + std::to_string(i) + "\r\n";
  // The six replaced bytes, positions 4093 to 4098, span the next block edge at 4096.
  many.replace(4093, 6,
               "\xD1"
               "and"
               "\xFA"
               "X");  // Windows-1252 "Ñandú" across the edge of a block
  int64_t separators = 0;
  // The search resumes two bytes past each match, so each CR LF is counted once. This is the
  // figure Count must reproduce.
  for (size_t p = many.find("\r\n"); p != std::string::npos; p = many.find("\r\n", p + 2)) ++separators;
  writeFile(dir / "m.txt", many);
  zFile f(dir / "m.txt");
  f.GoTo(100);
  EXPECT_EQ(f.Count(), separators);
  // Count leaves the current position where it was.
  EXPECT_EQ(f.nRecNo(), 100);
  EXPECT_EQ(f.Count("aa"), 0);
  writeFile(dir / "a.txt", "aaaaa");
  // Matches do not overlap: in "aaaaa" they are found at 0 and 2, and the last byte is left over.
  EXPECT_EQ(zFile(dir / "a.txt").Count("aa"), 2);
  writeFile(dir / "vacio.txt", "");
  EXPECT_EQ(zFile(dir / "vacio.txt").Count(), 0);

  struct Case {
    int64_t from;
    const char* text;
    int direction;
    int letterCase;
    // letterCase 0 compares bytes exactly. The fourth text, a prefix of the third, is missed with
    // 0 but found with 2. Direction 1 searches backward, so a line after position 5000 is not
    // found.
    int64_t at;  // -1: not found, position kept
  } cases[] = {
      {0, "renglon 5\r", 0, 0, static_cast<int64_t>(many.find("renglon 5\r"))},
      {0,
       "\xD1"
       "AND\xDA",
       0, 1, 4093},  // upper-cased file letters, text as given
      {0,
       "\xF1"
       "and\xFA",
       0, 2, 4093},
      {0,
       "\xF1"
       "and",
       0, 0, -1},
      {5000, "renglon 1\r", 1, 0, static_cast<int64_t>(many.find("renglon 1\r"))},
      {5000, "renglon 2999", 1, 0, -1},
      {5000, "no esta", 0, 0, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    f.GoTo(c.from);
    EXPECT_EQ(f.Seek(c.text, c.direction, c.letterCase), c.at >= 0);
    // A hit moves the position to the start of the match. A miss puts back the position the search
    // started from.
    EXPECT_EQ(f.nRecNo(), c.at >= 0 ? c.at : c.from);
  }
}

TEST(ZFile, InsertsAndDeletesBytesInOneStep) {
  TempDir dir;
  writeFile(dir / "d.txt", "0123456789");
  zFile f(dir / "d.txt", zFile::kReadWrite);
  f.GoTo(3);
  EXPECT_TRUE(f.InsBytes(2));
  // Inserting switches the file to exclusive read-write.
  EXPECT_EQ(f.nMode(), zFile::kReadWriteExclusive);
  EXPECT_EQ(readFile(dir / "d.txt"), "012  3456789");
  f.GoTo(1);
  // From position 1, the four deleted bytes are "12" and the two inserted spaces, which leaves 8
  // bytes.
  EXPECT_TRUE(f.DelBytes(4));
  EXPECT_EQ(readFile(dir / "d.txt"), "03456789");
  EXPECT_EQ(f.nLen(), 8);
  f.GoBottom();
  EXPECT_TRUE(f.InsBytes(1));
  EXPECT_FALSE(f.InsBytes(0));
  // InsBytes at the end appends blanks, but a count of 0 fails. DelBytes at the end has nothing to
  // remove.
  EXPECT_FALSE(f.DelBytes(3));  // at the end: nothing to remove
  EXPECT_EQ(readFile(dir / "d.txt"), "03456789 ");
  // Only the data file is left in the folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
}

TEST(ZFile, AnExclusiveHolderKeepsOthersOut) {
  TempDir dir;
  writeFile(dir / "CAJA1.AcZ", "usuario");
  {
    zFile held(dir / "CAJA1.AcZ", zFile::kReadWriteExclusive);
    ASSERT_TRUE(held.Open());
    zFile other(dir / "CAJA1.AcZ", zFile::kRead);
    EXPECT_FALSE(other.Open());
    // The refused opener records errno EWOULDBLOCK.
    EXPECT_EQ(other.nError(), EWOULDBLOCK);
    // Create is refused too and does not truncate, as the unchanged content below shows.
    EXPECT_FALSE(zFile::Create(dir / "CAJA1.AcZ").Open());
    // ZISFILELOCKED answers false while another holder has the file exclusively, and true once it
    // is free again.
    EXPECT_FALSE(ZISFILELOCKED(dir / "CAJA1.AcZ"));
    EXPECT_EQ(readFile(dir / "CAJA1.AcZ"), "usuario");
  }
  {
    zFile shared1(dir / "CAJA1.AcZ", zFile::kShared);
    zFile shared2(dir / "CAJA1.AcZ", zFile::kShared | zFile::kReadWrite);
    EXPECT_TRUE(shared1.Open());
    EXPECT_TRUE(shared2.Open());
    // Shared readers and a shared writer can hold the file together, but an exclusive opener is
    // refused.
    EXPECT_FALSE(zFile(dir / "CAJA1.AcZ", zFile::kExclusive).Open());
  }
  EXPECT_TRUE(ZISFILELOCKED(dir / "CAJA1.AcZ"));
  // With nobody holding the file, Create truncates it to empty.
  zFile fresh = zFile::Create(dir / "CAJA1.AcZ", zFile::kReadWrite);
  EXPECT_TRUE(fresh.Open());
  EXPECT_EQ(readFile(dir / "CAJA1.AcZ"), "");
}

}  // namespace
}  // namespace noravik::foundation
