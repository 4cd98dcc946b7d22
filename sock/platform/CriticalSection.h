// A recursive lock: the thread that holds it may enter it again.
#pragma once

#include <mutex>

class TRTLCriticalSection {
public:
    void Enter() { FMutex.lock(); }
    void Leave() { FMutex.unlock(); }

private:
    std::recursive_mutex FMutex;
};

// Holds a critical section for a scope, so it is left on every way out.
class TCriticalSectionGuard {
public:
    explicit TCriticalSectionGuard(TRTLCriticalSection& section) : FSection(section) {
        FSection.Enter();
    }
    ~TCriticalSectionGuard() { FSection.Leave(); }
    TCriticalSectionGuard(const TCriticalSectionGuard&) = delete;
    TCriticalSectionGuard& operator=(const TCriticalSectionGuard&) = delete;

private:
    TRTLCriticalSection& FSection;
};
