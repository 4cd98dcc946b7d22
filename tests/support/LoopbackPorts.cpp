/*
 * Reads the kernel's TCP tables under /proc and answers two questions from them: which ports are
 * unused, and whether a given process listens on a port. Each question takes a fresh snapshot. The
 * search tries random starts until a whole run of ports is absent from the snapshot; it binds and
 * reserves nothing, so the answer holds only for that moment. The listener check goes from port to
 * socket inode, then looks for that inode among the process's descriptors.
 */
#include "LoopbackPorts.h"

#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace testsupport {
namespace {

struct SocketEntry {
    int localPort;
    bool listening;
    std::string inode;
};

// Every TCP socket of this network namespace, IPv4 and IPv6, in any state.
std::vector<SocketEntry> TcpSockets() {
    std::vector<SocketEntry> entries;
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line); // header
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
            fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >>
                timeout >> inode;
            std::size_t colon = local.rfind(':');
            if (colon == std::string::npos)
                continue;
            // Address and port are in hex: "0100007F:1F90" gives port 8080. State 0A is
            // TCP_LISTEN.
            entries.push_back({std::stoi(local.substr(colon + 1), nullptr, 16), state == "0A", inode});
        }
    }
    return entries;
}

std::set<int> UsedPorts() {
    std::set<int> used;
    for (const auto& entry : TcpSockets())
        used.insert(entry.localPort);
    return used;
}

// Ports below the kernel's ephemeral range, where no outgoing connection lands by chance.
std::pair<int, int> CandidateRange() {
    // These values stand when the file cannot be opened.
    int low = 32768, high = 60999;
    std::ifstream in("/proc/sys/net/ipv4/ip_local_port_range");
    in >> low >> high;
    // With the range 32768 to 60999 this gives 10000 to 32767.
    if (low > 12000)
        return {10000, low - 1};
    // The range starts too low to leave room beneath it, so the ports above it are used: an upper
    // end of 50000 gives 50001 to 65000. An upper end of 60999 leaves too little there and gives
    // 20000 to 30000.
    return {high + 1 <= 60000 ? high + 1 : 20000, high + 1 <= 60000 ? 65000 : 30000};
}

int PickFree(int count) {
    static std::mt19937 engine(std::random_device{}());
    const auto [first, last] = CandidateRange();
    // Keeps the whole run inside the range: with last 32767 and count 3, the highest start is
    // 32764 and its run ends at 32766.
    std::uniform_int_distribution<int> pick(first, last - count);
    const std::set<int> used = UsedPorts();
    for (int attempt = 0; attempt < 1000; ++attempt) {
        int start = pick(engine);
        bool free = true;
        for (int port = start; port < start + count && free; ++port)
            free = used.count(port) == 0;
        if (free)
            return start;
    }
    throw std::runtime_error("no free loopback port range found");
}

} // namespace

int FreeLoopbackPort() { return PickFree(1); }

int FreeLoopbackPortRange(int count) { return PickFree(count); }

bool ProcessListensOn(int pid, int port) {
    // A set, since several sockets can listen on one port, for example one for IPv4 and one for
    // IPv6.
    std::set<std::string> targets;
    for (const auto& entry : TcpSockets()) {
        if (entry.listening && entry.localPort == port)
            targets.insert("socket:[" + entry.inode + "]");
    }
    if (targets.empty())
        return false;
    std::error_code error;
    // With the error code, a process that has gone or whose folder cannot be opened gives an empty
    // listing, and so false, instead of an exception.
    for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
        std::error_code linkError;
        // A socket descriptor links to text such as "socket:[12345]". One closed since the listing
        // fails to read and is passed over.
        auto target = std::filesystem::read_symlink(fd.path(), linkError);
        if (!linkError && targets.count(target.string()))
            return true;
    }
    return false;
}

} // namespace testsupport
