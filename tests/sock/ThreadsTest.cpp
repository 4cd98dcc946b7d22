// Components on several threads at once: each thread pumps its own queue, so a component's
// lookups, socket events and timer ticks reach the thread that made it, whatever the others do.
#include "Powersock.h"
#include "TestPeer.h"
#include "ThreadTimer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// One thread's work: look up "localhost", connect, exchange lines, and see its timer tick
// while it waits. Returns what went wrong, empty when nothing did.
std::string ExchangeOnThisThread(std::uint16_t port, int turn, std::atomic<bool>& ticked) {
    try {
        TPowersock sock(nullptr);
        TThreadTimer timer(nullptr);
        timer.SetInterval(1);
        timer.SetOnTimer([&](TObject*) { ticked = true; });
        timer.SetEnabled(true);
        sock.TimeOut = 10000;
        sock.Host = "localhost";
        sock.Port = port;
        sock.Connect();
        const std::string line = "thread " + std::to_string(turn) + "\r\n";
        sock.Write(line);
        if (sock.ReadLn() != "back " + line)
            return "wrong reply on thread " + std::to_string(turn);
        // The peer answers only once this thread's timer ticked: the wait pumps it.
        if (sock.ReadLn() != "late\r\n")
            return "no second line on thread " + std::to_string(turn);
        sock.Disconnect();
        return "";
    } catch (const std::exception& e) {
        return e.what();
    }
}

TEST(Threads, EachThreadServesItsOwnComponents) {
    constexpr int Count = 4;
    std::vector<std::unique_ptr<TestPeer>> peers;
    std::atomic<int> released = 0;
    std::vector<std::atomic<bool>> ticked(Count);
    for (int i = 0; i < Count; ++i) {
        peers.push_back(std::make_unique<TestPeer>());
        peers.back()->Listen();
        peers.back()->AcceptAndRun([&released, &ticked, i](PeerSocket& s) {
            std::string line;
            while (line.find('\n') == std::string::npos)
                line += s.ReadExactly(1);
            s.Send("back " + line);
            // The second line waits until every thread is inside its read (no thread can
            // finish on the others' pumping) and its own timer ticked; a watchdog bounds it.
            ++released;
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while ((released.load() < Count || !ticked[std::size_t(i)].load()) &&
                   std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
            s.Send("late\r\n");
            s.ReadAll();
        });
    }
    std::vector<std::string> outcomes(Count);
    std::vector<std::thread> threads;
    for (int i = 0; i < Count; ++i)
        threads.emplace_back([&, i] {
            const std::size_t n = std::size_t(i);
            outcomes[n] = ExchangeOnThisThread(peers[n]->Port(), i, ticked[n]);
        });
    // The main thread does not pump meanwhile: nothing of the others may wait for it.
    for (std::thread& t : threads)
        t.join();
    for (int i = 0; i < Count; ++i) {
        EXPECT_EQ(outcomes[std::size_t(i)], "") << "thread " << i;
        EXPECT_TRUE(ticked[std::size_t(i)].load()) << "thread " << i;
        EXPECT_EQ(peers[std::size_t(i)]->Join(), "");
    }
}

} // namespace
