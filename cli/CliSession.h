// One run of spedora-cli: connect and log in, run the one transfer inside the client's
// OnConnect (as the window does), report the outcome as an exit status.
#pragma once

#include "CliOptions.h"
#include "CliOutput.h"
#include "TransferTries.h"

#include <cstdint>
#include <memory>
#include <string>

class TNMFTP;
enum class TReceiveStart : std::uint8_t;
class TObject;
struct TListEntry;

enum CliExitCode : int {
    ExitTransferred = 0,
    ExitTransferFailed = 1,
    ExitUsage = 2,
    ExitConnectFailed = 3,
    ExitInterrupted = 130 // 128 + the signal, in general
};

class CliSession {
public:
    // `password` comes from the environment, never from the command line.
    CliSession(CliOptions options, std::string password);
    int Run();

private:
    friend class CliWorker;
    // A parallel job's further login, writing where the first does.
    CliSession(CliOptions options, std::string password, std::shared_ptr<CliOutput> out);
    void Configure(TNMFTP& client);
    void RunTransfer(TNMFTP& client);
    void ListFolder(TNMFTP& client);
    // The receive into LOCAL_NAME by way of its partial file; a same-named file that the
    // server does not show to be its beginning is continued with --resume only.
    void Receive(TNMFTP& client, TTransferTries& tries);
    // Several files or a tree, each through the same paths.
    void RunTree(TNMFTP& client, TTransferTries& tries);
    // The policy of --retries, and a line on standard error before each new try.
    void ConfigureTries(TTransferTries& tries);
    static std::string ReceiveStartText(TReceiveStart how, const std::string& local);
    // One entry of `list`: kind, size, time, name (and a link's target), tab-separated.
    static std::string EntryLine(const TListEntry& entry);
    void OnInterruptTick(TNMFTP& client, int tick);
    void ShowStatus(const std::string& text);
    void ShowError(const std::string& message);

    CliOptions options_;
    std::string password_;
    std::shared_ptr<CliOutput> out_; // shared with a parallel job's further logins
    bool transferStarted_ = false;
    bool dataPhase_ = false;
    bool succeeded_ = false;
    bool failed_ = false;
    bool certificateRefused_ = false;
    std::string failureMessage_;
    std::string verifiedBy_; // the algorithm that checked the file, for the progress line
};
