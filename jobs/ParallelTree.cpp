#include "ParallelTree.h"

#include "ThreadTimer.h"

#include <algorithm>
#include <thread>

namespace {

// How often a worker that is still logging in looks whether the job still needs it.
constexpr std::uint32_t CheckMs = 100;

// Joins the workers on every way out, the job ended first where it failed.
class TWorkers {
public:
    explicit TWorkers(TTreeShare& share) : FShare(share) {}
    ~TWorkers() {
        if (std::uncaught_exceptions() > 0)
            FShare.End();
        FShare.FoldersDone();
        for (std::thread& worker : Threads)
            worker.join();
    }
    TWorkers(const TWorkers&) = delete;
    TWorkers& operator=(const TWorkers&) = delete;
    std::vector<std::thread> Threads;

private:
    TTreeShare& FShare;
};

} // namespace

TTreeSummary TParallelTree::Receive(TTreeTransfer& first, const std::vector<TTreeItem>& plan) {
    return Run(first, plan, [](TTreeTransfer& job, TTreeShare& share, bool, bool foldersOnly) {
        job.Receive(share, foldersOnly);
    });
}

TTreeSummary TParallelTree::Send(TTreeTransfer& first, const std::vector<TTreeItem>& plan,
                                 const TTreePlanner& planner, const std::string& remoteFolder) {
    return Run(first, plan,
               [&](TTreeTransfer& job, TTreeShare& share, bool isFirst, bool foldersOnly) {
                   job.Send(share, planner, isFirst ? remoteFolder : std::string(), foldersOnly);
               });
}

TTreeSummary TParallelTree::Run(TTreeTransfer& first, const std::vector<TTreeItem>& plan,
                                const TRun& run) {
    const auto files =
        std::count_if(plan.begin(), plan.end(), [](const TTreeItem& item) { return !item.Folder; });
    // No more logins than files.
    const int workers = MakeWorker ? int(std::min<std::int64_t>(Connections, files)) - 1 : 0;
    TTreeShare share(plan, workers > 0);
    if (workers <= 0) {
        run(first, share, true, false);
        return share.Summary();
    }
    {
        TWorkers started(share);
        // The workers log in while the folders are made.
        for (int number = 1; number <= workers; ++number) {
            try {
                started.Threads.emplace_back(
                    [this, number, &share, &run] { RunWorker(number, share, run); });
            } catch (const std::system_error&) {
                break; // fewer helpers; the job goes on
            }
        }
        run(first, share, true, true);
        share.FoldersDone();
        run(first, share, true, false);
    }
    return share.Summary();
}

void TParallelTree::RunWorker(int number, TTreeShare& share, const TRun& run) {
    bool unneeded = false; // the job ended before this login did: nothing to tell
    try {
        std::unique_ptr<TWorker> worker = MakeWorker(number);
        TNMFTP& client = worker->Client();
        bool working = false;
        {
            // A login that takes longer than the whole job is not waited for.
            TThreadTimer check(nullptr);
            check.SetInterval(CheckMs);
            check.SetOnTimer([&](TObject*) {
                if (!working && share.Drained()) {
                    unneeded = true;
                    client.Cancel();
                }
            });
            check.SetEnabled(true);
            client.Connect();
        }
        share.AwaitFolders();
        working = true;
        TTreeTransfer job(client, worker->Tries());
        worker->Configure(job);
        run(job, share, false, false);
        try {
            client.Disconnect();
        } catch (const std::exception&) {
            // Its files are done; a refused QUIT changes nothing.
        }
    } catch (const std::exception& e) {
        if (OnWorkerLost && !unneeded)
            OnWorkerLost(number, FailureIn(e));
    } catch (...) {
        if (OnWorkerLost && !unneeded)
            OnWorkerLost(number, DetailFailure(TFailureKind::Internal, "Unknown exception"));
    }
}
