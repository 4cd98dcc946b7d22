// SendFile throughput: streams a file (1 GiB unless a size in MiB is given) through a
// TPowersock to a loopback peer that reads and discards, and prints MiB/s and CPU seconds.
// Usage: sendfile_bench [MiB] [folder for the temporary file]
#include "Psock.h"
#include "TestPeer.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// User and system time together; `who` chooses the calling thread (RUSAGE_THREAD) or the whole
// process (RUSAGE_SELF).
double CpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Writes one 1 MiB block over and over, so even a file of many GiB needs only that much memory
// here.
void WriteTestFile(const std::string& path, std::int64_t mebibytes) {
    const std::string block = PatternBytes(1 << 20);
    std::ofstream out(path, std::ios::binary);
    for (std::int64_t i = 0; i < mebibytes; ++i)
        out.write(block.data(), std::streamsize(block.size()));
}

} // namespace

int main(int argc, char** argv) {
    const std::int64_t mebibytes = argc > 1 ? std::stoll(argv[1]) : 1024;
    const std::filesystem::path folder =
        argc > 2 ? std::filesystem::path(argv[2]) : std::filesystem::temp_directory_path();
    // The process number in the name keeps two runs in the same folder from writing over each
    // other's file.
    const std::string path =
        (folder / ("sendfile-bench-" + std::to_string(::getpid()) + ".bin")).string();
    WriteTestFile(path, mebibytes);

    std::int64_t discarded = 0;
    TestPeer peer;
    peer.Listen();
    peer.AcceptAndRun([&discarded](PeerSocket& s) { discarded = s.DiscardAll(); });

    int status = 0;
    try {
        TPowersock sock(nullptr);
        sock.Host = "127.0.0.1";
        sock.Port = peer.Port();
        sock.TimeOut = 5000;
        sock.Connect();

        // Only this thread is counted, so the peer's reading is left out. The process figure
        // printed below does include it, along with the writing of the test file.
        const double cpuBefore = CpuSeconds(RUSAGE_THREAD);
        const auto start = std::chrono::steady_clock::now();
        sock.SendFile(path);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const double cpu = CpuSeconds(RUSAGE_THREAD) - cpuBefore;

        plat::SetLinger(plat::SocketId(sock.SocketHandle), 0, 0);
        sock.Disconnect();
        // The peer's callback fills `discarded`, so the count may be read only after this.
        peer.Join();
        // With 1024 MiB sent in 0.5 s and 0.25 s of thread CPU this prints 2048.0 MiB/s and 50 %
        // of wall time.
        std::printf("sent %lld bytes in %.3f s: %.1f MiB/s; sending thread CPU %.3f s "
                    "(%.0f %% of wall time); process CPU %.3f s; peer read %lld bytes\n",
                    static_cast<long long>(sock.BytesSent), seconds,
                    double(sock.BytesSent) / (1 << 20) / seconds, cpu, 100 * cpu / seconds,
                    CpuSeconds(RUSAGE_SELF), static_cast<long long>(discarded));
        // A byte lost or added on the way makes the run fail, however fast it was.
        if (discarded != sock.BytesSent)
            status = 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "sendfile_bench: %s\n", e.what());
        status = 1;
    }
    std::filesystem::remove(path);
    return status;
}
