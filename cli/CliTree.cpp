#include "CliTree.h"

#include "CliMessages.h"
#include "FtpReply.h"
#include "InterruptWatch.h"

CliTree::CliTree(const CliOptions& options, ProgressDisplay& progress, TShow showError,
                 TShow showStatus)
    : options_(options), progress_(progress), showError_(std::move(showError)),
      showStatus_(std::move(showStatus)) {}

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

TTreeSummary CliTree::Run(TNMFTP& client, TTransferTries& tries) {
    const bool send = options_.command == CliCommand::Send;
    TTreePlanner planner(client);
    planner.OnWarning = [this](const TFailure& warning) {
        progress_.Clear();
        showError_("spedora-cli: warning: " + WithoutLineEnd(EnglishText(warning)));
    };
    std::vector<TTreeItem> plan;
    // A broken link while reading the folders begins the reading again.
    tries.Run([&] {
        plan =
            send ? planner.PlanSend(options_.localPaths, options_.remoteName, options_.recursive)
                 : planner.PlanReceive(options_.remoteName, options_.localPath, options_.recursive);
    });
    TTreeTransfer job(client, tries);
    job.OnWarning = planner.OnWarning;
    Configure(job);
    return send ? job.Send(plan, planner, options_.remoteName) : job.Receive(plan);
}

void CliTree::Configure(TTreeTransfer& job) {
    const bool send = options_.command == CliCommand::Send;
    auto source = [send](const TTreeItem& item) { return send ? item.Local : item.Remote; };
    job.Whole = options_.noResume;
    job.Interrupted = [] { return InterruptWatch::Interrupted(); };
    job.OnFileStart = [this, source](const TTreeItem& item, int index, int count) {
        progress_.Start(0);
        if (options_.verbose)
            showStatus_("File " + std::to_string(index) + " of " + std::to_string(count) + ": " +
                        source(item));
    };
    job.OnSkipped = [this, source](const TTreeItem& item, TSkipReason why) {
        if (options_.verbose)
            showStatus_("Skipped " + source(item) + SkipText(why));
    };
    job.OnMoved = [this](const TTreeItem&) { progress_.Finish(); };
    job.OnFailed = [this, source](const TTreeItem& item, const TFailure& failure) {
        progress_.Clear();
        showError_("spedora-cli: " + source(item) + ": " +
                   PlainMessage(WithoutLineEnd(EnglishText(failure))));
    };
}
