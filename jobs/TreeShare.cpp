/*
 * Gives out a plan's items, each once, to the threads that transfer them, and keeps the counts,
 * the failed folders and the end flag under one lock. The order is fixed on construction and only
 * a position moves after that. Items are held by pointer, so the plan must outlive the share and
 * stay unchanged.
 */
#include "TreeShare.h"

namespace {

// Whether `path` lies below `folder`.
bool Below(const std::string& path, const std::string& folder) {
    // "/a/b" is below "/a"; "/ab" and "/a" itself are not.
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
}

} // namespace

TTreeShare::TTreeShare(const std::vector<TTreeItem>& plan, bool foldersFirst) {
    for (const TTreeItem& item : plan) {
        if (!foldersFirst || item.Folder)
            FOrder.push_back(&item);
        FFileCount += item.Folder ? 0 : 1;
    }
    if (foldersFirst)
        for (const TTreeItem& item : plan)
            if (!item.Folder)
                FOrder.push_back(&item);
}

TTreeShare::TTurn TTreeShare::Next(bool foldersOnly) {
    const std::lock_guard<std::mutex> hold(FLock);
    // A file met with `foldersOnly` is not used up: the position stays, and a later call gets it.
    if (FNext == FOrder.size() || (foldersOnly && !FOrder[FNext]->Folder))
        return {};
    const TTreeItem* item = FOrder[FNext++];
    return {item, item->Folder ? 0 : ++FFilesHandedOut};
}

void TTreeShare::FoldersDone() {
    {
        const std::lock_guard<std::mutex> hold(FLock);
        FFoldersDone = true;
    }
    // Told after the lock is released, so a woken thread need not wait for it again.
    FFoldersMade.notify_all();
}

void TTreeShare::AwaitFolders() {
    std::unique_lock<std::mutex> hold(FLock);
    // The condition is tested first, so a thread that comes after FoldersDone does not wait.
    FFoldersMade.wait(hold, [this] { return FFoldersDone; });
}

bool TTreeShare::FoldersAreDone() const {
    const std::lock_guard<std::mutex> hold(FLock);
    return FFoldersDone;
}

std::optional<std::string> TTreeShare::FailedFolderAbove(const std::string& local) const {
    const std::lock_guard<std::mutex> hold(FLock);
    for (const std::string& above : FFailedFolders)
        if (Below(local, above))
            return above;
    return std::nullopt;
}

void TTreeShare::CountMoved() {
    const std::lock_guard<std::mutex> hold(FLock);
    ++FSummary.Moved;
}

void TTreeShare::CountSkipped() {
    const std::lock_guard<std::mutex> hold(FLock);
    ++FSummary.Skipped;
}

void TTreeShare::CountFailed(const TTreeItem& item) {
    const std::lock_guard<std::mutex> hold(FLock);
    ++FSummary.Failed;
    if (item.Folder)
        FFailedFolders.insert(item.Local);
}

void TTreeShare::CountNotTried() {
    const std::lock_guard<std::mutex> hold(FLock);
    // Counted in both, since NotTried is a part of Failed.
    ++FSummary.Failed;
    ++FSummary.NotTried;
}

bool TTreeShare::Drained() const {
    const std::lock_guard<std::mutex> hold(FLock);
    return FNext == FOrder.size() || FSummary.Ended;
}

void TTreeShare::End() {
    const std::lock_guard<std::mutex> hold(FLock);
    FSummary.Ended = true;
}

bool TTreeShare::Ended() const {
    const std::lock_guard<std::mutex> hold(FLock);
    return FSummary.Ended;
}

TTreeSummary TTreeShare::Summary() const {
    const std::lock_guard<std::mutex> hold(FLock);
    return FSummary;
}
