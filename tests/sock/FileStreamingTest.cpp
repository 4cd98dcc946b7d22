// File streaming and the listening endpoint against a scripted loopback peer.
#include "ComponentFixture.h"

#include <filesystem>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Bases are destroyed in reverse order, so the folder is removed before the component and the peer
// are. A test that still has files in use must finish with them in its own body.
class FileTest : public PeerComponentTest, public ScratchFolder {};

// The parameter is the number of bytes to stream; the three tests below share one list of sizes.
class FileSizes : public FileTest, public ::testing::WithParamInterface<std::size_t> {};

TEST_P(FileSizes, SendFileDeliversEveryByte) {
    const std::string bytes = PatternBytes(GetParam());
    WriteFile(PathOf("out.bin"), bytes);
    // Filled by the peer's script, so it may be read only after CloseAndJoin has waited for that
    // script.
    std::string received;
    ConnectToPeer([&received](PeerSocket& s) { received = s.ReadAll(); });
    int packets = 0;
    Sock->OnPacketSent = [&](TObject* sender) {
        EXPECT_EQ(sender, Sock.get());
        ++packets;
    };
    Sock->BytesSent = 5; // only added to
    Sock->SendFile(PathOf("out.bin"));
    // The total grows from its preset value: a file of 65537 bytes gives 65542.
    EXPECT_EQ(Sock->BytesSent, std::int64_t(bytes.size()) + 5);
    // Comparing two conditions checks both directions: an empty file fires no packet event, any
    // other file fires at least one.
    EXPECT_EQ(packets == 0, bytes.empty());
    CloseAndJoin();
    // Compared as a bool so that a mismatch prints two sizes instead of megabytes of data.
    EXPECT_TRUE(received == bytes) << received.size() << " of " << bytes.size();
}

TEST_P(FileSizes, CaptureFileReplacesTheFile) {
    const std::string bytes = PatternBytes(GetParam());
    WriteFile(PathOf("in.bin"), "old content that must go");
    // The close must come after the connect's wait: both in one pump would hide the connect.
    ConnectToPeer([this, &bytes](PeerSocket& s) {
        // The fixture's OnStatus handler raises this flag when the component reports
        // "CaptureFile", which is after Connect has returned.
        AwaitFlag(Waiting);
        s.Send(bytes);
    });
    int packets = 0;
    Sock->OnPacketRecvd = [&](TObject*) { ++packets; };
    Sock->TimeOut = 5000;
    // Returns once the peer's script has ended and its side is closed; that close is what marks
    // the end of the data.
    Sock->CaptureFile(PathOf("in.bin"));
    EXPECT_EQ(Sock->BytesRecvd, std::int64_t(bytes.size()));
    EXPECT_EQ(packets == 0, bytes.empty());
    EXPECT_FALSE(Sock->Timer->Enabled());
    // For size 0 the file must end up empty, which shows that the old content goes even when
    // nothing arrives.
    EXPECT_TRUE(ReadFile(PathOf("in.bin")) == bytes);
    CloseAndJoin();
}

TEST_P(FileSizes, AppendFileWritesBehindTheContent) {
    const std::string bytes = PatternBytes(GetParam());
    WriteFile(PathOf("in.bin"), "head");
    ConnectToPeer([this, &bytes](PeerSocket& s) {
        AwaitFlag(Waiting);
        s.Send(bytes);
    });
    Sock->AppendFile(PathOf("in.bin"));
    EXPECT_EQ(Sock->BytesRecvd, std::int64_t(bytes.size()));
    // For size 0 the file must still hold just "head".
    EXPECT_TRUE(ReadFile(PathOf("in.bin")) == "head" + bytes);
    CloseAndJoin();
}

// Empty, a single byte, exactly 65536, one byte past it, and 3145735 bytes, which is 48 times
// 65536 and 7 more, so the last piece is a short one.
INSTANTIATE_TEST_SUITE_P(Bytes, FileSizes,
                         ::testing::Values(0, 1, 65536, 65537, 3 * 1024 * 1024 + 7));

TEST_F(FileTest, CaptureFileTimesOutWithoutData) {
    std::atomic<bool> done{false};
    // The peer stays connected but silent until `done` is set, so only the time limit can end the
    // capture.
    ConnectToPeer([&done](PeerSocket&) { AwaitFlag(done); });
    Sock->TimeOut = 150;
    ExpectFailure<EAbortError>([&] { Sock->CaptureFile(PathOf("in.bin")); }, "Socket send aborted");
    // Must be set before CloseAndJoin, which waits for the script that waits for this flag.
    done = true;
    EXPECT_TRUE(Sock->TimedOut);
    EXPECT_FALSE(Sock->Canceled);
    EXPECT_FALSE(Sock->Timer->Enabled());
    // The target is created before the wait for data, so it exists although nothing was received.
    EXPECT_TRUE(fs::exists(PathOf("in.bin")));
    CloseAndJoin();
}

// The limit applies to the silence between arrivals, not to the whole transfer: gaps of 50 ms
// never reach 150 ms, though the transfer lasts about 600 ms.
TEST_F(FileTest, CaptureFileDoesNotTimeOutWhileDataKeepsArriving) {
    const int timeOut = 150;
    std::string sent;
    ConnectToPeer([&sent](PeerSocket& s) {
        for (int i = 0; i < 12; ++i) { // 12 * 50 ms, four times the time-out
            // Chunk lengths run from 1000 to 1011, so a lost or repeated chunk changes the total
            // of 12066 bytes.
            const std::string chunk = PatternBytes(1000 + std::size_t(i));
            s.Send(chunk);
            sent += chunk;
            std::this_thread::sleep_for(std::chrono::milliseconds(timeOut / 3));
        }
    });
    Sock->TimeOut = timeOut;
    Sock->CaptureFile(PathOf("in.bin"));
    EXPECT_FALSE(Sock->TimedOut);
    CloseAndJoin();
    // `sent` is built by the peer's script and is complete only after the join above.
    EXPECT_TRUE(ReadFile(PathOf("in.bin")) == sent);
}

TEST_F(FileTest, CancelFromPacketSentEndsSendFile) {
    const std::string bytes = PatternBytes(3 * 1024 * 1024);
    WriteFile(PathOf("out.bin"), bytes);
    ConnectToPeer([](PeerSocket& s) { s.DiscardAll(); });
    Sock->OnPacketSent = [&](TObject*) { Sock->Cancel(); };
    ExpectFailure<EAbortError>([&] { Sock->SendFile(PathOf("out.bin")); }, "Socket send aborted");
    // The flag is down again once the exception has arrived, unlike after a canceled Accept, where
    // AcceptCanceledFromAHandler expects it to be still set.
    EXPECT_FALSE(Sock->Canceled);
    EXPECT_GT(Sock->BytesSent, 0);
    // The file holds 48 times this amount, so the bound proves that the cancel took effect after
    // the first packet.
    EXPECT_LE(Sock->BytesSent, 65536);
    CloseAndJoin();
}

// A target that refuses a move from a pipe (this thread's name under /proc takes plain writes
// only): the bytes already taken off the socket into the pipe still reach it.
TEST_F(FileTest, CaptureFileCopiesWhereTheTargetRefusesTheKernelMove) {
    // Linux limits a thread name to 15 characters and a terminating zero. The name sent below has
    // 14, so it comes back uncut.
    char savedName[16] = {};
    ::pthread_getname_np(::pthread_self(), savedName, sizeof savedName);
    const std::string name = "spedora-splice";
    ConnectToPeer([this, &name](PeerSocket& s) {
        AwaitFlag(Waiting);
        s.Send(name);
    });
    Sock->TimeOut = 5000;
    // This path means the thread that opens it, so the check works only if the capture opens the
    // file on the test's own thread.
    Sock->CaptureFile("/proc/thread-self/comm");
    EXPECT_EQ(Sock->BytesRecvd, std::int64_t(name.size()));
    char written[16] = {};
    ::pthread_getname_np(::pthread_self(), written, sizeof written);
    ::pthread_setname_np(::pthread_self(), savedName);
    EXPECT_EQ(std::string(written), name);
    CloseAndJoin();
}

TEST_F(FileTest, FilesThatCannotBeOpenedOrCreated) {
    ConnectToPeer([](PeerSocket& s) { s.ReadAll(); });
    const std::string missing = PathOf("missing.bin");
    // CaptureFile creates a missing file, so only a missing folder makes it fail; AppendFile needs
    // the file to exist already.
    const std::string noFolder = PathOf("no-folder/in.bin");
    // Preset so that the check for 0 below proves a reset that happens even though the files could
    // not be opened.
    Sock->BytesRecvd = 9;
    // The system's reason follows the name.
    const std::string absent = ": No such file or directory";
    ExpectFailure<EFOpenError>([&] { Sock->SendFile(missing); },
                               "Cannot open file " + missing + absent);
    ExpectFailure<EFOpenError>([&] { Sock->AppendFile(missing); },
                               "Cannot open file " + missing + absent);
    EXPECT_EQ(Sock->BytesRecvd, 0);
    Sock->TimeOut = 5000;
    ExpectFailure<EFCreateError>([&] { Sock->CaptureFile(noFolder); },
                                 "Cannot create file " + noFolder + absent);
    EXPECT_FALSE(Sock->Timer->Enabled());
    EXPECT_EQ(Sock->BytesSent, 0);
    CloseAndJoin();
}

TEST_F(FileTest, ListenAndAcceptOnTheLookupMessage) {
    // Port 0 lets the system choose a free port, which is then read back from the component.
    Sock->Port = 0;
    Sock->Listen(true);
    const std::string portText = Sock->GetLocalPortText();
    // The text starts with a comma, so field 1 is empty, field 2 is the high byte and field 3 the
    // low one: ",19,137" gives 19 * 256 + 137 = 5001.
    const std::uint16_t port = std::uint16_t(std::stoi(ExtractField(portText, ',', 2)) * 256 +
                                             std::stoi(ExtractField(portText, ',', 3)));
    ASSERT_NE(port, 0);
    // The listening socket is bound to every local address; the accepted one, checked further
    // down, has the address the peer really reached.
    EXPECT_EQ(Sock->GetLocalAddressText(), "0,0,0,0");
    Peer.ConnectAndRun(port, [](PeerSocket& s) {
        s.Send("hello\r\n");
        s.ReadAll();
    });
    const std::uint16_t accepted = Sock->Accept();
    EXPECT_TRUE(Sock->EventDone);
    EXPECT_EQ(plat::InetNtoa(Sock->RemoteAddress.address), "127.0.0.1");

    // As a data connection is used: the accepted socket takes the listening one's place.
    plat::CloseSocket(plat::SocketId(Sock->SocketHandle));
    Sock->SocketHandle = accepted;
    // Connect never ran for this socket, so the state it would have left is set by hand.
    Sock->Connected = true;
    EXPECT_EQ(Sock->ReadLn(), "hello\r\n");
    EXPECT_EQ(Sock->GetLocalAddressText(), "127,0,0,1");
    CloseAndJoin();
}

TEST_F(FileTest, AcceptCanceledFromAHandler) {
    Sock->Port = 0;
    Sock->Listen(true);
    CancelAfter(50);
    ExpectFailure<ESockError>([&] { Sock->Accept(); }, "Accepting Canceled");
    EXPECT_TRUE(Sock->Canceled);
}

// 65536 is one above the largest port. Listen rejects it, whereas Connect uses the low 16 bits, as
// ConnectTable shows.
TEST_F(FileTest, ListenPortOutOfRange) {
    Sock->Port = 65536;
    ExpectFailure<ERangeError>([&] { Sock->Listen(true); }, "Range check error");
}

// True when nothing holds `port` on any local address.
bool PortIsFree(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Lets the bind succeed although old connections on the port still linger in TIME_WAIT.
    int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // Zeroed, so the address part is INADDR_ANY and the bind covers all local addresses.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    // Binding also fails without the right to use a low port, so 21 may count as taken for an
    // ordinary user.
    const bool free = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return free;
}

struct PortCase {
    std::uint16_t port;
    const char* text;
};
void PrintTo(const PortCase& c, std::ostream* os) {
    *os << "port " << c.port;
}

class LocalPortText : public PeerComponentTest, public ::testing::WithParamInterface<PortCase> {};

TEST_P(LocalPortText, HighByteThenLowByte) {
    const PortCase c = GetParam();
    // The expected texts belong to fixed ports, so no other port can stand in; the case is skipped
    // instead of failing.
    if (!PortIsFree(c.port))
        GTEST_SKIP() << "port " << c.port << " is taken here";
    Sock->Port = c.port;
    Sock->Listen(false);
    EXPECT_EQ(Sock->GetLocalPortText(), c.text);
}

// 21 is 0 * 256 + 21, 256 is 1 * 256 + 0, and 5001 is 19 * 256 + 137; the middle row would expose
// swapped bytes.
INSTANTIATE_TEST_SUITE_P(Ports, LocalPortText,
                         ::testing::Values(PortCase{21, ",0,21"}, PortCase{256, ",1,0"},
                                           PortCase{5001, ",19,137"}));

// Fields count from 1.
struct FieldCase {
    std::string text;
    char separator;
    std::int32_t field;
    std::string expected;
};
void PrintTo(const FieldCase& c, std::ostream* os) {
    *os << '"' << c.text << "\" field " << c.field;
}

class ExtractFieldTable : public ::testing::TestWithParam<FieldCase> {};

TEST_P(ExtractFieldTable, TakesOneField) {
    const FieldCase c = GetParam();
    EXPECT_EQ(ExtractField(c.text, c.separator, c.field), c.expected);
}

// An empty field and one that does not exist both give "", so a caller cannot tell them apart. The
// last field runs to the end of the text, line end included, and the separator is case-sensitive:
// 'x' skips the 'X' in "aXbxc".
INSTANTIATE_TEST_SUITE_P(
    Fields, ExtractFieldTable,
    ::testing::Values(FieldCase{"a,b,,d", ',', 1, "a"}, FieldCase{"a,b,,d", ',', 2, "b"},
                      FieldCase{"a,b,,d", ',', 3, ""}, FieldCase{"a,b,,d", ',', 4, "d"},
                      FieldCase{"a,b,,d", ',', 5, ""}, FieldCase{"a,b,,d", ',', 0, ""},
                      FieldCase{"a,b,,d", ',', -1, ""}, FieldCase{"", ',', 1, ""},
                      FieldCase{",x", ',', 1, ""}, FieldCase{"abc", ',', 1, "abc"},
                      FieldCase{"227 ok (1,2)\r\n", '(', 2, "1,2)\r\n"},
                      FieldCase{"aXbxc", 'x', 1, "aXb"}));

} // namespace
