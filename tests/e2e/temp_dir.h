// SPDX-License-Identifier: MIT
// A private scratch directory for one test: program copies, pictures, logs and
// screenshots. Removed on destruction unless kept (for a failed test).
#pragma once
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace e2e {

class TempDir {
  public:
    explicit TempDir(const std::string& prefix = "vesk-e2e") {
        std::string pattern =
            (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed for " + pattern);
        path_ = pattern;
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() {
        if (keep_) return;
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }
    void Keep() { keep_ = true; }

  private:
    std::string path_;
    bool keep_ = false;
};

} // namespace e2e
