// Host lookup, connect and disconnect of TPowersock.
#include "PowersockSteps.h"

#include <cstring>

using namespace psock_detail;

namespace {
constexpr std::uint32_t AddressNone = 0xFFFFFFFFu;
}

void TPowersock::ResolveHost() {
    ReportStatus(8, "Resolve Host");
    const std::string& name = Proxy.empty() ? Host : Proxy;
    if (name.size() > std::size_t(BufferDataSize)) {
        // It does not fit Buffer, and no host name is that long.
        RemoteAddress.address = 0;
        throw ESockError("Host Lookup Failed");
    }
    std::memcpy(Buffer.data(), name.data(), name.size());
    Buffer[name.size()] = '\0';

    RemoteAddress.address = plat::InetAddr(Buffer.data());
    if (RemoteAddress.address != AddressNone)
        return;
    RemoteAddress.address = 0;

    TimerOffGuard timerOff(*this);
    TimerOn();
    EventDone = false;
    // The platform writes LookupBuffer only when it dispatches the completion to a living
    // NotifyWindow, so a lookup abandoned below never writes into freed memory.
    if (plat::AsyncGetHostByName(NotifyWindow, LookupNotifyMessage, Buffer.data(),
                                 LookupBuffer.get(), 1024) == 0) {
        // No completion will come: waiting would only end by time-out, or never.
        EventDone = true;
        Succeeded = false;
    }
    while (!EventDone && !TimedOut && !Canceled)
        SleepAndPump();
    timerOff.Off();

    if (TimedOut)
        throw ESockError("Host Lookup Timed Out");
    if (Canceled)
        throw ESockError("Host Lookup Canceled");
    if (!Succeeded)
        throw ESockError("Host Lookup Failed");

    const auto* entry = reinterpret_cast<const plat::HostEntry*>(LookupBuffer.get());
    if (entry->addressLength != 4 || entry->addressList == nullptr ||
        entry->addressList[0] == nullptr)
        throw ESockError("Host Lookup Failed");
    std::memcpy(&RemoteAddress.address, entry->addressList[0], 4);

    Fire(OnHostResolved, this);
}

void TPowersock::Connect() {
    ReportStatus(8, "Connecting");
    Canceled = false;
    if (Connected)
        throw ESockError("Already connected");

    for (int retries = 0;; ++retries) {
        const std::shared_ptr<const bool> alive = AliveFlag();
        try {
            ResolveHost();
        } catch (const ESockError& e) {
            // A handler that destroyed the component ends Connect, whatever it raised.
            if (!*alive || e.Message == "Host Lookup Timed Out" ||
                e.Message == "Host Lookup Canceled")
                throw;
            // A failed lookup leaves the address 0, which is handled below.
        }
        if (RemoteAddress.address != 0)
            break;
        if (retries > 0 || !OnInvalidHost)
            throw ESockError("Null Remote Address");
        bool handled = false;
        Fire(OnInvalidHost, handled); // expected to correct Host or Proxy
        if (!handled)
            throw ESockError("Null Remote Address");
    }

    RemoteAddress.family = plat::AfInet;
    const std::int32_t port = Proxy.empty() ? Port : ProxyPort;
    RemoteAddress.port = plat::HostToNetShort(std::uint16_t(port)); // low 16 bits on purpose

    EventDone = false;
    Succeeded = true;
    FConnectSeen = false;
    FCloseError = 0;
    if (plat::Connect(SocketOf(*this), RemoteAddress) == plat::SocketError)
        RaiseSocketError(plat::WsaEWouldBlock);

    TimerOffGuard timerOff(*this);
    TimerOn();
    do
        SleepAndPump();
    while (!Connected && !FConnectSeen && !TimedOut && !Canceled && Succeeded);
    timerOff.Off();

    if (!TimedOut && !Canceled && Succeeded)
        return;
    Fire(OnConnectionFailed, this);
    if (TimedOut)
        throw ESockError("Connection Timed out");
    if (Canceled)
        throw ESockError("Connection Canceled");
    throw ESockError("Connection Failed");
}

void TPowersock::Disconnect() {
    ReportStatus(8, "Disconnecting");
    RequestCloseSocket();
}
