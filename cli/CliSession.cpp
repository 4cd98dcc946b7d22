#include "CliSession.h"

#include "CliMessages.h"
#include "CliTree.h"

#include "FileStream.h"
#include "FtpReply.h"
#include "InterruptWatch.h"
#include "NMFtp.h"
#include "SafeReceive.h"

#include <cstdio>
#include <filesystem>
#include <unistd.h>

namespace {

// Never opens the file: a FIFO would block the open.
std::int64_t SizeOnDisk(const std::string& path) {
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0 : std::int64_t(size);
}

// After this many ticks of a pending interrupt, stop waiting politely for the server.
constexpr int HardStopTicks = 10;

// How long QUIT's reply is awaited once the transfer is done (milliseconds).
constexpr std::int32_t QuitReplyMs = 10;

} // namespace

CliSession::CliSession(CliOptions options, std::string password)
    : CliSession(
          options, password,
          std::make_shared<CliOutput>(!options.quiet && isatty(STDERR_FILENO) == 1, password)) {}

CliSession::CliSession(CliOptions options, std::string password, std::shared_ptr<CliOutput> out)
    : options_(std::move(options)), password_(std::move(password)), out_(std::move(out)) {}

void CliSession::ShowStatus(const std::string& text) {
    out_->Line(text);
}

void CliSession::ShowError(const std::string& message) {
    out_->Line(message);
}

void CliSession::Configure(TNMFTP& client) {
    client.Host = options_.host;
    client.Port = options_.portGiven ? options_.port : DefaultPortFor(options_.tls);
    ApplyTlsOptions(options_.tls, client, [this](const std::string& text) { ShowError(text); });
    client.TimeOut = options_.timeoutMs;
    client.KeepAliveSeconds = options_.keepAliveSeconds;
    client.OnPlainText = [this](TPlainTextRisk risk, bool&) {
        // Said always, -q or not: it is about the user's secrets, not progress.
        // Once a run, however many logins a parallel job opens.
        if (risk == TPlainTextRisk::Login)
            out_->ErrorOnce("WARNING: no encryption: the password of user '" + options_.user +
                            "' is sent readable to the server");
        else
            out_->ErrorOnce("WARNING: the server refused encrypted data connections: the "
                            "file is sent readable");
    };
    client.Passive = options_.passive;
    // Active first, as the window; where it cannot work (behind a NAT) passive once, and
    // back. A mode given on the command line is the only one.
    client.DataModeFallback = !options_.passive && !options_.active;
    client.OnDataModeFallback = [this](bool nowPassive, const std::string& reason) {
        ShowError(std::string("spedora-cli: no data connection in ") +
                  (nowPassive ? "active" : "passive") + " mode (" + reason + "); trying " +
                  (nowPassive ? "passive" : "active") + " mode");
    };
    client.Verify = options_.verify;
    client.OnChecksum = [this](const TChecksumReport& report) {
        if (report.Checked) {
            verifiedBy_ = report.Algorithm;
            return;
        }
        // A server that offers no checksum is the common case, told with -v only (the client
        // reports it); a checksum offered but not usable is worth a word always.
        if (report.Why.Kind != TFailureKind::ChecksumNotOffered)
            ShowError("spedora-cli: warning: not verified: " + report.Reason);
    };
    client.OnResumeRestarted = [this](const std::string& reason) {
        ShowError("spedora-cli: warning: " + reason);
    };
    client.UserID = options_.user;
    client.Password = password_;
    if (options_.verbose) {
        // Level 1 is the protocol dialogue; the client reports "PASS " without the password.
        client.ReportLevel = 1;
        client.ReportCommandsSent = true; // REST with its offset, TYPE, PORT... as they go
        client.OnStatus = [this](TComponent*, const std::string& status) { ShowStatus(status); };
    }
    client.OnConnect = [this, &client](TObject*) { RunTransfer(client); };
    client.OnTransactionStart = [this](TObject*) { dataPhase_ = true; };
    client.OnTransactionStop = [this](TObject*) { dataPhase_ = false; };
    client.OnSuccess = [this](TCmdType) { succeeded_ = true; };
    // Handled stays false: the transfer's exception then carries the message to RunTransfer.
    client.OnFailure = [this](bool&, TCmdType) { failed_ = true; };
    client.OnPacketSent = [this, &client](TObject*) {
        out_->Update(client.BytesSent(), client.BytesTotal);
    };
    client.OnPacketRecvd = [this, &client](TObject*) {
        out_->Update(client.LocalFileBytes(), client.RemoteFileSize());
    };
}

void CliSession::RunTransfer(TNMFTP& client) {
    transferStarted_ = true;
    if (options_.verbose) // which of the host's addresses answered
        ShowStatus("Connected to " + client.RemoteAddress.Text());
    // Everything is caught here: an exception that left OnConnect would count as a failed
    // login.
    try {
        if (options_.command == CliCommand::List) {
            ListFolder(client);
        } else {
            TTransferTries tries(client);
            ConfigureTries(tries);
            if (options_.several) {
                RunTree(client, tries);
            } else if (options_.command == CliCommand::Send) {
                tries.OnSendStart = [this](std::int64_t offset) {
                    out_->Start(offset); // the rate counts only what goes now
                    if (options_.verbose && offset > 0)
                        ShowStatus("The server holds the file's first " + std::to_string(offset) +
                                   " bytes: sending the rest");
                };
                tries.Send(options_.localPath, options_.remoteName, options_.noResume);
            } else {
                Receive(client, tries);
            }
        }
    } catch (const EForeignLocalFile& e) {
        failed_ = true;
        failureMessage_ = std::string(e.what()) +
                          " (--no-resume replaces it; --resume continues it after its last byte)";
    } catch (const ECertificateError& e) {
        certificateRefused_ = true; // on a data connection: as on the control connection
        failed_ = true;
        failureMessage_ = e.what();
    } catch (const std::exception& e) {
        failed_ = true;
        failureMessage_ = e.what();
    }
}

// A further login of a parallel job: a session of its own, set up as the first, on the
// worker's thread, with an interrupt watch of its own there.
class CliWorker : public TParallelTree::TWorker {
public:
    // `encrypted`: the first login went over TLS; `oneAtATime`: its server takes one command
    // at a time.
    CliWorker(const CliSession& first, CliTree& tree, bool encrypted, bool oneAtATime)
        : session_(first.options_, first.password_, first.out_), tree_(tree), client_(nullptr),
          tries_(client_), watch_([this](int tick) { session_.OnInterruptTick(client_, tick); }) {
        session_.Configure(client_);
        RequireTlsOnceEncrypted(client_, encrypted);
        client_.OneCommandAtATime = oneAtATime;
        client_.OnConnect = nullptr; // the job runs the transfers
        session_.ConfigureTries(tries_);
    }
    TNMFTP& Client() override { return client_; }
    TTransferTries& Tries() override { return tries_; }
    void Configure(TTreeTransfer& job) override { tree_.Configure(job); }

private:
    CliSession session_;
    CliTree& tree_;
    TNMFTP client_;
    TTransferTries tries_;
    InterruptWatch watch_;
};

void CliSession::RunTree(TNMFTP& client, TTransferTries& tries) {
    CliTree tree(options_, *out_,
                 [this, encrypted = client.Tls() != nullptr,
                  oneAtATime = client.OneCommandAtATime](CliTree& tree) {
                     return std::make_unique<CliWorker>(*this, tree, encrypted, oneAtATime);
                 });
    const TTreeSummary summary = tree.Run(client, tries);
    const std::string text = "spedora-cli: " + CliTree::SummaryText(summary);
    succeeded_ = summary.Failed == 0 && !summary.Ended;
    failed_ = !succeeded_;
    if (failed_)
        failureMessage_ = text; // the last line, as a single file's failure is
    else if (!options_.quiet)
        ShowError(text);
}

void CliSession::ConfigureTries(TTransferTries& tries) {
    tries.Policy.Retries = options_.retries;
    tries.Interrupted = [] { return InterruptWatch::Interrupted(); };
    tries.OnPause = [this](const TFailure& failure, int retry, std::int32_t pauseMs) {
        out_->Clear();
        ShowError("spedora-cli: " + PlainMessage(WithoutLineEnd(EnglishText(failure))) + "; try " +
                  std::to_string(retry + 1) + " of " + std::to_string(options_.retries + 1) +
                  " in " + std::to_string((pauseMs + 999) / 1000) + " s");
    };
}

void CliSession::Receive(TNMFTP& client, TTransferTries& tries) {
    const std::string& local = options_.localPath;
    TSafeReceive receive(client);
    receive.AlwaysAnew = options_.noResume;
    receive.OnForeignFile = [this](const std::string&, TLocalMatch) {
        return options_.resume ? TLocalFileChoice::Resume : TLocalFileChoice::Cancel;
    };
    receive.OnStart = [this, &local](TReceiveStart how) {
        const std::string partial = PartialNameFor(local);
        switch (how) {
        case TReceiveStart::Fresh:
        case TReceiveStart::Replaced: out_->Start(0); break;
        case TReceiveStart::Straight:
            if (options_.resume)
                ShowError("spedora-cli: warning: " + local +
                          " is no regular file: written whole, not resumed");
            out_->Start(0);
            break;
        case TReceiveStart::PartialDiffers:
            ShowError("spedora-cli: warning: the partial file " + partial + " (" +
                      std::to_string(SizeOnDisk(partial)) +
                      " bytes) is not the remote file's beginning: receiving it whole");
            out_->Start(0);
            break;
        case TReceiveStart::PartialContinued: out_->Start(SizeOnDisk(partial)); break;
        case TReceiveStart::ProvenContinued:
        case TReceiveStart::ProvenWhole:
        case TReceiveStart::AskedContinued: out_->Start(SizeOnDisk(local)); break;
        }
        if (options_.verbose)
            ShowStatus(ReceiveStartText(how, local));
    };
    tries.Receive(receive, options_.remoteName, local);
}

std::string CliSession::ReceiveStartText(TReceiveStart how, const std::string& local) {
    const std::string size = std::to_string(SizeOnDisk(local)) + " bytes";
    switch (how) {
    case TReceiveStart::Fresh: return "Receiving into " + PartialNameFor(local);
    case TReceiveStart::PartialContinued:
        return "Continuing the partial file " + PartialNameFor(local) + " (" +
               std::to_string(SizeOnDisk(PartialNameFor(local))) + " bytes)";
    case TReceiveStart::PartialDiffers: return "Receiving into " + PartialNameFor(local) + " anew";
    case TReceiveStart::ProvenContinued:
        return "The server shows " + local + " (" + size + ") is its file's beginning: continuing";
    case TReceiveStart::ProvenWhole: return "The server shows " + local + " is its file, whole";
    case TReceiveStart::AskedContinued: return "Continuing " + local + " (" + size + ") as asked";
    case TReceiveStart::Replaced: return "Replacing " + local + " as asked";
    case TReceiveStart::Straight:
        return "Writing straight into " + (local == "-" ? std::string("standard output") : local);
    }
    return {};
}

std::string CliSession::EntryLine(const TListEntry& entry) {
    // One field a column, so that scripts can split at the tabs: none stays inside a field.
    const std::string modified = IsoTime(entry.Modified);
    std::string line = std::string(ListKindName(entry.Kind)) + "\t" +
                       (entry.Size >= 0 ? std::to_string(entry.Size) : "-") + "\t" +
                       (modified.empty() ? "-" : modified) + "\t" + EscapedName(entry.Name);
    if (!entry.Target.empty())
        line += "\t" + EscapedName(entry.Target);
    return line + "\n";
}

void CliSession::ListFolder(TNMFTP& client) {
    client.ParseList = !options_.raw;
    if (options_.raw)
        client.OnListItem = [](const std::string& line) {
            std::fputs((EscapedName(line) + "\n").c_str(), stdout);
        };
    else
        client.OnListEntry = [](const TListEntry& entry) {
            if (entry.Name != "." && entry.Name != "..") // the folder and its parent
                std::fputs(EntryLine(entry).c_str(), stdout);
        };
    client.List(options_.remoteName);
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0)
        throw Exception("cannot write to standard output");
    succeeded_ = true; // a listing fires no OnSuccess
}

void CliSession::OnInterruptTick(TNMFTP& client, int tick) {
    // The client's Abort cancels only the data connection; a wait for a reply on the control
    // connection has no time limit and ends only on the client's own Cancel.
    client.Abort();
    if (!dataPhase_)
        client.Cancel();
    if (tick >= HardStopTicks) {
        try {
            client.RequestCloseSocket();
        } catch (const std::exception&) {
            // The socket is gone either way.
        }
    }
}

int CliSession::Run() {
    TNMFTP client(nullptr);
    Configure(client);

    InterruptWatch watch([this, &client](int tick) { OnInterruptTick(client, tick); });
    std::string connectError;
    bool connectFailed = false;
    try {
        client.Connect();
    } catch (const std::exception& e) {
        connectFailed = true;
        connectError = e.what();
    }
    if (succeeded_ && !options_.several)
        out_->Finish(verifiedBy_.empty() ? std::string() : verifiedBy_ + " verified");
    else
        out_->Clear();

    if (InterruptWatch::Interrupted()) {
        // No QUIT: the server may still be busy with the broken-off transfer.
        ShowError("Interrupted");
        return InterruptWatch::ExitStatus();
    }
    if ((connectFailed && !transferStarted_) || certificateRefused_) {
        ShowError(PlainMessage(certificateRefused_ ? failureMessage_ : connectError));
        return ExitConnectFailed;
    }
    if (connectFailed || failed_ || !succeeded_) {
        std::string message = !failureMessage_.empty() ? failureMessage_
                              : !connectError.empty()  ? connectError
                                                       : std::string("Transfer failed");
        ShowError(PlainMessage(message));
        return ExitTransferFailed;
    }
    try {
        // The outcome is known: QUIT's reply is read only if it comes at once, so that a far
        // server costs no round trip for it.
        if (client.TimeOut <= 0 || client.TimeOut > QuitReplyMs)
            client.TimeOut = QuitReplyMs;
        client.Disconnect();
    } catch (const std::exception& e) {
        // The file has arrived; a refused QUIT does not undo that.
        if (options_.verbose)
            ShowStatus(e.what());
    }
    if (InterruptWatch::Interrupted()) {
        ShowError("Interrupted");
        return InterruptWatch::ExitStatus();
    }
    return ExitTransferred;
}
