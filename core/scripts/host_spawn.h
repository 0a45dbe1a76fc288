// Child processes for scripts: the command search along the host's PATH and one run of a
// child with its outputs collected in full. The host's environment map is the child's whole
// environment; the script's process.env plays no part.
#pragma once

#include "core/base/error.h"
#include "core/base/io.h"
#include "core/scripts/output_sink.h"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::scripts {

// What a child may write to each of its outputs for a script: more than a fetch body
// (64 MiB), so that a tool's large report can still be read whole.
inline constexpr size_t kMaxCapturedOutput = size_t(128) << 20;

// A command with a "/" as given; else the first PATH directory (empty segments skipped)
// whose joined path passes the execute-permission test; else the command unchanged.
std::string resolveOnPath(std::string_view cmd, const EnvMap &env);

struct SpawnOutcome {
    int code = -1; // the exit status, or -1 when the child ended through a signal
};

// What failed, as the script is told: TimedOut when the deadline came first, TooLarge when
// an output passed the cap.
enum class SpawnFailure { Spawn, StdinWrite, Wait, TimedOut, TooLarge };
std::string_view spawnFailureMessage(SpawnFailure f);

struct SpawnLimits {
    std::optional<std::chrono::steady_clock::time_point> deadline;
    size_t maxOutputBytes = kMaxCapturedOutput; // each of standard output and standard error
    std::chrono::milliseconds termGrace{2000};  // between SIGTERM and SIGKILL
};

// Runs argv with `env` in the host's working directory. Without input the child's standard
// input is the null device; with input it is a pipe that gets the whole input and is then
// closed. Standard output goes to `out` and standard error to `err` as it is read. Both
// outputs and the input are served by one poll loop, so a child that fills one pipe while
// the other is drained never blocks the exchange. At the deadline, or when an
// output passes its cap, the child is sent SIGTERM and, still there after the grace, SIGKILL.
// After a failure past the start the child is ended and reaped.
std::expected<SpawnOutcome, SpawnFailure> runChild(Io &io, const std::vector<std::string> &argv, const EnvMap &env,
                                                   std::optional<std::string_view> input, OutputSink &out,
                                                   OutputSink &err, const SpawnLimits &limits = {});

} // namespace tovra::scripts
