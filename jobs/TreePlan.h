// What a job of several files moves: each file and folder with its place on both sides, found
// by walking the local folders (a send) or the server's listings (a receive). A name from a
// listing is one path part or it is skipped with a warning; links on the server are not
// followed, nor local links that lead out of the folder sent; a listing that names an entry
// twice or nests without end cannot make the walk endless.
#pragma once

#include "NMFtp.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct TTreeItem {
    bool Folder = false;
    std::string Local;
    std::string Remote;
    std::int64_t Size = -1;          // the file's size where it comes from; -1 unknown
    std::optional<TListTime> Time;   // a receive: the server's time, where its listing gave one
    std::optional<TFailure> Failure; // known before it is tried (a send of a missing file)
    bool Given = false;              // the user's own folder: a link there is followed
};

// Whether a name from a listing is one plain path part.
bool PlainEntryName(const std::string& name);
// Whether the last part of a remote path is a pattern ('*', '?' or '[').
bool HasPattern(const std::string& path);
// `name` inside the remote folder `folder` ("" the login's own).
std::string RemoteChild(const std::string& folder, const std::string& name);

class TTreePlanner {
public:
    explicit TTreePlanner(TNMFTP& client) : FClient(client) {}

    // Each entry skipped with its reason: unsafe names, links, lines not understood.
    std::function<void(const TFailure& warning)> OnWarning;
    int MaxDepth = 64;
    std::size_t MaxItems = 1000000;

    // The remote folder `remote` as a tree into `localFolder`/<its name> (the login's own
    // folder straight into `localFolder`), or, where its last part is a pattern, the matching
    // files (and with `recursive` folders) of its folder into `localFolder`. Needs a login.
    std::vector<TTreeItem> PlanReceive(const std::string& remote, const std::string& localFolder,
                                       bool recursive);
    // Each of `locals` (files; folders as trees with `recursive`) into the remote folder
    // `remoteFolder` ("" the login's own); the server's copies are read as well. Needs a login.
    std::vector<TTreeItem> PlanSend(const std::vector<std::string>& locals,
                                    const std::string& remoteFolder, bool recursive);

    // After PlanSend: what the server holds, by remote path, and whether the remote folder
    // itself is missing.
    const std::map<std::string, TListEntry>& RemoteEntries() const { return FRemote; }
    bool RemoteFolderMissing() const { return FRemoteFolderMissing; }

private:
    // The folder's entries with plain, distinct names; the rest told and skipped.
    std::vector<TListEntry> ListFolder(const std::string& folder);
    // Files of a receive whose partial name ("X.part") is another listed file: skipped and told,
    // so that the other is never taken for their partial file.
    std::vector<TListEntry> WithoutPartialClashes(std::vector<TListEntry> entries,
                                                  const std::string& folder);
    void WalkRemote(const std::string& folder, const std::string& local, int depth,
                    std::vector<TTreeItem>& plan);
    void WalkLocal(const std::string& root, const std::string& folder, const std::string& remote,
                   int depth, std::vector<TTreeItem>& plan);
    void AddLocal(const std::string& root, const std::string& path, const std::string& remote,
                  int depth, std::vector<TTreeItem>& plan);
    // Reads the server's copies of the planned folders that exist there.
    void SurveyRemote(const std::string& remoteFolder, const std::vector<TTreeItem>& plan);
    void Warn(TFailure warning);
    void Count(std::vector<TTreeItem>& plan, TTreeItem item);

    TNMFTP& FClient;
    std::map<std::string, TListEntry> FRemote;
    bool FRemoteFolderMissing = false;
};
