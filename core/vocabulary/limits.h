// The runtime's limits record: twelve numbers that the validators and the bridge read. A
// runtime fills its own at creation; callers without one use kDefaultLimits, which holds
// the same values.
#pragma once

#include <cstdint>

namespace tovra::vocabulary {

struct Limits {
    uint64_t maxPackageBytes = 262144;  // package validator
    uint64_t maxUiNodes = 2048;         // UI tree validator
    uint64_t maxRequestBytes = 1048576; // bridge request text; also settings and secret values
    uint64_t reserved4 = 262144;
    uint32_t maxQueryLimit = 1000; // query validation
    uint32_t reserved6 = 100000;
    uint32_t reserved7 = 256;
    uint32_t reserved8 = 1024;
    uint16_t reserved9 = 64;
    uint16_t reserved10 = 64;
    uint8_t maxUiDepth = 16; // UI tree validator
    uint8_t reserved12 = 8;
};

inline constexpr Limits kDefaultLimits{};

} // namespace tovra::vocabulary
