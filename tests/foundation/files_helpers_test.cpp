/*
 * Tests the file and environment helpers. The file helpers cover case-insensitive name masks, file
 * name parts, folder listings sorted by name, change detection by size and time, and file
 * replacement. They also cover download validation, whole-file text stored as Windows-1252 on disk
 * and UTF-8 in memory, escaping of binary bytes, and disk space. The environment helpers cover
 * colour names, logic-check images, empty values of each type, user and local address, and image
 * conversion. Files are made in a TempDir and read back with readFile.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QImage>
#include <regex>

#include "foundation/files/environment.h"
#include "foundation/files/helpers.h"
#include "test_support.h"

namespace noravik::foundation {
namespace {

namespace fs = std::filesystem;
using core::Value;
using noravik::testing::readFile;
using noravik::testing::TempDir;
using noravik::testing::writeFile;

TEST(FileHelpers, MasksAndNames) {
  struct Mask {
    const char* name;
    const char* mask;
    bool matches;
  } masks[] = {
      {"CAJA1.ACZ", "*.AcZ", true},
      {"caja1.acz", "*.AcZ", true},
      {"CAJA1.ACZ.bak", "*.AcZ", false},
      {"Fact_A1.xml", "Fact_?1.*", true},
      {"Fact_AB1.xml", "Fact_?1.*", false},
      {"sin", "*.*", true},
      {"Ñandú.txt", "ñANDÚ*", true},
      {"a", "", false},
      {"abcabd", "*abd", true},
  };
  // Matching ignores case, including Ñ and Ú. "?" stands for exactly one character, and "*.*" also
  // matches a name without a dot. An empty mask matches nothing, and "*abd" on "abcabd" shows that
  // "*" retries after a partial match.
  for (const auto& m : masks) EXPECT_EQ(matchesMask(m.name, m.mask), m.matches) << m.name << " " << m.mask;

  struct Name {
    const char* path;
    const char* only;
    const char* withExt;
  } names[] = {
      {"C:\\SAT\\XSLT\\cadena.xslt", "cadena", "cadena.xslt"},
      {"/tmp/a.b/c", "c", "c"},
      {"Fact_A 1.tar.gz", "Fact_A 1.tar", "Fact_A 1.tar.gz"},
      {"carpeta\\", "", ""},
  };
  // Both backslash and slash separate folders, and only the last extension is dropped, so the dot
  // in "a.b" is not an extension. A trailing separator leaves an empty name.
  for (const auto& n : names) {
    EXPECT_EQ(ZFILENAMEONLY(n.path), n.only) << n.path;
    EXPECT_EQ(ZFILENAMEEXT(n.path), n.withExt) << n.path;
  }
  // A separator is added only when missing, matching the kind already in the path: backslash after
  // "C:\Datos", slash after "/srv/datos".
  EXPECT_EQ(ZPATHOK("Datos\\"), "Datos\\");
  EXPECT_EQ(ZPATHOK("C:\\Datos"), "C:\\Datos\\");
  EXPECT_EQ(ZPATHOK("/srv/datos"), "/srv/datos/");
}

TEST(FileHelpers, ListsFilesOfAFolder) {
  TempDir dir;
  for (const char* f : {"b.AcZ", "A.acz", "c.txt"}) writeFile(dir / f, "12345");
  // A folder whose name fits the mask is not listed: only regular files are returned.
  fs::create_directory(dir / "d.acz");
  EXPECT_EQ(ZDIRFILES(dir.path(), "*.ACZ"), (std::vector<fs::path>{dir / "A.acz", dir / "b.AcZ"}));
  // Short names drop the extension.
  EXPECT_EQ(ZDIRFILESSHORTNAME(dir.path(), "*.acz"), (std::vector<std::string>{"A", "b"}));
  EXPECT_EQ(ZDIRFILESFULLNAME(dir.path(), "*.*"), (std::vector<std::string>{"A.acz", "b.AcZ", "c.txt"}));
  EXPECT_EQ(ZDIRFILESATTRIB(dir.path(), "*.txt").asArray(), (core::Array{"c.txt"}));
  // Without a column list each entry is the name; with {1, 2} each entry is a row of the name
  // without extension and the size, 5 bytes here.
  Value rows = ZDIRFILESATTRIB(dir.path(), "*.txt", {1, 2});
  ASSERT_EQ(rows.asArray().size(), 1u);
  EXPECT_EQ(rows.asArray()[0].asArray(), (core::Array{"c", 5}));
  // Gives found, name and full path; when nothing matches the first element is false.
  EXPECT_EQ(ZFINDFILE(dir.path(), "b.*").asArray(), (core::Array{true, "b.AcZ", (dir / "b.AcZ").string()}));
  EXPECT_EQ(ZFINDFILE(dir.path(), "z*").asArray()[0], Value(false));
  EXPECT_TRUE(ZDIRFILES(dir / "no-existe", "*.*").empty());
  // Creates every missing level and returns 0; it returns non-zero when a level is a plain file.
  EXPECT_EQ(ZMAKETREEDIR(dir / "x" / "y" / "z"), 0);
  EXPECT_TRUE(fs::is_directory(dir / "x" / "y" / "z"));
  EXPECT_NE(ZMAKETREEDIR(dir / "c.txt" / "y"), 0);
}

// Sets both access and modification time to when.
void setTime(const fs::path& file, time_t when) {
  timespec times[2] = {{when, 0}, {when, 0}};
  ::utimensat(AT_FDCWD, file.c_str(), times, 0);
}

TEST(FileHelpers, ChangedFilesAndReplacements) {
  TempDir dir;
  // A change is reported when the new file is bigger, even if older, or when its time is later.
  // The same size at the same or an earlier time is not a change.
  const time_t day = 86400, base = 1765000000;
  struct Case {
    const char* what;
    size_t newSize, oldSize;
    time_t newTime, oldTime;
    bool changed;
  } cases[] = {
      {"bigger", 10, 5, base - day, base, true},
      {"later day", 5, 5, base + day, base, true},
      {"same day, later hour", 5, 5, base + 60, base, true},
      {"earlier day, later hour", 5, 5, base - day + 3600, base, false},
      {"same", 5, 5, base, base, false},
      {"smaller and older", 4, 5, base - 1, base, false},
  };
  for (const auto& c : cases) {
    writeFile(dir / "nuevo", std::string(c.newSize, 'n'));
    writeFile(dir / "viejo", std::string(c.oldSize, 'v'));
    setTime(dir / "nuevo", c.newTime);
    setTime(dir / "viejo", c.oldTime);
    EXPECT_EQ(ZFILECHANGED(dir / "nuevo", dir / "viejo"), c.changed) << c.what;
  }
  // A missing old file counts as changed.
  EXPECT_TRUE(ZFILECHANGED(dir / "nuevo", dir / "falta"));

  // Moves the new file over the old one: the old name now holds the last case's 4 bytes and the
  // new name is gone. A second call has nothing to move and fails.
  EXPECT_TRUE(FREPLACE(dir / "nuevo", dir / "viejo"));
  EXPECT_EQ(readFile(dir / "viejo"), std::string(4, 'n'));
  EXPECT_FALSE(fs::exists(dir / "nuevo"));
  EXPECT_FALSE(FREPLACE(dir / "nuevo", dir / "viejo"));

  writeFile(dir / "Formato.z", "anterior");
  writeFile(dir / "Formato.z.tmp", "");
  EXPECT_FALSE(ZVALIDOWNLOAD(dir.path(), "Formato.z", ".tmp"));  // empty download: the old file stays
  EXPECT_EQ(readFile(dir / "Formato.z"), "anterior");
  writeFile(dir / "Formato.z.tmp", "nuevo");
  // A non-empty download replaces the file.
  EXPECT_TRUE(ZVALIDOWNLOAD(dir.path(), "Formato.z", ".tmp"));
  EXPECT_EQ(readFile(dir / "Formato.z"), "nuevo");
}

TEST(FileHelpers, WholeFileTextsAndMaskedBytes) {
  TempDir dir;
  EXPECT_TRUE(ZWRITEFILE(dir / "t.txt", "uno\r\ndos\nres\r\ncuatro"));
  // Only CR LF pairs are removed; the lone \n in "dos\nres" stays, and ZFILE2ARRAY likewise splits
  // only at CR LF into one-element rows.
  EXPECT_EQ(ZREADFILE(dir / "t.txt"), "unodosrescuatro");
  core::Array rows = ZFILE2ARRAY(dir / "t.txt").asArray();
  std::vector<std::string> lines;
  for (const auto& row : rows) {
    ASSERT_EQ(row.asArray().size(), 1u);
    lines.push_back(row.asArray()[0].asText());
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"uno", "dos\nres", "cuatro"}));
  EXPECT_EQ(ZREADFILE(dir / "falta"), "");
  // Erasing a missing file is harmless.
  ZERASE(dir / "t.txt");
  ZERASE(dir / "t.txt");
  EXPECT_FALSE(fs::exists(dir / "t.txt"));
  // Writing into a missing folder fails.
  EXPECT_FALSE(ZWRITEFILE(dir / "falta" / "t.txt", "x"));

  // Windows-1252 on disk, UTF-8 in the program; a character the code page lacks writes nothing.
  EXPECT_TRUE(ZWRITEFILE(dir / "a.txt", "Año\r\nÑandú €"));
  EXPECT_EQ(readFile(dir / "a.txt"),
            "A\xF1o\r\n\xD1"
            "and\xFA \x80");
  EXPECT_EQ(ZREADFILE(dir / "a.txt"), "AñoÑandú €");
  EXPECT_EQ(ZFILE2ARRAY(dir / "a.txt").asArray().at(1).asArray().at(0).asText(), "Ñandú €");
  // Ā has no Windows-1252 byte, so nothing is written and no file is created.
  EXPECT_FALSE(ZWRITEFILE(dir / "b.txt", "Ā"));
  EXPECT_FALSE(fs::exists(dir / "b.txt"));

  // The length is given as 6 because the text holds a NUL byte.
  const std::string binary(
      "a\x1A"
      "b\0c\x1A",
      6);
  // Each 0x1A and NUL byte becomes \\#NN// with two decimal digits, and unmasking restores the
  // exact bytes.
  EXPECT_EQ(MASKBINDATA(binary), "a\\\\#26//b\\\\#00//c\\\\#26//");
  EXPECT_EQ(UNMASKBINDATA(MASKBINDATA(binary)), binary);
  EXPECT_GT(CAPACIDADTOTALEN(dir.path()), 0u);
  EXPECT_LE(ESPACIOLIBREEN(dir.path()), CAPACIDADTOTALEN(dir.path()));
  // A missing folder reports 0 free bytes.
  EXPECT_EQ(ESPACIOLIBREEN(dir / "falta"), 0u);
}

TEST(Environment, ColoursChecksAndEmptyValues) {
  struct Colour {
    const char* name;
    int value;
  } colours[] = {{"negro", 0},
                 {"AZUL", 128 * 65536},
                 {"Verde", 128 * 256},
                 {"ROJO", 128},
                 {"cafe", 128 + 128 * 256},
                 {"GrisClaro", 192 + 192 * 256 + 192 * 65536},
                 {"PURPURA", 0},
                 {"", 0}};
  // Values are red + green·256 + blue·65536, so AZUL is 128·65536. Unknown and empty names give 0.
  for (const auto& c : colours) EXPECT_EQ(ZCOLOR(c.name), c.value) << c.name;
  EXPECT_EQ(ZCOLORNAMES().size(), 9u);

  struct Check {
    Value x;
    int image;
  } checks[] = {{true, 1}, {false, 2}, {"S", 1}, {"N", 2}, {"s", 2}, {1, 1}, {0, 2}, {2, 2}, {Value(), 2}};
  // Only true, "S" and 1 give image 1; lowercase "s", 2 and an empty value give 2. With a base,
  // true gives the base and false gives base + 1.
  for (const auto& c : checks) EXPECT_EQ(ZLOGICCHECK(c.x), c.image) << c.x.toDisplay();
  EXPECT_EQ(ZLOGICCHECK(true, 5), 5);
  EXPECT_EQ(ZLOGICCHECK(false, 5), 6);

  // Each result is the empty value of the argument's type.
  EXPECT_EQ(ZVALEMPTY("abc"), Value(""));
  EXPECT_EQ(ZVALEMPTY(7), Value(0));
  EXPECT_EQ(ZVALEMPTY(*core::Date::fromText("13/12/2026")), Value(core::Date()));
  EXPECT_EQ(ZVALEMPTY(true), Value(false));

  EXPECT_FALSE(ZNETGETUSER().empty());
  // The address may be empty; when present it is a dotted IPv4 address that is not loopback.
  const std::string ip = ZGETLOCALIP();
  if (!ip.empty()) {
    EXPECT_TRUE(std::regex_match(ip, std::regex(R"(\d+\.\d+\.\d+\.\d+)"))) << ip;
    EXPECT_NE(ip.rfind("127.", 0), 0u) << ip;
  }
}

TEST(Environment, PicturesBecomeJpeg) {
  TempDir dir;
  QImage image(8, 4, QImage::Format_RGB32);
  image.fill(Qt::red);
  ASSERT_TRUE(image.save(QString::fromStdString((dir / "logo.png").string()), "PNG"));
  EXPECT_TRUE(CONVERTTOJPG(dir / "logo.png"));
  // The JPEG is written beside the source with a .jpg extension and starts with FF D8.
  EXPECT_EQ(readFile(dir / "logo.jpg").substr(0, 2), "\xFF\xD8");
  // Type 2 writes a BMP; type 9 is refused.
  EXPECT_TRUE(GDIP_CONVERTIMAGE(dir / "logo.png", dir / "logo.bmp", 2));
  EXPECT_EQ(readFile(dir / "logo.bmp").substr(0, 2), "BM");
  EXPECT_FALSE(GDIP_CONVERTIMAGE(dir / "logo.png", dir / "x", 9));
  // An unreadable source fails and leaves no .jpg behind.
  writeFile(dir / "roto.png", "no es imagen");
  EXPECT_FALSE(CONVERTTOJPG(dir / "roto.png"));
  EXPECT_FALSE(fs::exists(dir / "roto.jpg"));
}

}  // namespace
}  // namespace noravik::foundation
