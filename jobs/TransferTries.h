// A transfer that survives a broken link: when the connection breaks (a reset, a close, a
// time-out, 421, 425, 426, a server restarting), TTransferTries logs in again after a pause and
// continues behind what already went through: a receive continues its partial file, a send
// continues the server's copy where the server shows it is this file's beginning. Failures
// another try cannot mend (a refused login or file, an untrusted certificate, a checksum that
// differs, a local file, the user's cancel) end it at once.
//
// The client's failure events are held back while another try may follow; the front end hears
// only of the last try's failure. The caller's OnConnect is not fired again by a new login.
#pragma once

#include "NMFtp.h"
#include "SafeReceive.h"

#include <cstdint>
#include <functional>
#include <string>

struct TTryPolicy {
    int Retries = 5;                  // new tries after the first; 0: none
    std::int32_t FirstPauseMs = 2000; // doubled for each try after
    std::int32_t LongestPauseMs = 30000;
    std::int32_t WholeLimitMs = 600000; // no new try begins once this long has gone by
};

// Whether another try can mend this failure.
bool WorthAnotherTry(const TFailure& failure);
// Where a login of the run went over TLS, a later one that meets a server without it can only
// be a stripped AUTH TLS on the way: `client` then requires TLS, never going on in the clear.
void RequireTlsOnceEncrypted(TNMFTP& client, bool encrypted);
// A refusal of the server's that no new try changes (550 for a folder it will not list or
// make): it fails that one step, never the link.
bool RefusedByServer(const TFailure& failure);
// The pause before new try `retry` (1 for the first new try).
std::int32_t PauseBefore(const TTryPolicy& policy, int retry);

class TTransferTries {
public:
    explicit TTransferTries(TNMFTP& client) : FClient(client) {}

    TTryPolicy Policy;
    // Before each pause: why the last try failed, which new try comes (1...) and the pause.
    std::function<void(const TFailure& failure, int retry, std::int32_t pauseMs)> OnPause;
    // When a new try begins, after the pause.
    std::function<void(int retry)> OnRetry;
    // Before each try of a send: how many bytes the server holds already that are continued
    // (0: the whole file goes).
    std::function<void(std::int64_t offset)> OnSendStart;
    // Asked while pausing: true ends the pause and the transfer (an interrupt, say).
    std::function<bool()> Interrupted;

    // Ends a pause at once; the transfer then ends as canceled.
    void Stop() { FStopped = true; }
    bool Pausing() const { return FPausing; }

    // Receives `remote` into `local` with `receive`, trying again as the policy allows.
    void Receive(TSafeReceive& receive, const std::string& remote, const std::string& local);
    // Sends `local` as `remote`; continues the server's copy where it is proven to be this
    // file's beginning, unless `whole`. A later try continues what this run itself sent: a copy
    // no longer than the end of a STOR or APPE of this run that the server accepted.
    void Send(const std::string& local, const std::string& remote, bool whole);

    // Runs `attempt` (the client logged in) until it succeeds or no new try may follow.
    void Run(const std::function<void()>& attempt);

private:
    // Logs in again without firing the caller's OnConnect.
    void Reconnect();
    // Closes what is left of a broken connection without the caller's OnDisconnect.
    void DropConnection();
    // Waits `ms` while the events go on; false when stopped or interrupted.
    bool Pause(std::int32_t ms);

    TNMFTP& FClient;
    // A login of this run went over TLS: every later one must.
    bool FEncrypted = false;
    bool FStopped = false;
    bool FPausing = false;
};
