#include "Tovra/Shell/bundled_install.h"

#include "Tovra/Runtime/host_log.h"
#include "core/base/base64.h"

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
    std::vector<fs::path> entries;
    for (const auto &e : fs::directory_iterator(systemTovrasDir, ec))
        entries.push_back(e.path());
    if (ec)
        return;
    // A fixed order, so the log reads the same on every start.
    std::sort(entries.begin(), entries.end());
    for (const fs::path &p : entries) {
        if (p.extension() != ".tovra")
            continue;
        std::ifstream in(p, std::ios::binary);
        if (!in)
            continue;
        std::ostringstream bytes;
        bytes << in.rdbuf();
        if (in.bad())
            continue;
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
