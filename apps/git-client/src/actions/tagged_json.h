#pragma once
// The JSON form of externally tagged variant records: a variant without fields
// is its name as a string, a variant with fields is {"Name":{fields...}}.
//
// The reader is strict and reads one document: it also accepts {"Name":null}
// for a variant without fields and the fields as an array in declaration order;
// it ignores unknown fields and refuses missing, repeated or wrongly typed ones,
// unknown variants, trailing text, invalid UTF-8 and nesting deeper than
// kMaxDepth. Its error texts name the offending item and end with
// " at line L column C".

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace git_client::tagged {

enum class FieldType { Text, Bool, U64 };

struct FieldSpec {
    std::string_view name;
    FieldType type;
    // An optional field may be left out (a trailing one also from the array
    // form); it then reads as false, "" or 0.
    bool optional = false;
};

struct VariantSpec {
    std::string_view name;
    std::vector<FieldSpec> fields;
};

struct EnumSpec {
    std::string_view name; // "GitClientOperation"
    std::vector<VariantSpec> variants;
};

using FieldValue = std::variant<std::string, bool, std::uint64_t>;

// One variant's index in its EnumSpec and its field values in declaration order.
struct Tagged {
    std::size_t variant = 0;
    std::vector<FieldValue> fields;
};

inline constexpr std::size_t kMaxDepth = 128;

std::expected<Tagged, std::string> read(std::string_view text, const EnumSpec& spec);

// The JSON value of `value` with fields in declaration order.
nlohmann::ordered_json to_json(const EnumSpec& spec, const Tagged& value);
// The compact JSON text; fails on text that is not valid UTF-8.
std::expected<std::string, std::string> write(const EnumSpec& spec, const Tagged& value);

} // namespace git_client::tagged
