// TNMFTP::List: a remote folder's listing over a data connection of its own (MLSD where the
// server offers it, else LIST), streamed line by line into OnListItem and, parsed, OnListEntry.
#include "NMFtp.h"

namespace {

// A line longer than this is no listing line anyone writes: what came is handed on as a line
// (of unknown kind), the rest up to its end dropped, so an endless line cannot fill memory.
constexpr std::size_t MaxListLineBytes = 16 * 1024;

// Cuts the data into lines as it comes.
class TListingLines {
public:
    explicit TListingLines(std::function<void(const std::string&)> emit) : FEmit(std::move(emit)) {}

    void Add(const char* data, int size) {
        for (int i = 0; i < size; ++i) {
            const char c = data[i];
            if (c == '\n') {
                if (!FSkipping)
                    Flush();
                FSkipping = false;
                FLine.clear();
            } else if (!FSkipping) {
                FLine += c;
                if (FLine.size() >= MaxListLineBytes) {
                    Flush();
                    FLine.clear();
                    FSkipping = true;
                }
            }
        }
    }

    // A last line without its line end.
    void Finish() {
        if (!FSkipping)
            Flush();
        FLine.clear();
    }

private:
    void Flush() {
        if (!FLine.empty() && FLine.back() == '\r')
            FLine.pop_back();
        if (!FLine.empty())
            FEmit(FLine);
    }

    std::function<void(const std::string&)> FEmit;
    std::string FLine;
    bool FSkipping = false;
};

} // namespace

void TNMFTP::List(const std::string& folder) {
    TRunningMark running(*this);
    RequireCommandArgument(folder);
    FListing = true;
    struct TListingMark {
        bool& flag;
        ~TListingMark() { flag = false; }
    } mark{FListing};
    const TListToday today = TodayUtc();
    RunTransferInEitherMode(true, true, [&] {
        // RFC 3659 servers name MLST in FEAT and then take MLSD too.
        const bool mlsd = ServerFeatures().Names.count("MLST") != 0;
        std::int64_t listed = 0;
        TListingLines lines([&](const std::string& line) {
            Fire(OnListItem, line);
            if (!ParseList)
                return;
            if (mlsd) {
                Fire(OnListEntry, ParseMlsdLine(line));
            } else if (const std::optional<TListEntry> entry = ParseListLine(line, today)) {
                Fire(OnListEntry, *entry);
            }
        });
        SetBinaryType(CmdTransfer);
        OpenDataChannel(CmdTransfer);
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
        if (dataPhase)
            MoveData(
                [&] {
                    DataSocket->ReceiveStream([&](const char* data, int size) {
                        listed += size;
                        if (listed > MaxListingBytes)
                            throw FTPException("Listing longer than " +
                                               std::to_string(MaxListingBytes) + " bytes");
                        lines.Add(data, size);
                    });
                },
                "the listing from the server");
        if (OnTransactionStop)
            OnTransactionStop(this);
        DataSocket->RequestCloseSocket();
        Conclude(dataPhase, ReadFinalReply(reply), CmdTransfer);
        lines.Finish();
        return true;
    });
}
