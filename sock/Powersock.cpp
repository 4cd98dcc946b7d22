// TPowersock core: construction and destruction, the socket service count, the notification
// window and its dispatch, status, error texts, the time-out hookup and closing the socket.
#include "PowersockSteps.h"

#include "Application.h"

#include <exception>
#include <iterator>

using psock_detail::AllSocketEvents;

std::atomic<std::int32_t> WinsockUsers = 0;

namespace {

const char* const SocketWindowClass = "PsockWindowClass";
constexpr std::uint16_t SocketsVersion11 = 257;
constexpr int LookupBufferSize = 1024;

struct ErrorRow {
    std::int32_t code;
    const char* message;
};

const ErrorRow ErrorTable[] = {
    {10004, "Interrupted system call"},
    {10009, "Bad file number"},
    {10013, "Permission denied"},
    {10014, "Bad address"},
    {10022, "Invalid argument"},
    {10024, "Too many open files"},
    {10035, "Operation would block"},
    {10036, "Operation now in progress"},
    {10037, "Operation already in progress"},
    {10038, "Socket operation on non-socket"},
    {10039, "Destination address required"},
    {10040, "Message too long"},
    {10041, "Wrong protocol type for socket"},
    {10042, "Bad protocol option"},
    {10043, "Protocol not supported"},
    {10044, "Socket type not supported"},
    {10045, "Operation not supported on socket"},
    {10046, "Protocol family not supported"},
    {10047, "Address family not supported by protocol family"},
    {10048, "Address already in use"},
    {10049, "Can't assign requested address"},
    {10050, "Network is down"},
    {10051, "Network is unreachable"},
    {10052, "Network dropped connection or reset"},
    {10053, "Software caused connection abort"},
    {10054, "Connection reset by peer"},
    {10055, "No buffer space available"},
    {10056, "Socket is already connected"},
    {10057, "Socket is not connected"},
    {10058, "Can't send after socket shutdown"},
    {10059, "Too many references, can't splice"},
    {10060, "Connection timed out"},
    {10061, "Connection refused"},
    {10062, "Too many levels of symbolic links"},
    {10063, "File name too long"},
    {10064, "Host is down"},
    {10065, "No route to Host"},
    {10066, "Directory not empty"},
    {10067, "Too many processes"},
    {10068, "Too many users"},
    {10069, "Disc quota exceeded"},
    {10070, "Stale NFS file handle"},
    {10071, "Too many levels of remote in path"},
    {10091, "Network subsystem is unavailable"},
    {10092, "Incompatible version of WINSOCK.DLL"},
    {10093, "Successful WSAStartup not yet performed"},
    {11001, "Host not found"},
    {11002, "Non-Authoritative Host not found"},
    {11003, "Non-Recoverable error: FORMERR, REFUSED, NOTIMP"},
    {11004, "Valid name, no data record of requested type"},
};
static_assert(std::size(ErrorTable) == 50);

// "hi.lo" of a version word, high-order byte first.
std::string VersionText(std::uint16_t version) {
    return std::to_string(version >> 8) + "." + std::to_string(version & 0xFF);
}

// A zero-terminated text in a fixed field; stops at the field's end if no zero comes.
template <std::size_t N> std::string FieldText(const char (&field)[N]) {
    std::size_t length = 0;
    while (length < N && field[length] != '\0')
        ++length;
    return std::string(field, length);
}

void ReleaseSocketService() {
    if (--WinsockUsers == 0)
        plat::CleanupSockets();
}

} // namespace

TPowersock::TPowersock(TComponent* AOwner) : TComponent(AOwner) {
    NotifyWindow = CreateSocketWindow(this);
    Proxy.clear();
    LookupBuffer = std::make_unique<char[]>(LookupBufferSize);
    Timer = new TThreadTimer(this);
    Timer->SetEnabled(false);
    Timer->SetOnTimer([this](TObject*) { TimerTriggered(); });
    TimeOut = 0;
    WinsockInfo = std::make_unique<TStringList>();
    Canceled = false;
    Destroying = false;
    Connected = false;
    try {
        InitializeWinsock();
    } catch (...) {
        // No destructor runs for a half-built object: its window must not outlive it. The base
        // destructor frees the timer.
        plat::DestroyWindow(NotifyWindow);
        NotifyWindow = 0;
        throw;
    }
}

TPowersock::~TPowersock() {
    // From here on OnStatus and OnDisconnect stay silent.
    BeginDestruction();
    *FAlive = false;
    try {
        ReportStatus(8, "Destroy");
        Abort();
        Cancel();
    } catch (...) {
    }
    WinsockInfo.reset();
    delete Timer;
    Timer = nullptr;
    LookupBuffer.reset();
    // Gone before the socket closes: notifications still on their way are dropped.
    plat::DestroyWindow(NotifyWindow);
    NotifyWindow = 0;
    Destroying = true;
    if (!Designing()) {
        try {
            RequestCloseSocket();
        } catch (...) {
        }
        ReleaseSocketService();
    }
}

void TPowersock::InitializeWinsock() {
    ReportStatus(8, "Initializing Winsock");
    if (Designing())
        return;
    try {
        if (++WinsockUsers == 1) {
            plat::StartupSockets(SocketsVersion11, WSAData);
            WinsockInfo->Add("Version= " + VersionText(WSAData.version));
            WinsockInfo->Add("High Version= " + VersionText(WSAData.highVersion));
            WinsockInfo->Add("Description= " + FieldText(WSAData.description));
            WinsockInfo->Add("System= " + FieldText(WSAData.systemStatus));
            WinsockInfo->Add("Max Sockets= " + std::to_string(WSAData.maxSockets));
            WinsockInfo->Add("Max Udp pack size= " + std::to_string(WSAData.maxUdpDatagram));
        }
        try {
            StoreSocketHandle(plat::OpenSocket(plat::AfInet, plat::SockStream, plat::IpProtoTcp));
            // Only the first socket resets on close; fresh ones after a close keep the default.
            plat::SetLinger(SocketHandle, 1, 0);
            Watch(SocketHandle, SocketNotifyMessage, AllSocketEvents);
        } catch (...) {
            ReleaseSocketService();
            throw;
        }
    } catch (...) {
        throw ESockError(FailureOf(TFailureKind::SocketsUnavailable));
    }
}

void TPowersock::ReportStatus(std::uint8_t level, const std::string& text) {
    if (std::int32_t(level) > ReportLevel)
        return;
    StatusText = text;
    if (DestructionBegun())
        return;
    const std::shared_ptr<const bool> alive = FAlive;
    try {
        const std::string status = StatusText; // the handler may change StatusText
        Fire(OnStatus, this, status);
    } catch (...) {
    }
    // The one thing the caller must hear of, even from a handler that also failed.
    if (!*alive)
        throw EDestroyedError();
}

void TPowersock::LookupErrorMessage(std::uint16_t code, std::string& text) {
    ReportStatus(8, "Looking Up Error Message" + text);
    text.clear();
    if (code == 0)
        return;
    for (const ErrorRow& row : ErrorTable)
        if (row.code == code)
            text = std::to_string(code) + ":" + row.message;
    if (text.empty())
        text = "Unknown Error No. " + std::to_string(code);
}

void TPowersock::RaiseSocketError(std::uint16_t codeToIgnore) {
    const int code = plat::LastSocketError();
    LastErrorCode = code;
    if (code == codeToIgnore || code <= 10000)
        return;
    RaiseErrorCode(code);
}

void TPowersock::RaiseErrorCode(int code) {
    std::string text;
    if (code == plat::TlsFailure && FTls)
        text = FTls->ErrorText();
    else
        LookupErrorMessage(std::uint16_t(code), text);
    Fire(OnError, this, std::uint16_t(code), text);
    TFailure failure = DetailFailure(TFailureKind::SocketError, text);
    failure.SystemError = code;
    throw ESockError(std::move(failure));
}

void TPowersock::RaiseIfClosedByError() {
    if (FCloseError == 0)
        return;
    LastErrorCode = FCloseError;
    RaiseErrorCode(FCloseError);
}

void TPowersock::TimerOn() {
    ReportStatus(8, "Timer On");
    TimedOut = false;
    Timer->SetInterval(RangeChecked<std::uint32_t>(TimeOut));
    Timer->SetEnabled(true);
}

void TPowersock::RestartTimer() {
    TimerOn();
    Timer->UpdateTimer(); // enabling a running timer alone keeps its countdown
}

void TPowersock::TimerOff() {
    ReportStatus(8, "Timer Off");
    if (Timer)
        Timer->SetEnabled(false);
}

void TPowersock::TimerTriggered() {
    try {
        ReportStatus(8, "Timer Triggered");
        TimerOff(); // a time-out fires once
        TimedOut = true;
        EventDone = true;
        Abort();
    } catch (const EDestroyedError&) {
        // A handler destroyed the component: nothing is left to mark, and the wait it
        // belonged to learns of it from its pump.
    }
}

void TPowersock::RequestCloseSocket() {
    ReportStatus(4, "Request Close Socket");
    Connected = false;
    if (FTls)
        EndTls();
    if (SocketHandle == NoSocket)
        return;
    if (plat::CloseSocket(SocketHandle) != 0) {
        RaiseSocketError(plat::WsaEWouldBlock);
        return;
    }
    // The handle is released now; never close it twice (the handler may destroy us).
    SocketHandle = NoSocket;
    std::exception_ptr handlerFailure;
    if (!DestructionBegun()) {
        const std::shared_ptr<const bool> alive = FAlive;
        try {
            Fire(OnDisconnect, this);
        } catch (const EDestroyedError&) {
            return; // nothing of the component is left to reopen
        } catch (...) {
            if (!*alive)
                throw; // the handler failed after destroying us: its failure is the news
            handlerFailure = std::current_exception();
        }
    }
    // A component always keeps a socket to connect with, even when the handler failed.
    if (!Destroying)
        OpenFreshSocket();
    if (handlerFailure)
        std::rethrow_exception(handlerFailure);
}

bool TPowersock::DataAvailable() {
    ReportStatus(8, "Data Available");
    // Not into Buffer: a close handled inside a send's pump would overwrite unsent bytes.
    char byte;
    return RecvSome(&byte, 1, plat::MsgPeek) > 0;
}

void TPowersock::Cancel() {
    ReportStatus(8, "Canceling");
    Canceled = true;
}

void TPowersock::Abort() {
    ReportStatus(8, "Abort");
    Cancel();
}

void TPowersock::CheckConnection() {
    ReportStatus(8, "Checking Connection");
    bool offered = false;
    while (!Connected) {
        // The handler gets one chance per call to connect.
        if (!offered && OnConnectionRequired) {
            offered = true;
            bool handled = false;
            Fire(OnConnectionRequired, handled);
            if (handled)
                continue;
        }
        throw Exception(FailureOf(TFailureKind::NotConnected));
    }
}

void TPowersock::HandleSocketMessage(TMessage& message) {
    const unsigned event = unsigned(message.LParam) & 0xFFFF;
    const unsigned error = (unsigned(message.LParam) >> 16) & 0xFFFF;
    try {
        Succeeded = error == 0;
        if (message.Msg == SocketNotifyMessage) {
            switch (event) {
            case plat::FdRead: Fire(OnDataReady, this); break;
            case plat::FdAccept:
                Connected = true;
                Fire(OnAcceptReady, this);
                break;
            case plat::FdConnect:
                // A failed connect only clears Succeeded; that ends the connect wait.
                if (Succeeded) {
                    Connected = true;
                    FConnectSeen = true;
                    Fire(OnConnect, this);
                } else {
                    LastErrorCode = std::int32_t(error); // the caller may name the cause
                }
                break;
            case plat::FdClose:
                // A reset must not read as the end of the data to a receive loop.
                if (error != 0)
                    FCloseError = int(error);
                // Unread data keeps the connection until it is closed explicitly; so does a
                // TLS stream cut without close_notify, for its reader to report.
                if (!DataAvailable() && (!FTls || FTls->PeerClosedCleanly()))
                    RequestCloseSocket();
                break;
            default: break;
            }
        } else if (message.Msg == LookupNotifyMessage) {
            EventDone = true;
            if (event == plat::FdAccept)
                Connected = true;
        }
    } catch (...) {
        // Dispatch runs inside the pump: nothing may escape into it. A handler that destroyed
        // the component is noticed by the wait that pumped.
    }
}

void TPowersock::Pump() {
    const std::shared_ptr<const bool> alive = FAlive;
    Application->ProcessMessages();
    if (!*alive)
        throw EDestroyedError();
}

void TPowersock::PumpWhenIdle() {
    const std::shared_ptr<const bool> alive = FAlive;
    if (IdleWork && IdleWork())
        Application->ProcessMessages(); // the next step comes at once
    else
        Application->AwaitAndProcessMessages();
    if (!*alive)
        throw EDestroyedError();
}

void TPowersock::SleepAndPump() {
    plat::Sleep(2);
    Pump();
}

void TPowersock::OpenFreshSocket() {
    StoreSocketHandle(plat::OpenSocket(plat::AfInet, plat::SockStream, 0));
    Watch(SocketHandle, SocketNotifyMessage, AllSocketEvents);
}

void TPowersock::StoreSocketHandle(plat::SocketId socket) {
    SocketHandle = psock_detail::CheckedHandle(socket);
}

void TPowersock::Watch(std::uint16_t socket, unsigned message, long events) {
    // Unwatched, a socket's waits would only end by time-out or cancel, or never.
    if (plat::AsyncSelect(socket, NotifyWindow, message, events) != 0) {
        LastErrorCode = plat::LastSocketError();
        RaiseErrorCode(LastErrorCode);
    }
}

plat::WindowHandle CreateSocketWindow(TPowersock* component) {
    return plat::CreateHiddenWindowOfClass(SocketWindowClass, SocketWindowProc, component);
}

plat::LResult SocketWindowProc(plat::WindowHandle window, unsigned message, plat::WParam wParam,
                               plat::LParam lParam) {
    auto* component = static_cast<TPowersock*>(plat::GetWindowSlot(window));
    if (component != nullptr && message >= SocketNotifyMessage) {
        TMessage record{message, wParam, lParam, 0};
        component->HandleSocketMessage(record);
        return 0;
    }
    return plat::DefaultWindowProc(window, message, wParam, lParam);
}
