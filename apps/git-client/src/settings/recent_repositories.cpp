#include "settings/recent_repositories.h"

#include <algorithm>
#include <utility>

namespace git_client {

namespace {

constexpr const char* kMap = "recent_repositories";

struct Entry {
    std::string path;
    double sequence = 0;
};

// Newest first; equal numbers (a hand-edited file) by path.
std::vector<Entry> entries(const app_state::Document& document) {
    std::vector<Entry> out;
    auto map = document.get_map(app_state::MapId::root(), kMap);
    if (!map)
        return out;
    for (std::string& key : document.keys(*map))
        if (auto sequence = document.get_number(*map, key))
            out.push_back({std::move(key), *sequence});
    std::sort(out.begin(), out.end(), [](const Entry& a, const Entry& b) {
        return a.sequence != b.sequence ? a.sequence > b.sequence : a.path < b.path;
    });
    return out;
}

} // namespace

std::vector<std::string> read_recent_repositories(const app_state::Document& document) {
    std::vector<std::string> out;
    for (Entry& entry : entries(document)) {
        if (out.size() == kMaxRecentRepositories)
            break;
        out.push_back(std::move(entry.path));
    }
    return out;
}

void record_recent_repository(app_state::Document& document, const std::string& path) {
    std::vector<Entry> known = entries(document);
    if (!known.empty() && known.front().path == path)
        return;
    auto map = document.put_map(app_state::MapId::root(), kMap);
    if (!map)
        return;
    const double next = known.empty() ? 1 : known.front().sequence + 1;
    if (!document.put_number(*map, path, next))
        return;
    std::erase_if(known, [&](const Entry& e) { return e.path == path; });
    for (std::size_t i = kMaxRecentRepositories - 1; i < known.size(); ++i)
        document.remove(*map, known[i].path);
}

void forget_recent_repository(app_state::Document& document, const std::string& path) {
    if (auto map = document.get_map(app_state::MapId::root(), kMap))
        document.remove(*map, path);
}

} // namespace git_client
