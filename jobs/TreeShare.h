// The items of one planned job, handed out one at a time to the transfers that run it (one, or
// one a login when several run at once), with the job's counts and the folders that failed.
// Safe to share between threads.
#pragma once

#include "TreePlan.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

struct TTreeSummary {
    int Moved = 0;
    int Skipped = 0;
    int Failed = 0;
    int NotTried = 0;   // of Failed: left when the job ended early
    bool Ended = false; // canceled, interrupted, or the link stayed broken
};

class TTreeShare {
public:
    // `foldersFirst`: every folder is handed out before any file, so that transfers running at
    // once never take a file whose folder is still being made. Otherwise the plan's order.
    TTreeShare(const std::vector<TTreeItem>& plan, bool foldersFirst);

    struct TTurn {
        const TTreeItem* Item = nullptr; // none: nothing is left
        int Index = 0;                   // a file's place among the files, from 1
    };
    // The next item; with `foldersOnly`, none once the next one is a file.
    TTurn Next(bool foldersOnly = false);
    int FileCount() const { return FFileCount; }

    // Marks that the folders are made (or will not be): AwaitFolders returns.
    void FoldersDone();
    void AwaitFolders();
    bool FoldersAreDone() const;

    // The failed folder that holds `local`, if any: what is below one fails with it.
    std::optional<std::string> FailedFolderAbove(const std::string& local) const;

    void CountMoved();
    void CountSkipped();
    void CountFailed(const TTreeItem& item);
    void CountNotTried();
    // Whether nothing is left to hand out, or the job ended.
    bool Drained() const;
    // Ends the job: what is handed out from now on is counted as not tried.
    void End();
    bool Ended() const;
    TTreeSummary Summary() const;

private:
    std::vector<const TTreeItem*> FOrder;
    int FFileCount = 0;
    mutable std::mutex FLock;
    std::condition_variable FFoldersMade;
    bool FFoldersDone = false;
    std::size_t FNext = 0;
    int FFilesHandedOut = 0;
    std::set<std::string> FFailedFolders;
    TTreeSummary FSummary;
};
