/*
 * Turns a request into a flat plan in which a folder's item comes ahead of what lies in it. A
 * receive walks the server's listings; a send walks the local disk and then lists the server's
 * side of the planned folders to learn what is there already. Both add items through one counter
 * that caps the plan, and entries that cannot be used are mostly dropped with a warning instead of
 * failing the whole plan. A refusal met in a subfolder is kept on that folder's item, while a
 * broken link is thrown on to the caller. What a send finds on the server stays in the planner
 * until the next send plan.
 */
#include "TreePlan.h"

#include "SafeReceive.h"
#include "TransferTries.h"

#include <algorithm>
#include <filesystem>
#include <fnmatch.h>
#include <set>

namespace {

namespace fs = std::filesystem;

// Puts the client's listing settings back on every way out.
class TListingCapture {
public:
    // The caller's settings are saved in the initializer list, before the body overwrites them.
    // `entries` is held by reference, so it must outlive this object.
    TListingCapture(TNMFTP& client, std::vector<TListEntry>& entries)
        : FClient(client), FParse(client.ParseList), FItem(client.OnListItem),
          FEntry(client.OnListEntry) {
        FClient.ParseList = true;
        FClient.OnListItem = nullptr;
        FClient.OnListEntry = [&entries](const TListEntry& entry) { entries.push_back(entry); };
    }
    ~TListingCapture() {
        FClient.ParseList = FParse;
        FClient.OnListItem = FItem;
        FClient.OnListEntry = FEntry;
    }
    // A copy would put the settings back a second time, at the wrong moment.
    TListingCapture(const TListingCapture&) = delete;
    TListingCapture& operator=(const TListingCapture&) = delete;

private:
    TNMFTP& FClient;
    bool FParse;
    TNMListItem FItem;
    std::function<void(const TListEntry&)> FEntry;
};

// The folder goes in as the failure's other file; the login's own folder, an empty string here, is
// shown as ".".
TFailure EntryFailure(TFailureKind kind, const std::string& name, const std::string& folder) {
    TFailure failure = FileFailure(kind, name);
    failure.OtherFile = folder.empty() ? "." : folder;
    return failure;
}

std::string WithoutTrailingSlashes(std::string path) {
    // "docs//" becomes "docs", but "/" stays: an empty string would mean the login's own folder
    // instead of the root.
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

std::string LastPart(const std::string& path) {
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole string comes back. A
    // path that ends in a slash gives an empty string.
    return path.substr(path.rfind('/') + 1);
}

// Inside `root` (both canonical), or `root` itself.
bool Inside(const fs::path& path, const fs::path& root) {
    // The character after the shared prefix must be a slash: with root "/a/b", "/a/b/c" is inside
    // and "/a/bc" is not. A root of "/" ends in its slash already.
    const std::string p = path.string();
    const std::string r = root.string();
    return p == r || (p.size() > r.size() && p.compare(0, r.size(), r) == 0 &&
                      (r.back() == '/' || p[r.size()] == '/'));
}

} // namespace

bool PlainEntryName(const std::string& name) {
    // The length 4 is needed because a NUL is among the characters; without it the set would end
    // there and CR and LF would pass. A slash or ".." could lead out of the folder, and CR or LF
    // would cut an FTP command in two.
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string("/\0\r\n", 4)) == std::string::npos;
}

bool HasPattern(const std::string& path) {
    return LastPart(path).find_first_of("*?[") != std::string::npos;
}

std::string RemoteChild(const std::string& folder, const std::string& name) {
    if (folder.empty())
        return name;
    // Planned items and the survey's map both get their paths from here, which is why a lookup by
    // an item's path finds its entry. "/" and "a" give "/a", not "//a".
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

void TTreePlanner::Warn(TFailure warning) {
    if (OnWarning) {
        // Called through a copy, so that a handler which replaces or clears OnWarning does not
        // destroy the function it is running in.
        const auto tell = OnWarning;
        tell(warning);
    }
}

void TTreePlanner::Count(std::vector<TTreeItem>& plan, TTreeItem item) {
    // Checked before adding, so a plan never exceeds MaxItems; one item more throws and the whole
    // plan is lost. Folders count too.
    if (plan.size() >= MaxItems)
        throw Exception(SizedFailure(TFailureKind::TreeTooLarge, std::int64_t(MaxItems)));
    plan.push_back(std::move(item));
}

std::vector<TListEntry> TTreePlanner::ListFolder(const std::string& folder) {
    std::vector<TListEntry> listed;
    {
        // The inner scope puts the caller's handlers back before the first warning goes out.
        TListingCapture capture(FClient, listed);
        FClient.List(folder);
    }
    std::vector<TListEntry> entries;
    std::set<std::string> seen;
    for (TListEntry& entry : listed) {
        // Such a line has no name to rely on, so its raw text is told.
        if (entry.Kind == TListKind::Unknown) {
            Warn(EntryFailure(TFailureKind::RemoteEntryUnreadable, entry.Raw, folder));
            continue;
        }
        if (entry.Name == "." || entry.Name == "..")
            continue; // the folder itself and its parent, as some LIST forms show them
        if (!PlainEntryName(entry.Name)) {
            Warn(EntryFailure(TFailureKind::RemoteNameUnsafe, entry.Name, folder));
            continue;
        }
        try {
            // Called only for its exception; the result is dropped and the name stays as the
            // server gave it.
            LocalNameFor(entry.Name); // one this system can hold as a file name
        } catch (const ERemoteName& e) {
            Warn(e.Failure);
            continue;
        }
        // The first entry of a name wins. A second would give two items the same path.
        if (!seen.insert(entry.Name).second) {
            Warn(EntryFailure(TFailureKind::RemoteEntryTwice, entry.Name, folder));
            continue;
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::vector<TTreeItem> TTreePlanner::PlanReceive(const std::string& remote,
                                                 const std::string& localFolder, bool recursive) {
    std::vector<TTreeItem> plan;
    // The local folder itself comes first, with no remote path, and is made before anything is put
    // into it.
    TTreeItem given{true, localFolder, {}, -1, {}, {}};
    given.Given = true;
    Count(plan, std::move(given));
    if (HasPattern(remote)) {
        const std::size_t slash = remote.rfind('/');
        const std::string folder = slash == std::string::npos ? std::string()
                                   : slash == 0               ? std::string("/")
                                                              : remote.substr(0, slash);
        // Under FNM_PERIOD a leading dot must be matched by a dot in the pattern: "*" leaves out
        // ".profile", ".*" takes it.
        const std::string pattern = LastPart(remote);
        for (const TListEntry& entry : WithoutPartialClashes(ListFolder(folder), folder)) {
            // A name that holds the pattern's characters itself ("a[1].txt") is taken too.
            if (entry.Name != pattern &&
                ::fnmatch(pattern.c_str(), entry.Name.c_str(), FNM_PERIOD) != 0)
                continue;
            const std::string path = RemoteChild(folder, entry.Name);
            const std::string local = localFolder + "/" + entry.Name;
            // Folders without `recursive` and devices are passed over in silence; of the kinds
            // left here only links bring a warning.
            if (entry.Kind == TListKind::File) {
                TTreeItem item{false, local, path, entry.Size, {}, {}};
                // A listed time that gives no UTC seconds is left out, so the item counts as
                // having none and the transfer looks for a time elsewhere.
                if (UtcSeconds(entry.Modified))
                    item.Time = entry.Modified;
                Count(plan, std::move(item));
            } else if (entry.Kind == TListKind::Folder && recursive) {
                Count(plan, TTreeItem{true, local, path, -1, {}, {}});
                WalkRemote(path, local, 1, plan);
            } else if (entry.Kind == TListKind::Link) {
                Warn(FileFailure(TFailureKind::RemoteLinkSkipped, path));
            }
        }
        // Only the given folder is in the plan: nothing matched, or what did was skipped. That
        // raises, rather than passing for a job well done.
        if (plan.size() == 1)
            throw Exception(FileFailure(TFailureKind::NothingMatches, remote));
        return plan;
    }
    // Slashes go first, or "pub/docs/" would have an empty last part instead of "docs".
    const std::string folder = WithoutTrailingSlashes(remote);
    std::string root = localFolder;
    // The login's folder and "/" have no name to make a local folder from, so their contents go
    // straight into `localFolder`.
    if (!folder.empty() && folder != "/") {
        const std::string name = LastPart(folder);
        root = localFolder + "/" + LocalNameFor(name); // never "..": ERemoteName
        Count(plan, TTreeItem{true, root, folder, -1, {}, {}});
    }
    if (!recursive)
        return plan;
    WalkRemote(folder, root, 1, plan);
    return plan;
}

std::vector<TListEntry> TTreePlanner::WithoutPartialClashes(std::vector<TListEntry> entries,
                                                            const std::string& folder) {
    // All names are gathered first, as the partial's may come later in the listing. With "a" and
    // "a.part" both listed, "a" is dropped and "a.part" is received.
    std::set<std::string> names;
    for (const TListEntry& entry : entries)
        names.insert(entry.Name);
    std::vector<TListEntry> kept;
    for (TListEntry& entry : entries) {
        const std::string partial = PartialNameFor(entry.Name);
        if (entry.Kind == TListKind::File && names.count(partial) != 0) {
            TFailure clash =
                FileFailure(TFailureKind::PartialNameTaken, RemoteChild(folder, entry.Name));
            clash.OtherFile = RemoteChild(folder, partial);
            Warn(clash);
            continue;
        }
        kept.push_back(std::move(entry));
    }
    return kept;
}

void TTreePlanner::WalkRemote(const std::string& folder, const std::string& local, int depth,
                              std::vector<TTreeItem>& plan) {
    for (const TListEntry& entry : WithoutPartialClashes(ListFolder(folder), folder)) {
        const std::string path = RemoteChild(folder, entry.Name);
        const std::string localPath = local + "/" + entry.Name;
        switch (entry.Kind) {
        case TListKind::File: {
            TTreeItem item{false, localPath, path, entry.Size, {}, {}};
            if (UtcSeconds(entry.Modified))
                item.Time = entry.Modified;
            Count(plan, std::move(item));
            break;
        }
        case TListKind::Folder: {
            // The first folder walked has depth 1. With MaxDepth 64, a folder found while listing
            // at depth 64 is neither planned nor entered, and its warning carries 65.
            if (depth >= MaxDepth) {
                TFailure deep = FileFailure(TFailureKind::TreeTooDeep, path);
                deep.Bytes = depth + 1;
                Warn(deep);
                break;
            }
            Count(plan, TTreeItem{true, localPath, path, -1, {}, {}});
            // An index, not a reference: the walk below appends to `plan`, and growth may move its
            // items.
            const std::size_t at = plan.size() - 1;
            try {
                WalkRemote(path, localPath, depth + 1, plan);
            } catch (const std::exception& e) {
                if (!RefusedByServer(FailureIn(e))) // a broken link is the tries' business
                    throw;
                // The folder's listing is read before any child is planned, so a refusal leaves no
                // half of it behind. The item stays with its failure and the walk goes on with the
                // next entry.
                plan[at].Failure = FailureIn(e);
            }
            break;
        }
        case TListKind::Link: Warn(FileFailure(TFailureKind::RemoteLinkSkipped, path)); break;
        case TListKind::Other:
        case TListKind::Unknown: break; // a device or FIFO has nothing to receive
        }
    }
}

std::vector<TTreeItem> TTreePlanner::PlanSend(const std::vector<std::string>& locals,
                                              const std::string& remoteFolder, bool recursive) {
    std::vector<TTreeItem> plan;
    for (const std::string& given : locals) {
        const std::string path = WithoutTrailingSlashes(given);
        std::error_code error;
        std::string name = LastPart(path);
        // Such a path does not name its folder, so it is resolved first: "." inside /home/docs is
        // sent as "docs".
        if (name.empty() || name == "." || name == "..")
            name = fs::weakly_canonical(path, error).filename().string();
        const fs::file_status status = fs::status(path, error); // named by the user: followed
        const std::string remote = RemoteChild(remoteFolder, name);
        // A missing file is planned all the same, so that its failure is counted and told in its
        // turn while the others go on.
        if (!fs::exists(status)) {
            TTreeItem item{false, path, remote, -1, {}, {}};
            item.Failure =
                FileFailure(TFailureKind::FileNotOpened, path, error ? error.value() : ENOENT);
            Count(plan, std::move(item));
        } else if (fs::is_regular_file(status)) {
            Count(plan,
                  TTreeItem{false, path, remote, std::int64_t(fs::file_size(path, error)), {}, {}});
        } else if (fs::is_directory(status)) {
            TTreeItem item{true, path, remote, -1, {}, {}};
            if (!recursive)
                item.Failure = FileFailure(TFailureKind::FolderNeedsRecursive, path);
            Count(plan, std::move(item));
            // The canonical root is what links are measured against at every level below; the
            // paths planned keep the form the user gave.
            if (recursive)
                WalkLocal(fs::canonical(path, error).string(), path, remote, 1, plan);
        } else {
            TTreeItem item{false, path, remote, -1, {}, {}};
            item.Failure = FileFailure(TFailureKind::FileNotRegular, path);
            Count(plan, std::move(item));
        }
    }
    // Comes last, because it needs the planned folders.
    SurveyRemote(remoteFolder, plan);
    return plan;
}

void TTreePlanner::WalkLocal(const std::string& root, const std::string& folder,
                             const std::string& remote, int depth, std::vector<TTreeItem>& plan) {
    std::vector<std::string> names;
    std::error_code error;
    // The names are read and the folder closed before going deeper, so a deep tree does not keep
    // one open at each level. A failed step ends the loop and is seen in `error`.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        names.push_back(it->path().filename().string());
    if (error) {
        // The last item is still this folder's own: the caller has just added it, and nothing
        // below it is added before the reading is complete.
        plan.back().Failure = FileFailure(TFailureKind::FileNotOpened, folder, error.value());
        return;
    }
    std::sort(names.begin(), names.end()); // the same order every run
    for (const std::string& name : names)
        AddLocal(root, folder + "/" + name, RemoteChild(remote, name), depth, plan);
}

void TTreePlanner::AddLocal(const std::string& root, const std::string& path,
                            const std::string& remote, int depth, std::vector<TTreeItem>& plan) {
    std::error_code error;
    // Links are not followed here, so that one is seen as a link and judged below.
    const fs::file_status status = fs::symlink_status(path, error);
    if (fs::is_symlink(status)) {
        // A link to a file inside the folder is that file; one to a folder could loop, one
        // out of the folder could send what the user never meant to.
        const fs::path target = fs::canonical(path, error);
        // Both paths are canonical, so no ".." or further link can hide where the target lies. The
        // item keeps the link's path and name but takes the target's size.
        if (!error && Inside(target, root) && fs::is_regular_file(fs::status(target, error)))
            Count(
                plan,
                TTreeItem{false, path, remote, std::int64_t(fs::file_size(target, error)), {}, {}});
        else
            Warn(FileFailure(TFailureKind::LocalLinkSkipped, path));
    } else if (fs::is_regular_file(status)) {
        Count(plan,
              TTreeItem{false, path, remote, std::int64_t(fs::file_size(path, error)), {}, {}});
    } else if (fs::is_directory(status)) {
        if (depth >= MaxDepth) {
            TFailure deep = FileFailure(TFailureKind::TreeTooDeep, path);
            deep.Bytes = depth + 1;
            return Warn(deep);
        }
        Count(plan, TTreeItem{true, path, remote, -1, {}, {}});
        WalkLocal(root, path, remote, depth + 1, plan);
    } else {
        Warn(FileFailure(TFailureKind::LocalEntrySkipped, path));
    }
}

void TTreePlanner::SurveyRemote(const std::string& remoteFolder,
                                const std::vector<TTreeItem>& plan) {
    // A planner used again must not show copies from an earlier plan.
    FRemote.clear();
    auto survey = [this](const std::string& folder) {
        std::vector<TListEntry> entries;
        try {
            entries = ListFolder(folder);
        } catch (const std::exception& e) {
            if (!RefusedByServer(FailureIn(e))) // a broken link is the tries' business
                throw;
            return false;
        }
        // The key is built from the name before the assignment moves the entry's contents away.
        for (TListEntry& entry : entries)
            FRemote[RemoteChild(folder, entry.Name)] = std::move(entry);
        return true;
    };
    // Some servers list a missing folder as an empty one: making it is tried then too.
    FRemoteFolderMissing = !survey(remoteFolder) || (FRemote.empty() && !remoteFolder.empty());
    // Parents come before children, so a parent's survey has put the child into the map by the
    // time its turn comes. If the server lacks "up/a", neither "up/a" nor "up/a/b" is listed,
    // which saves the commands.
    for (const TTreeItem& item : plan) {
        if (!item.Folder || item.Failure)
            continue;
        const auto found = FRemote.find(item.Remote);
        if (found != FRemote.end() && found->second.Kind == TListKind::Folder)
            survey(item.Remote);
    }
}
