// The several-file and tree commands of spedora-cli: plans the job (the local folders or the
// server's listings), runs it over the one login, and tells each warning, skipped file (with
// -v) and failure as one line, then a summary.
#pragma once

#include "CliOptions.h"
#include "ProgressDisplay.h"
#include "TreeTransfer.h"

#include <functional>
#include <string>

class CliTree {
public:
    using TShow = std::function<void(const std::string& line)>;
    CliTree(const CliOptions& options, ProgressDisplay& progress, TShow showError,
            TShow showStatus);

    // Runs inside the login; a failure to plan the job is raised.
    TTreeSummary Run(TNMFTP& client, TTransferTries& tries);
    // "3 moved, 1 skipped, 0 failed".
    static std::string SummaryText(const TTreeSummary& summary);

private:
    static std::string SkipText(TSkipReason why);
    void Configure(TTreeTransfer& job);

    const CliOptions& options_;
    ProgressDisplay& progress_;
    TShow showError_;
    TShow showStatus_;
};
