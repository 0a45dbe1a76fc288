#include "core/storage/vec_extension.h"

#include "core/base/log.h"

#include <sqlite3.h>

#include <atomic>
#include <cstdlib>
#include <dlfcn.h>
#include <mutex>

namespace tovra::storage {

namespace {

std::atomic<bool> vecRegistered{false};
std::mutex stateMu;
bool available = false;
std::string loadError;

const char *vecPath() {
    const char *env = std::getenv("TOVRA_VEC_PATH");
    if (env != nullptr && *env != '\0')
        return env;
    return TOVRA_DEPS_DIR "/node_modules/sqlite-vec-linux-x64/vec0.so";
}

} // namespace

Status ensureVecRegistered() {
    // Under the lock, so a second opener waits until the first has registered.
    std::lock_guard lock(stateMu);
    if (vecRegistered.exchange(true))
        return {};
    const char *path = vecPath();
    void *handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char *why = dlerror();
        loadError = std::string("cannot load ") + path + ": " + (why != nullptr ? why : "unknown error");
        log::warning("vec", loadError);
        return {};
    }
    void *init = dlsym(handle, "sqlite3_vec_init");
    if (init == nullptr) {
        loadError = std::string(path) + " has no sqlite3_vec_init";
        log::warning("vec", loadError);
        dlclose(handle);
        return {};
    }
    // The extension stays loaded for the life of the process: connections keep its module.
    if (sqlite3_auto_extension(reinterpret_cast<void (*)(void)>(init)) != SQLITE_OK) {
        vecRegistered.store(false);
        return fail(Error::OpenFailed);
    }
    available = true;
    loadError.clear();
    return {};
}

bool vecAvailable() {
    std::lock_guard lock(stateMu);
    return available;
}

std::string vecLoadError() {
    std::lock_guard lock(stateMu);
    return loadError;
}

} // namespace tovra::storage
