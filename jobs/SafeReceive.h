// One file received so that what carries its real name is the server's file, whole: it is
// written under a partial name beside it ("name.part") and renamed only once the transfer (and
// its check, where the server can check it) succeeded. A partial file of our own is continued;
// a same-named local file is continued only when the server proves it the remote file's
// beginning, and otherwise neither appended to nor replaced unless the user says so. A partial
// file is ours only when it carries our mark for this server and remote file (made before its
// first byte); any other file under that name is treated as a same-named file is.
#pragma once

#include "NMFtp.h"

#include <cstdint>
#include <functional>
#include <string>

// The local name for a remote path: its last part, in the current folder ("./-" for "-", which
// alone names standard output). ERemoteName for an empty name, "." or "..", and for one this
// system cannot hold as a file name.
class ERemoteName : public Exception {
public:
    using Exception::Exception;
};
std::string LocalNameFor(const std::string& remotePath);
// Where a receive into `local` is written until it is whole.
std::string PartialNameFor(const std::string& local);

// What the user says of a same-named local file that is not shown to be the remote file's.
enum class TLocalFileChoice : std::uint8_t { Resume, Replace, Cancel };

// How the receive began, for the front end to tell.
enum class TReceiveStart : std::uint8_t {
    Fresh,            // nothing here yet
    PartialContinued, // our own partial file, continued
    PartialDiffers,   // our own partial file, of what the server held before: received anew
    ProvenContinued,  // the same-named file, proven the remote file's beginning, continued
    ProvenWhole,      // the same-named file, proven the remote file itself
    AskedContinued,   // the same-named file, continued because the user said so
    Replaced,         // the same-named file, replaced because the user said so
    Straight          // a device, a FIFO or standard output: written through, never resumed
};

// The same-named local file was left untouched (the user's choice, or no one to ask).
class EForeignLocalFile : public Exception {
public:
    EForeignLocalFile(const std::string& local, TLocalMatch match);
    std::string Local;
    TLocalMatch Match;
};

class TSafeReceive {
public:
    explicit TSafeReceive(TNMFTP& client) : FClient(client) {}

    // Asked when `local` exists and is not shown to be the remote file's beginning (`match`
    // says what the server showed). Unset: the file is left alone.
    std::function<TLocalFileChoice(const std::string& local, TLocalMatch match)> OnForeignFile;
    std::function<void(TReceiveStart start)> OnStart;
    // Replace whatever is here without asking (the user said so beforehand).
    bool AlwaysAnew = false;

    // Runs inside the client's OnConnect, in place of Download or DownloadRestore. The
    // client's OnSuccess is fired only once the file carries its real name; a failure goes
    // through the client's failure protocol, or is raised (EForeignLocalFile when the local
    // file was left alone, Exception when the partial file cannot take the real name).
    void Run(const std::string& remote, const std::string& local);

private:
    void Started(TReceiveStart how);
    // Download or DownloadRestore into the partial file, then the rename.
    void Receive(const std::string& remote, const std::string& local, bool resume);
    // A file that is not ours stands in the way (`foreign`: the real name, or the partial
    // name with `realName` false): continued where the server proves it the remote file's
    // beginning or the user says so, replaced where the user says so, else left alone.
    void ReceiveBeside(const std::string& remote, const std::string& local,
                       const std::string& foreign, bool realName);

    TNMFTP& FClient;
};
