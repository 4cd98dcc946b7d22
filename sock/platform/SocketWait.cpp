// Waiting for room in a socket's send buffer without running the message pump.
#include "Sockets.h"

#include <cerrno>
#include <poll.h>

namespace plat {

bool WaitWritable(SocketId socket, int timeoutMs) {
    if (socket > SocketId(0x7FFFFFFF))
        return false;
    pollfd entry{int(socket), POLLOUT, 0};
    int ready;
    do
        ready = ::poll(&entry, 1, timeoutMs);
    while (ready < 0 && errno == EINTR);
    return ready > 0;
}

} // namespace plat
