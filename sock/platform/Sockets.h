// IPv4 and IPv6 stream sockets with the error numbers of Windows Sockets (10035 would-block, 10057
// not connected, 10061 refused, 11001 host not found, ...), asynchronous event notification to a
// window and asynchronous host lookup. Sockets are non-blocking once notification is asked
// for; nothing here raises SIGPIPE.
#pragma once

#include "Messages.h"
#include "SocketAddress.h"

#include <cstdint>

class TFileStream;

namespace plat {

using SocketId = std::uintptr_t;
constexpr SocketId InvalidSocket = ~SocketId(0);
constexpr int SocketError = -1;

// Error numbers used by callers by name.
constexpr int WsaEWouldBlock = 10035;
constexpr int WsaEConnReset = 10054;
constexpr int WsaENotConn = 10057;
constexpr int WsaEConnRefused = 10061;
constexpr int WsaHostNotFound = 11001;

// Event bits of asynchronous notification.
constexpr long FdRead = 1;
constexpr long FdWrite = 2;
constexpr long FdOob = 4;
constexpr long FdAccept = 8;
constexpr long FdConnect = 16;
constexpr long FdClose = 32;

constexpr int SockStream = 1;
constexpr int IpProtoTcp = 6;
constexpr int MsgPeek = 2;

struct WsaData {
    std::uint16_t version = 0;
    std::uint16_t highVersion = 0;
    char description[257] = {};
    char systemStatus[129] = {};
    std::uint16_t maxSockets = 0;
    std::uint16_t maxUdpDatagram = 0;
};

// Host entry written into a lookup buffer: every pointer points into the same buffer.
struct HostEntry {
    char* name;
    char** aliases;
    std::int16_t addressType;
    std::int16_t addressLength;
    char** addressList; // null-terminated; each entry a SocketAddress (port 0), either family
};

int StartupSockets(std::uint16_t versionRequested, WsaData& data); // 0 on success
int CleanupSockets();
int LastSocketError();

// AfInet or AfInet6; an IPv6 socket takes IPv6 peers only.
SocketId OpenSocket(int family, int type, int protocol);
int CloseSocket(SocketId socket); // also drops the socket's queued notifications
int SetLinger(SocketId socket, std::uint16_t onOff, std::uint16_t seconds);
// Small writes go out at once instead of waiting for the acknowledgement of earlier ones.
int SetNoDelay(SocketId socket);
// Ends the sending side (the peer reads an end of data); receiving goes on.
int ShutdownSend(SocketId socket);
// TCP keep-alive probes after `idleSeconds` of silence and every few seconds after, so that a
// router between keeps its mapping of a connection that waits; 0 switches them off.
int SetKeepAlive(SocketId socket, int idleSeconds);

// How far the peer has got with what was sent: a wait compares two of these to see that a slow
// peer still takes data after the socket took the last byte. All zero where the system cannot
// tell (not a TCP socket).
struct SendProgress {
    std::int64_t unacknowledged = 0; // written but not yet acknowledged (unsent included)
    std::uint64_t acknowledged = 0;  // acknowledged by the peer since the connection began
    std::uint32_t peerWindow = 0;    // room the peer offers: it grows as the peer reads
    bool operator==(const SendProgress&) const = default;
};
SendProgress SendProgressOf(SocketId socket);
// SendProgressOf's `unacknowledged` alone, in one call: cheap enough for every chunk.
std::int64_t UnacknowledgedBytes(SocketId socket);
// Asks for `mask` events posted to `window` as `message` (wParam = socket, lParam = event in
// the low 16 bits, error in the high 16 bits); makes the socket non-blocking. A new call
// replaces the previous request. Read is re-armed by a receive, accept by an accept; connect
// and close are posted once.
int AsyncSelect(SocketId socket, WindowHandle window, unsigned message, long mask);

// Puts a fresh unconnected socket of `family` behind the same handle, keeping the handle's
// notification request and linger setting; the old socket's queued notifications are dropped.
// A socket of the other family, or one whose connect failed, is made ready this way.
int RenewSocket(SocketId socket, int family);
// AfInet, AfInet6, or SocketError.
int SocketFamily(SocketId socket);

int Connect(SocketId socket, const SocketAddress& address);
int Bind(SocketId socket, const SocketAddress& address);
int Listen(SocketId socket, int backlog);
SocketId Accept(SocketId socket, SocketAddress* peer);
int Send(SocketId socket, const void* data, int length, int flags);
// A connection that the peer reset keeps failing with the reset's error, also once the close
// notification has taken the error from the system: a reset never reads as an end of data.
int Recv(SocketId socket, void* data, int length, int flags);
int GetSockName(SocketId socket, SocketAddress& address);
int GetPeerName(SocketId socket, SocketAddress& address);
// True when the peer has closed its side (or reset the connection): whatever is waiting now
// is all that will come. Reads nothing.
bool PeerHasClosed(SocketId socket);

// Dotted text to an address in network byte order; 0xFFFFFFFF when the text is no address.
std::uint32_t InetAddr(const char* text);
std::string InetNtoa(std::uint32_t address);
std::uint16_t HostToNetShort(std::uint16_t value);
std::uint16_t NetToHostShort(std::uint16_t value);

// True for the errors by which a descriptor says it cannot take part in a splice at all.
bool SpliceRefused(int error);

// Receives into a file: the bytes go from the socket through a pipe into the file inside the
// kernel, without the copy through user memory that Recv and a write would make. Where the
// system cannot do that, on the socket's side or the file's, it copies through `fallback`
// from then on, bytes already in the pipe included. One per transfer; it holds a pipe.
class ReceivePipe {
public:
    ReceivePipe();
    ~ReceivePipe();
    ReceivePipe(const ReceivePipe&) = delete;
    ReceivePipe& operator=(const ReceivePipe&) = delete;

    // Results as Recv (count, 0 when the peer has closed, SocketError); EStreamError when the
    // received bytes cannot all be written. Inside the kernel a call moves up to the pipe's
    // capacity (a megabyte where the system allows it); a copy, up to `length`.
    int ReceiveToFile(SocketId socket, TFileStream& file, char* fallback, int length);

private:
    // Copies what waits in the pipe into the file, then gives the pipe up.
    void DrainAndClose(TFileStream& file, char* fallback, int length, std::int64_t waiting);

    int FRead = -1;
    int FWrite = -1;
    int FCapacity = 0; // bytes the pipe holds
};

// Starts resolving `name` to all its addresses, IPv6 and IPv4, in the order the system's
// resolver prefers them, and returns at once (0 when it could not start). Completion is
// posted to `window` as `message` (error in the high 16 bits of lParam). The host entry is
// written into `buffer` only when that message is dispatched, and only while the window
// exists, so a destroyed window's buffer is never written. A later lookup into the same buffer
// supersedes this one if it has not been delivered yet: then it is dropped whole. Addresses
// that do not fit the buffer are left out from the end.
std::uintptr_t AsyncGetHostByName(WindowHandle window, unsigned message, const char* name,
                                  char* buffer, int bufferLength);

} // namespace plat
