// Transfers against the scripted peer: the replies real servers never send (odd PASV replies,
// refused PORT, STOR, REST and TYPE, sizes in multi-line replies, negative final replies), a
// foreign data peer, cancel and abort.
#include "FtpTestFixture.h"
#include "TestData.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <thread>
#include <optional>

namespace {

using Strings = std::vector<std::string>;
// Picks the client method a case calls and with it the local file: Upload reads "up.bin", the
// other two write "f.bin". In the expected events a Restore ends with the number 8, a Download or
// an Upload with 9.
enum class Op { Download, Restore, Upload };

// A step of the peer's script as JSON text. The four step constants here end in a comma, so each
// must have another step behind it; a script that ended with one would leave a dangling comma in
// the list.
const std::string TypeI = R"({"cmd":"TYPE","reply":["200 Binary"]},)";
// The placeholders {h} and {l} sit where a 227 reply carries the high and the low byte of the data
// port. The parentheses belong to the reply text, which is why rows with other spellings write the
// step out in full.
const std::string Pasv =
    R"({"cmd":"PASV","pasv":true,"reply":["227 Entering Passive Mode (127,0,0,1,{h},{l})."]},)";
// Rows that use this expect just "PORT " or "PORT 127,0,0,1," as the command, since the port
// number differs from run to run.
const std::string Port = R"({"cmd":"PORT","reply":["200 PORT ok"]},)";
// Leaves the client without a remote size, so a resume can be scripted without the check of the
// local length against the remote one.
const std::string SizeUnknown = R"({"cmd":"SIZE","reply":["502 SIZE not implemented"]},)";
// Both the name asked of the server and the name of the local file in the downloads and resumes of
// the table.
const char* const Remote = "f.bin";

// Sends `size` bytes after "150", then `final`.
std::string Retr(int size, const std::string& final = "226 Done",
                 const std::string& first = R"("150 Opening")")
{
    // The two text arguments are quoted differently. `first` brings its own quotes, so it can be a
    // list of lines such as "150-Here it comes","150 Go". `final` is put between quotes here, so a
    // second line has to close and reopen them: 125 Still going\",\"226 Done becomes two lines.
    // The step ends without a comma.
    return R"({"cmd":"RETR","reply":[)" + first + R"(],"data":{"send_size":)" +
           std::to_string(size) + R"(},"after":[")" + final + R"("]})";
}

// The answer to SIZE after an upload: the server holds `size` bytes.
std::string StoredSize(std::size_t size)
{
    // Starts with a comma because it is appended to Stor(), which ends without one.
    // StoredSize(5000) yields the reply "213 5000".
    return R"(,{"cmd":"SIZE","reply":["213 )" + std::to_string(size) + R"("]})";
}

// Has no comma on either side: a caller that adds RETR behind it supplies one, and a script that
// ends with the refusal needs none.
std::string Rest(const std::string& reply)
{
    // The reply goes in unescaped, so it must hold neither a quote nor a backslash that JSON would
    // read as its own.
    return R"({"cmd":"REST","reply":[")" + reply + R"("]})";
}

// Takes whatever the client sends and gives `final` as the reply after the data. A successful
// upload is followed by SIZE, so a script that wants to decide that answer adds the step behind
// this one.
std::string Stor(const std::string& final = "226 Stored")
{
    return R"({"cmd":"STOR","reply":["150 Go ahead"],"data":{"recv":true},"after":[")" + final +
           R"("]})";
}

// One row of the table: the script for the peer, the call to make and all that is compared
// afterwards. Rows are filled by position, so a row that needs a late field such as `record` has
// to spell out nullptr, nullopt and -1 for the ones before it. A new field belongs at the end with
// a default, or the existing rows shift.
struct TransferCase {
    const char* name;
    bool passive;
    Op op;
    std::string steps;  // after the login
    // The number of commands must match exactly, though each entry is only a prefix. An additional
    // ABOR or a missing QUIT therefore fails the case.
    Strings commands;   // after the login; each the start of the command received
    Outcome outcome;    // a message of "*" is not compared
    Strings events;     // besides connect and disconnect
    // Runs before Connect, with the fixture's handlers already in place, so it can shorten TimeOut
    // or hook an event. The vector is the fixture's own: the row that sets it to {true} expects
    // one "failure 9" and no exception where the same refusal otherwise gives two and an
    // FTPException.
    std::function<void(TNMFTP&, std::vector<bool>& handleFailures)> setUp = nullptr;
    // With nullopt no file is written, which is not the same as writing an empty one. Uploads need
    // it, as it is the source they send.
    std::optional<std::string> localBefore = std::nullopt;
    // Compared with the local "f.bin", so it has a meaning for downloads and resumes only. Resumes
    // that are refused repeat `localBefore` here to show that the file was left as it was.
    std::optional<std::string> localAfter = std::nullopt;
    // Zero is a real expectation, hence the -1 for "skip": a size in the first line of a
    // multi-line reply must not be taken, and that row expects 0.
    std::int64_t totalAtStart = -1; // -1: not compared
    // Each entry is looked for as the start of some line, in whatever order the lines were
    // recorded.
    Strings record = {};            // lines the peer's record must hold
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// TransferCase. Without it a failing case would be printed as a dump of the object's bytes.
void PrintTo(const TransferCase& c, std::ostream* os) { *os << c.name; }

// A download that reads its final reply shows "stop" twice, while an upload shows it once.
// Downloads whose final reply never arrives hold a single "stop" too.
const Strings Success9 = {"start", "stop", "stop", "success 9"};
// A refused reply in a Download or an Upload is reported twice when no handler takes it; a Restore
// reports it once, as "failure 8".
const Strings Failed9Twice = {"failure 9", "failure 9"};

// Runs `extra` after the fixture's own handler of the same event.
void After(TNotifyEvent& event, std::function<void()> extra)
{
    // The old handler is copied into the lambda before the assignment replaces it. A reference to
    // `event` instead would make the new handler call itself without end.
    event = [previous = event, extra](TObject* sender) {
        if (previous)
            previous(sender);
        extra();
    };
}

// Each row joins the step strings above, so those must stay defined ahead of the table: objects at
// namespace scope in one file are initialized in order of definition. To read a row, follow the
// bytes: in RestartAppendsBehindTheLocalFile the local file has 1000 bytes and SIZE says 1500, so
// the client sends REST 1000, the peer sends 500 more, and the file must be PeerPattern(1000)
// followed by PeerPattern(500). The pattern starts afresh in the second part because the peer
// sends its own pattern, not the tail of a real file.
const TransferCase TransferCases[] = {
    // --- passive replies ---
    {"PasvWithoutParenthesesIsRead",
     true,
     Op::Download,
     TypeI +
         R"({"cmd":"PASV","pasv":true,"reply":["227 Entering Passive Mode 127,0,0,1,{h},{l}"]},)" +
         Retr(1000),
     {"TYPE I", "PASV", "RETR f.bin", "QUIT"},
     {},
     Success9,
     nullptr,
     std::nullopt,
     PeerPattern(1000)},
    {"PasvWithBlanks",
     true,
     Op::Download,
     TypeI +
         R"J({"cmd":"PASV","pasv":true,"reply":["227 Entering Passive Mode (127, 0, 0, 1, {h}, {l})"]},)J" +
         Retr(1000),
     {"TYPE I", "PASV", "RETR f.bin", "QUIT"},
     {},
     Success9,
     nullptr,
     std::nullopt,
     PeerPattern(1000)},
    {"Pasv425IsRefusedWithTheServersText",
     true,
     Op::Download,
     TypeI + R"({"cmd":"PASV","reply":["425 All reserved TCP ports are busy"]})",
     {"TYPE I", "PASV", "QUIT"},
     {"FTPException", "425 All reserved TCP ports are busy\r\n"},
     Failed9Twice},
    {"Pasv500IsRefused",
     true,
     Op::Download,
     TypeI + R"({"cmd":"PASV","reply":["500 PASV not understood"]})",
     {"TYPE I", "PASV", "QUIT"},
     {"FTPException", "500 PASV not understood\r\n"},
     Failed9Twice},
    {"HandledPasvRefusalEndsQuietly",
     true,
     Op::Download,
     TypeI + R"({"cmd":"PASV","reply":["500 PASV not understood"]})",
     {"TYPE I", "PASV", "QUIT"},
     {},
     {"failure 9"},
     [](TNMFTP&, std::vector<bool>& handle) { handle = {true}; }},
    // --- PORT replies ---
    {"Port300IsAccepted",
     false,
     Op::Download,
     TypeI + R"({"cmd":"PORT","reply":["300 Odd but fine"]},)" + Retr(10),
     {"TYPE I", "PORT 127,0,0,1,", "RETR f.bin", "QUIT"},
     {},
     Success9,
     nullptr,
     std::nullopt,
     PeerPattern(10)},
    {"Port301IsRefused",
     false,
     Op::Download,
     TypeI + R"({"cmd":"PORT","reply":["301 No"]})",
     {"TYPE I", "PORT 127,0,0,1,", "QUIT"},
     {"FTPException", "301 No\r\n"},
     Failed9Twice},
    {"Port599IsRefused",
     false,
     Op::Download,
     TypeI + R"({"cmd":"PORT","reply":["599 No"]})",
     {"TYPE I", "PORT 127,0,0,1,", "QUIT"},
     {"FTPException", "599 No\r\n"},
     Failed9Twice},
    {"Port600IsAccepted",
     false,
     Op::Download,
     TypeI + R"({"cmd":"PORT","reply":["600 Beyond"]},)" + Retr(10),
     {"TYPE I", "PORT 127,0,0,1,", "RETR f.bin", "QUIT"},
     {},
     Success9,
     nullptr,
     std::nullopt,
     PeerPattern(10)},
    // --- refused commands ---
    {"TypeRefusedBeforeTheDataChannel",
     true,
     Op::Download,
     TypeI.substr(0, 0) + R"({"cmd":"TYPE","reply":["504 Not that type"]})",
     // SIZE and PASV go out with TYPE, in one round trip; the refusal ends the transfer all
     // the same.
     {"TYPE I", "SIZE f.bin", "PASV", "QUIT"},
     {"FTPException", "504 Not that type\r\n"},
     Failed9Twice},
    {"Stor502IsUnsupported",
     false,
     Op::Upload,
     TypeI + Port + R"({"cmd":"STOR","reply":["502 STOR not implemented"]})",
     {"TYPE I", "PORT ", "STOR up.bin", "QUIT"},
     {"FTPException", "502 STOR not implemented\r\n"},
     {"unsupported 9", "failure 9", "failure 9"},
     nullptr,
     std::string(100, 'x')},
    {"Retr550OfARestoreFailsOnce",
     true,
     Op::Restore,
     TypeI + SizeUnknown + Pasv +
         R"({"cmd":"REST","reply":["350 Restarting"]},{"cmd":"RETR","reply":["550 No such file"]})",
     {"TYPE I", "SIZE f.bin", "PASV", "REST 10", "RETR f.bin", "QUIT"},
     {"FTPException", "550 No such file\r\n"},
     {"failure 8"},
     nullptr,
     PeerPattern(10),
     PeerPattern(10)},
    // --- sizes announced in the reply to RETR: only the last line counts ---
    {"SizeInASingleLine",
     true,
     Op::Download,
     TypeI + Pasv +
         Retr(1234, "226 Done", R"("150 Opening data connection for f.bin (1234 bytes).")"),
     {"TYPE I", "PASV", "RETR f.bin", "QUIT"},
     {},
     Success9,
     nullptr,
     std::nullopt,
     PeerPattern(1234),
     1234},
    {"SizeInTheFirstLine",
     true,
     Op::Download,
     TypeI + Pasv + Retr(1234, "226 Done", R"J("150-Opening (1234 bytes)","150 Go")J"),
     {"TYPE I", "PASV", "RETR f.bin", "QUIT"},
     {},
     Success9,
     nullptr,
     std::nullopt,
     PeerPattern(1234),
     0},
    {"SizeInTheMiddleLine",
     false,
     Op::Download,
     TypeI + Port + Retr(1234, "226 Done", R"("150-Here it comes"," 1234 bytes follow","150 Go")"),
     {"TYPE I", "PORT ", "RETR f.bin", "QUIT"},
     {},
     Success9,
     nullptr,
     std::nullopt,
     PeerPattern(1234),
     0},
    {"SizeInTheLastLine",
     false,
     Op::Download,
     TypeI + Port + Retr(1234, "226 Done", R"("150-Here it comes","150 Sending 1234 bytes")"),
     {"TYPE I", "PORT ", "RETR f.bin", "QUIT"},
     {},
     Success9,
     nullptr,
     std::nullopt,
     PeerPattern(1234),
     1234},
    // --- final replies ---
    {"Final226OfAnUpload",
     false,
     Op::Upload,
     TypeI + Port + Stor(),
     {"TYPE I", "PORT ", "STOR up.bin", "SIZE up.bin", "QUIT"},
     {},
     {"start", "stop", "success 9"},
     nullptr,
     PeerPattern(70000),
     std::nullopt,
     -1,
     {"UPLOAD 70000 "}},
    {"Final426OfAnUploadIsAFailure",
     true,
     Op::Upload,
     TypeI + Pasv + Stor("426 Aborted"),
     {"TYPE I", "PASV", "STOR up.bin", "QUIT"},
     {"FTPException", "426 Aborted\r\n"},
     {"start", "stop", "failure 9", "failure 9"},
     nullptr,
     PeerPattern(10)},
    {"Final426OfADownloadIsAFailure",
     true,
     Op::Download,
     TypeI + Pasv + Retr(100, "426 Connection closed; transfer aborted."),
     {"TYPE I", "PASV", "RETR f.bin", "QUIT"},
     {"FTPException", "426 Connection closed; transfer aborted.\r\n"},
     {"start", "stop", "stop", "failure 9", "failure 9"}},
    {"ConnectionClosedInsteadOfTheFinalReply",
     true,
     Op::Download,
     TypeI + Pasv + R"({"cmd":"RETR","reply":["150 Go"],"data":{"send_size":5},"close":true})",
     {"TYPE I", "PASV", "RETR f.bin"},
     {"FTPException", "Connection closed by the server while waiting for the final reply"},
     {"start", "stop", "failure 9"}},
    {"EmptyRemoteFile",
     true,
     Op::Download,
     TypeI + Pasv + Retr(0),
     {"TYPE I", "PASV", "RETR f.bin", "QUIT"},
     {},
     Success9,
     nullptr,
     std::nullopt,
     ""},
    // --- resumed download ---
    {"RestartAppendsBehindTheLocalFile",
     false,
     Op::Restore,
     TypeI + R"({"cmd":"SIZE","reply":["213 1500"]},)" + Port +
         R"({"cmd":"REST","reply":["350 Restarting at 1000"]},)" + Retr(500),
     {"TYPE I", "SIZE f.bin", "PORT ", "REST 1000", "RETR f.bin", "QUIT"},
     {},
     {"start", "stop", "stop", "success 8"},
     nullptr,
     PeerPattern(1000),
     PeerPattern(1000) + PeerPattern(500)},
    // A refused restart would bring the whole file: nothing may be appended.
    {"RefusedRestartEndsBeforeRetr",
     true,
     Op::Restore,
     TypeI + SizeUnknown + Pasv + R"({"cmd":"REST","reply":["502 REST not implemented"]})",
     {"TYPE I", "SIZE f.bin", "PASV", "REST 1000", "QUIT"},
     {"FTPException", "502 REST not implemented\r\n"},
     {"failure 8"},
     nullptr,
     PeerPattern(1000),
     PeerPattern(1000)},
    // --- security ---
    {"ForeignDataPeerIsRejected",
     false,
     Op::Download,
     TypeI + Port +
         R"({"cmd":"RETR","reply":["150 Go"],"data":{"send_size":3000,"foreign_first":true},"after":["226 Done"]})",
     {"TYPE I", "PORT ", "RETR f.bin", "QUIT"},
     {},
     Success9,
     nullptr,
     std::nullopt,
     PeerPattern(3000),
     -1,
     {"FOREIGN_CLOSED"}},
    {"ForeignDataPeerWaitingAlongsideTheServerIsRejected",
     false,
     Op::Upload,
     TypeI + Port +
         R"({"cmd":"STOR","reply":["150 Go"],"data":{"recv":true,"foreign_together":true},"after":["226 Done"]})",
     {"TYPE I", "PORT ", "STOR up.bin", "SIZE up.bin", "QUIT"},
     {},
     {"start", "stop", "success 9"},
     nullptr,
     PeerPattern(3000),
     std::nullopt,
     -1,
     {"FOREIGN_CLOSED", "UPLOAD 3000 "}},
    // --- replies by the protocol's multi-line rule, preliminary and final replies ---
    {"FreeTextInsideAPreliminaryReplyThenA451",
     true,
     Op::Upload,
     TypeI + Pasv +
         R"({"cmd":"STOR","reply":["150-Ready for it","Please send it now.","150 Go"],"data":{"recv":true},"after":["451 Local error"]})",
     {"TYPE I", "PASV", "STOR up.bin", "QUIT"},
     {"FTPException", "451 Local error\r\n"},
     {"start", "stop", "failure 9", "failure 9"},
     nullptr,
     PeerPattern(10)},
    {"MorePreliminaryRepliesThenCutShort",
     true,
     Op::Download,
     TypeI + Pasv + Retr(100, "125 Still going\",\"426 Cut short"),
     {"TYPE I", "PASV", "RETR f.bin", "QUIT"},
     {"FTPException", "426 Cut short\r\n"},
     {"start", "stop", "stop", "failure 9", "failure 9"}},
    {"PreliminaryRepliesAfterTheDataAreSkipped",
     false,
     Op::Download,
     TypeI + Port + Retr(100, "125 Still going\",\"226 Done"),
     {"TYPE I", "PORT ", "RETR f.bin", "QUIT"},
     {},
     Success9,
     nullptr,
     std::nullopt,
     PeerPattern(100)},
    {"FinalReplyOf350IsNoSuccess",
     true,
     Op::Download,
     TypeI + Pasv + Retr(100, "350 Odd"),
     {"TYPE I", "PASV", "RETR f.bin", "QUIT"},
     {"FTPException", "350 Odd\r\n"},
     {"start", "stop", "stop", "failure 9", "failure 9"}},
    {"RetrAnsweredWithoutAPreliminaryReply",
     true,
     Op::Download,
     TypeI + Pasv + R"({"cmd":"RETR","reply":["226 Nothing to send"]})",
     {"TYPE I", "PASV", "RETR f.bin", "QUIT"},
     {"FTPException", "226 Nothing to send\r\n"},
     Failed9Twice},
    // --- passive fields ---
    {"PasvFieldBeyond255",
     true,
     Op::Download,
     TypeI + R"J({"cmd":"PASV","reply":["227 Entering Passive Mode (127,0,0,1,256,1)"]})J",
     {"TYPE I", "PASV", "QUIT"},
     {"FTPException",
      "Passive reply field out of range (0 to 255): 227 Entering Passive Mode (127,0,0,1,256,1)"},
     Failed9Twice},
    {"PasvFieldBeyond32Bits",
     true,
     Op::Download,
     TypeI +
         R"J({"cmd":"PASV","reply":["227 Entering Passive Mode (127,0,0,1,2147483647,99999999999)"]})J",
     {"TYPE I", "PASV", "QUIT"},
     {"FTPException", "*"},
     Failed9Twice},
    // --- every wait ends ---
    {"FinalReplyNeverComes",
     true,
     Op::Download,
     TypeI + Pasv + R"({"cmd":"RETR","reply":["150 Go"],"data":{"send_size":10}})",
     // Closed at once: a late final reply would answer the next command.
     {"TYPE I", "PASV", "RETR f.bin"},
     {"ESockError", "Timed out after 400 ms waiting for the final reply"},
     {"start", "stop", "failure 9"},
     [](TNMFTP& f, std::vector<bool>&) { f.TimeOut = 400; }},
    {"ActiveRefusedAfterThePreliminaryReply",
     false,
     Op::Download,
     TypeI + Port + R"({"cmd":"RETR","reply":["150 Opening","425 No data connection"]})",
     {"TYPE I", "PORT ", "RETR f.bin", "QUIT"},
     {"FTPException", "425 No data connection\r\n"},
     Failed9Twice},
    {"ActiveWithOnlyAForeignPeer",
     false,
     Op::Upload,
     TypeI + Port + R"({"cmd":"STOR","reply":["150 Go"],"data":{"foreign_only":true}})",
     {"TYPE I", "PORT ", "STOR up.bin", "ABOR", "QUIT"},
     {"ESockError", "Timed out after 600 ms waiting for the server's data connection"},
     {"failure 9"},
     [](TNMFTP& f, std::vector<bool>&) { f.TimeOut = 600; },
     PeerPattern(10),
     std::nullopt,
     -1,
     {"FOREIGN_CLOSED"}},
    {"DataStallsDuringAReceive",
     true,
     Op::Download,
     TypeI + Pasv +
         R"({"cmd":"RETR","reply":["150 Go"],"data":{"send_size":100,"stall":true},"after":["226 Done"]})",
     {"TYPE I", "PASV", "RETR f.bin", "ABOR", "QUIT"},
     {"ESockError", "Timed out after 400 ms waiting for data from the server"},
     {"start", "failure 9"},
     [](TNMFTP& f, std::vector<bool>&) { f.TimeOut = 400; }},
    {"DataStallsDuringAResumedReceive",
     true,
     Op::Restore,
     TypeI + SizeUnknown + Pasv + R"({"cmd":"REST","reply":["350 Restarting"]},)" +
         R"({"cmd":"RETR","reply":["150 Go"],"data":{"send_size":100,"stall":true},"after":["226 Done"]})",
     {"TYPE I", "SIZE f.bin", "PASV", "REST 10", "RETR f.bin", "ABOR", "QUIT"},
     {"ESockError", "Timed out after 400 ms waiting for data from the server"},
     {"start"},
     [](TNMFTP& f, std::vector<bool>&) { f.TimeOut = 400; },
     PeerPattern(10)},
    {"ServerStopsReadingAnUpload",
     true,
     Op::Upload,
     TypeI + Pasv +
         R"({"cmd":"STOR","reply":["150 Go"],"data":{"hold":true},"after":["226 Done"]})",
     {"TYPE I", "PASV", "STOR up.bin", "QUIT"},
     {"ESockError", "Timed out after 400 ms waiting for the server to take more data"},
     {"start", "failure 9"},
     [](TNMFTP& f, std::vector<bool>&) { f.TimeOut = 400; },
     PeerPattern(24 << 20)},
    // --- an upload is done when the server holds it ---
    {"AResetUploadIsAFailureEvenWhen226Follows",
     true,
     Op::Upload,
     TypeI + Pasv +
         R"({"cmd":"STOR","reply":["150 Go"],"data":{"recv_limit":1000},"after":["226 Done"]})",
     {"TYPE I", "PASV", "STOR up.bin", "QUIT"},
     {"ESockError", "*"},
     {"start", "failure 9"},
     nullptr,
     PeerPattern(3000000),
     std::nullopt,
     -1,
     {"RESET_AFTER 1000"}},
    {"AStoredSizeShortOfWhatWasSentIsAFailure",
     true,
     Op::Upload,
     TypeI + Pasv + Stor() + R"(,{"cmd":"SIZE","reply":["213 1000"]})",
     {"TYPE I", "PASV", "STOR up.bin", "SIZE up.bin", "QUIT"},
     {"FTPException", "The server holds 1000 bytes of up.bin, but 30000 bytes were sent"},
     {"start", "stop", "failure 9", "failure 9"},
     nullptr,
     PeerPattern(30000)},
    // A broken-off upload ends its data connection as broken (the peer sees an error, never a
    // clean end) and says ABOR.
    {"AnAbortedUploadEndsWithAResetAndAbor",
     true,
     Op::Upload,
     TypeI + Pasv + Stor("426 Broken") + R"(,{"cmd":"ABOR","reply":["226 Aborted"]})",
     {"TYPE I", "PASV", "STOR up.bin", "ABOR", "QUIT"},
     {"EAbortError", "Socket send aborted"},
     {"start", "failure 9"},
     [](TNMFTP& f, std::vector<bool>&) { f.OnPacketSent = [&f](TObject*) { f.Abort(); }; },
     PeerPattern(8 << 20),
     std::nullopt,
     -1,
     {"DATA_ERROR"}},
    // A server that answers 350 to REST, announces the rest and sends the whole file.
    {"AResumeThatGetsMoreThanAnnouncedFailsAndKeepsTheLocalPart",
     true,
     Op::Restore,
     TypeI + SizeUnknown + Pasv + Rest("350 Restarting") + "," +
         Retr(300, "226 Done", R"J("150 Opening f.bin (200 bytes)")J"),
     {"TYPE I", "SIZE f.bin", "PASV", "REST 100", "RETR f.bin", "QUIT"},
     {"FTPException", "Received 300 bytes, more than the 200 bytes the server announced"},
     {"start", "stop", "stop", "failure 8"},
     nullptr,
     PeerPattern(100),
     PeerPattern(100)},
    // No data connection in active mode: the same transfer once more in passive mode, a resume
    // with its REST again.
    {"ActiveRefusedResumeIsTriedAgainPassiveWithItsRest",
     false,
     Op::Restore,
     TypeI + SizeUnknown + Port + Rest("350 Restarting") +
         R"(,{"cmd":"RETR","reply":["425 Can't open data connection"]},)" + SizeUnknown +
         Pasv + Rest("350 Restarting") + "," + Retr(90),
     // TYPE I holds for the login: the second try asks SIZE alone.
     {"TYPE I", "SIZE f.bin", "PORT ", "REST 10", "RETR f.bin", "SIZE f.bin", "PASV",
      "REST 10", "RETR f.bin", "QUIT"},
     {},
     {"start", "stop", "stop", "success 8"},
     [](TNMFTP& f, std::vector<bool>&) { f.DataModeFallback = true; },
     PeerPattern(10),
     PeerPattern(10) + PeerPattern(90)},
    {"DataConnectionResetDuringAReceive",
     true,
     Op::Download,
     TypeI + Pasv +
         R"({"cmd":"RETR","reply":["150 Go"],"data":{"send_size":20000,"reset":true},"after":["226 Done"]})",
     {"TYPE I", "PASV", "RETR f.bin", "ABOR", "QUIT"},
     {"ESockError", "*"},
     {"start", "failure 9"}},
    // --- resume never corrupts ---
    {"RestAnswered200",
     true,
     Op::Restore,
     TypeI + SizeUnknown + Pasv + Rest("200 Fine"),
     {"TYPE I", "SIZE f.bin", "PASV", "REST 10", "QUIT"},
     {"FTPException", "200 Fine\r\n"},
     {"failure 8"},
     nullptr,
     PeerPattern(10),
     PeerPattern(10)},
    {"RestAnswered202",
     true,
     Op::Restore,
     TypeI + SizeUnknown + Pasv + Rest("202 Superfluous"),
     {"TYPE I", "SIZE f.bin", "PASV", "REST 10", "QUIT"},
     {"FTPException", "202 Superfluous\r\n"},
     {"failure 8"},
     nullptr,
     PeerPattern(10),
     PeerPattern(10)},
    {"RestAnsweredWithText",
     true,
     Op::Restore,
     TypeI + SizeUnknown + Pasv + Rest("Sure thing"),
     {"TYPE I", "SIZE f.bin", "PASV", "REST 10", "QUIT"},
     {"FTPException", "Sure thing\r\n"},
     {"failure 8"},
     nullptr,
     PeerPattern(10),
     PeerPattern(10)},
    {"RestAnswered600",
     true,
     Op::Restore,
     TypeI + SizeUnknown + Pasv + Rest("600 Beyond"),
     {"TYPE I", "SIZE f.bin", "PASV", "REST 10", "QUIT"},
     {"FTPException", "600 Beyond\r\n"},
     {"failure 8"},
     nullptr,
     PeerPattern(10),
     PeerPattern(10)},
    {"MultiLineRestReplyIsReadWhole",
     true,
     Op::Restore,
     TypeI + SizeUnknown + Pasv + R"({"cmd":"REST","reply":["350-Restarting","350 at 10"]},)" +
         Retr(5),
     {"TYPE I", "SIZE f.bin", "PASV", "REST 10", "RETR f.bin", "QUIT"},
     {},
     {"start", "stop", "stop", "success 8"},
     nullptr,
     PeerPattern(10),
     PeerPattern(10) + PeerPattern(5)},
    {"LocalFileLargerThanTheRemoteOne",
     true,
     Op::Restore,
     TypeI + R"({"cmd":"SIZE","reply":["213 3000"]})",
     {"TYPE I", "SIZE f.bin", "QUIT"},
     {"FTPException", "*"},
     {"failure 8"},
     nullptr,
     PeerPattern(3500),
     PeerPattern(3500)},
    {"LocalFileCompleteAlready",
     true,
     Op::Restore,
     TypeI + R"({"cmd":"SIZE","reply":["213 3000"]})",
     {"TYPE I", "SIZE f.bin", "QUIT"},
     {},
     {"success 8"},
     nullptr,
     PeerPattern(3000),
     PeerPattern(3000)},
    {"ResumedReceiveShortOfTheRemoteSize",
     true,
     Op::Restore,
     TypeI + R"({"cmd":"SIZE","reply":["213 2000"]},)" + Pasv + Rest("350 Restarting") + "," +
         Retr(500),
     {"TYPE I", "SIZE f.bin", "PASV", "REST 1000", "RETR f.bin", "QUIT"},
     {"FTPException", "The local file holds 1500 bytes, but the remote file has 2000"},
     {"start", "stop", "stop", "failure 8"},
     nullptr,
     PeerPattern(1000)},
    {"FreshReceiveShortOfTheAnnouncedSize",
     true,
     Op::Download,
     TypeI + Pasv + Retr(1000, "226 Done", R"J("150 Opening f.bin (20000 bytes)")J"),
     {"TYPE I", "PASV", "RETR f.bin", "QUIT"},
     {"FTPException", "The local file holds 1000 bytes, but the remote file has 20000"},
     {"start", "stop", "stop", "failure 9", "failure 9"}},
    // --- cancel and abort ---
    {"CancelBeforeTheDataPhaseIsAFailureWithAbor",
     true,
     Op::Download,
     TypeI + Pasv + Retr(100) + R"(,{"cmd":"ABOR","reply":["226 Aborted"]})",
     {"TYPE I", "PASV", "RETR f.bin", "ABOR", "QUIT"},
     {"EAbortError", "Transfer canceled"},
     {"start", "stop", "stop", "failure 9"},
     [](TNMFTP& f, std::vector<bool>&) { After(f.OnTransactionStart, [&f] { f.Cancel(); }); }},
    // The client's time-out ends the wait for the reply to RETR.
    {"TimeOutWhileTheReplyIsAwaited",
     true,
     Op::Download,
     TypeI + Pasv + R"({"cmd":"RETR","delay":0.6,"reply":["150 Late"]})",
     // QUIT's brief wait ends before the peer reads again; the reset then drops the QUIT.
     {"TYPE I", "PASV", "RETR f.bin"},
     {"ESockError", "Timed out after 200 ms waiting for the reply to RETR"},
     {"failure 9"},
     [](TNMFTP& f, std::vector<bool>&) { f.TimeOut = 200; }},
    {"AbortDuringTheDataPhase",
     true,
     Op::Download,
     TypeI + Pasv + Retr(1000),
     {"TYPE I", "PASV", "RETR f.bin", "ABOR", "QUIT"},
     {"EAbortError", "Socket send aborted"},
     {"start", "failure 9"},
     [](TNMFTP& f, std::vector<bool>&) { f.OnPacketRecvd = [&f](TObject*) { f.Abort(); }; }},
};

// Adds the table's parameter to the client fixture. GoogleTest builds a new object for each case,
// so handlers, time-outs and recorded events of one row do not reach the next.
class TransferScriptTest : public FtpClientTest,
                           public ::testing::WithParamInterface<TransferCase> {
protected:
    // Belongs to the single case, so a resume finds only the "f.bin" that its own row wrote.
    testsupport::TempDir local;
};

// Plays one row from login to QUIT and checks it from both ends: first the client's outcome,
// events and file, then what the peer received. The order matters, because the peer's record is
// complete only after the disconnect, and the client's events are compared before that disconnect
// can add to them.
TEST_P(TransferScriptTest, FollowsTheScript)
{
    const TransferCase& c = GetParam();
    // The peer must exist before the client is configured, as its port is known only then.
    // LoginSteps ends without a comma, so one is put in between.
    ScriptedPeer peer(Scenario(LoginSteps + "," + c.steps));
    Target(peer.port());
    ftp->Passive = c.passive;
    // Recorded in the same list as the other events, so its place counts too: a 502 to STOR must
    // give "unsupported 9" ahead of the two failures.
    ftp->OnUnSupportedFunction = [this](TCmdType code) {
        events.push_back("unsupported " + std::to_string(code));
    };
    // Comes after the defaults, so a row can override them, and before Connect, so a short TimeOut
    // already holds during the login.
    if (c.setUp)
        c.setUp(*ftp, handleFailures);
    ftp->Connect();
    // Drops what the login recorded; the rows list the events of the transfer alone.
    events.clear();

    // The name has to agree with the one written just below, or an upload would find no source and
    // a resume nothing to continue.
    const std::string localFile = local.file(c.op == Op::Upload ? "up.bin" : Remote);
    if (c.localBefore)
        local.write(c.op == Op::Upload ? "up.bin" : Remote, *c.localBefore);
    // The exception is caught and kept as kind and message, so the checks below also run for a
    // transfer that failed. A row with a default Outcome expects that nothing was thrown.
    const Outcome outcome = Attempt([&] {
        switch (c.op) {
        case Op::Download: ftp->Download(Remote, localFile); break;
        // Takes the length of the existing local file as its starting point: 10 bytes on disk give
        // "REST 10".
        case Op::Restore: ftp->DownloadRestore(Remote, localFile); break;
        case Op::Upload: ftp->Upload(localFile, "up.bin"); break;
        }
    });
    // Compared even where the message is "*", so such a row still tells an ESockError from an
    // FTPException.
    EXPECT_EQ(outcome.kind, c.outcome.kind);
    if (c.outcome.message != "*") {
        EXPECT_EQ(outcome.message, c.outcome.message);
    }
    // Holds for every row, whether it succeeded, was refused, timed out or was aborted: no
    // transfer may leave its data connection behind.
    EXPECT_EQ(ftp->DataSocket, nullptr);
    // When the server drops the control connection, its close may come at any pump.
    std::erase(events, "disconnect");
    // Order and number both count. A second "stop" or a single "failure 9" where two are expected
    // fails the case.
    EXPECT_EQ(events, c.events);
    // Only the rows about announced sizes set this. "150 Sending 1234 bytes" as the last line
    // gives 1234, the same number in an earlier line gives 0.
    if (c.totalAtStart >= 0) {
        EXPECT_EQ(totalAtStart, c.totalAtStart);
    }
    // Read while the client is still connected, so the file must be complete when the call returns
    // and not just after the disconnect.
    if (c.localAfter) {
        EXPECT_EQ(local.read(Remote), *c.localAfter);
        // Limited to fresh downloads, where the bytes received and the length of the file are the
        // same number. After a resume the file also holds the part that was there before.
        if (c.op == Op::Download) {
            EXPECT_EQ(ftp->BytesTotal, std::int64_t(c.localAfter->size()));
        }
    }
    // Some rows end with the connection already closed, by the peer or by the client after a
    // time-out, and list no QUIT. For the others an error while disconnecting is dropped, since
    // the outcome of the transfer has been checked by now.
    if (ftp->Connected)
        Attempt([&] { ftp->Disconnect(); });

    // Fetched after the disconnect so that QUIT is in it. The record mixes commands, marked "CMD
    // ", with notes such as "UPLOAD 3000 " or "FOREIGN_CLOSED".
    const Strings record = peer.record();
    Strings commands;
    // rfind with position 0 can match only at the start of the line, so this is a prefix test. The
    // four characters of "CMD " are cut off and the bare command stays.
    for (const std::string& line : record)
        if (line.rfind("CMD ", 0) == 0)
            commands.push_back(line.substr(4));
    // Must stop the test, not just mark it failed: erasing two elements from a shorter vector is
    // undefined.
    ASSERT_GE(commands.size(), 2u);
    commands.erase(commands.begin(), commands.begin() + 2); // the login
    // Also an ASSERT, because the loop below uses one index for both lists.
    ASSERT_EQ(commands.size(), c.commands.size()) << ::testing::PrintToString(commands);
    // Expected entries are prefixes, so "PORT 127,0,0,1," accepts any port while "REST 10" still
    // needs its offset.
    for (std::size_t i = 0; i < commands.size(); ++i)
        EXPECT_EQ(commands[i].rfind(c.commands[i], 0), 0u) << commands[i];
    // The notes that rows ask for end in a blank after the number, which keeps "UPLOAD 3000 " from
    // matching an upload of 30000 bytes.
    for (const std::string& expected : c.record) {
        bool found = false;
        for (const std::string& line : record)
            found = found || line.rfind(expected, 0) == 0;
        EXPECT_TRUE(found) << "peer record lacks " << expected << ": "
                           << ::testing::PrintToString(record);
    }
}

// The row's name becomes part of the test's name. It must be unique in the table and made of
// letters and digits, since GoogleTest rejects blanks, punctuation and duplicates.
INSTANTIATE_TEST_SUITE_P(Cases, TransferScriptTest, ::testing::ValuesIn(TransferCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A command argument with CR, LF or NUL never reaches the server.
TEST_F(FtpClientTest, FileNamesWithLineBreaksAreRefusedBeforeAnythingIsSent)
{
    testsupport::TempDir local;
    // The source exists, so the refused upload can only be due to the remote name.
    local.write("up.bin", "data");
    // The script ends with the login, as no transfer command is expected to arrive.
    ScriptedPeer peer(Scenario(LoginSteps));
    Target(peer.port());
    ftp->Connect();
    events.clear();
    // Each name carries another of the three characters. The one with NUL is built with its
    // length, 3; from the plain literal the string would end at the NUL and be the harmless name
    // "a".
    const std::vector<std::function<void()>> transfers = {
        [&] { ftp->Download("a\r\nDELE b", local.file("a")); },
        [&] { ftp->DownloadRestore(std::string("a\0b", 3), local.file("a")); },
        [&] { ftp->Upload(local.file("up.bin"), "up\n.bin"); },
    };
    for (const auto& transfer : transfers) {
        const Outcome outcome = Attempt(transfer);
        // The kind is the plain "Exception" and not the "FTPException" that the table expects for
        // refused replies: no server reply is involved here.
        EXPECT_EQ(outcome.kind, "Exception");
        EXPECT_EQ(outcome.message, "Invalid character in FTP command argument");
    }
    // Three calls give two events: one from Download and one from Upload.
    EXPECT_EQ(events, Strings({"failure 9", "failure 9"})); // the restore has no outer handler
    ftp->Disconnect();
    // The whole list is compared, so a "DELE b" split off by the line break would show up as a
    // command of its own.
    EXPECT_EQ(peer.commands(), Strings({"USER anonymous", "PASS guest@example.org", "QUIT"}));
}

// A transfer started from inside a running one is refused before anything is sent; the
// gauge's getters follow the receive and fall back to 0 after it.
TEST_F(FtpClientTest, ASecondTransferIsRefusedWhileOneRuns)
{
    testsupport::TempDir local;
    local.write("up.bin", "data");
    // The reply to RETR announces 3000 bytes, and the peer sends as many. RemoteFileSize can
    // therefore be checked against a known figure during the receive.
    ScriptedPeer peer(Scenario(LoginSteps + "," + TypeI + Pasv +
                               Retr(3000, "226 Done", R"J("150 Opening f.bin (3000 bytes)")J")));
    Target(peer.port());
    ftp->Passive = true;
    Strings refusals;
    // One pair for each receive event: the announced size and the bytes that the local file holds
    // by then.
    std::vector<std::pair<std::int64_t, std::int64_t>> gauge;
    // Runs inside the outer Download, which is what makes the calls below nested ones.
    ftp->OnPacketRecvd = [&](TObject*) {
        gauge.emplace_back(ftp->RemoteFileSize(), ftp->LocalFileBytes());
        // The calls are tried at the first event only. Data may arrive in several pieces, and each
        // further round would add three messages to the list; the gauge above is still taken every
        // time.
        if (!refusals.empty())
            return;
        // Attempt keeps the refusals from leaving the handler, so the outer download goes on. The
        // local name "other" differs from the outer target, so a nested call that did start to
        // write would leave a file to find.
        for (const auto& transfer : std::vector<std::function<void()>>{
                 [&] { ftp->Download(Remote, local.file("other")); },
                 [&] { ftp->DownloadRestore(Remote, local.file("other")); },
                 [&] { ftp->Upload(local.file("up.bin"), "up.bin"); }})
            refusals.push_back(Attempt(transfer).message);
    };
    ftp->Connect();
    // Connected but idle: the getter must give 0 before the first transfer as well as after it.
    EXPECT_EQ(ftp->RemoteFileSize(), 0);
    ftp->Download(Remote, local.file(Remote));
    // Parentheses, not braces: this is the vector of three equal strings, one for each kind of
    // transfer.
    EXPECT_EQ(refusals, Strings(3, "A transfer is already running"));
    // back() on an empty vector is undefined, so the test stops here if no event came.
    ASSERT_FALSE(gauge.empty());
    // Only the last pair is compared, since the split of the 3000 bytes into events is not fixed.
    EXPECT_EQ(gauge.back(), std::make_pair(std::int64_t(3000), std::int64_t(3000)));
    EXPECT_EQ(ftp->RemoteFileSize(), 0);
    EXPECT_EQ(ftp->LocalFileBytes(), 0);
    // The outer transfer must come through unharmed by the three refused ones.
    EXPECT_EQ(local.read(Remote), PeerPattern(3000));
    EXPECT_FALSE(std::filesystem::exists(local.file("other")));
    ftp->Disconnect();
    // One TYPE, one PASV and one RETR: nothing of the nested calls reached the peer.
    EXPECT_EQ(peer.commands(), Strings({"USER anonymous", "PASS guest@example.org", "TYPE I",
                                        "PASV", "RETR f.bin", "QUIT"}));
}

// Sending ends at the end of the data: a FIFO and a file under /proc go whole, and a file
// that grows while it is sent fails instead of going as a snapshot.
TEST_F(FtpClientTest, SendingEndsAtTheEndOfTheData)
{
    testsupport::TempDir local;
    const std::string fifo = local.file("fifo");
    // An ASSERT because the rest relies on the FIFO; if it were missing, the writer thread would
    // not be writing into a pipe.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Files under /proc report a size of 0 and yield their text only when read. The length to
    // expect is thus taken by reading the file, not by asking for its size.
    const std::string version = testsupport::ReadWholeFile("/proc/version");
    // Written in full now and made longer later, during its own upload.
    local.write("grows.bin", PeerPattern(300000));
    // TYPE I once: it holds for the login.
    ScriptedPeer peer(Scenario(LoginSteps + "," + TypeI + Pasv + Stor() + StoredSize(100000) +
                               "," + Pasv + Stor() + StoredSize(version.size()) + "," + Pasv +
                               Stor() + R"(,{"cmd":"ABOR","reply":["226 Aborted"]})"));
    Target(peer.port());
    ftp->Passive = true;
    ftp->Connect();
    // Opening a FIFO for writing blocks until a reader opens it, and the reader is the Upload on
    // this thread. The writer needs a thread of its own, or neither side would get past the
    // opening. The 100000 bytes also exceed the usual 64 KiB of a pipe, so they cannot all wait in
    // it at once.
    std::thread writer([&] { testsupport::WriteWholeFile(fifo, PeerPattern(100000)); });
    const Outcome fromFifo = Attempt([&] { ftp->Upload(fifo, "fifo.bin"); });
    // Comes before the checks, and Attempt has caught any exception by then, so the join is
    // reached either way. Destroying a thread that is still joinable would end the whole program.
    writer.join();
    EXPECT_EQ(fromFifo.kind, "") << fromFifo.message;
    EXPECT_EQ(Attempt([&] { ftp->Upload("/proc/version", "version"); }).kind, "");
    bool grown = false;
    // Set only now, so that the first two uploads run without it.
    ftp->OnPacketSent = [&](TObject*) {
        // The stream is a temporary and closes at the end of the statement, so the 4 bytes are in
        // the file before the upload continues. The flag limits this to the first event: the file
        // grows once, from 300000 to 300004 bytes.
        if (!grown)
            std::ofstream(local.file("grows.bin"), std::ios::app) << "more";
        grown = true;
    };
    // The script answers ABOR for this upload in place of a SIZE.
    const Outcome changed = Attempt([&] { ftp->Upload(local.file("grows.bin"), "grows.bin"); });
    EXPECT_EQ(changed.message,
              "File " + local.file("grows.bin") + " changed while it was being sent");
    ftp->Disconnect();
    const Strings record = peer.record();
    // The first element is spelled out as std::string because all elements of the braced list must
    // have the same type for the loop. The blank after the number makes the byte count exact.
    for (const std::string& upload :
         {std::string("UPLOAD 100000 "), "UPLOAD " + std::to_string(version.size()) + " "}) {
        // Searches the whole record, as the notes stand between the commands.
        EXPECT_TRUE(std::any_of(record.begin(), record.end(), [&](const std::string& line) {
            return line.rfind(upload, 0) == 0;
        })) << upload << ::testing::PrintToString(record);
    }
}

// A source that cannot be opened, or a FIFO no one writes, ends before anything goes out that
// could change the server's file: STOR would empty it.
TEST_F(FtpClientTest, ASourceThatCannotBeReadSendsNothing)
{
    testsupport::TempDir local;
    const std::string fifo = local.file("fifo");
    // Nobody opens this FIFO for writing during the test, so a read from it would wait without end
    // if the client set no limit.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ScriptedPeer peer(Scenario(LoginSteps));
    Target(peer.port());
    ftp->Passive = true;
    // Bounds the wait for the FIFO's missing writer, and its value returns in the message below.
    ftp->TimeOut = 300;
    ftp->Connect();
    // A socket's name opens as no file at all, whoever runs the test.
    const std::string socketNode = testsupport::MakeSocketNode(local.file("socket"));
    // Only the start is compared; what follows it is left open.
    EXPECT_EQ(Attempt([&] { ftp->Upload(socketNode, "up.bin"); }).message.rfind("Cannot open file", 0),
              0u);
    // The text names the local path, which sets it apart from the table's time-out "waiting for
    // data from the server".
    EXPECT_EQ(Attempt([&] { ftp->Upload(fifo, "up.bin"); }).message,
              "Timed out after 300 ms waiting for data from " + fifo);
    ftp->Disconnect();
    // Not even TYPE or PASV appears, so the source is tried before the transfer's first command.
    EXPECT_EQ(peer.commands(), Strings({"USER anonymous", "PASS guest@example.org", "QUIT"}));
}

// A local name that is no regular file is refused before anything is sent, and never opened.
// A FIFO is written straight through, and is never resumed: one without its reader, and any
// resume into it, fail before anything is asked of the server.
TEST_F(FtpClientTest, ReceivingIntoAFifoWithoutItsReaderIsRefusedBeforeAnythingIsSent)
{
    testsupport::TempDir local;
    const std::string fifo = local.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ScriptedPeer peer(Scenario(LoginSteps));
    Target(peer.port());
    ftp->Connect();
    // The text is the system's message for ENXIO, which a non-blocking open for writing returns
    // when a FIFO has no reader. A blocking open would wait for one instead of failing.
    EXPECT_EQ(Attempt([&] { ftp->Download(Remote, fifo); }).message,
              "Cannot create file " + fifo + ": No such device or address");
    // Another message than for the download: here the kind of file is the reason, so a waiting
    // reader would not help.
    EXPECT_EQ(Attempt([&] { ftp->DownloadRestore(Remote, fifo); }).message,
              "Cannot open file " + fifo + ": not a regular file");
    ftp->Disconnect();
    // Compared after both calls, so it shows for the two of them that nothing was asked of the
    // server.
    EXPECT_EQ(peer.commands(), Strings({"USER anonymous", "PASS guest@example.org", "QUIT"}));
}

// Runs an upload and a download over one login to check the status texts and the counters. Two
// things differ by design: BytesSent counts only while a transfer runs, whereas BytesTotal keeps
// its figure afterwards.
TEST_F(FtpClientTest, TransferStatusTextsAndBytesSent)
{
    testsupport::TempDir local;
    local.write("up.bin", PeerPattern(5000));
    // TYPE is scripted once for both transfers, while each has its own PASV. The size step between
    // them answers the check after the upload; with another number there the upload would fail.
    ScriptedPeer peer(Scenario(LoginSteps + "," + TypeI + Pasv + Stor() + StoredSize(5000) + "," +
                               Pasv + Retr(1234, "226 Done",
                                    R"("150 Opening data connection for f.bin (1234 bytes).")")));
    Target(peer.port());
    ftp->Passive = true;
    std::int64_t sentSeen = 0;
    // Overwritten at each event, so what remains is the count at the last one, which must be the
    // full 5000.
    ftp->OnPacketSent = [&](TObject*) { sentSeen = ftp->BytesSent(); };
    ftp->Connect();
    ftp->Upload(local.file("up.bin"), "");
    EXPECT_EQ(sentSeen, 5000);
    EXPECT_EQ(ftp->BytesSent(), 0); // no transfer runs
    // Read between the two transfers, while it still belongs to the upload.
    EXPECT_EQ(ftp->BytesTotal, 5000);
    // The status text carries the local path as it was given, unlike the command checked at the
    // end.
    EXPECT_TRUE(Reported("STOR " + local.file("up.bin")));
    ftp->Download(Remote, local.file("down.bin"));
    EXPECT_TRUE(Reported("RETR f.bin"));
    // Here 1234 is both the number of bytes sent by the peer and the size announced in its reply
    // to RETR.
    EXPECT_TRUE(Reported("Received 1234 Bytes"));
    // The server's reply is reported with its line ending, just as the exceptions in the table
    // carry it.
    EXPECT_TRUE(Reported("226 Done\r\n"));
    ftp->Disconnect();
    const Strings commands = peer.commands();
    // Guards the index below. Entries 0 to 3 are USER, PASS, TYPE and PASV, so the upload's STOR
    // is number 4.
    ASSERT_GE(commands.size(), 5u);
    EXPECT_EQ(commands[4], "STOR up.bin"); // the bare name, not the path
}

} // namespace
