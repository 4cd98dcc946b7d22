// Runs a planned job over several logins at once, for many small files on a far server: the
// caller's own transfer makes the folders, then it and up to Connections - 1 workers take the
// files in turn until none is left. Each worker has a login, a client and a message queue of
// its own on a thread of its own; what it needs is made by the front end, on that thread.
//
// A worker whose login fails is told and left out (a server may allow one login an address);
// its files go to the others. A link that stays broken, the user's stop or an interrupt ends
// the job for all, each after its running file; the summary counts every file once.
#pragma once

#include "TreeTransfer.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class TParallelTree {
public:
    // One worker's parts, made, used and destroyed on its thread.
    class TWorker {
    public:
        virtual ~TWorker() = default;
        // Set up as the caller's client, not yet connected.
        virtual TNMFTP& Client() = 0;
        virtual TTransferTries& Tries() = 0;
        // Sets the job's events; they run on the worker's thread.
        virtual void Configure(TTreeTransfer& job) = 0;
    };

    // Counted with the caller's own login; 1 runs the job on that login alone.
    int Connections = 1;
    // Makes worker `number` (from 1); runs on its thread.
    std::function<std::unique_ptr<TWorker>(int number)> MakeWorker;
    // A worker could not log in, or failed outside any file; runs on its thread.
    std::function<void(int number, const TFailure& failure)> OnWorkerLost;

    TTreeSummary Receive(TTreeTransfer& first, const std::vector<TTreeItem>& plan);
    TTreeSummary Send(TTreeTransfer& first, const std::vector<TTreeItem>& plan,
                      const TTreePlanner& planner, const std::string& remoteFolder);

private:
    // Runs the share on a transfer: the caller's (`first`) or a worker's.
    using TRun =
        std::function<void(TTreeTransfer& job, TTreeShare& share, bool first, bool foldersOnly)>;
    TTreeSummary Run(TTreeTransfer& first, const std::vector<TTreeItem>& plan, const TRun& run);
    void RunWorker(int number, TTreeShare& share, const TRun& run);
};
