// The several-file and tree commands of spedora-cli: plans the job (the local folders or the
// server's listings), runs it over the one login (or, with --parallel, over several at once),
// and tells each warning, skipped file (with -v) and failure as one line, then a summary.
#pragma once

#include "CliOptions.h"
#include "CliOutput.h"
#include "ParallelTree.h"

#include <functional>
#include <memory>
#include <string>

class CliTree {
public:
    // Makes a further login of a parallel job, on the calling thread.
    using TMakeWorker = std::function<std::unique_ptr<TParallelTree::TWorker>(CliTree& tree)>;
    CliTree(const CliOptions& options, CliOutput& out, TMakeWorker makeWorker);

    // Runs inside the login; a failure to plan the job is raised.
    TTreeSummary Run(TNMFTP& client, TTransferTries& tries);
    // Sets the job's events; safe for any login's thread.
    void Configure(TTreeTransfer& job);
    // "3 moved, 1 skipped, 0 failed".
    static std::string SummaryText(const TTreeSummary& summary);

private:
    static std::string SkipText(TSkipReason why);
    void Warn(const TFailure& warning);

    const CliOptions& options_;
    CliOutput& out_;
    TMakeWorker makeWorker_;
};
