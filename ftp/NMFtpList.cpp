// TNMFTP::List: a remote folder's listing over a data connection of its own (MLSD where the
// server offers it, else LIST), streamed line by line into OnListItem and, parsed, OnListEntry.
// Beside it the folder and time commands a tree transfer needs.
#include "NMFtp.h"

#include <chrono>

namespace {

// A line longer than this is no listing line anyone writes: what came is handed on as a line
// of unknown kind (never as a name), the rest up to its end dropped, so an endless line cannot
// fill memory.
constexpr std::size_t MaxListLineBytes = 16 * 1024;

// Cuts the data into lines as it comes; `cut` tells a line that was too long to take whole.
class TListingLines {
public:
    using TEmit = std::function<void(const std::string& line, bool cut)>;
    explicit TListingLines(TEmit emit) : FEmit(std::move(emit)) {}

    void Add(const char* data, int size) {
        for (int i = 0; i < size; ++i) {
            const char c = data[i];
            if (c == '\n') {
                if (!FSkipping)
                    Flush(false);
                FSkipping = false;
                FLine.clear();
                ++FEnded;
            } else if (!FSkipping) {
                FLine += c;
                if (FLine.size() >= MaxListLineBytes) {
                    Flush(true);
                    FLine.clear();
                    FSkipping = true;
                }
            }
        }
    }

    // A last line without its line end.
    void Finish() {
        if (!FSkipping)
            Flush(false);
        FLine.clear();
    }

    // How many line ends have come.
    std::uint64_t Ended() const { return FEnded; }

private:
    void Flush(bool cut) {
        if (!cut && !FLine.empty() && FLine.back() == '\r')
            FLine.pop_back(); // the CR of CRLF; another one before it belongs to the name
        if (!FLine.empty())
            FEmit(FLine, cut);
    }

    TEmit FEmit;
    std::string FLine;
    bool FSkipping = false;
    std::uint64_t FEnded = 0;
};

} // namespace

void TNMFTP::List(const std::string& folder) {
    TRunningMark running(*this);
    RequireCommandArgument(folder);
    TQuietFailures quiet(*this);
    const TListToday today = TodayUtc();
    RunTransferInEitherMode(true, true, [&] {
        // RFC 3659 servers name MLST in FEAT and then take MLSD too. PASV needs no answer of
        // theirs: it goes in the same round trip.
        std::optional<TReply> passive;
        PreambleAndPassive(CmdTransfer, true, {}, passive);
        const bool mlsd = ServerFeatures().Names.count("MLST") != 0;
        std::int64_t listed = 0;
        TListingLines lines([&](const std::string& line, bool cut) {
            Fire(OnListItem, line);
            if (!ParseList)
                return;
            if (cut) {
                TListEntry unknown;
                unknown.Name = unknown.Raw = line;
                Fire(OnListEntry, unknown);
            } else if (mlsd) {
                if (const TListEntry entry = ParseMlsdLine(line); !entry.Self)
                    Fire(OnListEntry, entry);
            } else if (const std::optional<TListEntry> entry = ParseListLine(line, today)) {
                Fire(OnListEntry, *entry);
            }
        });
        OpenDataChannel(CmdTransfer, passive);
        const std::string command =
            std::string(mlsd ? "MLSD" : "LIST") + (folder.empty() ? "" : " " + folder);
        ReportCommand(command);
        const TReply reply = DataCommand(command, CmdTransfer);
        if (!Passive)
            AcceptDataConnection(CmdTransfer);
        SecureDataConnection();
        if (OnTransactionStart)
            OnTransactionStart(this);
        const bool dataPhase = !Canceled && !TimedOut;
        // Each TimeOut must bring a whole line: a server that trickles bytes would otherwise
        // hold the caller for as long as it likes.
        auto lineDue = std::chrono::steady_clock::now();
        const auto timeOut = std::chrono::milliseconds(TimeOut);
        if (dataPhase)
            MoveData(
                [&] {
                    DataSocket->ReceiveStream([&](const char* data, int size) {
                        listed += size;
                        if (listed > MaxListingBytes)
                            throw FTPException(
                                SizedFailure(TFailureKind::ListingTooLong, MaxListingBytes));
                        const std::uint64_t ended = lines.Ended();
                        lines.Add(data, size);
                        const auto now = std::chrono::steady_clock::now();
                        if (lines.Ended() != ended)
                            lineDue = now;
                        else if (TimeOut > 0 && now - lineDue > timeOut)
                            throw ESockError(
                                LateFailure(TFailureKind::ListingLineTimedOut, TimeOut));
                    });
                },
                TAwaited::Listing);
        if (OnTransactionStop)
            OnTransactionStop(this);
        DataSocket->RequestCloseSocket();
        Conclude(dataPhase, ReadFinalReply(reply), CmdTransfer);
        lines.Finish();
        return true;
    });
}

void TNMFTP::MakeFolder(const std::string& path) {
    TRunningMark running(*this);
    RequireCommandArgument(path);
    CheckConnection();
    const TReply reply = Command("MKD " + path);
    if (reply.Number / 100 != 2) {
        TFailure failure = ReplyFailure(TFailureKind::ServerReply, reply.First);
        failure.Command = "MKD";
        throw FTPException(std::move(failure));
    }
}

std::optional<TListTime> TNMFTP::ModifiedTime(const std::string& remote) {
    TRunningMark running(*this);
    RequireCommandArgument(remote);
    CheckConnection();
    if (ServerFeatures().Names.count("MDTM") == 0)
        return std::nullopt;
    return ParseMdtmReply(Command("MDTM " + remote).Last);
}
