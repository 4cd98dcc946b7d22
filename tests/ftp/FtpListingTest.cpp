// Listing lines as servers write them: Unix ls forms, the DOS form, MLSD facts, and lines no
// reader understands, which stay entries of unknown kind.
#include "FtpListing.h"

#include <gtest/gtest.h>

namespace {

// The reader takes today's date as an argument, so the cases do not depend on the clock. ls leaves
// the year out of recent dates, and the expected year follows from this 16 December 2026: Dec 10
// becomes 2026, Dec 20 becomes 2025.
const TListToday Today{2026, 12, 16};

// One line and what must be read from it, shared by the ls/DOS suite and the MLSD suite. A size of
// -1 means that the line gives none, as for DOS folders, devices and lines not understood.
struct LineCase {
    const char* name;
    const char* line;
    TListKind kind;
    const char* entryName;
    std::int64_t size;
    const char* modified; // ISO 8601, "" for none
    // Defaults to empty, so that only link cases need to name a target.
    const char* target = "";
};
// googletest finds this by argument-dependent lookup and prints the case's name where it would
// otherwise dump the bytes of the struct.
void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.name;
}

class ListLineTest : public ::testing::TestWithParam<LineCase> {};

// The line end is added here and not in the table, so the comparison with Raw also checks that CR
// LF is cut off while the rest, trailing blanks included, stays.
TEST_P(ListLineTest, ReadsTheLine) {
    const LineCase& c = GetParam();
    const std::optional<TListEntry> entry = ParseListLine(std::string(c.line) + "\r\n", Today);
    // Must be an ASSERT: the checks below dereference the optional.
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->Kind, c.kind);
    EXPECT_EQ(entry->Name, c.entryName);
    EXPECT_EQ(entry->Size, c.size);
    EXPECT_EQ(IsoTime(entry->Modified), c.modified);
    EXPECT_EQ(entry->Target, c.target);
    EXPECT_EQ(entry->Raw, c.line);
}

// Each case varies one thing. Without a group the size moves one field to the left (77 after
// "owner"); a device has "1, 3" in the size's place and so no size; 5368709120 does not fit 32
// bits; 12:07AM is 00:07. A line that fails at one field, such as the month "Foo", becomes Unknown
// as a whole, with the full line as its name and no size or time.
INSTANTIATE_TEST_SUITE_P(
    Lines, ListLineTest,
    ::testing::Values(
        LineCase{"UnixFileWithYear",
                 "-rw-r--r--    1 ftp      ftp          1234 Jan 05  2024 a.txt", TListKind::File,
                 "a.txt", 1234, "2024-01-05"},
        LineCase{"UnixTimeOfDayThisYear", "drwxr-xr-x 2 user group 4096 Dec 10 22:05 pub",
                 TListKind::Folder, "pub", 4096, "2026-12-10T22:05:00"},
        // A date after tomorrow without a year is last year's, as ls writes it.
        LineCase{"UnixTimeOfDayLastYear", "-rw-r--r-- 1 user group 10 Dec 20 08:00 old",
                 TListKind::File, "old", 10, "2025-12-20T08:00:00"},
        LineCase{"UnixWithoutGroup", "-rw-r--r-- 1 owner 77 Mar 3 2023 no group.bin",
                 TListKind::File, "no group.bin", 77, "2023-03-03"},
        LineCase{"UnixNumericOwners", "-rw-rw-r--  1 1000 1000  5368709120 Jul 14  2025 big.iso",
                 TListKind::File, "big.iso", 5368709120, "2025-07-14"},
        LineCase{"UnixNameWithSpaces", "-rw-r--r-- 1 u g 3 Feb 1 2024   three  spaces ",
                 TListKind::File, "  three  spaces ", 3, "2024-02-01"},
        LineCase{"UnixUtf8Name", "-rw-r--r-- 1 u g 9 Feb 1 2024 caff\xc3\xa8.txt", TListKind::File,
                 "caff\xc3\xa8.txt", 9, "2024-02-01"},
        LineCase{"UnixLink", "lrwxrwxrwx 1 u g 7 Jun 30 2022 latest -> v1.2/app", TListKind::Link,
                 "latest", 7, "2022-06-30", "v1.2/app"},
        LineCase{"UnixDevice", "crw-rw-rw- 1 root root 1, 3 Jan 1 2024 null", TListKind::Other,
                 "null", -1, "2024-01-01"},
        LineCase{"UnixAclMark", "-rw-r--r--+ 1 u g 5 Apr 4 2024 acl", TListKind::File, "acl", 5,
                 "2024-04-04"},
        LineCase{"DosFolder", "12-31-24  10:05PM       <DIR>          Old Stuff", TListKind::Folder,
                 "Old Stuff", -1, "2024-12-31T22:05:00"},
        LineCase{"DosFileFourDigitYear", "01-15-2024  12:07AM              1234 report.pdf",
                 TListKind::File, "report.pdf", 1234, "2024-01-15T00:07:00"},
        LineCase{"NotUnderstood", "Welcome to the archive", TListKind::Unknown,
                 "Welcome to the archive", -1, ""},
        LineCase{"UnixWithABadDate", "-rw-r--r-- 1 u g 5 Foo 4 2024 x", TListKind::Unknown,
                 "-rw-r--r-- 1 u g 5 Foo 4 2024 x", -1, ""},
        LineCase{"ControlCharactersKept", "\x1b[2Jodd", TListKind::Unknown, "\x1b[2Jodd", -1, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty result differs from an Unknown entry: these lines carry nothing to show, so they are
// dropped and not kept under their own text. A plain TEST may share the suite's name because the
// parameterized tests are registered under the prefix "Lines/".
TEST(ListLineTest, TheTotalLineIsNoEntry) {
    EXPECT_FALSE(ParseListLine("total 24\r\n", Today));
    EXPECT_FALSE(ParseListLine("\r\n", Today));
}

// A fixture of its own, so that the same case type can be instantiated with MLSD lines.
class MlsdLineTest : public ::testing::TestWithParam<LineCase> {};

// ParseMlsdLine returns an entry for every line, never an empty optional; what it cannot read
// shows as Unknown.
TEST_P(MlsdLineTest, ReadsTheFacts) {
    const LineCase& c = GetParam();
    const TListEntry entry = ParseMlsdLine(std::string(c.line) + "\r\n");
    EXPECT_EQ(entry.Kind, c.kind);
    EXPECT_EQ(entry.Name, c.entryName);
    EXPECT_EQ(entry.Size, c.size);
    EXPECT_EQ(IsoTime(entry.Modified), c.modified);
    EXPECT_EQ(entry.Target, c.target);
}

// The name starts after the first blank, so "a b.txt" keeps its own. MLSD times are UTC and read
// back with a Z, which the ls times above lack, and the fraction in 20240102030405.123 is dropped.
// A bad time costs only the time, while a missing type or name makes the whole line an Unknown
// entry.
INSTANTIATE_TEST_SUITE_P(
    Lines, MlsdLineTest,
    ::testing::Values(
        LineCase{"File", "type=file;size=1234;modify=20241231220500;perm=r; a b.txt",
                 TListKind::File, "a b.txt", 1234, "2024-12-31T22:05:00Z"},
        LineCase{"FolderInAnyCase", "Type=dir;Modify=20240102030405.123;UNIX.mode=0755; pub",
                 TListKind::Folder, "pub", -1, "2024-01-02T03:04:05Z"},
        LineCase{"CurrentFolder", "type=cdir;modify=20240102030405; .", TListKind::Folder, ".", -1,
                 "2024-01-02T03:04:05Z"},
        LineCase{"Link", "type=OS.unix=slink:/srv/target;size=6; here", TListKind::Link, "here", 6,
                 "", "/srv/target"},
        LineCase{"BadTimeIsLeftOut", "type=file;size=1;modify=2024; x", TListKind::File, "x", 1,
                 ""},
        LineCase{"NoType", "size=1; x", TListKind::Unknown, "size=1; x", -1, ""},
        LineCase{"NoName", "type=file;size=1;", TListKind::Unknown, "type=file;size=1;", -1, ""}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
