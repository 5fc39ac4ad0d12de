// SPDX-License-Identifier: MIT
// A compositor's socket probed by connecting to it, its Wayland socket found,
// and the end of its log.
#include "tests/e2e/compositor_start.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

namespace e2e {

bool AcceptsConnection(const std::string& path) {
    sockaddr_un address{};
    if (path.size() >= sizeof address.sun_path) return false;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    const bool ok = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

std::string FindWaylandSocket(const std::string& runtimeDir) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(runtimeDir, error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("wayland-", 0) == 0 && name.find('.') == std::string::npos &&
            AcceptsConnection(entry.path().string()))
            return name;
    }
    return "";
}

std::string LogTail(const std::string& text, size_t chars) {
    return text.size() <= chars ? text : "…" + text.substr(text.size() - chars);
}

} // namespace e2e
