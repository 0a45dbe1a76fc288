// What the shell asks of the user runtime at start: retiring superseded system tovras,
// installing the packages shipped with the host, and the installed list.
#pragma once

#include "Tovra/Runtime/tovra_client.h"
#include "Tovra/Shell/tovra_entry.h"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tovra::host {

// Marker in the data directory: the superseded system tovras were retired there once.
// Retiring again at every start would delete what the user has made since with those ids.
inline constexpr const char *kRetiredMarker = ".retired_system_tovras";

// The build's list of the packages it shipped, beside the directory that holds them: one line
// "<sha256 in lower-case hex>  <file name>" each.
inline constexpr const char *kShippedDigests = "SHA256SUMS";

// client may be null (logged). systemTovrasDir: where the shipped *.tovra files are ("" none).
// A file is installed (trusted) only when the list beside that directory names it with its
// sha256; any other file there is logged and left, and without the list none is installed.
void installBundledTovras(TovraClient *client, const std::string &dataDir, const std::string &systemTovrasDir);

// The file names and digests of a shipped-packages list; none when it cannot be read.
std::optional<std::map<std::string, std::string>> readShippedDigests(const std::filesystem::path &listPath);

// The installed tovras; empty without a client or on a reply that is no list.
std::vector<TovraEntry> listTovras(TovraClient *client);
// The same, or none when the runtime gave no list (no client, no answer, no "data" array).
std::optional<std::vector<TovraEntry>> readTovraList(TovraClient *client);

} // namespace tovra::host
