/*
 * Works through a shared plan: folders are made, and a file is compared with the other side's copy
 * first, so that an unchanged one is skipped. One loop serves both directions, with the folder and
 * file steps passed in, and it decides whether a failure costs one item or ends the job. What
 * needs the server goes through FTries, which logs in again after a broken link. During a job the
 * client's success and failure events are the job's own; the caller's come back at the end, after
 * an exception too.
 */
#include "TreeTransfer.h"

#include <chrono>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

std::int64_t LocalSeconds(const std::string& path) {
    std::error_code error;
    const fs::file_time_type time = fs::last_write_time(path, error);
    if (error)
        return -1;
    // Whole seconds, to compare with the server's. A time of 12.7 s counts as 12, and floor rounds
    // down before 1970 as well.
    return std::chrono::floor<std::chrono::seconds>(std::chrono::file_clock::to_sys(time))
        .time_since_epoch()
        .count();
}

void SetLocalSeconds(const std::string& path, std::int64_t seconds) {
    std::error_code error; // a time not taken only costs a transfer on the next run
    fs::last_write_time(
        path,
        std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(seconds))),
        error);
}

// The job's own success and failure handlers while it runs, the caller's back after.
class TFileOutcome {
public:
    explicit TFileOutcome(TNMFTP& client)
        : FClient(client), FSuccess(client.OnSuccess), FFailure(client.OnFailure) {
        // The handler holds `this`, so the object must stay where it is until its destructor takes
        // the handler out again. One object serves a whole job, so `Done` has to be cleared before
        // each file.
        FClient.OnSuccess = [this](TCmdType) { Done = true; };
        FClient.OnFailure = [](bool&, TCmdType) {}; // unhandled: the exception tells
    }
    ~TFileOutcome() {
        FClient.OnSuccess = FSuccess;
        FClient.OnFailure = FFailure;
    }
    TFileOutcome(const TFileOutcome&) = delete;
    TFileOutcome& operator=(const TFileOutcome&) = delete;
    bool Done = false;

private:
    TNMFTP& FClient;
    TSuccessEvent FSuccess;
    TFailureEvent FFailure;
};

// Sets an event for a while.
template <typename Event> class TSwapped {
public:
    TSwapped(Event& event, Event value) : FEvent(event), FSaved(event) {
        FEvent = std::move(value);
    }
    ~TSwapped() { FEvent = FSaved; }
    TSwapped(const TSwapped&) = delete;
    TSwapped& operator=(const TSwapped&) = delete;
    // Lets a handler set for a while pass its calls on to the one it replaced.
    const Event& Saved() const { return FSaved; }

private:
    Event& FEvent;
    Event FSaved;
};

} // namespace

bool TTreeTransfer::Succeeded(bool done) const {
    // Raising here makes a quiet failure reach the same catch in Run as a thrown one. The result
    // is true or an exception, never false.
    if (!done) // a transfer that neither succeeded nor raised: its failure was told
        throw Exception(FClient.LastFailureFacts());
    return true;
}

void TTreeTransfer::Warn(const TFailure& warning) {
    if (OnWarning) {
        // The copy keeps the handler alive if it resets OnWarning while it runs.
        const auto tell = OnWarning;
        tell(warning);
    }
}

void TTreeTransfer::Skip(const TTreeItem& item, TSkipReason why) {
    if (OnSkipped) {
        const auto tell = OnSkipped;
        tell(item, why);
    }
}

bool TTreeTransfer::ServerChecks() {
    // The answer decides how copies of equal size are compared: by checksum, or by time where the
    // user turned checks off or the server offers none that fits.
    if (FClient.Verify == TVerifyMode::VmOff)
        return false;
    bool offered = false;
    FTries.Run(
        [&] { offered = ChooseChecksum(FClient.ServerFeatures(), false, true).has_value(); });
    return offered;
}

std::optional<std::int64_t> TTreeTransfer::ServerSeconds(const std::string& remote,
                                                         const std::optional<TListTime>& listed) {
    // The listing's time costs no further command. The server is asked only where that gives no
    // UTC seconds, and an empty result means that it told none either.
    if (listed)
        if (const std::optional<std::int64_t> seconds = UtcSeconds(*listed))
            return seconds;
    std::optional<TListTime> time;
    FTries.Run([&] { time = FClient.ModifiedTime(remote); });
    return time ? UtcSeconds(*time) : std::nullopt;
}

void TTreeTransfer::Run(TTreeShare& share, bool foldersOnly,
                        const std::function<void(const TTreeItem&)>& folder,
                        const std::function<bool(const TTreeItem&)>& file) {
    // A stop from an earlier run must not end this one.
    FStopped = false;
    auto fail = [&](const TTreeItem& item, const TFailure& failure) {
        // Counted first, so a handler that reads the summary finds this failure in it. A folder
        // also joins the failed ones here, which is what makes the items below it fail.
        share.CountFailed(item);
        if (OnFailed) {
            const auto tell = OnFailed;
            tell(item, failure);
        }
    };
    for (TTreeShare::TTurn turn = share.Next(foldersOnly); turn.Item;
         turn = share.Next(foldersOnly)) {
        const TTreeItem& item = *turn.Item;
        if (FStopped || (Interrupted && Interrupted()))
            share.End();
        // After the end the loop still draws what is left, just to count it as not tried. An end
        // set by another thread is noticed here too, before the next item starts.
        if (share.Ended()) {
            share.CountNotTried();
            continue;
        }
        if (item.Failure) {
            fail(item, *item.Failure);
            continue;
        }
        // If "x/a" failed, "x/a/b.txt" fails here without a word to the server, while "x/ab.txt"
        // goes on. The failure names the failed folder first and this item as the other file.
        if (const auto failedAbove = share.FailedFolderAbove(item.Local)) {
            TFailure failure = FileFailure(TFailureKind::FolderFailed, *failedAbove);
            failure.OtherFile = item.Local;
            fail(item, failure);
            continue;
        }
        try {
            if (item.Folder) {
                // A folder that succeeds is not counted; folders enter the summary only as failed
                // or not tried.
                folder(item);
                continue;
            }
            if (OnFileStart) {
                const auto tell = OnFileStart;
                tell(item, turn.Index, share.FileCount());
            }
            // False means skipped, which Skip has already told. Failures come as exceptions.
            if (file(item)) {
                share.CountMoved();
                if (OnMoved) {
                    const auto tell = OnMoved;
                    tell(item);
                }
            } else {
                share.CountSkipped();
            }
        } catch (const EDestroyedError&) {
            // Must stand ahead of the general handler, which would count it, call back and go on
            // with the next item.
            throw;
        } catch (const std::exception& e) {
            const TFailure failure = FailureIn(e);
            fail(item, failure);
            if (EndsTheJob(failure))
                share.End();
        }
    }
}

bool TTreeTransfer::EndsTheJob(const TFailure& failure) {
    // A link that stayed broken through every try, or the user's stop, ends the job.
    return WorthAnotherTry(failure) || FStopped || (Interrupted && Interrupted()) ||
           failure.Kind == TFailureKind::TransferCanceled;
}

TTreeSummary TTreeTransfer::Receive(const std::vector<TTreeItem>& plan) {
    // A single transfer can keep the plan's order, as each folder comes before its contents there.
    TTreeShare share(plan, false);
    Receive(share);
    return share.Summary();
}

void TTreeTransfer::Receive(TTreeShare& share, bool foldersOnly) {
    TFileOutcome outcome(FClient);
    Run(
        share, foldersOnly, [this](const TTreeItem& item) { MakeLocalFolder(item); },
        [this, &outcome](const TTreeItem& item) {
            // Cleared so that the last file's success does not count for this one. For a skipped
            // file the && stops before Succeeded, which would otherwise raise for want of a
            // success event.
            outcome.Done = false;
            return ReceiveFile(item) && Succeeded(outcome.Done);
        });
}

void TTreeTransfer::MakeLocalFolder(const TTreeItem& item) {
    std::error_code error;
    // A link in the way could lead what is received out of the folder: only the user's own
    // folder is taken through one.
    const fs::file_status status =
        item.Given ? fs::status(item.Local, error) : fs::symlink_status(item.Local, error);
    if (fs::is_directory(status))
        return;
    // Reached by a plain file, and below the given folder also by a link, even one that leads to a
    // folder.
    if (fs::exists(status))
        throw Exception(FileFailure(TFailureKind::LocalFolderNotMade, item.Local, EEXIST));
    // Missing parents are made only for the user's own folder. Below it each parent has had its
    // own item, so one level is enough.
    if (item.Given)
        fs::create_directories(item.Local, error);
    else
        fs::create_directory(item.Local, error);
    if (error)
        throw Exception(FileFailure(TFailureKind::LocalFolderNotMade, item.Local, error.value()));
}

bool TTreeTransfer::ReceiveFile(const TTreeItem& item) {
    TSafeReceive receive(FClient);
    receive.OnStart = [this](TReceiveStart how) {
        if (OnReceiveStart) {
            const auto tell = OnReceiveStart;
            tell(how);
        }
    };
    bool replacing = false;
    std::error_code error;
    const fs::file_status status = fs::symlink_status(item.Local, error);
    // With `Whole` nothing is compared. Where no regular file is in place, the receive's own rules
    // apply.
    if (Whole) {
        receive.AlwaysAnew = true;
    } else if (fs::is_regular_file(status)) { // a link or device is refused by the receive
        const std::int64_t size = std::int64_t(fs::file_size(item.Local, error));
        const bool checks = ServerChecks();
        // Two empty files have no content that could differ, so size alone settles it.
        if (size == 0 && item.Size == 0) {
            Skip(item, TSkipReason::BothEmpty);
            return false;
        }
        // Say the server has 500 bytes. A local file of 500 is compared by checksum or time; one
        // of 200 is continued if a checksum can show it to be the beginning, and fetched anew
        // otherwise. An unknown size, -1, never counts as equal.
        if (item.Size >= 0 && size == item.Size) {
            if (checks) {
                TLocalMatch match = TLocalMatch::Unknown;
                FTries.Run([&] { match = FClient.CompareLocalFile(item.Remote, item.Local); });
                if (match == TLocalMatch::Whole) {
                    Skip(item, TSkipReason::SameChecksum);
                    return false;
                }
            } else if (const auto server = ServerSeconds(item.Remote, item.Time);
                       server && *server == LocalSeconds(item.Local)) {
                Skip(item, TSkipReason::SameSizeAndTime);
                return false;
            }
            // Equal in length but not shown to be the same: there is no rest to fetch, so it
            // starts from the first byte.
            replacing = receive.AlwaysAnew = true;
        } else if (!checks) {
            // Without checksums nothing shows that the local bytes begin the server's file, and
            // continuing could join two different ones.
            replacing = receive.AlwaysAnew = true;
        } else {
            // Continued where the server shows it is the beginning, else replaced.
            receive.OnForeignFile = [&replacing](const std::string&, TLocalMatch) {
                // Set only when the receive asks, so a file that could be continued brings no
                // warning.
                replacing = true;
                return TLocalFileChoice::Replace;
            };
        }
    }
    {
        // The time the next run compares with comes along with the size where the listing
        // told none: no round trip of its own.
        TSwapped<bool> askTime(FClient.AskRemoteFileTime, !(item.Time && UtcSeconds(*item.Time)));
        FTries.Receive(receive, item.Remote, item.Local);
    }
    // Told after the receive, since one that throws must not report a replaced file.
    if (replacing)
        Warn(FileFailure(TFailureKind::FileReplaced, item.Local));
    std::optional<std::int64_t> seconds;
    if (item.Time)
        seconds = UtcSeconds(*item.Time);
    else if (FClient.RemoteFileTime())
        seconds = UtcSeconds(*FClient.RemoteFileTime());
    // The local file takes the server's time, so that the next run's test for equal size and time
    // finds it unchanged.
    if (seconds) // where the server tells none, the next run receives the file again
        SetLocalSeconds(item.Local, *seconds);
    return true;
}

TTreeSummary TTreeTransfer::Send(const std::vector<TTreeItem>& plan, const TTreePlanner& planner,
                                 const std::string& remoteFolder) {
    TTreeShare share(plan, false);
    Send(share, planner, remoteFolder);
    return share.Summary();
}

void TTreeTransfer::Send(TTreeShare& share, const TTreePlanner& planner,
                         const std::string& remoteFolder, bool foldersOnly) {
    TFileOutcome outcome(FClient);
    // Made once a job: a pass after the folders' (or another login) finds it there.
    if (planner.RemoteFolderMissing() && !remoteFolder.empty() && !share.FoldersAreDone()) {
        try {
            FTries.Run([&] { FClient.MakeFolder(remoteFolder); });
        } catch (const FTPException& e) {
            // Other failures leave here before any item has been drawn from the share.
            if (!RefusedByServer(e.Failure)) // there already, most likely
                throw;
        }
    }
    Run(
        share, foldersOnly,
        [this, &planner](const TTreeItem& item) { MakeRemoteFolder(item, planner); },
        [this, &planner, &outcome, &share](const TTreeItem& item) {
            outcome.Done = false;
            // Where another file is left, its PASV goes with this one's last check.
            TSwapped<bool> follows(FClient.SendFollows, !share.Drained());
            return SendFile(item, planner) && Succeeded(outcome.Done);
        });
}

void TTreeTransfer::MakeRemoteFolder(const TTreeItem& item, const TTreePlanner& planner) {
    const auto found = planner.RemoteEntries().find(item.Remote);
    // Only a folder seen by the survey saves the command. If another kind of entry has the name,
    // the making is tried and the server's answer decides.
    if (found != planner.RemoteEntries().end() && found->second.Kind == TListKind::Folder)
        return;
    FTries.Run([&] { FClient.MakeFolder(item.Remote); });
}

bool TTreeTransfer::SendFile(const TTreeItem& item, const TTreePlanner& planner) {
    const auto found = planner.RemoteEntries().find(item.Remote);
    bool whole = Whole || found == planner.RemoteEntries().end();
    bool replacing = false;
    // Without a listed copy, or with `Whole`, there is nothing to compare and no replacement to
    // tell.
    if (!whole) {
        const TListEntry& entry = found->second;
        std::error_code error;
        const std::int64_t size = std::int64_t(fs::file_size(item.Local, error));
        if (entry.Kind == TListKind::File && entry.Size == 0 && size == 0) {
            Skip(item, TSkipReason::BothEmpty);
            return false;
        }
        if (entry.Kind == TListKind::File && entry.Size == size) {
            // Where times decide, the server's is when the copy was stored, so it need only be no
            // older than the local change. Changed at 1000 and stored at 1060 is skipped; changed
            // at 1100, it is sent again.
            if (ServerChecks()) {
                TNMFTP::TRemotePart part;
                FTries.Run([&] { part = FClient.CompareRemoteFile(item.Remote, item.Local); });
                if (part.Match == TLocalMatch::Whole) {
                    Skip(item, TSkipReason::SameChecksum);
                    return false;
                }
            } else if (const auto server = ServerSeconds(item.Remote, entry.Modified);
                       server && *server >= LocalSeconds(item.Local)) {
                // Sent after the local file last changed.
                Skip(item, TSkipReason::SameSizeAndTime);
                return false;
            }
            whole = true;
        } else if (entry.Kind != TListKind::File || entry.Size > size) {
            // A longer copy cannot be this file's beginning, and what is no file cannot be
            // continued. With 300 of 500 bytes there, `whole` stays false and the send may go on
            // from 300.
            whole = true;
        }
        replacing = true;
    }
    std::int64_t offset = 0;
    {
        // Restores the handler even if the send throws, so the lambda below never outlives the
        // `offset` it refers to.
        TSwapped<std::function<void(std::int64_t)>> start(FTries.OnSendStart, nullptr);
        const auto saved = start.Saved();
        FTries.OnSendStart = [&offset, saved](std::int64_t from) {
            offset = from;
            // The caller's handler still hears of each start.
            if (saved)
                saved(from);
        };
        FTries.Send(item.Local, item.Remote, whole);
    }
    // An offset above 0 means the server's copy was continued, not replaced.
    if (replacing && offset == 0)
        Warn(FileFailure(TFailureKind::FileReplaced, item.Remote));
    return true;
}
