/*
 * Moves several files or a tree in two steps: a planner turns the options into a list of items,
 * then a TParallelTree works through that list with a TTreeTransfer. The same path serves one
 * login and several; more than one connection merely adds the worker events and a job total.
 * Configure ties a transfer's events to the shared output, and it is public so that a further
 * login can set up its own job alike.
 */
#include "CliTree.h"

#include "CliMessages.h"
#include "FtpReply.h"
#include "InterruptWatch.h"

// Options and output are held by reference, so both must outlive this object.
CliTree::CliTree(const CliOptions& options, CliOutput& out, TMakeWorker makeWorker)
    : options_(options), out_(out), makeWorker_(std::move(makeWorker)) {}

std::string CliTree::SummaryText(const TTreeSummary& summary) {
    std::string text = std::to_string(summary.Moved) + " moved, " +
                       std::to_string(summary.Skipped) + " skipped, " +
                       std::to_string(summary.Failed) + " failed";
    if (summary.NotTried > 0)
        text += " (" + std::to_string(summary.NotTried) + " not tried)";
    return text;
}

std::string CliTree::SkipText(TSkipReason why) {
    switch (why) {
    case TSkipReason::SameChecksum: return ": the server's checksum shows it is whole there";
    case TSkipReason::SameSizeAndTime: return ": the same size and time there";
    case TSkipReason::BothEmpty: return ": empty on both sides";
    }
    return {};
}

void CliTree::Warn(const TFailure& warning) {
    out_.Line("spedora-cli: warning: " + WithoutLineEnd(EnglishText(warning)));
}

TTreeSummary CliTree::Run(TNMFTP& client, TTransferTries& tries) {
    const bool send = options_.command == CliCommand::Send;
    TTreePlanner planner(client);
    planner.OnWarning = [this](const TFailure& warning) { Warn(warning); };
    std::vector<TTreeItem> plan;
    // A broken link while reading the folders begins the reading again.
    tries.Run([&] {
        // The plan is assigned as a whole, so a repeated reading replaces the earlier list and
        // cannot double its items.
        plan =
            send ? planner.PlanSend(options_.localPaths, options_.remoteName, options_.recursive)
                 : planner.PlanReceive(options_.remoteName, options_.localPath, options_.recursive);
    });
    TTreeTransfer job(client, tries);
    Configure(job);
    TParallelTree parallel;
    parallel.Connections = options_.parallel;
    if (options_.parallel > 1 && makeWorker_) {
        // Passing the tree itself gives the maker access to Configure.
        parallel.MakeWorker = [this](int) { return makeWorker_(*this); };
        parallel.OnWorkerLost = [this](int number, const TFailure& failure) {
            out_.Line("spedora-cli: warning: login " + std::to_string(number + 1) +
                      " left out: " + PlainMessage(WithoutLineEnd(EnglishText(failure))));
        };
        // Folders and negative sizes add nothing: a folder and two files of 500 and -1 bytes give
        // a total of 500.
        std::int64_t total = 0;
        for (const TTreeItem& item : plan)
            total += item.Folder || item.Size < 0 ? 0 : item.Size;
        out_.StartJob(total);
    }
    return send ? parallel.Send(job, plan, planner, options_.remoteName)
                : parallel.Receive(job, plan);
}

void CliTree::Configure(TTreeTransfer& job) {
    const bool send = options_.command == CliCommand::Send;
    // Captured by value in the handlers below, because they run after Configure has returned. They
    // also hold this, so the tree must outlive the job.
    auto source = [send](const TTreeItem& item) { return send ? item.Local : item.Remote; };
    job.Whole = options_.noResume;
    job.OnWarning = [this](const TFailure& warning) { Warn(warning); };
    // The flag belongs to the whole process, so one Ctrl+C is seen by the jobs of all logins.
    job.Interrupted = [] { return InterruptWatch::Interrupted(); };
    job.OnFileStart = [this, source](const TTreeItem& item, int index, int count) {
        out_.Start(0);
        if (options_.verbose)
            out_.Line("File " + std::to_string(index) + " of " + std::to_string(count) + ": " +
                      source(item));
    };
    job.OnSkipped = [this, source](const TTreeItem& item, TSkipReason why) {
        // The job total was summed before anything was skipped, so a skipped file's size is
        // reported as done.
        out_.CountDone(item.Size);
        if (options_.verbose)
            out_.Line("Skipped " + source(item) + SkipText(why));
    };
    job.OnMoved = [this](const TTreeItem&) { out_.Finish(); };
    job.OnFailed = [this, source](const TTreeItem& item, const TFailure& failure) {
        out_.Line("spedora-cli: " + source(item) + ": " +
                  PlainMessage(WithoutLineEnd(EnglishText(failure))));
    };
}
