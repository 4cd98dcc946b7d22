/*
 * Chooses how to fetch one remote file from what already lies on disk, then has the client
 * transfer it. Run looks first at the entries under the partial and the real name, asks the client
 * to compare what it might continue, and hands Receive a single yes or no: continue or begin anew.
 * A file to be continued is moved to the partial name first, so Receive knows just one place to
 * write. Receive holds the client's success event back until the rename is done.
 */
#include "SafeReceive.h"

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

} // namespace

std::string LocalNameFor(const std::string& remotePath) {
    // "pub/a.txt" gives "a.txt". Without a slash, npos + 1 wraps to 0 and the whole path is the
    // name; "pub/" gives an empty one.
    const std::string name = remotePath.substr(remotePath.rfind('/') + 1);
    if (name.empty() || name == "." || name == "..")
        throw ERemoteName(FileFailure(TFailureKind::RemoteNameNotAFile, remotePath));
    if (name.find('\0') != std::string::npos)
        throw ERemoteName(FileFailure(TFailureKind::RemoteNameHoldsZero, name));
    // Counted in bytes: 250 plus the 5 of the suffix just fits 255, 251 does not.
    if (name.size() + std::string(PartialSuffix).size() > LongestName) {
        TFailure failure = FileFailure(TFailureKind::RemoteNameTooLong, name);
        failure.Bytes = std::int64_t(name.size());
        throw ERemoteName(std::move(failure));
    }
    return name;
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
    const std::string partial = PartialNameFor(local);
    RequireRegularOrMissing(partial);
    auto start = [this](TReceiveStart how) {
        if (OnStart) {
            // Called through a copy, so a handler that reassigns OnStart does not destroy itself
            // while running.
            const auto report = OnStart;
            report(how);
        }
    };
    const bool localExists = Exists(local);
    if (AlwaysAnew) { // the real name is replaced at the end, never written through
        start(localExists ? TReceiveStart::Replaced : TReceiveStart::Fresh);
        return Receive(remote, local, false);
    }
    if (localExists) {
        // A link could lead the appended bytes to a file elsewhere.
        RequireRegularOrMissing(local);
        const TLocalMatch match = FClient.CompareLocalFile(remote, local);
        if (match == TLocalMatch::Beginning || match == TLocalMatch::Whole) {
            start(match == TLocalMatch::Whole ? TReceiveStart::ProvenWhole
                                              : TReceiveStart::ProvenContinued);
            Rename(local, partial); // not whole until the rest has come
            return Receive(remote, local, true);
        }
        // Stands when no handler is set, so the file is left alone.
        TLocalFileChoice choice = TLocalFileChoice::Cancel;
        if (OnForeignFile) {
            const auto ask = OnForeignFile;
            choice = ask(local, match);
        }
        switch (choice) {
        case TLocalFileChoice::Resume:
            start(TReceiveStart::AskedContinued);
            Rename(local, partial);
            return Receive(remote, local, true);
        case TLocalFileChoice::Replace:
            start(TReceiveStart::Replaced);
            return Receive(remote, local, false);
        case TLocalFileChoice::Cancel: break;
        }
        throw EForeignLocalFile(local, match);
    }
    // Reached only with nothing under the real name. Unlike above, a comparison without a result
    // is enough to continue.
    if (Exists(partial)) {
        // Ours, from an earlier try; unless the server shows it is something else now.
        const bool resume = FClient.CompareLocalFile(remote, partial) != TLocalMatch::Differs;
        start(resume ? TReceiveStart::PartialContinued : TReceiveStart::PartialDiffers);
        return Receive(remote, local, resume);
    }
    start(TReceiveStart::Fresh);
    Receive(remote, local, false);
}

void TSafeReceive::Receive(const std::string& remote, const std::string& local, bool resume) {
    const std::string partial = PartialNameFor(local);
    std::optional<TCmdType> done;
    TSuccessEvent saved;
    {
        TSuccessCapture capture(FClient);
        if (resume)
            FClient.DownloadRestore(remote, partial);
        else
            FClient.Download(remote, partial);
        // Copied out because the capture ends with this block; the caller's handler is back before
        // the rename can throw.
        done = capture.Done;
        saved = capture.Saved();
    }
    // The partial file keeps its name, so a later Run can find it.
    if (!done)
        return; // the failure handler has told of it
    Rename(partial, local);
    if (saved)
        saved(*done);
}
