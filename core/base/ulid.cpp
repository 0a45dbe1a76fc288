#include "core/base/ulid.h"

#include <cerrno>
#include <ctime>
#include <sys/random.h>
#include <unistd.h>

namespace tovra {

bool fillSystemRandom(uint8_t *out, size_t n) {
    while (n > 0) {
        ssize_t got = ::getrandom(out, n, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        out += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}

namespace {

constexpr char kAlphabet[] = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";
constexpr uint64_t kMaxMs = (uint64_t(1) << 48) - 1;

uint64_t splitmix(uint64_t &x) {
    uint64_t z = (x += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }

// xoshiro256**, used only when getrandom fails.
class ProcessGenerator {
public:
    void fill(uint8_t *out, size_t n) {
        std::lock_guard lock(mu_);
        if (!seeded_)
            seed();
        while (n > 0) {
            uint64_t r = nextWord();
            for (int i = 0; i < 8 && n > 0; ++i, --n)
                *out++ = static_cast<uint8_t>(r >> (8 * i));
        }
    }

private:
    void seed() {
        uint64_t x = 0;
        if (!fillSystemRandom(reinterpret_cast<uint8_t *>(&x), sizeof x)) {
            struct timespec ts{};
            ::clock_gettime(CLOCK_REALTIME, &ts);
            x = static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
            x ^= static_cast<uint64_t>(::getpid()) << 32;
            x ^= reinterpret_cast<uintptr_t>(this);
        }
        for (uint64_t &w : s_)
            w = splitmix(x);
        seeded_ = true;
    }

    uint64_t nextWord() {
        uint64_t result = rotl(s_[1] * 5, 7) * 9;
        uint64_t t = s_[1] << 17;
        s_[2] ^= s_[0];
        s_[3] ^= s_[1];
        s_[1] ^= s_[2];
        s_[0] ^= s_[3];
        s_[2] ^= t;
        s_[3] = rotl(s_[3], 45);
        return result;
    }

    std::mutex mu_;
    bool seeded_ = false;
    uint64_t s_[4] = {};
};

ProcessGenerator &processGenerator() {
    static ProcessGenerator *g = new ProcessGenerator; // never destroyed: ids may be made at exit
    return *g;
}

// Big-endian increment; true on carry out of the top byte.
bool increment(std::array<uint8_t, 10> &bytes) {
    for (size_t i = bytes.size(); i-- > 0;)
        if (++bytes[i] != 0)
            return false;
    return true;
}

void encode40(uint64_t bits, char *out) {
    for (int i = 0; i < 8; ++i)
        out[i] = kAlphabet[(bits >> (35 - 5 * i)) & 31];
}

} // namespace

void fillRandom(uint8_t *out, size_t n) {
    if (!fillSystemRandom(out, n))
        processGenerator().fill(out, n);
}

IdGenerator::IdGenerator(RandomFill fill, void *ctx) : fill_(fill), ctx_(ctx) {}

void IdGenerator::draw() {
    if (fill_ && fill_(ctx_, random_.data(), random_.size()))
        return;
    fillRandom(random_.data(), random_.size());
}

std::string IdGenerator::next(int64_t nowMs) {
    uint64_t now = nowMs < 0 ? 0 : static_cast<uint64_t>(nowMs);
    if (now > kMaxMs)
        now = kMaxMs;
    std::string id(kLength, '0');
    std::lock_guard lock(mu_);
    if (now > lastMs_) {
        lastMs_ = now;
        draw();
    } else if (increment(random_)) {
        // The random part wrapped to zero: move on to the next millisecond so that the order
        // holds.
        if (lastMs_ < kMaxMs)
            ++lastMs_;
        draw();
    }
    for (int i = 0; i < 10; ++i)
        id[i] = kAlphabet[(lastMs_ >> (45 - 5 * i)) & 31];
    uint64_t hi = 0, lo = 0;
    for (int i = 0; i < 5; ++i) {
        hi = (hi << 8) | random_[i];
        lo = (lo << 8) | random_[5 + i];
    }
    encode40(hi, &id[10]);
    encode40(lo, &id[18]);
    return id;
}

} // namespace tovra
