// The scripted FTP peer (scripted_peer.py) run as a child process: it serves one control
// connection by a scenario and records the commands it received.
#pragma once

#include "Process.h"
#include "TempDir.h"

#include <string>
#include <vector>

class ScriptedPeer {
public:
    // `scenario` is the peer's JSON scenario; returns once the peer listens.
    explicit ScriptedPeer(const std::string& scenario);
    ~ScriptedPeer();

    int port() const { return port_; }
    // Waits for the peer to end (the client closed, or the peer's deadline passed), then
    // returns its record lines.
    std::vector<std::string> record();
    // The commands it received, without the "CMD " prefix.
    std::vector<std::string> commands();
    // The commands that came before the reply to the command before them went out: each one
    // cost no round trip of its own.
    std::vector<std::string> sameTrip();

private:
    // The record lines that begin with `tag`, without it.
    std::vector<std::string> tagged(const std::string& tag);

    testsupport::TempDir dir_;
    testsupport::ChildProcess process_;
    int port_ = 0;
};

// The bytes the peer sends for a data step of `size` bytes.
std::string PeerPattern(std::size_t size);
