#include "TransferTries.h"

#include "FileStream.h"
#include "SysUtils.h"

#include "Application.h"
#include "ThreadTimer.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <vector>

namespace {

// The client's failure and disconnect events of one try, kept instead of fired: a try that
// another follows must not reset the front end or tell it of a failure. Replay fires them as
// they came (after a success, only the disconnects). The caller's handlers are back in place
// on every way out.
class THeldEvents {
public:
    explicit THeldEvents(TNMFTP& client)
        : FClient(client), FFailure(client.OnFailure), FError(client.OnError),
          FDisconnect(client.OnDisconnect) {
        FClient.OnFailure = [this](bool&, TCmdType type) {
            Hold(true, [this, type] {
                bool handled = false;
                if (FFailure)
                    FFailure(handled, type);
            });
        };
        FClient.OnError = [this](TComponent*, std::uint16_t code, const std::string& text) {
            Hold(true, [this, code, text] {
                if (FError)
                    FError(&FClient, code, text);
            });
        };
        FClient.OnDisconnect = [this](TObject*) {
            Hold(false, [this] {
                if (FDisconnect)
                    FDisconnect(&FClient);
            });
        };
    }
    ~THeldEvents() { Restore(); }
    THeldEvents(const THeldEvents&) = delete;
    THeldEvents& operator=(const THeldEvents&) = delete;

    void Replay(bool failures) {
        Restore();
        for (const TEvent& event : FEvents)
            if (failures || !event.failure)
                event.fire();
    }

private:
    struct TEvent {
        bool failure;
        std::function<void()> fire;
    };
    void Hold(bool failure, std::function<void()> fire) {
        FEvents.push_back({failure, std::move(fire)});
    }
    void Restore() {
        FClient.OnFailure = FFailure;
        FClient.OnError = FError;
        FClient.OnDisconnect = FDisconnect;
    }
    TNMFTP& FClient;
    TFailureEvent FFailure;
    TOnErrorEvent FError;
    TNotifyEvent FDisconnect;
    std::vector<TEvent> FEvents;
};

// Sets an event to nothing for a while.
template <typename Event> class TMuted {
public:
    explicit TMuted(Event& event) : FEvent(event), FSaved(event) { FEvent = nullptr; }
    ~TMuted() { FEvent = FSaved; }
    TMuted(const TMuted&) = delete;
    TMuted& operator=(const TMuted&) = delete;

private:
    Event& FEvent;
    Event FSaved;
};

bool Transient(const std::string& reply) {
    // 421 closing, 425 no data connection, 426 transfer broken off, 450 and 451: the server
    // could not do it now.
    for (const char* number : {"421", "425", "426", "450", "451"})
        if (reply.rfind(number, 0) == 0)
            return true;
    return false;
}

} // namespace

bool WorthAnotherTry(const TFailure& failure) {
    using K = TFailureKind;
    // A pipe here that gives nothing is no broken link.
    if (failure.Awaited == TAwaited::LocalSource)
        return false;
    switch (failure.Kind) {
    case K::UnknownHost:
    case K::HostLookupFailed:
    case K::HostLookupTimedOut:
    case K::ConnectionFailed:
    case K::ConnectionRefused:
    case K::ConnectTimedOut:
    case K::NotConnected:
    case K::SocketError:
    case K::TimedOut:
    case K::TimedOutMidReply:
    case K::ClosedByServer:
    case K::TransferTimedOut:
    case K::DataConnectionNotMade:
    case K::PassiveConnectFailed:
    case K::TlsHandshakeTimedOut:
    case K::TlsHandshakeClosed: return true;
    case K::ServerReply: return Transient(failure.Reply);
    default: return false;
    }
}

bool RefusedByServer(const TFailure& failure) {
    return failure.Kind == TFailureKind::ServerReply && !WorthAnotherTry(failure);
}

std::int32_t PauseBefore(const TTryPolicy& policy, int retry) {
    std::int64_t pause = std::max<std::int32_t>(policy.FirstPauseMs, 0);
    for (int i = 1; i < retry && pause < policy.LongestPauseMs; ++i)
        pause *= 2;
    return std::int32_t(std::min<std::int64_t>(pause, policy.LongestPauseMs));
}

void TTransferTries::Receive(TSafeReceive& receive, const std::string& remote,
                             const std::string& local) {
    // What went into a device, a pipe or standard output cannot be taken back: a new try
    // would write the file's beginning again behind it.
    if (WritesStraightThrough(local))
        return receive.Run(remote, local);
    // A new try finds the partial file of the last and continues it.
    Run([&] { receive.Run(remote, local); });
}

void TTransferTries::Send(const std::string& local, const std::string& remote, bool whole) {
    // The end of what this run's accepted STOR or APPE sent; -1 while none was accepted.
    std::int64_t ownEnd = -1;
    // The upload names an unnamed file after the local one; so does the look at its copy.
    const std::string target = remote.empty() ? ExtractFileName(local) : remote;
    // A pipe or a device goes whole: what it gave once it does not give again.
    std::error_code error;
    const bool regular = std::filesystem::is_regular_file(local, error);
    Run([&] {
        std::int64_t offset = 0;
        if (regular && (!whole || ownEnd >= 0)) {
            const TNMFTP::TRemotePart part = FClient.CompareRemoteFile(target, local, true);
            const bool proven = !whole && (part.Match == TLocalMatch::Beginning ||
                                           part.Match == TLocalMatch::Whole);
            // Another copy (an older file, one a refused STOR left alone) is never ours.
            const bool ours =
                ownEnd >= 0 && part.Size <= ownEnd && part.Match != TLocalMatch::Differs;
            if (proven || ours)
                offset = part.Size;
        }
        if (OnSendStart)
            OnSendStart(offset);
        // Whatever way the try ends, what its accepted store sent is this run's own.
        struct TKeepOwnEnd {
            TNMFTP& client;
            std::int64_t& end;
            ~TKeepOwnEnd() {
                if (client.LastStore().Accepted)
                    end = std::max(end, client.LastStore().End);
            }
        } keep{FClient, ownEnd};
        if (offset == 0)
            return FClient.Upload(local, remote);
        try {
            FClient.UploadRestore(local, remote, offset);
        } catch (const FTPException& e) {
            // A server that will not continue its copy ("Append/Restart not permitted") gets
            // the whole file; a broken link is another try's business.
            const bool refused =
                e.Failure.Kind == TFailureKind::ServerReply &&
                (!WorthAnotherTry(e.Failure) || e.Failure.Reply.rfind("451", 0) == 0);
            if (!refused)
                throw;
            if (OnSendStart)
                OnSendStart(0);
            FClient.Upload(local, remote);
        }
    });
}

void RequireTlsOnceEncrypted(TNMFTP& client, bool encrypted) {
    if (encrypted && client.Security == TFtpSecurity::FsExplicitIfAvailable)
        client.Security = TFtpSecurity::FsExplicitRequired;
}

void TTransferTries::Run(const std::function<void()>& attempt) {
    FStopped = false;
    FEncrypted = FEncrypted || FClient.Tls() != nullptr;
    const auto started = std::chrono::steady_clock::now();
    for (int retry = 0;; ++retry) {
        THeldEvents held(FClient);
        try {
            if (retry > 0) {
                if (OnRetry)
                    OnRetry(retry);
                Reconnect();
            }
            attempt();
            held.Replay(false);
            return;
        } catch (const EDestroyedError&) {
            throw;
        } catch (const std::exception& e) {
            const TFailure failure = FailureIn(e);
            const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
                std::chrono::steady_clock::now() - started);
            const std::int32_t pause = PauseBefore(Policy, retry + 1);
            const bool again = WorthAnotherTry(failure) && retry < Policy.Retries &&
                               spent.count() + pause < Policy.WholeLimitMs && !FStopped &&
                               !(Interrupted && Interrupted());
            if (!again) {
                held.Replay(true);
                throw;
            }
            DropConnection();
            if (OnPause)
                OnPause(failure, retry + 1, pause);
            if (!Pause(pause))
                throw EAbortError(FailureOf(TFailureKind::TransferCanceled));
        }
    }
}

void TTransferTries::Reconnect() {
    TMuted<TNotifyEvent> connect(FClient.OnConnect);
    // For this run's logins only: the client's next run chooses again.
    struct TSecurityKept {
        TNMFTP& client;
        TFtpSecurity saved = client.Security;
        ~TSecurityKept() { client.Security = saved; }
    } kept{FClient};
    RequireTlsOnceEncrypted(FClient, FEncrypted);
    FClient.Connect();
    FEncrypted = FEncrypted || FClient.Tls() != nullptr;
}

void TTransferTries::DropConnection() {
    try {
        if (FClient.Connected)
            FClient.RequestCloseSocket();
    } catch (const Exception&) {
        // Broken already.
    }
}

bool TTransferTries::Pause(std::int32_t ms) {
    struct TPausing {
        bool& flag;
        explicit TPausing(bool& f) : flag(f) { flag = true; }
        ~TPausing() { flag = false; }
    } pausing(FPausing);
    bool due = false;
    TThreadTimer timer(nullptr);
    timer.SetInterval(std::uint32_t(std::max(ms, 1)));
    timer.SetOnTimer([&due](TObject*) { due = true; });
    timer.SetEnabled(true);
    while (!due && !FStopped && !(Interrupted && Interrupted()))
        Application->AwaitAndProcessMessages();
    return due && !FStopped && !(Interrupted && Interrupted());
}
