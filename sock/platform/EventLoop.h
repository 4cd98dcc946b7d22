// A thread's event loop, shared by the message, timer, socket and lookup services of
// this folder. Not for use outside sock/platform.
//
// It keeps the message queue, the windows and their timers, and the sockets that asked for
// notification. One epoll instance holds every such socket (edge-triggered, so bytes already
// waiting do not wake a wait again), a timerfd armed for the next due timer and an eventfd that
// wakes a sleeping loop for posted messages and finished lookups; that instance is the one
// descriptor an outer loop watches.
#pragma once

#include "Messages.h"
#include "Sockets.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace plat::detail {

using Clock = std::chrono::steady_clock;

// A host lookup running on a worker thread; its result is copied out at dispatch.
struct LookupJob {
    WindowHandle window = 0;
    unsigned message = 0;
    std::string name;
    char* buffer = nullptr;
    int bufferLength = 0;
    // Written by the worker before it publishes the job.
    std::uint64_t ticket = 0; // the newest lookup into a buffer is the one delivered
    int error = 0;
    std::string officialName;
    std::vector<SocketAddress> addresses; // the resolver's order
};

struct QueuedMessage {
    WindowHandle window = 0;
    unsigned message = 0;
    WParam wParam = 0;
    LParam lParam = 0;
    std::uint64_t sequence = 0;
    int socket = -1;                   // set for socket notifications
    bool timerTick = false;            // a timer's tick: at most one queued per timer
    std::shared_ptr<LookupJob> lookup; // set for lookup completions
};

enum class SocketState { Idle, Connecting, Connected, Listening };

struct SocketRecord {
    WindowHandle window = 0;
    unsigned message = 0;
    long mask = 0;
    SocketState state = SocketState::Idle;
    bool inEpoll = false;
    bool readArmed = true;
    bool acceptArmed = true;
    bool closeReported = false;
    // The peer closed while data was still waiting: the close follows the last receive.
    bool closeDeferred = false;
    // The error a reset left (Windows Sockets number); the system reports it only once.
    int closeError = 0;
};

struct TimerRecord {
    WindowHandle window = 0;
    unsigned id = 0;
    unsigned interval = 0;
    Clock::time_point due;
    bool tickQueued = false;
};

struct WindowRecord {
    WindowProc procedure = nullptr;
    void* slot = nullptr;
};

class EventLoop {
public:
    // The calling thread's loop: each thread that pumps has its own queue, windows, timers and
    // sockets, and a component is used on the thread that made it.
    static EventLoop& Instance();
    static const std::shared_ptr<EventLoop>& Shared();
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    int Descriptor() const { return FEpoll; }

    // Windows and classes.
    std::unordered_map<std::string, WindowProc> Classes;
    WindowHandle CreateWindow(WindowProc procedure);
    void DestroyWindow(WindowHandle window);
    WindowRecord* FindWindow(WindowHandle window);

    // Queue. Post wakes a sleeping outer loop; PostInternal is for the loop's own passes.
    void Post(QueuedMessage message);
    void PostInternal(QueuedMessage message);
    void DropSocketMessages(int socket);

    // Timers.
    bool SetTimer(WindowHandle window, unsigned id, unsigned interval);
    void KillTimer(WindowHandle window, unsigned id);

    // Sockets.
    SocketRecord& Socket(int fd) { return FSockets[fd]; }
    SocketRecord* FindSocket(int fd);
    // False when the system refuses to watch the socket.
    bool WatchSocket(int fd, SocketRecord& record);
    void ForgetSocket(int fd);
    // A descriptor that only wakes a waiting pass when it can be read; it posts nothing.
    bool WatchReadable(int fd);
    void ForgetReadable(int fd);
    // After a receive on fd that returned n (< 0: failed with errno `error`): re-arms the read
    // notification, posts the next one (or the deferred close) when the receive took bytes, and
    // gives the result a caller sees: n, or SocketError with the last error set.
    int FinishReceive(int fd, long n, int error, bool consumed);

    // Lookups finish on worker threads. A lookup started into a buffer supersedes an earlier
    // one into the same buffer that has not been delivered yet: that one is dropped, so an
    // abandoned lookup can never hand its address to the next one.
    void StartLookup(LookupJob& job);
    void CompleteLookup(std::shared_ptr<LookupJob> job);

    // One pass: take what the descriptors report (waiting up to timeoutMs, -1 = until
    // something happens), fire due timers, then dispatch every message queued by then.
    void Poll(int timeoutMs);
    void FireDueTimers();
    void DispatchQueued();
    // Something to dispatch now, without waiting?
    bool HasWork();

private:
    EventLoop();
    void CloseDescriptors();
    void TranslateSocketEvents(int fd, std::uint32_t events);
    void ArmTimerDescriptor();
    // A sleep of timeoutMs (-1: without end) cut short at the next due timer.
    int BoundByTimers(int timeoutMs) const;
    void TakeFinishedLookups();
    void Dispatch(QueuedMessage& message);
    void Notify(int fd, SocketRecord& record, long event, int error);

    int FEpoll = -1;
    int FTimerFd = -1;
    int FWakeFd = -1;
    bool FWakePending = false;
    std::deque<QueuedMessage> FQueue;
    std::uint64_t FNextSequence = 1;
    std::unordered_map<WindowHandle, WindowRecord> FWindows;
    WindowHandle FNextWindow = 1;
    std::vector<TimerRecord> FTimers;
    Clock::time_point FTimerArmedFor = Clock::time_point::max();
    std::unordered_map<int, SocketRecord> FSockets;

    std::uint64_t FNextTicket = 1;
    std::unordered_map<const char*, std::uint64_t> FNewestLookup;
    std::mutex FLookupMutex;
    std::vector<std::shared_ptr<LookupJob>> FFinishedLookups;
    std::atomic<bool> FLookupsFinished{false};
};

} // namespace plat::detail
