// What spedora-cli writes to standard error while it runs: status and error lines (control
// characters escaped, the password masked) and the progress line. The logins of a parallel job
// write from threads of their own: one line at a time, and the progress line then counts the
// whole job's bytes, each thread's running file included.
#pragma once

#include "ProgressDisplay.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

class CliOutput {
public:
    CliOutput(bool progress, std::string password);

    // One status or error line.
    void Line(const std::string& text);
    // The message the first time it is given, and never again.
    void ErrorOnce(const std::string& message);

    // The progress of the calling thread's transfer (see ProgressDisplay).
    void Start(std::int64_t alreadyDone);
    void Update(std::int64_t done, std::int64_t total);
    void Finish(const std::string& note = std::string());
    void Clear();

    // From now on the progress line is a job's of `total` bytes, moved by several threads.
    void StartJob(std::int64_t total);
    // Bytes of the job that need no transfer (a file skipped).
    void CountDone(std::int64_t bytes);

private:
    std::int64_t JobDone() const;
    void Write(const std::string& line);

    std::mutex lock_;
    ProgressDisplay progress_;
    const std::string password_;
    std::set<std::string> told_;
    bool job_ = false;
    std::int64_t jobTotal_ = 0;
    std::int64_t jobDone_ = 0; // of files ended
    std::map<std::thread::id, std::int64_t> running_;
};
