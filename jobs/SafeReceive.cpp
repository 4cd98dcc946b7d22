#include "SafeReceive.h"

#include "FileMark.h"
#include "FileStream.h"
#include "FtpReply.h"

#include <filesystem>
#include <optional>

namespace {

namespace fs = std::filesystem;

constexpr const char* PartialSuffix = ".part";
// The longest name one folder entry may have here (NAME_MAX), the partial suffix included.
constexpr std::size_t LongestName = 255;

// Looks at the entry itself, not through it: a link whose target is gone still counts as existing.
// A status that cannot be read because of an error counts as missing.
bool Exists(const std::string& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

// The partial file is written through: a link or a device there could send the data elsewhere.
void RequireRegularOrMissing(const std::string& path) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    if (fs::exists(status) && !fs::is_regular_file(status))
        throw EFOpenError(FileFailure(TFailureKind::FileNotRegular, path));
}

// An existing file at `to` is replaced, which is how a finished download takes the place of an old
// one. The failure carries both names.
void Rename(const std::string& from, const std::string& to) {
    std::error_code error;
    fs::rename(from, to, error);
    if (error) {
        TFailure failure = FileFailure(TFailureKind::FileNotRenamed, from, error.value());
        failure.OtherFile = to;
        throw Exception(std::move(failure));
    }
}

// Puts the client's success handler back on every way out.
class TSuccessCapture {
public:
    // The caller's handler is copied before it is overwritten. The new one holds `this`, so the
    // object must stay where it is.
    explicit TSuccessCapture(TNMFTP& client) : FClient(client), FSaved(client.OnSuccess) {
        FClient.OnSuccess = [this](TCmdType type) { Done = type; };
    }
    ~TSuccessCapture() { FClient.OnSuccess = FSaved; }
    TSuccessCapture(const TSuccessCapture&) = delete;
    TSuccessCapture& operator=(const TSuccessCapture&) = delete;
    const TSuccessEvent& Saved() const { return FSaved; }
    // Empty until the client reports success, which is how Receive tells the outcome.
    std::optional<TCmdType> Done;

private:
    TNMFTP& FClient;
    TSuccessEvent FSaved;
};

// A partial file carries the server and the remote path it was written for: only such a file
// is ours to continue. Anything else under that name is the user's.
constexpr const char* PartialMark = "spedora.partial";

// The port is left out: a server that comes back on another port serves the same file.
std::string PartialMarkFor(const TNMFTP& client, const std::string& remote) {
    return client.Host + "/" + remote;
}

bool IsOurPartial(const TNMFTP& client, const std::string& partial, const std::string& remote) {
    return plat::FileMark(partial, PartialMark) == PartialMarkFor(client, remote);
}

// Makes an empty partial file carrying our mark, so that even a receive killed mid-way leaves
// a file that is known as ours. False when it could not be made or marked (then a receive
// makes it unmarked, as before).
bool MakeOurPartial(const TNMFTP& client, const std::string& partial, const std::string& remote) {
    return plat::CreateMarkedFile(partial, PartialMark, PartialMarkFor(client, remote));
}

} // namespace

std::string LocalNameFor(const std::string& remotePath) {
    const std::string name = remotePath.substr(remotePath.rfind('/') + 1);
    if (name.empty() || name == "." || name == "..")
        throw ERemoteName(FileFailure(TFailureKind::RemoteNameNotAFile, remotePath));
    if (name.find('\0') != std::string::npos)
        throw ERemoteName(FileFailure(TFailureKind::RemoteNameHoldsZero, name));
    if (name.size() + std::string(PartialSuffix).size() > LongestName) {
        TFailure failure = FileFailure(TFailureKind::RemoteNameTooLong, name);
        failure.Bytes = std::int64_t(name.size());
        throw ERemoteName(std::move(failure));
    }
    // "-" alone would name standard output: a remote file of that name is a file here.
    return name == "-" ? "./-" : name;
}

std::string PartialNameFor(const std::string& local) {
    return local + PartialSuffix;
}

EForeignLocalFile::EForeignLocalFile(const std::string& local, TLocalMatch match)
    : Exception(FileFailure(match == TLocalMatch::Differs ? TFailureKind::LocalFileDiffers
                                                          : TFailureKind::LocalFileUnproven,
                            local)),
      Local(local), Match(match) {}

void TSafeReceive::Run(const std::string& remote, const std::string& local) {
    if (WritesStraightThrough(local)) {
        // Nothing to rename over or to continue: it is no file that keeps what it was given.
        Started(TReceiveStart::Straight);
        return FClient.Download(remote, local);
    }
    const std::string partial = PartialNameFor(local);
    RequireRegularOrMissing(partial);
    const bool localExists = Exists(local);
    if (AlwaysAnew) { // the real name is replaced at the end, never written through
        Started(localExists ? TReceiveStart::Replaced : TReceiveStart::Fresh);
        return Receive(remote, local, false);
    }
    const bool partialExists = Exists(partial);
    const bool ours = partialExists && IsOurPartial(FClient, partial, remote);
    if (partialExists && !ours) {
        // The user's own file under our partial name: proven, asked about or left alone, as a
        // same-named file is; never taken for a part of ours.
        if (localExists)
            throw EForeignLocalFile(partial, TLocalMatch::Unknown);
        return ReceiveBeside(remote, local, partial, false);
    }
    if (localExists)
        return ReceiveBeside(remote, local, local, true);
    if (ours) {
        // Ours, from an earlier try; unless the server shows it is something else now.
        const bool resume = FClient.CompareLocalFile(remote, partial) != TLocalMatch::Differs;
        Started(resume ? TReceiveStart::PartialContinued : TReceiveStart::PartialDiffers);
        return Receive(remote, local, resume);
    }
    Started(TReceiveStart::Fresh);
    Receive(remote, local, false);
}

void TSafeReceive::Started(TReceiveStart how) {
    if (OnStart) {
        const auto report = OnStart; // the handler may replace itself
        report(how);
    }
}

void TSafeReceive::ReceiveBeside(const std::string& remote, const std::string& local,
                                 const std::string& foreign, bool realName) {
    // A link could lead the appended bytes to a file elsewhere.
    RequireRegularOrMissing(foreign);
    const TLocalMatch match = FClient.CompareLocalFile(remote, foreign);
    TLocalFileChoice choice = TLocalFileChoice::Resume;
    if (match == TLocalMatch::Beginning || match == TLocalMatch::Whole) {
        Started(match == TLocalMatch::Whole ? TReceiveStart::ProvenWhole
                                          : TReceiveStart::ProvenContinued);
    } else {
        choice = TLocalFileChoice::Cancel;
        if (OnForeignFile) {
            const auto ask = OnForeignFile;
            choice = ask(foreign, match);
        }
        if (choice == TLocalFileChoice::Cancel)
            throw EForeignLocalFile(foreign, match);
        Started(choice == TLocalFileChoice::Resume ? TReceiveStart::AskedContinued
                                                 : TReceiveStart::Replaced);
    }
    if (choice == TLocalFileChoice::Replace)
        return Receive(remote, local, false);
    if (!realName)
        return Receive(remote, local, true);
    const std::string partial = PartialNameFor(local);
    Rename(local, partial); // not whole until the rest has come
    try {
        Receive(remote, local, true);
    } catch (...) {
        // A continue that failed leaves the user's file under its own name.
        if (Exists(partial) && !Exists(local))
            Rename(partial, local);
        throw;
    }
    if (Exists(partial) && !Exists(local))
        Rename(partial, local); // the failure handler has told of it
}

void TSafeReceive::Receive(const std::string& remote, const std::string& local, bool resume) {
    const std::string partial = PartialNameFor(local);
    std::optional<TCmdType> done;
    TSuccessEvent saved;
    // A receive that fails before its first byte leaves no partial file it made itself.
    struct TMadeHere {
        std::string path;
        ~TMadeHere() {
            std::error_code error;
            if (!path.empty() && fs::file_size(path, error) == 0 && !error)
                fs::remove(path, error);
        }
    } made{!Exists(partial) && MakeOurPartial(FClient, partial, remote) ? partial : ""};
    if (made.path.empty())
        plat::SetFileMark(partial, PartialMark, PartialMarkFor(FClient, remote)); // ours now
    {
        TSuccessCapture capture(FClient);
        if (resume)
            FClient.DownloadRestore(remote, partial);
        else
            FClient.Download(remote, partial);
        done = capture.Done;
        saved = capture.Saved();
    }
    if (!done)
        return; // the failure handler has told of it
    Rename(partial, local);
    if (saved)
        saved(*done);
}
