#include "settings/commit_drafts.h"

namespace git_client {

namespace {
constexpr const char* kMap = "commit_messages";
}

std::optional<std::string> read_commit_draft(const app_state::Document& document,
                                             const std::string& repository) {
    auto map = document.get_map(app_state::MapId::root(), kMap);
    if (!map)
        return std::nullopt;
    return document.get_text(*map, repository);
}

void write_commit_draft(app_state::Document& document, const std::string& repository,
                        std::string_view text) {
    if (text.empty()) {
        if (auto map = document.get_map(app_state::MapId::root(), kMap))
            document.remove(*map, repository);
        return;
    }
    if (read_commit_draft(document, repository) == text)
        return;
    if (auto map = document.put_map(app_state::MapId::root(), kMap))
        (void)document.put_text(*map, repository, std::string(text));
}

} // namespace git_client
