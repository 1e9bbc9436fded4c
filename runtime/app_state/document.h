#pragma once
// The persisted application document: a tree of maps and scalars (text, boolean,
// number) kept as JSON, read once at start and written atomically on save.

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace app_state {

struct Error {
    std::string message;
};

// A map inside the document, addressed by the keys leading to it from the root.
class MapId {
public:
    static MapId root() { return MapId(); }
    MapId child(std::string key) const;
    const std::vector<std::string>& path() const { return path_; }
    bool operator==(const MapId&) const = default;

private:
    std::vector<std::string> path_;
};

// A value that the document holds but does not model (null, lists).
struct Opaque {
    bool operator==(const Opaque&) const = default;
};

using Value = std::variant<MapId, std::string, bool, double, Opaque>;

class Document {
public:
    // An empty document that lives only in memory; save() is a no-op.
    Document();
    // An in-memory document with this content; a root that is not a map becomes empty.
    explicit Document(nlohmann::json root);

    // The document of an application: `$XDG_CONFIG_HOME/<app_id>/state.json`
    // (falling back to ~/.config). A missing file gives an empty document; a
    // corrupt one is set aside as state.json.bad and an empty document is used.
    // Without a usable location the document lives in memory only.
    static Document open(std::string_view app_id);
    // The same rules for an explicit file.
    static Document open_file(std::filesystem::path file);
    // Where open(app_id) keeps its file; nothing when app_id is not a plain
    // directory name or no configuration directory can be found.
    static std::optional<std::filesystem::path> default_path(std::string_view app_id);

    // The value under `key` in `map`; nothing when the map or the key is missing.
    std::optional<Value> get(const MapId& map, std::string_view key) const;
    std::optional<MapId> get_map(const MapId& map, std::string_view key) const;
    std::optional<std::string> get_text(const MapId& map, std::string_view key) const;
    std::optional<bool> get_bool(const MapId& map, std::string_view key) const;
    std::optional<double> get_number(const MapId& map, std::string_view key) const;

    // Makes sure a map exists under `key`: an existing map is kept, any other
    // value is replaced by an empty map. Fails only when `map` is not a map.
    std::expected<MapId, Error> put_map(const MapId& map, std::string key);
    // Scalars replace whatever was under `key`. Text must be valid UTF-8.
    std::expected<void, Error> put_text(const MapId& map, std::string key, std::string value);
    std::expected<void, Error> put_bool(const MapId& map, std::string key, bool value);
    std::expected<void, Error> put_number(const MapId& map, std::string key, double value);
    // The keys of `map` (none when it is missing).
    std::vector<std::string> keys(const MapId& map) const;
    // Removes `key` from `map`; nothing happens when it is not there.
    void remove(const MapId& map, std::string_view key);

    const nlohmann::json& root() const { return root_; }
    const std::optional<std::filesystem::path>& file() const { return file_; }
    // True when the content changed since it was read or last saved.
    bool dirty() const { return dirty_; }
    // What went wrong while reading the file, if anything (for diagnostics).
    const std::optional<std::string>& load_problem() const { return load_problem_; }

    // Writes the document to its file atomically (temporary file in the same
    // directory, flushed to disk, then renamed over the old file).
    std::expected<void, Error> save();

private:
    nlohmann::json* find_map(const MapId& map);
    const nlohmann::json* find_map(const MapId& map) const;
    std::expected<void, Error> put(const MapId& map, std::string key, nlohmann::json value);

    nlohmann::json root_ = nlohmann::json::object();
    std::optional<std::filesystem::path> file_;
    std::optional<std::string> load_problem_;
    bool dirty_ = false;
};

} // namespace app_state
