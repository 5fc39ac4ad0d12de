// SPDX-License-Identifier: MIT
// A record of the processes a test starts that can outlive it (a screensaver
// host run as another user loses the parent-death signal), kept in a pid file
// of the test's own, so that what a killed test left is found by pid, start
// time and user, and killed by a later run or by CTest's clean-up test.
#pragma once
#include <sys/types.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace e2e {

// The folder of the records; one file per test process, named after its pid.
std::string ProcessRecordFolder();

class ProcessRecord {
  public:
    // Starts this process's record of processes run as `user`.
    explicit ProcessRecord(uid_t user);
    ProcessRecord(const ProcessRecord&) = delete;
    ProcessRecord& operator=(const ProcessRecord&) = delete;
    // Kills what is still alive of the record, then removes it.
    ~ProcessRecord();

    const std::string& Path() const { return path_; }
    // The variable to set in the environment of what the test starts: every
    // process that inherits it belongs to the record, found or not.
    static constexpr const char* MarkVariable = "VESK_E2E_RECORD";
    const std::string& Mark() const { return path_; }
    // Adds a process (with its start time, which tells it from a later one
    // with the same pid); one that has ended already is left out.
    void Add(pid_t pid);
    // Kills every recorded process still alive, their descendants, the
    // members of their process groups and every process that carries the
    // record's mark in its environment, of the recorded user only; returns
    // their pids.
    std::vector<pid_t> KillAll() noexcept;

  private:
    std::string path_;
    std::set<std::pair<pid_t, unsigned long long>> added_;
};

// The start time of a process in clock ticks since boot, 0 if it is gone.
unsigned long long StartTimeOf(pid_t pid);

// For every record whose test has ended (killed before it could clean up):
// kills what it lists as ProcessRecord::KillAll does, and removes it. Returns
// the pids it killed.
std::vector<pid_t> ClearLeftRecords() noexcept;

// Holds the lock that every ClearLeftRecords pass takes, so that no other
// test clears a record meanwhile (tests run in parallel, and each real-host
// test clears what killed ones left as it starts). ClearLeft is a pass under
// this lock.
class RecordClearLock {
  public:
    RecordClearLock();
    RecordClearLock(const RecordClearLock&) = delete;
    RecordClearLock& operator=(const RecordClearLock&) = delete;
    ~RecordClearLock();
    std::vector<pid_t> ClearLeft() noexcept;

  private:
    int fd_ = -1;
};

} // namespace e2e
