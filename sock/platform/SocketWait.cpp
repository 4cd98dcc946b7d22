// Asking a socket about its peer without reading from it.
#include "Sockets.h"

#include <cerrno>
#include <poll.h>

namespace plat {

bool PeerHasClosed(SocketId socket) {
    if (socket > SocketId(0x7FFFFFFF))
        return false;
    pollfd entry{int(socket), POLLRDHUP, 0};
    int ready;
    do
        ready = ::poll(&entry, 1, 0);
    while (ready < 0 && errno == EINTR);
    return ready > 0 && (entry.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

} // namespace plat
