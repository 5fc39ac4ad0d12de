// SPDX-License-Identifier: MIT
// Process records: a header line "owner PID START user UID", then one line
// "PID START" per process, appended as the test finds them; read back from
// /proc to kill what is left, with what carries the record's path in its
// environment (forked after the test last looked), never by a process name.
#include "tests/e2e/process_record.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "tests/e2e/process.h"

namespace e2e {

namespace {

// What /proc/PID/stat and /proc/PID/status say of one process.
struct ProcessFacts {
    bool alive = false;
    pid_t group = 0;
    unsigned long long start = 0;
    uid_t user = static_cast<uid_t>(-1);
};

ProcessFacts FactsOf(pid_t pid) {
    ProcessFacts facts;
    const std::string proc = "/proc/" + std::to_string(pid);
    const std::string stat = ReadFile(proc + "/stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return facts;
    // After the command name: state, ppid, pgrp, … starttime is the 20th.
    std::istringstream fields(stat.substr(close + 1));
    std::vector<std::string> f;
    for (std::string field; fields >> field && f.size() < 20;)
        f.push_back(field);
    if (f.size() < 20 || f[0] == "Z" || f[0] == "X") return facts;
    facts.group = static_cast<pid_t>(std::strtol(f[2].c_str(), nullptr, 10));
    facts.start = std::strtoull(f[19].c_str(), nullptr, 10);
    struct stat st;
    if (::stat(proc.c_str(), &st) != 0) return facts;
    facts.user = st.st_uid;
    facts.alive = true;
    return facts;
}

std::vector<pid_t> AllProcesses() {
    std::vector<pid_t> found;
    if (DIR* dir = opendir("/proc")) {
        while (const dirent* entry = readdir(dir)) {
            char* end = nullptr;
            const long pid = std::strtol(entry->d_name, &end, 10);
            if (pid > 0 && *end == '\0') found.push_back(static_cast<pid_t>(pid));
        }
        closedir(dir);
    }
    return found;
}

struct RecordFile {
    std::string path;
    pid_t owner = 0;
    unsigned long long ownerStart = 0;
    uid_t user = 0;
    std::vector<std::pair<pid_t, unsigned long long>> processes;
};

bool ReadRecord(const std::string& path, RecordFile& record) {
    std::ifstream in(path);
    record.path = path;
    std::string word;
    unsigned long user = 0;
    long owner = 0;
    if (!(in >> word >> owner >> record.ownerStart) || word != "owner") return false;
    if (!(in >> word >> user) || word != "user") return false;
    record.owner = static_cast<pid_t>(owner);
    record.user = static_cast<uid_t>(user);
    long pid = 0;
    unsigned long long start = 0;
    while (in >> pid >> start)
        record.processes.emplace_back(static_cast<pid_t>(pid), start);
    return true;
}

// Root's processes are never the record's: the hosts run as their own user.
std::vector<pid_t> KillRecorded(const RecordFile& record) noexcept {
    if (record.user == 0) return {};
    try {
        std::set<pid_t> targets;
        std::set<pid_t> groups;
        for (const auto& [pid, start] : record.processes) {
            const ProcessFacts facts = FactsOf(pid);
            if (facts.alive && facts.start == start && facts.user == record.user)
                targets.insert(pid);
            // A group outlives its leader; while it exists its id is not
            // given to a new process, so a group of that id is the one the
            // recorded process led, unless that pid now runs something else.
            if (!facts.alive || facts.start == start) groups.insert(pid);
        }
        for (int round = 0; round < 5; ++round) {
            std::set<pid_t> below;
            for (pid_t target : targets)
                for (pid_t d : Descendants(target))
                    below.insert(d);
            bool grew = false;
            for (pid_t pid : AllProcesses()) {
                if (targets.count(pid) != 0) continue;
                const ProcessFacts facts = FactsOf(pid);
                if (!facts.alive || facts.user != record.user) continue;
                if (groups.count(facts.group) == 0 && below.count(pid) == 0 &&
                    EnvironmentVariableOf(pid, ProcessRecord::MarkVariable) != record.path)
                    continue;
                targets.insert(pid);
                grew = true;
            }
            // Stopped, they fork no more while the next round looks.
            for (pid_t pid : targets)
                kill(pid, SIGSTOP);
            if (!grew) break;
        }
        for (pid_t pid : targets)
            kill(pid, SIGKILL);
        return std::vector<pid_t>(targets.begin(), targets.end());
    } catch (...) {
        return {};
    }
}

} // namespace

std::string ProcessRecordFolder() {
    return "/tmp/vesk-e2e-records";
}

unsigned long long StartTimeOf(pid_t pid) {
    const ProcessFacts facts = FactsOf(pid);
    return facts.alive ? facts.start : 0;
}

ProcessRecord::ProcessRecord(uid_t user) {
    mkdir(ProcessRecordFolder().c_str(), 0755);
    path_ = ProcessRecordFolder() + "/" + std::to_string(getpid()) + ".pids";
    std::ofstream(path_, std::ios::trunc)
        << "owner " << getpid() << " " << StartTimeOf(getpid()) << "\nuser " << user << "\n";
}

ProcessRecord::~ProcessRecord() {
    KillAll();
    unlink(path_.c_str());
}

void ProcessRecord::Add(pid_t pid) {
    const unsigned long long start = StartTimeOf(pid);
    if (start == 0 || !added_.insert({pid, start}).second) return;
    std::ofstream(path_, std::ios::app) << pid << " " << start << "\n";
}

std::vector<pid_t> ProcessRecord::KillAll() noexcept {
    RecordFile record;
    return ReadRecord(path_, record) ? KillRecorded(record) : std::vector<pid_t>{};
}

namespace {

std::vector<pid_t> ClearLeftRecordsLocked() noexcept {
    std::vector<pid_t> killed;
    try {
        std::vector<std::string> paths;
        if (DIR* dir = opendir(ProcessRecordFolder().c_str())) {
            while (const dirent* entry = readdir(dir)) {
                const std::string name = entry->d_name;
                if (name.size() > 5 && name.compare(name.size() - 5, 5, ".pids") == 0)
                    paths.push_back(ProcessRecordFolder() + "/" + name);
            }
            closedir(dir);
        }
        for (const std::string& path : paths) {
            RecordFile record;
            if (!ReadRecord(path, record)) {
                // Cut short as it was written: the name still says whose it is.
                const pid_t owner = static_cast<pid_t>(
                    std::strtol(path.c_str() + ProcessRecordFolder().size() + 1, nullptr, 10));
                if (StartTimeOf(owner) == 0) unlink(path.c_str());
                continue;
            }
            if (StartTimeOf(record.owner) == record.ownerStart) continue; // still running
            for (pid_t pid : KillRecorded(record))
                killed.push_back(pid);
            unlink(path.c_str());
        }
    } catch (...) {
    }
    return killed;
}

} // namespace

RecordClearLock::RecordClearLock() {
    // Beside the folder, not in it: the folder may not exist yet.
    const std::string path = ProcessRecordFolder() + ".lock";
    fd_ = open(path.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0666);
    if (fd_ >= 0)
        while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
}

RecordClearLock::~RecordClearLock() {
    if (fd_ < 0) return;
    flock(fd_, LOCK_UN);
    close(fd_);
}

std::vector<pid_t> RecordClearLock::ClearLeft() noexcept {
    return ClearLeftRecordsLocked();
}

std::vector<pid_t> ClearLeftRecords() noexcept {
    try {
        RecordClearLock lock;
        return lock.ClearLeft();
    } catch (...) {
        return {};
    }
}

} // namespace e2e
