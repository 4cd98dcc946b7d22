// Runs a planned job of several files over one login, each file through the one-file paths
// (TSafeReceive, TTransferTries::Send) with everything they have. A file already whole on the
// other side is skipped (same size and the server's checksum where it offers one; else same
// size and time: a received file takes the server's time, a sent one is whole when the server's
// copy is no older); a partial one is continued; a different one is replaced and named in a
// warning. One file's failure does not stop the others; a link that stays broken after all
// tries, the user's cancel and an interrupt end the job.
#pragma once

#include "TransferTries.h"
#include "TreePlan.h"
#include "TreeShare.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

enum class TSkipReason : std::uint8_t { SameChecksum, SameSizeAndTime, BothEmpty };

class TTreeTransfer {
public:
    TTreeTransfer(TNMFTP& client, TTransferTries& tries) : FClient(client), FTries(tries) {}

    // Every file whole, replacing the other side's copies; nothing skipped.
    bool Whole = false;
    std::function<void(const TFailure& warning)> OnWarning;
    // Before each file: its place among the files (1...) and their count.
    std::function<void(const TTreeItem& item, int index, int count)> OnFileStart;
    std::function<void(const TTreeItem& item, TSkipReason why)> OnSkipped;
    std::function<void(const TTreeItem& item)> OnMoved;
    std::function<void(const TTreeItem& item, const TFailure& failure)> OnFailed;
    // How each receive began (for a front end's progress).
    std::function<void(TReceiveStart how)> OnReceiveStart;
    // Asked between files: true ends the job.
    std::function<bool()> Interrupted;

    TTreeSummary Receive(const std::vector<TTreeItem>& plan);
    // `planner` holds what the server showed of its copies.
    TTreeSummary Send(const std::vector<TTreeItem>& plan, const TTreePlanner& planner,
                      const std::string& remoteFolder);
    // Takes items from `share` until none is left (with `foldersOnly`, until the first file),
    // beside other transfers taking from it too. The share counts the outcomes. A send makes
    // `remoteFolder` first where the server lacks it (empty: made already).
    void Receive(TTreeShare& share, bool foldersOnly = false);
    void Send(TTreeShare& share, const TTreePlanner& planner, const std::string& remoteFolder,
              bool foldersOnly = false);
    // Ends the job after the running file (which the client's Abort or Cancel ends).
    void Stop() { FStopped = true; }

private:
    void Run(TTreeShare& share, bool foldersOnly,
             const std::function<void(const TTreeItem&)>& folder,
             const std::function<bool(const TTreeItem&)>& file);
    // Whether the job ends, with `share`, after `failure`.
    bool EndsTheJob(const TFailure& failure);
    // False when skipped.
    bool ReceiveFile(const TTreeItem& item);
    void MakeLocalFolder(const TTreeItem& item);
    bool SendFile(const TTreeItem& item, const TTreePlanner& planner);
    void MakeRemoteFolder(const TTreeItem& item, const TTreePlanner& planner);
    // Whether the server can check a file by its checksum.
    bool ServerChecks();
    // The server's time of `remote` in seconds: from the listing, else asked.
    std::optional<std::int64_t> ServerSeconds(const std::string& remote,
                                              const std::optional<TListTime>& listed);
    void Skip(const TTreeItem& item, TSkipReason why);
    bool Succeeded(bool done) const;
    void Warn(const TFailure& warning);

    TNMFTP& FClient;
    TTransferTries& FTries;
    bool FStopped = false;
};
