// Record identifiers: 26 characters of Crockford base-32 (upper case), 48 bits of Unix
// milliseconds then 80 random bits. Identifiers from one generator are strictly increasing,
// also while the clock stands still or goes back. next() may be called from any thread: the
// generator's state is guarded by its mutex.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

namespace tovra {

class IdGenerator {
public:
    // Fills out[0..n) with random bytes; false when it could not.
    using RandomFill = bool (*)(void *ctx, uint8_t *out, size_t n);

    // Without a source: getrandom(2), and should it fail, a per-process generator seeded from
    // it at first use. A source that fails falls back to the same.
    explicit IdGenerator(RandomFill fill = nullptr, void *ctx = nullptr);

    IdGenerator(const IdGenerator &) = delete;
    IdGenerator &operator=(const IdGenerator &) = delete;

    // nowMs is Unix milliseconds, clamped at 0 by the caller. Never fails.
    std::string next(int64_t nowMs);

    static constexpr size_t kLength = 26;

private:
    void draw();

    RandomFill fill_;
    void *ctx_;
    std::mutex mu_; // guards the two below
    uint64_t lastMs_ = 0;
    std::array<uint8_t, 10> random_{};
};

// The system's cryptographic source alone (getrandom(2)); false when it fails. For secrets.
bool fillSystemRandom(uint8_t *out, size_t n);

// The fallback source on its own: getrandom, else the per-process generator. Never fails.
void fillRandom(uint8_t *out, size_t n);

} // namespace tovra
