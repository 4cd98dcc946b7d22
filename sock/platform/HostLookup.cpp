// Host lookups run on a worker thread each, since the system resolver blocks; the result
// travels back as a posted message and is written into the caller's buffer at dispatch.
#include "EventLoop.h"
#include "Sockets.h"
#include "SystemAddress.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>

namespace plat {

namespace {
int TranslateLookupError(int error) {
    switch (error) {
    case EAI_NONAME: return WsaHostNotFound;
#ifdef EAI_NODATA
    case EAI_NODATA: return 11004;
#endif
    case EAI_AGAIN: return 11002;
    case EAI_FAIL: return 11003;
    default: return WsaHostNotFound;
    }
}

// `loop` is the asking thread's: the result goes back to that thread's queue.
void Resolve(std::shared_ptr<detail::LookupJob> job, std::shared_ptr<detail::EventLoop> loop) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC; // no AI_ADDRCONFIG: it hides ::1 on a host without IPv6 routes
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_CANONNAME;
    addrinfo* result = nullptr;
    int rc = ::getaddrinfo(job->name.c_str(), nullptr, &hints, &result);
    if (rc != 0) {
        job->error = TranslateLookupError(rc);
    } else {
        job->officialName = result->ai_canonname ? result->ai_canonname : job->name;
        for (addrinfo* p = result; p; p = p->ai_next) {
            const SocketAddress address = detail::FromSystem(p->ai_addr);
            if (address.family != AfUnspec)
                job->addresses.push_back(address);
        }
        ::freeaddrinfo(result);
        if (job->addresses.empty())
            job->error = 11004;
    }
    loop->CompleteLookup(std::move(job));
}
} // namespace

std::uintptr_t AsyncGetHostByName(WindowHandle window, unsigned message, const char* name,
                                  char* buffer, int bufferLength) {
    auto job = std::make_shared<detail::LookupJob>();
    job->window = window;
    job->message = message;
    job->name = name ? name : "";
    job->buffer = buffer;
    job->bufferLength = bufferLength;
    auto handle = reinterpret_cast<std::uintptr_t>(job.get());
    const std::shared_ptr<detail::EventLoop>& loop = detail::EventLoop::Shared();
    loop->StartLookup(*job);
    try {
        std::thread(Resolve, std::move(job), loop).detach();
    } catch (const std::system_error&) {
        return 0;
    }
    return handle;
}

} // namespace plat
