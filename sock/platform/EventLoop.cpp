#include "EventLoop.h"

#include "SocketErrors.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace plat::detail {

namespace {
constexpr int MaxEventsPerPass = 64;

LParam SelectLParam(long event, int error) {
    return LParam((error << 16) | (event & 0xFFFF));
}

// Bytes waiting to be received; 0 also when the system cannot tell.
int BytesWaiting(int fd) {
    int count = 0;
    return ::ioctl(fd, FIONREAD, &count) == 0 ? count : 0;
}

void ReadCounter(int fd) {
    std::uint64_t value = 0;
    while (::read(fd, &value, sizeof value) < 0 && errno == EINTR) {
    }
}
} // namespace

EventLoop& EventLoop::Instance() {
    return *Shared();
}

const std::shared_ptr<EventLoop>& EventLoop::Shared() {
    // The main thread's loop is never destroyed: objects with static storage may still use it
    // while the process exits. Another thread's loop ends with the thread, or with the last
    // lookup still running for it.
    if (::gettid() == ::getpid()) {
        static auto* main = new std::shared_ptr<EventLoop>(new EventLoop());
        return *main;
    }
    thread_local const std::shared_ptr<EventLoop> own(new EventLoop());
    return own;
}

EventLoop::~EventLoop() {
    CloseDescriptors();
}

EventLoop::EventLoop() {
    FEpoll = ::epoll_create1(EPOLL_CLOEXEC);
    FTimerFd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    FWakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (FEpoll < 0 || FTimerFd < 0 || FWakeFd < 0) {
        CloseDescriptors();
        throw std::runtime_error("cannot create the event loop's descriptors");
    }
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = FTimerFd;
    const bool timerWatched = ::epoll_ctl(FEpoll, EPOLL_CTL_ADD, FTimerFd, &ev) == 0;
    ev.data.fd = FWakeFd;
    if (!timerWatched || ::epoll_ctl(FEpoll, EPOLL_CTL_ADD, FWakeFd, &ev) != 0) {
        CloseDescriptors();
        throw std::runtime_error("cannot watch the event loop's descriptors");
    }
}

void EventLoop::CloseDescriptors() {
    for (const int fd : {FEpoll, FTimerFd, FWakeFd})
        if (fd >= 0)
            ::close(fd);
}

// --- windows ---

WindowHandle EventLoop::CreateWindow(WindowProc procedure) {
    WindowHandle handle = FNextWindow++;
    FWindows[handle] = WindowRecord{procedure, nullptr};
    return handle;
}

void EventLoop::DestroyWindow(WindowHandle window) {
    if (FWindows.erase(window) == 0)
        return;
    std::erase_if(FTimers, [window](const TimerRecord& t) { return t.window == window; });
    std::erase_if(FQueue, [window](const QueuedMessage& m) { return m.window == window; });
}

WindowRecord* EventLoop::FindWindow(WindowHandle window) {
    auto it = FWindows.find(window);
    return it == FWindows.end() ? nullptr : &it->second;
}

// --- queue ---

void EventLoop::Post(QueuedMessage message) {
    bool wasEmpty = FQueue.empty();
    PostInternal(std::move(message));
    // An outer loop that sleeps on the descriptor must see a message posted outside a pump.
    if (wasEmpty && !FWakePending) {
        std::uint64_t one = 1;
        if (::write(FWakeFd, &one, sizeof one) == sizeof one)
            FWakePending = true;
    }
}

void EventLoop::PostInternal(QueuedMessage message) {
    message.sequence = FNextSequence++;
    FQueue.push_back(std::move(message));
}

void EventLoop::DropSocketMessages(int socket) {
    std::erase_if(FQueue, [socket](const QueuedMessage& m) { return m.socket == socket; });
}

bool EventLoop::HasWork() {
    if (!FQueue.empty() || FLookupsFinished.load(std::memory_order_acquire))
        return true;
    auto now = Clock::now();
    return std::any_of(FTimers.begin(), FTimers.end(),
                       [now](const TimerRecord& t) { return !t.tickQueued && t.due <= now; });
}

void EventLoop::DispatchQueued() {
    // Messages posted while dispatching wait for the next pass. Handlers may pump again from
    // inside a dispatch, so each message leaves the queue before it is delivered.
    const std::uint64_t end = FNextSequence;
    while (!FQueue.empty() && FQueue.front().sequence < end) {
        QueuedMessage message = std::move(FQueue.front());
        FQueue.pop_front();
        Dispatch(message);
    }
}

void EventLoop::Dispatch(QueuedMessage& message) {
    if (message.timerTick) {
        for (auto& t : FTimers)
            if (t.window == message.window && t.id == message.wParam)
                t.tickQueued = false;
        ArmTimerDescriptor();
    }
    if (message.lookup) {
        auto newest = FNewestLookup.find(message.lookup->buffer);
        if (newest == FNewestLookup.end() || newest->second != message.lookup->ticket)
            return; // superseded by a later lookup into the same buffer
        FNewestLookup.erase(newest);
    }
    WindowRecord* window = FindWindow(message.window);
    if (!window)
        return;
    if (message.lookup) {
        // The result reaches the caller's buffer only now, while its window exists.
        LookupJob& job = *message.lookup;
        int error = job.error;
        if (error == 0 &&
            !WriteHostEntry(job.officialName, job.addresses, job.buffer, job.bufferLength))
            error = 10055; // no buffer space
        message.lParam = SelectLParam(0, error);
    }
    window->procedure(message.window, message.message, message.wParam, message.lParam);
}

// --- timers ---

bool EventLoop::SetTimer(WindowHandle window, unsigned id, unsigned interval) {
    if (!FindWindow(window) || interval == 0)
        return false;
    auto due = Clock::now() + std::chrono::milliseconds(interval);
    auto it = std::find_if(FTimers.begin(), FTimers.end(),
                           [&](const TimerRecord& t) { return t.window == window && t.id == id; });
    if (it == FTimers.end())
        FTimers.push_back(TimerRecord{window, id, interval, due, false});
    else {
        it->interval = interval;
        it->due = due;
    }
    ArmTimerDescriptor();
    return true;
}

void EventLoop::KillTimer(WindowHandle window, unsigned id) {
    std::erase_if(FTimers, [&](const TimerRecord& t) { return t.window == window && t.id == id; });
    // A killed timer's tick that is still queued must not arrive.
    std::erase_if(FQueue, [&](const QueuedMessage& m) {
        return m.timerTick && m.window == window && m.wParam == id;
    });
}

void EventLoop::FireDueTimers() {
    if (FTimers.empty())
        return;
    auto now = Clock::now();
    for (auto& t : FTimers) {
        if (t.tickQueued || t.due > now)
            continue;
        t.tickQueued = true;
        t.due = now + std::chrono::milliseconds(t.interval);
        QueuedMessage tick;
        tick.window = t.window;
        tick.message = TimerMessage;
        tick.wParam = t.id;
        tick.timerTick = true;
        PostInternal(std::move(tick));
    }
}

void EventLoop::ArmTimerDescriptor() {
    auto next = Clock::time_point::max();
    for (const auto& t : FTimers)
        if (!t.tickQueued)
            next = std::min(next, t.due);
    // An early wake is harmless (the pass re-arms), so a later due time needs no system call.
    if (next == Clock::time_point::max() || next >= FTimerArmedFor)
        return;
    FTimerArmedFor = next;
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(next.time_since_epoch()).count();
    itimerspec spec{};
    spec.it_value.tv_sec = ns / 1000000000;
    spec.it_value.tv_nsec = ns % 1000000000;
    if (spec.it_value.tv_sec == 0 && spec.it_value.tv_nsec == 0)
        spec.it_value.tv_nsec = 1;
    // Unarmed, the descriptor would let an idle wait sleep past the timer; Poll bounds its
    // own sleep by the next due timer, and the next pass tries again.
    if (::timerfd_settime(FTimerFd, TFD_TIMER_ABSTIME, &spec, nullptr) != 0)
        FTimerArmedFor = Clock::time_point::max();
}

// --- sockets ---

SocketRecord* EventLoop::FindSocket(int fd) {
    auto it = FSockets.find(fd);
    return it == FSockets.end() ? nullptr : &it->second;
}

bool EventLoop::WatchSocket(int fd, SocketRecord& record) {
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
    ev.data.fd = fd;
    // Adding or modifying reports the socket's current state once more, so a new request
    // sees what is already waiting.
    if (::epoll_ctl(FEpoll, record.inEpoll ? EPOLL_CTL_MOD : EPOLL_CTL_ADD, fd, &ev) != 0)
        return false;
    record.inEpoll = true;
    return true;
}

void EventLoop::ForgetSocket(int fd) {
    auto it = FSockets.find(fd);
    if (it == FSockets.end())
        return;
    if (it->second.inEpoll)
        ::epoll_ctl(FEpoll, EPOLL_CTL_DEL, fd, nullptr);
    FSockets.erase(it);
    DropSocketMessages(fd);
}

bool EventLoop::WatchReadable(int fd) {
    if (FindSocket(fd) != nullptr)
        return false;
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP | EPOLLET;
    ev.data.fd = fd;
    return ::epoll_ctl(FEpoll, EPOLL_CTL_ADD, fd, &ev) == 0;
}

void EventLoop::ForgetReadable(int fd) {
    ::epoll_ctl(FEpoll, EPOLL_CTL_DEL, fd, nullptr);
}

void EventLoop::Notify(int fd, SocketRecord& record, long event, int error) {
    if (!(record.mask & event))
        return;
    QueuedMessage m;
    m.window = record.window;
    m.message = record.message;
    m.wParam = WParam(fd);
    m.lParam = SelectLParam(event, error);
    m.socket = fd;
    PostInternal(std::move(m));
}

void EventLoop::TranslateSocketEvents(int fd, std::uint32_t events) {
    SocketRecord* r = FindSocket(fd);
    if (!r || r->mask == 0)
        return;
    switch (r->state) {
    case SocketState::Idle: return; // an unconnected socket reports hang-up; it means nothing yet
    case SocketState::Listening:
        if ((events & EPOLLIN) && r->acceptArmed) {
            r->acceptArmed = false;
            Notify(fd, *r, FdAccept, 0);
        }
        return;
    case SocketState::Connecting: {
        if (!(events & (EPOLLOUT | EPOLLERR | EPOLLHUP)))
            return;
        int error = 0;
        socklen_t length = sizeof error;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
        r->state = error == 0 ? SocketState::Connected : SocketState::Idle;
        Notify(fd, *r, FdConnect, error == 0 ? 0 : TranslateErrno(error));
        if (error != 0)
            return;
        break; // data or a close may have come with the connection
    }
    case SocketState::Connected: break;
    }
    const bool peerClosed = events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR);
    // With a close, EPOLLIN says only that a read will not block: ask for real data.
    const bool dataWaiting = (events & EPOLLIN) && (!peerClosed || BytesWaiting(fd) > 0);
    if (dataWaiting && r->readArmed) {
        r->readArmed = false;
        Notify(fd, *r, FdRead, 0);
    }
    if (!peerClosed || r->closeReported)
        return;
    int error = 0;
    if (events & EPOLLERR) {
        socklen_t length = sizeof error;
        ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
    }
    if (error != 0) {
        // Reading SO_ERROR cleared it: keep it for the receives that follow.
        r->closeError = TranslateErrno(error);
    } else if (dataWaiting) {
        // An orderly close behind data: the reader hears of it after the last byte.
        r->closeDeferred = true;
        return;
    }
    r->closeReported = true;
    Notify(fd, *r, FdClose, r->closeError);
}

int EventLoop::FinishReceive(int fd, long n, int error, bool consumed) {
    SocketRecord* r = FindSocket(fd);
    if (r)
        r->readArmed = true; // a receive re-enables the read notification
    if (n < 0) {
        SetLastSocketError(TranslateErrno(error));
        return SocketError;
    }
    if (!r)
        return int(n);
    if (n == 0 && r->closeError != 0) {
        SetLastSocketError(r->closeError);
        return SocketError;
    }
    if (consumed && n > 0 && r->state == SocketState::Connected) {
        if (BytesWaiting(fd) > 0) {
            r->readArmed = false;
            Notify(fd, *r, FdRead, 0);
        } else if (r->closeDeferred && !r->closeReported) {
            r->closeDeferred = false;
            r->closeReported = true;
            Notify(fd, *r, FdClose, 0);
        }
    }
    return int(n);
}

// --- lookups ---

void EventLoop::StartLookup(LookupJob& job) {
    job.ticket = FNextTicket++;
    FNewestLookup[job.buffer] = job.ticket;
}

void EventLoop::CompleteLookup(std::shared_ptr<LookupJob> job) {
    {
        std::lock_guard<std::mutex> lock(FLookupMutex);
        FFinishedLookups.push_back(std::move(job));
    }
    FLookupsFinished.store(true, std::memory_order_release);
    std::uint64_t one = 1;
    [[maybe_unused]] auto written = ::write(FWakeFd, &one, sizeof one);
}

void EventLoop::TakeFinishedLookups() {
    if (!FLookupsFinished.exchange(false, std::memory_order_acq_rel))
        return;
    std::vector<std::shared_ptr<LookupJob>> finished;
    {
        std::lock_guard<std::mutex> lock(FLookupMutex);
        finished.swap(FFinishedLookups);
    }
    for (auto& job : finished) {
        QueuedMessage m;
        m.window = job->window;
        m.message = job->message;
        m.wParam = reinterpret_cast<WParam>(job.get());
        m.lookup = std::move(job);
        PostInternal(std::move(m));
    }
}

// --- one pass ---

int EventLoop::BoundByTimers(int timeoutMs) const {
    if (timeoutMs == 0)
        return 0;
    auto next = Clock::time_point::max();
    for (const auto& t : FTimers)
        if (!t.tickQueued)
            next = std::min(next, t.due);
    if (next == Clock::time_point::max())
        return timeoutMs;
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(next - Clock::now()).count();
    const int bound = int(std::clamp<long long>(left, 0, 1 << 30));
    return timeoutMs < 0 ? bound : std::min(timeoutMs, bound);
}

void EventLoop::Poll(int timeoutMs) {
    timeoutMs = BoundByTimers(timeoutMs);
    epoll_event events[MaxEventsPerPass];
    int n = ::epoll_wait(FEpoll, events, MaxEventsPerPass, timeoutMs);
    for (int i = 0; i < n; ++i) {
        int fd = events[i].data.fd;
        if (fd == FTimerFd) {
            ReadCounter(FTimerFd);
            FTimerArmedFor = Clock::time_point::max();
        } else if (fd == FWakeFd) {
            ReadCounter(FWakeFd);
            FWakePending = false;
        } else {
            TranslateSocketEvents(fd, events[i].events);
        }
    }
    TakeFinishedLookups();
    if (FTimerArmedFor == Clock::time_point::max())
        ArmTimerDescriptor();
}

} // namespace plat::detail
