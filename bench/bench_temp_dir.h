// A temporary directory for a benchmark rig that lives as long as the process: the rigs are never
// destroyed (their threads may still run at the end), so the directory goes as the process exits.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace tovra::bench {

// A new directory /tmp/<prefix>-XXXXXX, removed with what it holds at the process's exit.
inline std::string processTempDir(const char *prefix) {
    static std::mutex m;
    static std::vector<std::string> *dirs = nullptr; // kept to the end, like the rigs
    static pid_t owner = 0;
    std::string dir = std::string("/tmp/") + prefix + "-XXXXXX";
    if (::mkdtemp(dir.data()) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    std::lock_guard lock(m);
    if (dirs == nullptr) {
        dirs = new std::vector<std::string>;
        owner = ::getpid();
        std::atexit([] {
            if (::getpid() != owner) // a forked child that exits leaves its parent's directories
                return;
            for (const std::string &d : *dirs) {
                std::error_code ec;
                std::filesystem::remove_all(d, ec);
            }
        });
    }
    dirs->push_back(dir);
    return dir;
}

} // namespace tovra::bench
