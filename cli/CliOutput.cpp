/*
 * Serialises status text and progress from several threads onto standard error. Each public method
 * takes lock_, then calls the private helpers, which take no lock themselves. Until StartJob,
 * progress calls pass straight through; after it, byte counts are kept per thread and shown as one
 * sum.
 */
#include "CliOutput.h"

#include "FtpReply.h"

#include <cstdio>

CliOutput::CliOutput(bool progress, std::string password)
    : progress_(stderr, progress), password_(std::move(password)) {}

// The caller holds lock_, which is not recursive. Masking comes before escaping, as an escaped
// password might no longer match.
void CliOutput::Write(const std::string& line) {
    progress_.Clear();
    // Server text may hold control characters that would drive the terminal.
    std::fprintf(stderr, "%s\n", PrintableText(MaskedSecret(line, password_)).c_str());
    std::fflush(stderr);
}

void CliOutput::Line(const std::string& text) {
    const std::lock_guard<std::mutex> hold(lock_);
    Write(text);
}

void CliOutput::ErrorOnce(const std::string& message) {
    const std::lock_guard<std::mutex> hold(lock_);
    if (told_.insert(message).second)
        Write(message);
}

void CliOutput::Start(std::int64_t alreadyDone) {
    const std::lock_guard<std::mutex> hold(lock_);
    // Assigning, not adding, lets a thread's retry replace its earlier count.
    if (job_)
        running_[std::this_thread::get_id()] = alreadyDone;
    else
        progress_.Start(alreadyDone);
}

void CliOutput::Update(std::int64_t done, std::int64_t total) {
    const std::lock_guard<std::mutex> hold(lock_);
    if (!job_) {
        progress_.Update(done, total);
        return;
    }
    running_[std::this_thread::get_id()] = done;
    progress_.Update(JobDone(), jobTotal_);
}

void CliOutput::Finish(const std::string& note) {
    const std::lock_guard<std::mutex> hold(lock_);
    if (!job_) {
        progress_.Finish(note);
        return;
    }
    // The file's bytes move from running to done; the job's line stays.
    const auto mine = running_.find(std::this_thread::get_id());
    // With 100 bytes done and threads at 40 and 10, finishing the 40 gives 140 + 10: the sum stays
    // 150.
    if (mine != running_.end()) {
        jobDone_ += mine->second;
        running_.erase(mine);
    }
    progress_.Update(JobDone(), jobTotal_);
}

void CliOutput::Clear() {
    const std::lock_guard<std::mutex> hold(lock_);
    progress_.Clear();
}

void CliOutput::StartJob(std::int64_t total) {
    const std::lock_guard<std::mutex> hold(lock_);
    job_ = true;
    jobTotal_ = total;
    jobDone_ = 0;
    running_.clear();
    progress_.Start(0);
}

void CliOutput::CountDone(std::int64_t bytes) {
    const std::lock_guard<std::mutex> hold(lock_);
    // Draws nothing; the bytes show at the next Update or Finish.
    if (job_ && bytes > 0)
        jobDone_ += bytes;
}

std::int64_t CliOutput::JobDone() const {
    std::int64_t done = jobDone_;
    for (const auto& [thread, bytes] : running_)
        done += bytes;
    return done;
}
