#include "app_state/document.h"

#include "unicode/utf8.h"

#include <cmath>
#include <utility>

namespace app_state {

namespace {

std::string describe(const MapId& map) {
    if (map.path().empty())
        return "the root map";
    std::string text;
    for (const auto& key : map.path()) {
        if (!text.empty())
            text += '/';
        text += key;
    }
    return "map " + text;
}

} // namespace

MapId MapId::child(std::string key) const {
    MapId id = *this;
    id.path_.push_back(std::move(key));
    return id;
}

Document::Document() = default;

Document::Document(nlohmann::json root) {
    if (root.is_object())
        root_ = std::move(root);
}

const nlohmann::json* Document::find_map(const MapId& map) const {
    const nlohmann::json* node = &root_;
    for (const auto& key : map.path()) {
        const auto it = node->find(key);
        if (it == node->end() || !it->is_object())
            return nullptr;
        node = &*it;
    }
    return node;
}

nlohmann::json* Document::find_map(const MapId& map) {
    return const_cast<nlohmann::json*>(std::as_const(*this).find_map(map));
}

std::optional<Value> Document::get(const MapId& map, std::string_view key) const {
    const nlohmann::json* node = find_map(map);
    if (node == nullptr)
        return std::nullopt;
    const auto it = node->find(key);
    if (it == node->end())
        return std::nullopt;
    switch (it->type()) {
    case nlohmann::json::value_t::object:
        return Value(map.child(std::string(key)));
    case nlohmann::json::value_t::string:
        return Value(it->get<std::string>());
    case nlohmann::json::value_t::boolean:
        return Value(it->get<bool>());
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
        return Value(it->get<double>());
    default:
        return Value(Opaque{});
    }
}

std::optional<MapId> Document::get_map(const MapId& map, std::string_view key) const {
    auto value = get(map, key);
    if (value && std::holds_alternative<MapId>(*value))
        return std::get<MapId>(std::move(*value));
    return std::nullopt;
}

std::optional<std::string> Document::get_text(const MapId& map, std::string_view key) const {
    auto value = get(map, key);
    if (value && std::holds_alternative<std::string>(*value))
        return std::get<std::string>(std::move(*value));
    return std::nullopt;
}

std::optional<bool> Document::get_bool(const MapId& map, std::string_view key) const {
    const auto value = get(map, key);
    if (value && std::holds_alternative<bool>(*value))
        return std::get<bool>(*value);
    return std::nullopt;
}

std::optional<double> Document::get_number(const MapId& map, std::string_view key) const {
    const auto value = get(map, key);
    if (value && std::holds_alternative<double>(*value))
        return std::get<double>(*value);
    return std::nullopt;
}

std::expected<MapId, Error> Document::put_map(const MapId& map, std::string key) {
    nlohmann::json* node = find_map(map);
    if (node == nullptr)
        return std::unexpected(Error{"cannot put a map: " + describe(map) + " does not exist"});
    if (!vesk_unicode::is_valid_utf8(key))
        return std::unexpected(Error{"cannot put a map: the key is not valid UTF-8"});
    auto& slot = (*node)[key];
    if (!slot.is_object()) {
        slot = nlohmann::json::object();
        dirty_ = true;
    }
    return map.child(std::move(key));
}

std::expected<void, Error> Document::put(const MapId& map, std::string key, nlohmann::json value) {
    nlohmann::json* node = find_map(map);
    if (node == nullptr)
        return std::unexpected(Error{"cannot put a value: " + describe(map) + " does not exist"});
    if (!vesk_unicode::is_valid_utf8(key))
        return std::unexpected(Error{"cannot put a value: the key is not valid UTF-8"});
    auto& slot = (*node)[std::move(key)];
    if (slot != value) {
        slot = std::move(value);
        dirty_ = true;
    }
    return {};
}

std::expected<void, Error> Document::put_text(const MapId& map, std::string key,
                                              std::string value) {
    if (!vesk_unicode::is_valid_utf8(value))
        return std::unexpected(Error{"cannot put text: the value is not valid UTF-8"});
    return put(map, std::move(key), nlohmann::json(std::move(value)));
}

std::expected<void, Error> Document::put_bool(const MapId& map, std::string key, bool value) {
    return put(map, std::move(key), nlohmann::json(value));
}

std::expected<void, Error> Document::put_number(const MapId& map, std::string key, double value) {
    if (!std::isfinite(value))
        return std::unexpected(Error{"cannot put a number: the value is not finite"});
    return put(map, std::move(key), nlohmann::json(value));
}

std::vector<std::string> Document::keys(const MapId& map) const {
    std::vector<std::string> out;
    if (const nlohmann::json* node = find_map(map))
        for (const auto& item : node->items())
            out.push_back(item.key());
    return out;
}

void Document::remove(const MapId& map, std::string_view key) {
    nlohmann::json* node = find_map(map);
    if (node == nullptr)
        return;
    if (auto it = node->find(key); it != node->end()) {
        node->erase(it);
        dirty_ = true;
    }
}

} // namespace app_state
