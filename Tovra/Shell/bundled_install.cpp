#include "Tovra/Shell/bundled_install.h"

#include "Tovra/Runtime/host_log.h"
#include "core/base/base64.h"
#include "core/base/sha256.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tovra::host {

namespace fs = std::filesystem;

void installBundledTovras(TovraClient *client, const std::string &dataDir, const std::string &systemTovrasDir) {
    if (client == nullptr) {
        hostLog("[bundled-install] no userClient; daemon not ready");
        return;
    }
    std::error_code ec;
    fs::path marker = fs::path(dataDir) / kRetiredMarker;
    if (!fs::exists(marker, ec)) {
        for (const char *id : {"scheduler", "jobs"}) {
            client->dispatchInproc(std::string(R"({"id":"retire","action":"tovra.uninstall","params":{"app_id":")") + id +
                                   "\"}}");
            hostLog(std::string("[retire] removed superseded system tovra: ") + id);
        }
        std::ofstream(marker) << "";
    }
    if (systemTovrasDir.empty())
        return;
    // Only what the build shipped is installed trusted: anything else in the directory (put
    // there by a tovra or a process of the user's) would get every right it asks for unasked.
    fs::path listPath = fs::path(systemTovrasDir).parent_path() / kShippedDigests;
    auto shipped = readShippedDigests(listPath);
    std::vector<fs::path> entries;
    for (const auto &e : fs::directory_iterator(systemTovrasDir, ec))
        entries.push_back(e.path());
    if (ec)
        return;
    if (!shipped) {
        if (!entries.empty())
            hostLog("[bundled-install] no list of the shipped packages at " + listPath.string() + "; none installed");
        return;
    }
    // A fixed order, so the log reads the same on every start.
    std::sort(entries.begin(), entries.end());
    for (const fs::path &p : entries) {
        std::string file = p.filename().string();
        auto digest = shipped->find(file);
        if (digest == shipped->end()) {
            hostLog("[bundled-install] " + file + " refused: not one of the packages this build shipped");
            continue;
        }
        // Read once: the bytes checked are the bytes installed.
        std::ifstream in(p, std::ios::binary);
        if (!in)
            continue;
        std::ostringstream bytes;
        bytes << in.rdbuf();
        if (in.bad())
            continue;
        if (sha256Hex(bytes.str()) != digest->second) {
            hostLog("[bundled-install] " + file + " refused: its sha256 is not the one this build shipped");
            continue;
        }
        std::string label = p.stem().string();
        std::string request = R"({"id":"bundled_install","action":"tovra.install","params":{"bytes_b64":")" +
                              encodeBase64(bytes.str()) + R"(","trusted":true}})";
        std::string reply = client->dispatchInproc(request);
        if (reply.find("\"ok\":true") != std::string::npos)
            hostLog("[bundled-install] " + label + " ok");
        else
            hostLog("[bundled-install] " + label + ": " + reply);
    }
}

std::optional<std::map<std::string, std::string>> readShippedDigests(const std::filesystem::path &listPath) {
    std::ifstream in(listPath);
    if (!in)
        return std::nullopt;
    std::map<std::string, std::string> out;
    std::string line;
    while (std::getline(in, line)) {
        // "<64 hex digits>  <file name>", as sha256sum writes it; a name of the directory only.
        if (line.size() < 67 || line.compare(64, 2, "  ") != 0)
            continue;
        std::string digest = line.substr(0, 64), name = line.substr(66);
        if (digest.find_first_not_of("0123456789abcdef") != std::string::npos || name.empty() ||
            name.find('/') != std::string::npos)
            continue;
        out[name] = digest;
    }
    return out;
}

std::optional<std::vector<TovraEntry>> readTovraList(TovraClient *client) {
    if (client == nullptr)
        return std::nullopt;
    std::string reply = client->dispatchInproc(R"({"id":"app_list","action":"tovra.list"})");
    Arena arena;
    auto parsed = json::parse(arena, reply);
    if (!parsed || !parsed->isObject())
        return std::nullopt;
    const json::Value *data = parsed->find("data");
    if (data == nullptr || !data->isArray())
        return std::nullopt;
    std::vector<TovraEntry> out;
    for (const json::Value &v : *data)
        if (auto e = TovraEntry::decode(v))
            out.push_back(std::move(*e));
    return out;
}

std::vector<TovraEntry> listTovras(TovraClient *client) { return readTovraList(client).value_or(std::vector<TovraEntry>{}); }

} // namespace tovra::host
