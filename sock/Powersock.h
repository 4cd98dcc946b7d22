// TPowersock: a TCP socket component, used on the thread that made it.
//
// It owns one non-blocking socket, a hidden notification window through which the platform
// posts that socket's events (message 1125) and lookup/accept completions (1126), a time-out
// timer, a 64 KiB Buffer and a 1 KiB LookupBuffer. Every blocking operation is a loop that
// pumps the message queue (Application.h) and ends on the flags that notifications, the timer
// or Cancel set: Connected, Succeeded, TimedOut, Canceled, EventDone. Every wait ends: by the
// peer, by Cancel, or (TimeOut > 0) when no byte has moved for TimeOut ms. Failures are raised
// as exceptions, a reset included; progress and status go out through events. A handler may
// clear its own event or destroy the component inside any operation, which then raises
// EDestroyedError without touching it again. Byte counts are 64-bit.
#pragma once

#include "Component.h"
#include "Messages.h"
#include "Sockets.h"
#include "StringList.h"
#include "SysUtils.h"
#include "ThreadTimer.h"
#include "TlsSession.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class TPowersock;
class TFileStream;

using TOnErrorEvent =
    std::function<void(TComponent* Sender, std::uint16_t Errno, const std::string& Errmsg)>;
using TOnHostResolved = std::function<void(TComponent* Sender)>;
using TOnStatus = std::function<void(TComponent* Sender, const std::string& Status)>;
using THandlerEvent = std::function<void(bool& Handled)>;

class ESockError : public Exception {
public:
    using Exception::Exception;
};

// An operation ended because Canceled was set.
class EAbortError : public ESockError {
public:
    using ESockError::ESockError;
};

// A handler run inside an operation destroyed the component; the operation touched nothing of
// it afterwards.
class EDestroyedError : public EAbortError {
public:
    EDestroyedError() : EAbortError(FailureOf(TFailureKind::SocketDestroyed)) {}
};

struct TMessage {
    unsigned Msg = 0;
    plat::WParam WParam = 0;
    plat::LParam LParam = 0;
    plat::LResult Result = 0;
};

constexpr unsigned SocketNotifyMessage = plat::FirstUserMessage + 101; // 1125
constexpr unsigned LookupNotifyMessage = plat::FirstUserMessage + 102; // 1126
constexpr std::uint16_t NoSocket = 0xFFFF;
constexpr int BufferDataSize = 65536;

// Components that have started the socket service and are not yet destroyed, on any thread.
extern std::atomic<std::int32_t> WinsockUsers;

class TPowersock : public TComponent {
public:
    explicit TPowersock(TComponent* AOwner);
    ~TPowersock() override;

    // --- data model, in the component's declaration order ---
    std::array<char, BufferDataSize + 1> Buffer{};
    TNotifyEvent OnDataReady;
    TNotifyEvent OnAcceptReady;
    TNotifyEvent OnConnect;
    TNotifyEvent OnDisconnect;
    TOnErrorEvent OnError;
    THandlerEvent OnInvalidHost;
    TOnHostResolved OnHostResolved;
    THandlerEvent OnConnectionRequired;
    TOnStatus OnStatus;
    TNotifyEvent OnConnectionFailed;
    std::unique_ptr<TStringList> WinsockInfo;
    std::int64_t BytesSent = 0;
    bool Canceled = false;
    bool Destroying = false;
    std::int32_t LastErrorCode = 0;
    std::int32_t TimeOut = 0;
    // TCP keep-alive probes after this many seconds of silence on a connection this component
    // makes or accepts (0: none), so that a router keeps the mapping of a connection that
    // waits while another one works.
    std::int32_t KeepAliveSeconds = 60;
    std::int32_t ReportLevel = 0;
    std::string StatusText;
    std::string Proxy;
    std::int32_t ProxyPort = 0;
    TThreadTimer* Timer = nullptr; // owned
    bool Succeeded = false;
    bool TimedOut = false;
    std::int32_t Port = 0;
    std::int64_t BytesTotal = 0;
    std::int64_t BytesRecvd = 0;
    TNotifyEvent OnPacketRecvd;
    TNotifyEvent OnPacketSent;
    bool EventDone = false;
    plat::WsaData WSAData{};
    // Target of Connect, local address of Listen, peer after Accept; IPv4 or IPv6.
    plat::SocketAddress RemoteAddress{};
    std::string Host;
    std::unique_ptr<char[]> LookupBuffer; // 1024 bytes
    // Every address the last ResolveHost found, in the resolver's order; Connect tries them
    // in turn. A literal address gives just itself. OnHostResolved may reorder or trim it.
    std::vector<plat::SocketAddress> HostAddresses;
    std::string ReplyText;
    std::int16_t ReplyNumber = 0;
    // Work done a step at a time while a wait of this socket finds nothing to do (a digest
    // computed while the peer computes its own): each call does one step and answers whether
    // more remains. The wait goes on pumping without blocking until it is done.
    std::function<bool()> IdleWork;
    std::uint16_t SocketHandle = NoSocket;
    plat::WindowHandle NotifyWindow = 0;
    bool Connected = false;

    // --- virtual operations, in slot order ---
    virtual std::uint16_t Accept();                              // listening endpoint
    virtual void Connect();                                      // lookup, connect
    virtual void Disconnect();                                   // close, fresh socket
    virtual std::string Transaction(const std::string& command); // one line out, one in
    virtual void Abort();                                        // "Abort", then Cancel

    // --- core ---
    void Cancel();
    void CheckConnection();
    void ReportStatus(std::uint8_t level, const std::string& text);
    void LookupErrorMessage(std::uint16_t code, std::string& text);
    void RaiseSocketError(std::uint16_t codeToIgnore);
    void InitializeWinsock();
    void TimerOn();
    void TimerOff();
    void TimerTriggered();
    void RequestCloseSocket();
    bool DataAvailable();
    void HandleSocketMessage(TMessage& message);
    // False once destruction has begun. An operation that runs handlers holds a copy, so that
    // it can tell afterwards whether its component still lives.
    std::shared_ptr<const bool> AliveFlag() const { return FAlive; }

    // --- host lookup and connect ---
    void ResolveHost();

    // --- line and buffer I/O ---
    void SendBuffer(const char* data, std::uint16_t length);
    void Write(const std::string& text);
    void Writeln(const std::string& text);
    std::string Read(std::uint16_t count);
    std::string ReadLn();
    void ClearInput();

    // --- file streaming and data endpoints ---
    void SendFile(const std::string& fileName);
    // SendFile from a source the caller has opened (TFileMode::OpenSource): a pipe that has
    // nothing yet is waited for through the pump, so the time-out and Cancel still act.
    void SendStream(TFileStream& file);
    // Waits, pumping, until `file` can be read (a FIFO's writer has come, or its first data):
    // ends by TimeOut or Cancel with EAbortError. A regular file is readable at once.
    void AwaitReadable(TFileStream& file);
    // After the last byte of an upload: ends the sending side (close_notify under TLS) and
    // waits for the peer's end of the connection, so a peer that reset it instead, having
    // dropped data, is an ESockError. Ends by Cancel too, or when the peer has taken nothing
    // for TimeOut ms: a slow peer that still reads what the system holds for it is waited for.
    void FinishSending();
    // Of BytesSent, what the peer has taken: less what the system still holds unsent or
    // unacknowledged. What a gauge shows, since the system may hold megabytes.
    std::int64_t BytesTaken() const;
    // Closes at once with a reset and without close_notify: the peer sees a broken stream,
    // never a complete one.
    void ResetSocket();
    void AppendFile(const std::string& fileName);
    void CaptureFile(const std::string& fileName);
    // CaptureFile into a target the caller has opened (a FIFO opened before anything is asked
    // of the server, so that one without its reader fails first).
    void CaptureStream(TFileStream& file);
    // Receives until the peer's end, handing each chunk to `sink` as it comes (a listing read
    // line by line); the waits and the time-out are CaptureFile's.
    void ReceiveStream(const std::function<void(const char* data, int size)>& sink);
    // Binds the any-address of `family` (0.0.0.0 or ::) and `Port`, and listens.
    void Listen(bool useLookupMessage, int family = plat::AfInet);
    // The local address of the socket; an empty one when the platform cannot tell.
    plat::SocketAddress GetLocalAddress();
    // IPv4: the dotted address with commas for dots (for PORT); IPv6: its usual text.
    std::string GetLocalAddressText();
    std::string GetLocalPortText();

    // --- encryption ---
    // Starts TLS as a client on the connected socket: a pumped wait like Connect's, ended by
    // the handshake, TimeOut, Cancel or the peer; a failed handshake closes the socket. From
    // then on every operation goes through TLS with the same events and counters, and closing
    // sends close_notify. `resumeFrom` offers that component's TLS session for resumption.
    void StartTls(const plat::TlsClientSettings& settings, const TPowersock* resumeFrom = nullptr);
    // Sends the handshake's first step at once, without waiting for an answer; the StartTls
    // that follows finishes it. For a connection whose peer answers elsewhere first (a data
    // connection's server replies on the control connection), so both waits are one.
    void BeginTls(const plat::TlsClientSettings& settings, const TPowersock* resumeFrom = nullptr);
    // Sends close_notify and waits, pumping, for the peer's end of the stream (its close_notify,
    // FIN or a reset), TimeOut or Cancel. After sending, closing early could reset the
    // connection if the peer still writes (a late session ticket), and a reset can destroy
    // data the peer has not read yet.
    void ShutdownTls();
    // The socket's TLS session, null while the socket is plain.
    plat::TlsSession* Tls() const { return FTls.get(); }

    // While a wait for a peer that takes data lives: looks at the system's send queue a few
    // times a second and counts what the peer took since as progress (the time-out restarts,
    // OnPacketSent fires), although the socket itself says nothing then.
    class TPeerProgressWatch {
    public:
        explicit TPeerProgressWatch(TPowersock& sock);
        TPeerProgressWatch(const TPeerProgressWatch&) = delete;
        TPeerProgressWatch& operator=(const TPeerProgressWatch&) = delete;
        // After a pass of the wait: OnPacketSent when the peer has taken more since the last.
        void Report();

    private:
        void Probe();
        TPowersock& FSock;
        std::unique_ptr<TThreadTimer> FProbe;
        plat::SendProgress FLast;
    };

    // One wait: every blocking operation (and the FTP client's waits on its sockets) is a
    // loop over one of these. Made, it arms the time-out (TimeOut > 0) from now; Progress
    // starts it again, so that a wait that sees progress never times out; with WatchPeer, a
    // slow peer taking what the system holds for it counts as progress too, and OnPacketSent
    // tells of it. The loop runs while Going() (neither Canceled nor TimedOut) and its own
    // condition holds, pumping with Idle when a pass found nothing to do (it blocks until the
    // next event) and with Busy when it moved something. End raises EAbortError with the
    // kind given when the wait was stopped (Canceled is cleared, TimedOut stays for the
    // caller); the timer is off on every way out. Each pump raises EDestroyedError when a
    // handler destroyed the component, which the wait then never touches again.
    class TWait {
    public:
        struct TRules {
            bool Timed = true;      // bounded by TimeOut
            bool WatchPeer = false; // a send: the peer's taking restarts the time-out
        };
        explicit TWait(TPowersock& sock) : TWait(sock, TRules{}) {}
        TWait(TPowersock& sock, TRules rules);
        ~TWait();
        TWait(const TWait&) = delete;
        TWait& operator=(const TWait&) = delete;

        bool Going() const { return !FSock.Canceled && !FSock.TimedOut; }
        void Idle();
        void Busy();
        // A short sleep, then one pump: for what no event announces (a pipe not watched).
        void Nap();
        void Progress();
        void End(TFailureKind stopped);
        // The timer off, without a verdict: the caller tells what the flags mean.
        void Off();

    private:
        TPowersock& FSock;
        std::shared_ptr<const bool> FAlive;
        bool FArmed = true;
        std::optional<TPeerProgressWatch> FPeer;
    };

protected:
    // The pumps of the wait loops. Handlers run inside them, so each raises EDestroyedError
    // when one of them destroyed this component.
    // One pass of the platform's pump.
    void Pump();
    // A pass that found nothing to do: block until the next event, then pump.
    void PumpWhenIdle();
    // The lookup, connect and accept waits: 2 ms asleep, then one pump.
    void SleepAndPump();

    // Fires an event through a copy, so that a handler may clear or replace its own event, and
    // raises EDestroyedError when the handler destroyed this component.
    template <typename Event, typename... Args> void Fire(const Event& event, Args&&... args) {
        if (!event)
            return;
        const std::shared_ptr<const bool> alive = FAlive;
        Event running = event;
        running(std::forward<Args>(args)...);
        if (!*alive)
            throw EDestroyedError();
    }

private:
    // One connect to RemoteAddress under the time-out; true when it connected.
    bool TryConnect(bool socketUsed, bool lastAddress);
    void OpenFreshSocket();
    void StoreSocketHandle(plat::SocketId socket);
    // Asks for the socket's notifications; ESockError when the platform cannot watch it.
    void Watch(std::uint16_t socket, unsigned message, long events);
    // TimerOn that also starts a running countdown again: a stall time-out counts from the
    // last byte that moved.
    void RestartTimer();
    void ApplyKeepAlive(std::uint16_t socket);
    // The last BytesTaken that OnPacketSent was fired for.
    std::int64_t FTakenShown = -1;
    // The receive loop of CaptureFile and AppendFile (which also ends when Connected drops).
    void ReceiveIntoFile(TWait& wait, TFileStream& file, bool whileConnected);
    // CaptureFile's and CaptureStream's wait: the data into `file` until the peer's end.
    void ReceiveWhole(TFileStream& file);
    void SendFromStream(TFileStream& file);
    // After a receive that took nothing: true when the close handling has taken the socket
    // after an orderly close; ESockError for a reset or another error; else an idle pump.
    bool AwaitAfterEmptyReceive(TWait& wait);
    // One idle pass of a wait for a pipe's data.
    void WaitForSource(TWait& wait, bool watched);
    // OnError and ESockError for a socket error code.
    [[noreturn]] void RaiseErrorCode(int code);
    // A receive loop that found its socket replaced by the close handling: an error when that
    // close was a reset, nothing when it was orderly.
    void RaiseIfClosedByError();

    // The error of the last close notification that carried one (a reset); cleared when a new
    // connection starts.
    int FCloseError = 0;

    // Receive and send on the socket, through TLS once its handshake is done.
    int RecvSome(char* data, int length, int flags);
    int SendSome(const char* data, int length);
    // A file's next chunk: inside the kernel on a plain socket, through Buffer under TLS.
    int ReceiveChunk(plat::ReceivePipe& pipe, TFileStream& file);
    // Sends close_notify (a short bounded wait for room) and drops the session.
    void EndTls();
    // A client session on this socket, resuming `resumeFrom`'s where given.
    std::unique_ptr<plat::TlsSession> NewTlsSession(const plat::TlsClientSettings& settings,
                                                    const TPowersock* resumeFrom) const;

    std::unique_ptr<plat::TlsSession> FTls;
    // The last ShutdownTls ended on the peer's reset.
    bool FTlsReset = false;
    // BeginTls sent the first step of FTls's handshake; StartTls goes on from there.
    bool FTlsBegun = false;

    // Set by a connect notification without error: a peer that closes at once clears
    // Connected again within the same pump, and the connect wait must still end.
    bool FConnectSeen = false;
    // Cleared when destruction begins (AliveFlag).
    std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};

// Field `field` (from 1) of `text` split at `separator`; empty when there is none.
std::string ExtractField(const std::string& text, char separator, std::int32_t field);

plat::WindowHandle CreateSocketWindow(TPowersock* component);
plat::LResult SocketWindowProc(plat::WindowHandle window, unsigned message, plat::WParam wParam,
                               plat::LParam lParam);
