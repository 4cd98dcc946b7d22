// The pure reply readers: a table of the lines that matter, then a bounded fuzz run that feeds
// them random and mutated replies (under the sanitizers it also catches overflows and reads
// past the end).
#include "FtpReply.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// How many of `lines` (after the first) a reply beginning with the first one takes.
std::size_t ReplyLength(const Lines& lines) {
    TReplyReader reader(lines[0]);
    std::size_t taken = 1;
    // Complete() is asked before each Add, so lines after the end of a reply stay untaken and are
    // not counted.
    while (!reader.Complete() && taken < lines.size())
        reader.Add(lines[taken++]);
    // Running out of lines first gives 0, which cannot be mistaken for a length because the first
    // line already counts as 1.
    return reader.Complete() ? taken : 0;
}

TEST(ReplyReaders, MultiLineRepliesEndAtTheirOwnCode) {
    struct Case {
        Lines lines;
        std::size_t length; // 0: not complete with these lines
    };
    // After "150-a" the lines "226 not ours", "150-still" and "15" do not end the reply, while
    // "150 Go" and a bare "150" do: the end needs the same three digits, followed by a space or
    // the end of the line.
    const Case cases[] = {
        {{"220 Ready\r\n"}, 1},
        {{"220-Welcome\r\n", "Please send it now.\r\n", "220 Ready\r\n"}, 3},
        {{"150-a\r\n", "226 not ours\r\n", "150-still\r\n", "150 Go\r\n"}, 4},
        {{"150-a\r\n", "150\r\n"}, 2},
        {{"150-a\r\n", "15\r\n"}, 0},
        {{"150-a\r\n", ""}, 2}, // closed
        {{"150-Here it comes\r\n", " 1234 bytes follow\r\n", "150 Go\r\n"}, 3},
        // Older continuation rule for first lines without a code.
        {{"abc-x\r\n", " more\r\n", "end\r\n"}, 3},
        {{" odd\r\n", "226 Done\r\n"}, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReplyLength(c.lines), c.length) << c.lines[0];
}

TEST(ReplyReaders, PassiveFields) {
    struct Case {
        const char* reply;
        int port; // -1: refused
    };
    // The port is the fifth number times 256 plus the sixth: 19 * 256 + 137 = 5001, and 255 * 256
    // + 255 = 65535 is the highest possible. A field above 255 is refused; 2147483647 times 256
    // would also overflow a 32-bit int.
    const Case cases[] = {
        {"227 Entering Passive Mode (10,0,0,7,19,137).\r\n", 5001},
        {"227 Entering Passive Mode (10, 0, 0, 7, 19, 137)\r\n", 5001},
        {"227 Entering Passive Mode 10,0,0,7,19,137\r\n", 5001},
        {"227 =10,0,0,7,255,255\r\n", 65535},
        {"227 Entering Passive Mode (10,0,0,7,256,1)\r\n", -1},
        {"227 Entering Passive Mode (10,0,0,7,2147483647,1)\r\n", -1},
        {"227 Entering Passive Mode (10,0,0,7,19)\r\n", -1},
        {"227 Entering Passive Mode\r\n", -1},
        {"227 (,,,,,)\r\n", -1},
    };
    for (const Case& c : cases) {
        std::string error;
        const std::optional<std::uint16_t> port = ParsePassivePort(c.reply, error);
        EXPECT_EQ(port ? int(*port) : -1, c.port) << c.reply;
        // The reader must fill `error` when it refuses and leave it empty when it returns a port.
        EXPECT_EQ(error.empty(), port.has_value()) << c.reply;
    }
}

TEST(ReplyReaders, SizesAndPrintableText) {
    EXPECT_EQ(ParseSizeReply("213 3000\r\n"), std::optional<std::int64_t>(3000));
    // The largest value an int64_t can hold still parses; the longer row of nines below does not
    // fit and is refused.
    EXPECT_EQ(ParseSizeReply("213 9223372036854775807\r\n"),
              std::optional<std::int64_t>(9223372036854775807));
    for (const char* refused : {"213 99999999999999999999\r\n", "213 12x\r\n", "213 \r\n",
                                "550 No such file\r\n", "2133000\r\n"})
        EXPECT_EQ(ParseSizeReply(refused), std::nullopt) << refused;

    // The 150 texts of common servers: a size only where one is stated in parentheses.
    const std::pair<const char*, std::int64_t> stated[] = {
        {"150 Opening BINARY mode data connection for f.bin (3333333 bytes).\r\n", 3333333},
        {"150 Opening BINARY mode data connection for f.bin (3333333 bytes)\r\n", 3333333},
        {"150 Opening data connection for f (1234 Bytes).\r\n", 1234},
        {"150 Data connection accepted from 127.0.0.1:5000; transfer starting for f (77 bytes)"
         "\r\n",
         77},
        {"150-Accepted data connection\r\n", 0},
        {"150 3255.2 kbytes to download\r\n", 0},
        {"150 2 bytes to download\r\n", 0},
        {"150 File status okay. About to open data connection.\r\n", 0},
        {"125 Data connection already open; Transfer starting.\r\n", 0},
        {"150 Opening data channel for file download from server of \"/f (1).bin\"\r\n", 0},
        {"150 Sending mybytes.dat\r\n", 0},
        {"150 x (12 bytes of 34 bytes)\r\n", 0},
        {"150 f (1)(  42  BYTES )\r\n", 42},
        {"150 (99999999999999999999 bytes)\r\n", 0},
    };
    // A size of 0 means that none was found, so "(12 bytes of 34 bytes)" and a number too large
    // give the same result as a text without parentheses. "(  42  BYTES )" shows that spaces and
    // case do not matter.
    for (const auto& [line, size] : stated)
        EXPECT_EQ(StatedTransferSize(line), size) << line;

    EXPECT_EQ(PrintableText("550 \x1b[2Jgone\a\r\n"), "550 \\e[2Jgone\\x07");
    // The literals are broken before "31m" because a \x escape swallows the hex digits that follow
    // it. C3 A9 is valid UTF-8 and stays, C2 9B is the control U+009B and is written out, and the
    // lone 9B is not UTF-8 and is shown as a byte.
    EXPECT_EQ(PrintableText("226 caf\xc3\xa9 \xc2\x9b"
                            "31m \x9b"
                            "31m\r\n"),
              "226 caf\xc3\xa9 \\u009b31m \\x9b31m");
    EXPECT_EQ(PrintableText("a\rb\x7f"), "a\\rb\\x7f");
    EXPECT_EQ(MaskedSecret("530 Bad password s3cret for s3cret", "s3cret"),
              "530 Bad password **** for ****");
    EXPECT_EQ(MaskedSecret("530 No", ""), "530 No");
}

// Lines the fuzz run starts from and splices together.
const std::vector<std::string> Seeds = {
    "220 Ready\r\n",
    "150-Here\r\n",
    " 1234 bytes follow\r\n",
    "150 Go\r\n",
    "227 Entering Passive Mode (127,0,0,1,19,137).\r\n",
    "213 3000\r\n",
    "150 Opening data connection for f (1234 bytes).\r\n",
    "350 Restarting at 1000\r\n",
    "\x1b[31m\xc2\x9b\xe2\x82\xac\xf0\x9f\x98\x80\xff",
    "BYTE bytes Bytes 99999999999999999999 ",
};

// Makes 0 to 7 edits on its own copy of the text, so a seed can also come back unchanged.
std::string Mutate(std::mt19937_64& random, std::string text) {
    static const std::string alphabet = "0123456789,()- .BYTEbyte\r\n\x1b\x9b\xc2\xe2\xff\t:";
    const int edits = int(random() % 8);
    for (int i = 0; i < edits; ++i) {
        // The + 1 lets `at` be one past the last character, so that inserts can also append.
        const std::size_t at = text.empty() ? 0 : random() % (text.size() + 1);
        switch (random() % 4) {
        case 0: text.insert(at, 1, alphabet[random() % alphabet.size()]); break;
        case 1:
            if (at < text.size())
                text.erase(at, 1 + random() % 4);
            break;
        case 2: text.insert(at, Seeds[random() % Seeds.size()]); break;
        default: text.insert(at, 1, char(random() % 256)); break;
        }
    }
    return text;
}

bool ValidPrintable(const std::string& shown) {
    for (std::size_t i = 0; i < shown.size(); ++i) {
        // char may be signed: without the cast, 0x9B would be negative and fail the test for bytes
        // below 0x20.
        const auto byte = std::uint8_t(shown[i]);
        if (byte < 0x20 || byte == 0x7F)
            return false;
        // No C1 control may be left as text: U+0080 to U+009F are C2 80 to C2 9F.
        if (byte == 0xC2 && i + 1 < shown.size() && std::uint8_t(shown[i + 1]) < 0xA0)
            return false;
    }
    return true;
}

TEST(ReplyReaders, SurviveABoundedFuzzRun) {
    // The fixed seed gives the same sequence of cases on each run; how far the run gets depends on
    // the speed of the machine.
    std::mt19937_64 random(20261215);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    long runs = 0;
    while (std::chrono::steady_clock::now() < end) {
        // The clock is read once per 200 cases, which leaves more of the two seconds for the
        // readers.
        for (int batch = 0; batch < 200; ++batch, ++runs) {
            const std::string line = Mutate(random, Seeds[random() % Seeds.size()]);
            ASSERT_GE(LeadingReplyNumber(line), 0) << line;
            const std::int64_t announced = AnnouncedTransferSize(line);
            ASSERT_GE(announced, 0);
            ASSERT_GE(StatedTransferSize(line), 0) << line;
            if (const auto size = ParseSizeReply(line)) {
                ASSERT_GE(*size, 0) << line;
            }
            std::string error;
            const auto port = ParsePassivePort(line, error);
            ASSERT_EQ(error.empty(), port.has_value()) << line;
            ASSERT_TRUE(ValidPrintable(PrintableText(line))) << line;

            // The mutated line may already be a whole reply; otherwise up to four more lines
            // follow before the close.
            TReplyReader reader(line);
            for (int more = 0; more < 4 && !reader.Complete(); ++more)
                reader.Add(Mutate(random, Seeds[random() % Seeds.size()]));
            reader.Add("");
            ASSERT_TRUE(reader.Complete()); // a close always ends a reply
        }
    }
    // Runs come in batches of 200, so this needs at least six batches (1200) and fails if the
    // readers become so slow that little is tested.
    EXPECT_GT(runs, 1000);
}

} // namespace
