// The size a reply line announces: the digits nearest before its first "BYTE", 64-bit.
#include "NMFtp.h"

#include <gtest/gtest.h>

namespace {

struct SizeCase {
    const char* line;
    std::int64_t size;
};

TEST(ParseTransferSize, TakesTheDigitsNearestBeforeTheFirstByte)
{
    const SizeCase cases[] = {
        {"150 Opening data connection for file.zip (1234 bytes).\r\n", 1234},
        {"150 Opening data connection for file.zip\r\n", 0},
        {"150 Sending mybytes.dat\r\n", 150}, // the reply number is the nearest run
        {"150 x (12 bytes of 34 bytes)", 12},
        {"150 Opening (99999999999 bytes)", 99999999999},
        {"150 Opening BINARY mode (4294967306 ByTeS)", 4294967306},
        {"Byte count follows", 0},
        {"150 (99999999999999999999 bytes)", 0}, // beyond 64 bits
        {"", 0},
        {"1234BYTES", 1234},
    };
    TNMFTP ftp(nullptr);
    for (const SizeCase& c : cases)
        EXPECT_EQ(ftp.ParseTransferSize(c.line), c.size) << c.line;
}

} // namespace
