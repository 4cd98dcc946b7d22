// Host lookup, connect and disconnect of TPowersock.
#include "PowersockSteps.h"

#include <cstring>

using namespace psock_detail;

void TPowersock::ResolveHost() {
    ReportStatus(8, "Resolve Host");
    const std::string& name = Proxy.empty() ? Host : Proxy;
    HostAddresses.clear();
    RemoteAddress = plat::SocketAddress{};
    if (name.size() > std::size_t(BufferDataSize)) {
        // It does not fit Buffer, and no host name is that long.
        throw ESockError(FailureOf(TFailureKind::HostLookupFailed));
    }
    std::memcpy(Buffer.data(), name.data(), name.size());
    Buffer[name.size()] = '\0';

    // A literal address, IPv4 or IPv6 (with or without brackets), needs no lookup.
    if (const auto literal = plat::ParseAddress(Buffer.data())) {
        RemoteAddress = *literal;
        HostAddresses.push_back(*literal);
        return;
    }

    TWait wait(*this);
    EventDone = false;
    // The platform writes LookupBuffer only when it dispatches the completion to a living
    // NotifyWindow, so a lookup abandoned below never writes into freed memory.
    if (plat::AsyncGetHostByName(NotifyWindow, LookupNotifyMessage, Buffer.data(),
                                 LookupBuffer.get(), 1024) == 0) {
        // No completion will come: waiting would only end by time-out, or never.
        EventDone = true;
        Succeeded = false;
    }
    // The completion is a posted message: waiting for it costs nothing and ends at once.
    while (!EventDone && wait.Going())
        wait.Idle();
    wait.Off();

    if (TimedOut)
        throw ESockError(FailureOf(TFailureKind::HostLookupTimedOut));
    if (Canceled)
        throw ESockError(FailureOf(TFailureKind::HostLookupCanceled));
    if (!Succeeded)
        throw ESockError(FailureOf(TFailureKind::HostLookupFailed));

    const auto* entry = reinterpret_cast<const plat::HostEntry*>(LookupBuffer.get());
    if (entry->addressLength != std::int16_t(sizeof(plat::SocketAddress)) ||
        entry->addressList == nullptr || entry->addressList[0] == nullptr)
        throw ESockError(FailureOf(TFailureKind::HostLookupFailed));
    for (char** item = entry->addressList; *item != nullptr; ++item) {
        plat::SocketAddress address;
        std::memcpy(&address, *item, sizeof address);
        HostAddresses.push_back(address);
    }
    RemoteAddress = HostAddresses.front();

    Fire(OnHostResolved, this);
}

void TPowersock::Connect() {
    ReportStatus(8, "Connecting");
    Canceled = false;
    if (Connected)
        throw ESockError(FailureOf(TFailureKind::AlreadyConnected));

    // 0.0.0.0 and :: name no host to connect to.
    std::vector<plat::SocketAddress> targets;
    for (int retries = 0;; ++retries) {
        const std::shared_ptr<const bool> alive = AliveFlag();
        try {
            ResolveHost();
        } catch (const ESockError& e) {
            // A handler that destroyed the component ends Connect, whatever it raised.
            if (!*alive || e.Failure.Kind == TFailureKind::HostLookupTimedOut ||
                e.Failure.Kind == TFailureKind::HostLookupCanceled)
                throw;
            // A failed lookup leaves no address, which is handled below.
        }
        targets.clear();
        for (const auto& address : HostAddresses)
            if (!address.IsUnspecified())
                targets.push_back(address);
        if (!targets.empty())
            break;
        if (retries > 0 || !OnInvalidHost)
            throw ESockError(FailureOf(TFailureKind::NullRemoteAddress));
        bool handled = false;
        Fire(OnInvalidHost, handled); // expected to correct Host or Proxy
        if (!handled)
            throw ESockError(FailureOf(TFailureKind::NullRemoteAddress));
    }

    const std::int32_t port = Proxy.empty() ? Port : ProxyPort;
    // The addresses in the resolver's order, each under the full time-out, until one answers.
    for (std::size_t i = 0; i < targets.size(); ++i) {
        RemoteAddress = targets[i];
        RemoteAddress.SetHostPort(std::uint16_t(port)); // low 16 bits on purpose
        if (TryConnect(i > 0, i + 1 == targets.size())) {
            ApplyKeepAlive(SocketHandle);
            return;
        }
        if (Canceled && !TimedOut)
            break; // the user's cancel ends every attempt
        if (i + 1 < targets.size())
            Canceled = false; // set by the time-out's Abort, which ended this attempt only
    }
    Fire(OnConnectionFailed, this);
    if (TimedOut)
        throw ESockError(FailureOf(TFailureKind::ConnectTimedOut));
    if (Canceled)
        throw ESockError(FailureOf(TFailureKind::ConnectionCanceled));
    throw ESockError(FailureOf(TFailureKind::ConnectionFailed));
}

bool TPowersock::TryConnect(bool socketUsed, bool lastAddress) {
    // A socket of the other family, or one that an attempt before has used, is replaced
    // behind the same handle.
    const plat::SocketId socket = SocketOf(*this);
    EventDone = false;
    Succeeded = true;
    FConnectSeen = false;
    FCloseError = 0;
    if ((socketUsed || plat::SocketFamily(socket) != RemoteAddress.family) &&
        plat::RenewSocket(socket, RemoteAddress.family) == plat::SocketError) {
        if (lastAddress)
            RaiseSocketError(plat::WsaEWouldBlock);
        LastErrorCode = plat::LastSocketError();
        Succeeded = false;
        return false;
    }
    if (plat::Connect(socket, RemoteAddress) == plat::SocketError) {
        // Only the last address reports an error that ends the connect at once; before it, the
        // next address is tried.
        if (lastAddress || plat::LastSocketError() == plat::WsaEWouldBlock)
            RaiseSocketError(plat::WsaEWouldBlock);
        else {
            LastErrorCode = plat::LastSocketError();
            Succeeded = false;
            return false;
        }
    }

    TWait wait(*this);
    // The connect event ends the wait as soon as it comes (a sleep here cost every data
    // connection of a tree its time).
    do
        wait.Idle();
    while (!Connected && !FConnectSeen && wait.Going() && Succeeded);
    wait.Off();
    return !TimedOut && !Canceled && Succeeded;
}

void TPowersock::Disconnect() {
    ReportStatus(8, "Disconnecting");
    RequestCloseSocket();
}
