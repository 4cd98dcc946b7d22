/*
 * Runs the scripted peer as a Python child process and reads back what it recorded. The
 * constructor writes the scenario, starts the child and returns once a "PORT " line in the log
 * gives the port. commands() and sameTrip() filter the lines of record(), which waits for the
 * child to end and then stops it, so the client should be done with its connection before they are
 * called.
 */
#include "ScriptedPeer.h"

#include <chrono>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

std::vector<std::string> Lines(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace

ScriptedPeer::ScriptedPeer(const std::string& scenario)
{
    dir_.write("scenario.json", scenario);
    dir_.write("record.txt", "");
    process_.start({"/usr/bin/python3", SPEDORA_SCRIPTED_PEER, dir_.file("scenario.json"),
                    dir_.file("record.txt")},
                   dir_.file("log.txt"));
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (port_ == 0) {
        for (const std::string& line : Lines(dir_.file("log.txt")))
            if (line.rfind("PORT ", 0) == 0)
                port_ = std::stoi(line.substr(5));
        if (port_ != 0)
            break;
        // A child that has died ends the wait at once, and its log goes into the error.
        if (Clock::now() > deadline || !process_.running())
            throw std::runtime_error("scripted peer did not start: " + dir_.read("log.txt"));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

ScriptedPeer::~ScriptedPeer() { process_.stop(); }

std::vector<std::string> ScriptedPeer::record()
{
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (process_.running() && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // After ten seconds the peer is stopped even if it still runs; the record file stays, so later
    // calls can read it again.
    process_.stop();
    return Lines(dir_.file("record.txt"));
}

std::vector<std::string> ScriptedPeer::commands()
{
    return tagged("CMD ");
}

std::vector<std::string> ScriptedPeer::sameTrip()
{
    return tagged("SAME_TRIP ");
}

std::vector<std::string> ScriptedPeer::tagged(const std::string& tag)
{
    std::vector<std::string> result;
    for (const std::string& line : record())
        if (line.rfind(tag, 0) == 0)
            result.push_back(line.substr(tag.size()));
    return result;
}

std::string PeerPattern(std::size_t size)
{
    std::string bytes(size, '\0');
    // The pattern repeats after 251 bytes, which does not divide block sizes such as 4096 (byte
    // 4096 is 80, not 0), so a lost or swapped block shows.
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = char(i % 251);
    return bytes;
}
