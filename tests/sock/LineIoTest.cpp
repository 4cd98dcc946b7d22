// Line and buffer I/O against a scripted loopback peer.
#include "ComponentFixture.h"

namespace {

// Pieces the peer sends; every piece after the first goes out once the component waits.
struct LineCase {
    const char* name;
    std::vector<std::string> pieces;
    bool closeAfter;
    std::vector<std::string> lines; // what consecutive ReadLn calls return
};
// GoogleTest finds this overload by argument type and prints the case name in its messages instead
// of the raw bytes of the struct.
void PrintTo(const LineCase& c, std::ostream* os) {
    *os << c.name;
}

class ReadLnTable : public PeerComponentTest, public ::testing::WithParamInterface<LineCase> {};

TEST_P(ReadLnTable, ReturnsLinesAsTheyCame) {
    // The peer's script captures its own copy, so it does not depend on the lifetime of the test
    // parameter.
    const LineCase c = GetParam();
    ConnectToPeer([this, c](PeerSocket& s) {
        for (std::size_t i = 0; i < c.pieces.size(); ++i) {
            if (i > 0) {
                // Waiting shows that the component has begun to wait, and the extra 20 ms let it
                // settle there. Without the pause "220 Wel" and "come\r\n" could arrive together
                // and the split would go untested.
                AwaitFlag(Waiting);
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            s.Send(c.pieces[i]);
        }
        // ReadAll keeps the connection open until the component closes it, so a ReadLn result in
        // those rows cannot come from the end of the stream.
        if (c.closeAfter)
            s.Close();
        else
            s.ReadAll();
    });
    // Consecutive calls share one stream: with "one\r\ntwo\r\n" waiting, the first call may take
    // no more than "one\r\n", or the second would find nothing.
    for (const std::string& line : c.lines)
        EXPECT_EQ(Sock->ReadLn(), line);
    EXPECT_FALSE(Sock->Timer->Enabled());
    CloseAndJoin();
}

// A line feed alone ends a line, and the terminator stays in the result. If the stream ends before
// a line feed, ReadLn returns an empty string and the bytes already received, here "partial", are
// not handed out.
INSTANTIATE_TEST_SUITE_P(
    Lines, ReadLnTable,
    ::testing::Values(
        LineCase{"TwoPieces", {"220 Wel", "come\r\n"}, false, {"220 Welcome\r\n"}},
        LineCase{"TwoLinesWaiting", {"one\r\ntwo\r\n"}, false, {"one\r\n", "two\r\n"}},
        LineCase{"LfInSecondPieceWithMore", {"abc", "d\r\nrest\n"}, false, {"abcd\r\n", "rest\n"}},
        LineCase{"BareLf", {"bare\n"}, false, {"bare\n"}},
        LineCase{"PartialThenClose", {"partial"}, true, {""}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PeerComponentTest, ReadLnOfALineLongerThanTheBufferIsARangeError) {
    ConnectToPeer([](PeerSocket& s) {
        // There is no line feed in these bytes, so nothing but the size check can end the call.
        s.Send(std::string(65537, 'x'));
        s.ReadAll();
    });
    ExpectFailure<ERangeError>([&] { Sock->ReadLn(); }, "Range check error");
    EXPECT_FALSE(Sock->Timer->Enabled());
    CloseAndJoin();
}

TEST_F(PeerComponentTest, ReadLnEndsOnCancelFromAHandler) {
    ConnectToPeer([](PeerSocket& s) { s.ReadAll(); });
    CancelAfter(50);
    ExpectFailure<EAbortError>([&] { Sock->ReadLn(); }, "Socket readln aborted");
    // The aborted call clears the flag on its way out, so one cancel ends one read and does not
    // spoil the next call.
    EXPECT_FALSE(Sock->Canceled);
    EXPECT_FALSE(Sock->Timer->Enabled());
    CloseAndJoin();
}

TEST_F(PeerComponentTest, ReadLnTimesOut) {
    ConnectToPeer([](PeerSocket& s) { s.ReadAll(); });
    // Set after the connect, so the short limit applies to the read alone.
    Sock->TimeOut = 100;
    ExpectFailure<EAbortError>([&] { Sock->ReadLn(); }, "Socket readln aborted");
    // A time-out and a cancel raise the same exception with the same text. TimedOut is what tells
    // them apart afterwards, since Canceled is cleared in both cases.
    EXPECT_TRUE(Sock->TimedOut);
    EXPECT_FALSE(Sock->Canceled);
    CloseAndJoin();
}

struct ReplyCase {
    const char* name;
    std::string reply; // empty: the peer closes instead
    // The expected ReplyNumber. Its 16 bits explain the rows at 32767 and 32768.
    std::int16_t number;
    bool rangeError;
};
void PrintTo(const ReplyCase& c, std::ostream* os) {
    *os << c.name;
}

class TransactionTable : public PeerComponentTest,
                         public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(TransactionTable, TakesTheNumberAtTheStartOfTheReply) {
    const ReplyCase c = GetParam();
    std::string command;
    ConnectToPeer([&command, c](PeerSocket& s) {
        // Six bytes are "NOOP" and the CR LF that Transaction adds.
        command = s.ReadExactly(6);
        if (c.reply.empty())
            return; // closes
        s.Send(c.reply);
        s.ReadAll();
    });
    std::vector<std::string> protocol;
    // Set after connecting, so the connect's own status texts are not recorded. Of the later ones,
    // a line break marks the reply text.
    Sock->OnStatus = [&](TComponent*, const std::string& status) {
        if (status.find('\n') != std::string::npos)
            protocol.push_back(status);
    };
    if (c.rangeError)
        ExpectFailure<ERangeError>([&] { Sock->Transaction("NOOP"); }, "Range check error");
    else
        EXPECT_EQ(Sock->Transaction("NOOP"), c.reply);
    // Checked for the range error too: with "32768 x" the reply text is kept although the number
    // does not fit, and ReplyNumber ends as 0.
    EXPECT_EQ(Sock->ReplyText, c.reply);
    EXPECT_EQ(Sock->ReplyNumber, c.number);
    EXPECT_EQ(protocol,
              c.reply.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.reply});
    CloseAndJoin();
    // The peer's script writes this string, so it may be read only after CloseAndJoin has waited
    // for the script to end.
    EXPECT_EQ(command, "NOOP\r\n");
}

// A number just too large for 16 bits raises, but one beyond 32 bits counts as no number and gives
// 0 without an error. A leading blank or sign also gives 0, because the digits must start the
// reply.
INSTANTIATE_TEST_SUITE_P(Replies, TransactionTable,
                         ::testing::Values(ReplyCase{"Ready", "220 Service ready\r\n", 220, false},
                                           ReplyCase{"LeadingBlank", " 220 indented\r\n", 0, false},
                                           ReplyCase{"Closed", "", 0, false},
                                           ReplyCase{"Largest", "32767 x\r\n", 32767, false},
                                           ReplyCase{"TooLarge", "32768 x\r\n", 0, true},
                                           ReplyCase{"TenDigitsBeyond32Bits", "99999999999 x\r\n",
                                                     0, false},
                                           ReplyCase{"Signed", "-5 x\r\n", 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PeerComponentTest, ReadWaitsForTheCountAndLeavesTheRest) {
    ConnectToPeer([this](PeerSocket& s) {
        s.Send("abc");
        AwaitFlag(Waiting);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        s.Send("defg");
        s.ReadAll();
    });
    // Three bytes are there at first, so the call must wait. The second piece makes seven, of
    // which five are taken and "fg" stays.
    EXPECT_EQ(Sock->Read(5), "abcde");
    // A count of 0 means whatever is waiting now, without waiting for more.
    EXPECT_EQ(Sock->Read(0), "fg");
    EXPECT_EQ(Sock->Read(0), ""); // nothing waiting
    CloseAndJoin();
}

TEST_F(PeerComponentTest, ReadOfAClosedConnectionIsEmpty) {
    // Closed before the component pumps again, so the read sees the end of the stream itself.
    std::atomic<bool> connected{false};
    ConnectToPeer([&connected](PeerSocket& s) {
        AwaitFlag(connected);
        s.Close();
    });
    connected = true;
    // A plain sleep handles no messages, so the peer's close arrives but its notification is not
    // dispatched before Read runs.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(Sock->Read(5), "");
    CloseAndJoin();
}

TEST_F(PeerComponentTest, WriteSendsUpToTheFirstZeroAndRefusesWhatDoesNotFit) {
    std::string received;
    ConnectToPeer([&received](PeerSocket& s) { received = s.ReadAll(); });
    Sock->Write("");
    // The string is five bytes long with a zero at index 2, so "ab" goes out and "cd" does not.
    Sock->Write(std::string("ab\0cd", 5));
    // 65535 bytes is the largest write accepted. One byte more is refused as a whole, which is why
    // no 'y' appears in what the peer received.
    Sock->Write(std::string(65535, 'x'));
    ExpectFailure<ERangeError>([&] { Sock->Write(std::string(65536, 'y')); }, "Range check error");
    EXPECT_FALSE(Sock->Timer->Enabled());
    Sock->Writeln("QUIT");
    CloseAndJoin();
    EXPECT_EQ(received, "ab" + std::string(65535, 'x') + "QUIT\r\n");
}

TEST_F(PeerComponentTest, SendWhileCanceledSendsNothing) {
    std::string received;
    ConnectToPeer([&received](PeerSocket& s) { received = s.ReadAll(); });
    Sock->Cancel();
    ExpectFailure<EAbortError>([&] { Sock->Writeln("QUIT"); }, "Socket send aborted");
    // The refused send uses up the cancel, so the flag does not block later sends.
    EXPECT_FALSE(Sock->Canceled);
    CloseAndJoin();
    EXPECT_EQ(received, "");
}

// A send far larger than the peer's receive window: the component waits for room instead of
// failing or losing bytes.
TEST_F(PeerComponentTest, SendBufferWaitsForRoomWhenThePeerIsSlow) {
    std::string received;
    ConnectToPeer([&received](PeerSocket& s) {
        // The late reader lets the 64 blocks of 65535 bytes, 4194240 in total, pile up until the
        // socket takes no more.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        received = s.ReadAll();
    });
    const std::string big = PatternBytes(65535);
    for (int i = 0; i < 64; ++i)
        Sock->SendBuffer(big.data(), std::uint16_t(big.size()));
    CloseAndJoin();
    ASSERT_EQ(received.size(), big.size() * 64);
    // The total length cannot show a shift within the stream. The last block matches the pattern
    // only if the bytes before it arrived in full and in order.
    EXPECT_EQ(received.substr(received.size() - big.size()), big);
}

TEST_F(PeerComponentTest, ClearInputDropsWhatIsWaiting) {
    std::atomic<bool> cleared{false};
    ConnectToPeer([&cleared](PeerSocket& s) {
        s.Send("junk");
        AwaitFlag(cleared);
        s.Send("ok\r\n");
        s.ReadAll();
    });
    // "junk" must have arrived before ClearInput runs. Otherwise it would come in afterwards and
    // stand in front of "ok".
    ASSERT_TRUE(PumpUntil([&] { return Sock->DataAvailable(); }));
    Sock->ClearInput();
    cleared = true;
    EXPECT_EQ(Sock->ReadLn(), "ok\r\n");
    CloseAndJoin();
}

} // namespace
