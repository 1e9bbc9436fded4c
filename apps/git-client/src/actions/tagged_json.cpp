/*
 * Reads and writes the externally tagged JSON form that an EnumSpec describes. read runs the SAX
 * parser of nlohmann::json over the text through CountingIterator, which keeps a shared cursor
 * current so that Reader can give a line and column for each event. Reader is a state machine: it
 * goes from the top-level value to the variant key, then into a fields object or array, keeps only
 * the first error and stops the parse by returning false. to_json and write go the other way and
 * leave out optional fields that hold their default value.
 */
#include "actions/tagged_json.h"

#include "unicode/utf8.h"

#include "vesk_actions/json_text.h"

#include <iterator>
#include <optional>
#include <utility>

namespace git_client::tagged {

namespace {

// Walks the input for the parser and leaves the end of what it consumed in
// `*cursor`, so that every parse event knows its position.
class CountingIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    // Both iterators of a pair point at the same cursor, and every increment of either one writes
    // its new position there. Reader reads that position through a const view.
    CountingIterator(const char* at, const char** cursor) : at_(at), cursor_(cursor) {}
    reference operator*() const { return *at_; }
    CountingIterator& operator++() {
        *cursor_ = ++at_;
        return *this;
    }
    CountingIterator operator++(int) {
        CountingIterator old = *this;
        ++*this;
        return old;
    }
    // Only positions are compared, so the end iterator matches as soon as `at_` reaches the end
    // address.
    bool operator==(const CountingIterator& other) const { return at_ == other.at_; }

private:
    const char* at_;
    const char** cursor_;
};

// A short, escaped rendering of outside text for error messages: at most
// 64 bytes of it (cut on a character boundary), JSON-escaped, without quotes.
std::string shown(std::string_view text) {
    constexpr std::size_t kLimit = 64;
    std::string cut(text);
    bool truncated = false;
    if (cut.size() > kLimit) {
        std::size_t end = kLimit;
        // Steps back to a UTF-8 character start so that the cut never splits a multibyte sequence.
        // If byte 64 falls inside a character, the cut moves back to where that character begins.
        while (end > 0 && !vesk_unicode::is_char_boundary(cut, end))
            --end;
        cut.resize(end);
        truncated = true;
    }
    // The library's replace handler swaps invalid UTF-8 for a replacement character instead of
    // throwing. The dump is a quoted string, so the next line strips its first and last byte.
    std::string escaped =
        nlohmann::json(cut).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    escaped = escaped.substr(1, escaped.size() - 2);
    if (truncated)
        escaped += "\xE2\x80\xA6"; // …
    return escaped;
}

// The value a field holds until it is read. select_variant fills every field with it, and left_out
// compares against it.
FieldValue empty_value(FieldType type) {
    switch (type) {
    case FieldType::Bool:
        return false;
    case FieldType::U64:
        return std::uint64_t(0);
    case FieldType::Text:
        break;
    }
    return std::string();
}

std::string expected_text(FieldType type) {
    switch (type) {
    case FieldType::Text:
        return "a string";
    case FieldType::Bool:
        return "a boolean";
    case FieldType::U64:
        return "u64";
    }
    return "a value";
}

// A scalar as the parser delivered it.
struct Scalar {
    // Only the member that matches `type` is meaningful. `literal` and `text` point at the
    // parser's strings, which live only for the callback that built the Scalar.
    enum class Type { Null, Bool, Integer, Unsigned, Float, String } type;
    bool boolean = false;
    std::int64_t integer = 0;
    std::uint64_t unsigned_value = 0;
    const std::string* literal = nullptr; // a number as written, for floats
    std::string* text = nullptr;

    std::string describe() const {
        switch (type) {
        case Type::Null:
            return "null";
        case Type::Bool:
            return std::string("boolean `") + (boolean ? "true" : "false") + "`";
        case Type::Integer:
            return "integer `" + std::to_string(integer) + "`";
        case Type::Unsigned:
            return "integer `" + std::to_string(unsigned_value) + "`";
        case Type::Float:
            return "floating point `" + shown(*literal) + "`";
        case Type::String:
            return "string \"" + shown(*text) + "\"";
        }
        return "value";
    }
};

std::string container_text(bool is_object) {
    return is_object ? "map" : "sequence";
}

// The SAX handler behind read(). Each callback checks its event against state_ and returns false
// on the first error, which stops the parser. finish() then turns the kept error or the final
// state into the result.
class Reader {
public:
    // `cursor` is the same pointer that the CountingIterators advance, so offset() always gives
    // the bytes consumed so far.
    Reader(std::string_view text, const EnumSpec& spec, const char* const* cursor)
        : text_(text), spec_(spec), cursor_(cursor) {}

    // The SAX interface of nlohmann::json.
    bool null() { return value(Scalar{Scalar::Type::Null}); }
    bool boolean(bool on) {
        Scalar s{Scalar::Type::Bool};
        s.boolean = on;
        return value(s);
    }
    bool number_integer(std::int64_t number) {
        Scalar s{Scalar::Type::Integer};
        s.integer = number;
        return number_value(s);
    }
    bool number_unsigned(std::uint64_t number) {
        Scalar s{Scalar::Type::Unsigned};
        s.unsigned_value = number;
        return number_value(s);
    }
    bool number_float(double, const std::string& literal) {
        Scalar s{Scalar::Type::Float};
        s.literal = &literal;
        return number_value(s);
    }
    bool string(std::string& text) {
        Scalar s{Scalar::Type::String};
        s.text = &text;
        return value(s);
    }
    bool binary(nlohmann::json::binary_t&) { return fail("unexpected binary value"); }
    bool start_object(std::size_t) { return open(true); }
    bool start_array(std::size_t) { return open(false); }
    bool end_object() { return close(true); }
    bool end_array() { return close(false); }
    bool key(std::string& name) { return on_key(name); }
    bool parse_error(std::size_t position, const std::string&,
                     const nlohmann::detail::exception& error) {
        return syntax_error(position, error.what());
    }

    // Call this once, after sax_parse. A recorded error takes priority, then an unfinished value
    // is reported as EOF at the end of the text, then any trailing text.
    std::expected<Tagged, std::string> finish(bool parsed) && {
        if (error_)
            return std::unexpected(std::move(*error_));
        if (!parsed || state_ != State::Done)
            return std::unexpected("EOF while parsing a value" + at(text_.size()));
        // The parser takes a NUL byte for the end of the input; nothing but
        // whitespace may follow the value.
        if (const std::size_t next = after_whitespace(done_offset_); next < text_.size())
            return std::unexpected("trailing characters" + at(next + 1));
        return std::move(result_);
    }

private:
    enum class State {
        Start,        // the whole value
        VariantKey,   // inside {"Name": ...}, before the name
        VariantValue, // after the name
        FieldKey,     // inside the fields object
        FieldValue,   // after a field name
        Elements,     // inside the fields array
        AfterVariant, // after the variant's value, before the closing brace
        Done,
    };
    // field_ holds this value while the current key names no field of the variant, so that key's
    // value is dropped.
    static constexpr std::size_t kIgnored = static_cast<std::size_t>(-1);

    std::size_t offset() const { return static_cast<std::size_t>(*cursor_ - text_.data()); }

    // The parser reads one character past a number before delivering it.
    std::size_t number_offset() const {
        // For example, if the cursor is just past `]` in `[12]` (offset 4), text_[3] is not a
        // digit and the position becomes 3, the end of `12`.
        std::size_t end = offset();
        if (end > 0 && (text_[end - 1] < '0' || text_[end - 1] > '9'))
            --end;
        return end;
    }

    std::string at(std::size_t consumed) const {
        std::size_t line = 1;
        std::size_t line_start = 0;
        for (std::size_t i = 0; i < consumed && i < text_.size(); ++i) {
            if (text_[i] == '\n') {
                ++line;
                line_start = i + 1;
            }
        }
        return " at line " + std::to_string(line) + " column " +
               std::to_string(consumed - std::min(consumed, line_start));
    }

    // Skips only the four JSON whitespace bytes: space, tab, newline and carriage return.
    std::size_t after_whitespace(std::size_t from) const {
        while (from < text_.size() && (text_[from] == ' ' || text_[from] == '\t' ||
                                       text_[from] == '\n' || text_[from] == '\r'))
            ++from;
        return from;
    }

    // Records where the value ended, so that finish() and syntax_error() can find and place any
    // text after it.
    bool done() {
        state_ = State::Done;
        done_offset_ = offset();
        return true;
    }

    bool fail(std::string message) { return fail_at(std::move(message), offset()); }
    // Only the first message is kept, because later callbacks may run after the parser has already
    // been told to stop. Returning false is what aborts the parse.
    bool fail_at(std::string message, std::size_t consumed) {
        if (!error_)
            error_ = std::move(message) + at(consumed);
        return false;
    }

    // Valid only after select_variant has succeeded; every state past VariantKey relies on that.
    const VariantSpec& variant() const { return spec_.variants[result_.variant]; }
    std::string variant_title() const {
        std::string title = variant().fields.empty() ? "unit variant " : "struct variant ";
        return title + std::string(spec_.name) + "::" + std::string(variant().name);
    }

    // An exact, case-sensitive linear match. On success it resets every field to its empty value
    // and clears seen_, so the checks for missing and duplicate fields start fresh. On failure the
    // message lists every variant name.
    bool select_variant(std::string_view name) {
        for (std::size_t i = 0; i < spec_.variants.size(); ++i) {
            if (spec_.variants[i].name == name) {
                result_.variant = i;
                const auto& fields = spec_.variants[i].fields;
                result_.fields.clear();
                for (const FieldSpec& field : fields)
                    result_.fields.push_back(empty_value(field.type));
                seen_.assign(fields.size(), false);
                return true;
            }
        }
        std::string message = "unknown variant `" + shown(name) + "`, expected one of ";
        for (std::size_t i = 0; i < spec_.variants.size(); ++i) {
            if (i > 0)
                message += ", ";
            message += "`" + std::string(spec_.variants[i].name) + "`";
        }
        return fail(std::move(message));
    }

    // Accepts only string for Text, boolean for Bool and a non-negative integer for U64. A float
    // such as 1.0 never matches U64. A negative integer is reported as an invalid value, while any
    // other mismatch is reported as an invalid type.
    bool store(std::size_t field, const Scalar& s, std::size_t consumed) {
        const FieldType type = variant().fields[field].type;
        if (type == FieldType::Text && s.type == Scalar::Type::String) {
            result_.fields[field] = std::move(*s.text);
        } else if (type == FieldType::Bool && s.type == Scalar::Type::Bool) {
            result_.fields[field] = s.boolean;
        } else if (type == FieldType::U64 && s.type == Scalar::Type::Unsigned) {
            result_.fields[field] = s.unsigned_value;
        } else if (type == FieldType::U64 && s.type == Scalar::Type::Integer) {
            if (s.integer < 0)
                return fail_at("invalid value: " + s.describe() + ", expected u64", consumed);
            result_.fields[field] = static_cast<std::uint64_t>(s.integer);
        } else {
            return fail_at("invalid type: " + s.describe() + ", expected " + expected_text(type),
                           consumed);
        }
        return true;
    }

    bool number_value(const Scalar& s) { return value(s, number_offset()); }
    bool value(const Scalar& s) { return value(s, offset()); }

    // While skip_depth_ is positive the value lies inside the container of an unknown field, so it
    // is dropped without checks.
    bool value(const Scalar& s, std::size_t consumed) {
        if (skip_depth_ > 0)
            return true;
        switch (state_) {
        // A bare string can only name a unit variant. A struct variant given this way selects the
        // variant and then fails.
        case State::Start:
            if (s.type != Scalar::Type::String)
                return fail_at("invalid type: " + s.describe() + ", expected enum " +
                                   std::string(spec_.name),
                               consumed);
            if (!select_variant(*s.text))
                return false;
            if (!variant().fields.empty())
                return fail_at("invalid type: unit variant, expected " + variant_title(), consumed);
            return done();
        // For {"Name": x}, only null is accepted, and only for a unit variant. A struct variant
        // must be followed by an object or an array.
        case State::VariantValue:
            if (variant().fields.empty()) {
                if (s.type != Scalar::Type::Null)
                    return fail_at("invalid type: " + s.describe() + ", expected " +
                                       variant_title(),
                                   consumed);
            } else {
                return fail_at("invalid type: " + s.describe() + ", expected " + variant_title(),
                               consumed);
            }
            state_ = State::AfterVariant;
            return true;
        case State::FieldValue:
            // The state returns to FieldKey before storing, so the next key is expected even when
            // the value belongs to an unknown field and is ignored.
            state_ = State::FieldKey;
            if (field_ == kIgnored)
                return true;
            seen_[field_] = true;
            return store(field_, s, consumed);
        case State::Elements:
            // Array elements map to fields by position. Elements past the last field are counted
            // but not stored, so that close() can report the wrong length.
            if (elements_ < variant().fields.size() && !store(elements_, s, consumed))
                return false;
            ++elements_;
            return true;
        default:
            return fail_at("unexpected value", consumed);
        }
    }

    bool open(bool is_object) {
        // Depth is counted before the skip check, so nested containers inside ignored fields also
        // count toward kMaxDepth.
        if (++depth_ > kMaxDepth)
            return fail("recursion limit exceeded");
        if (skip_depth_ > 0) {
            ++skip_depth_;
            return true;
        }
        switch (state_) {
        case State::Start:
            if (!is_object)
                return fail("invalid type: sequence, expected enum " + std::string(spec_.name));
            state_ = State::VariantKey;
            return true;
        case State::VariantValue:
            if (variant().fields.empty())
                return fail("invalid type: " + container_text(is_object) + ", expected " +
                            variant_title());
            // The fields come either as a named object or as a positional array; elements_
            // restarts at zero for the array form.
            state_ = is_object ? State::FieldKey : State::Elements;
            elements_ = 0;
            return true;
        case State::FieldValue:
            if (field_ != kIgnored)
                return fail("invalid type: " + container_text(is_object) + ", expected " +
                            expected_text(variant().fields[field_].type));
            // A container given as the value of an unknown field is skipped whole; skip_depth_
            // tracks its nesting until it closes.
            skip_depth_ = 1;
            return true;
        case State::Elements:
            if (elements_ < variant().fields.size())
                return fail("invalid type: " + container_text(is_object) + ", expected " +
                            expected_text(variant().fields[elements_].type));
            // An extra element that is itself a container is counted and then skipped like an
            // unknown field.
            ++elements_;
            skip_depth_ = 1;
            return true;
        default:
            return fail("unexpected " + container_text(is_object));
        }
    }

    bool close(bool is_object) {
        --depth_;
        if (skip_depth_ > 0) {
            // When the skipped container of an unknown field closes, the next key is expected. If
            // the container was an extra array element, the state stays at Elements.
            if (--skip_depth_ == 0 && state_ == State::FieldValue)
                state_ = State::FieldKey;
            return true;
        }
        switch (state_) {
        case State::VariantKey:
            // The outer object closed with no key, as in `{}`.
            return fail("invalid type: empty map, expected enum " + std::string(spec_.name));
        case State::FieldKey:
            // Required fields are checked only here, when the fields object closes, because keys
            // may come in any order.
            for (std::size_t i = 0; i < seen_.size(); ++i)
                if (!seen_[i] && !variant().fields[i].optional)
                    return fail("missing field `" + std::string(variant().fields[i].name) + "`");
            state_ = State::AfterVariant;
            return true;
        case State::Elements: {
            const auto& fields = variant().fields;
            const std::size_t wanted = fields.size();
            // Only optional fields at the end may be dropped from the array. For fields (a, b
            // optional, c optional), required is 1 and wanted is 3, so lengths 1 to 3 pass. For (a
            // optional, b), both elements are needed.
            std::size_t required = wanted;
            while (required > 0 && fields[required - 1].optional)
                --required;
            if (elements_ < required || elements_ > wanted)
                return fail("invalid length " + std::to_string(elements_) + ", expected " +
                            variant_title() + " with " + std::to_string(wanted) +
                            (wanted == 1 ? " element" : " elements"));
            state_ = State::AfterVariant;
            return true;
        }
        case State::AfterVariant:
            // The outer brace closes after exactly one variant, which completes the value.
            return done();
        default:
            return fail(is_object ? "unexpected end of map" : "unexpected end of sequence");
        }
    }

    bool on_key(const std::string& name) {
        if (skip_depth_ > 0)
            return true;
        switch (state_) {
        case State::VariantKey:
            if (!select_variant(name))
                return false;
            state_ = State::VariantValue;
            return true;
        case State::FieldKey:
            // Unknown names leave field_ at kIgnored. A name already seen fails, even though seen_
            // is only set when its value arrives.
            field_ = kIgnored;
            for (std::size_t i = 0; i < variant().fields.size(); ++i) {
                if (variant().fields[i].name == name) {
                    if (seen_[i])
                        return fail("duplicate field `" + shown(name) + "`");
                    field_ = i;
                }
            }
            state_ = State::FieldValue;
            return true;
        case State::AfterVariant:
            // The outer object may hold only one key, so any second key fails here. A repeat of
            // the chosen name gets its own wording.
            if (name == variant().name)
                return fail("duplicate variant `" + shown(name) + "`");
            return fail("unexpected key `" + shown(name) + "` after variant `" +
                        std::string(variant().name) + "`, expected a single variant");
        default:
            return fail("unexpected key `" + shown(name) + "`");
        }
    }

    bool syntax_error(std::size_t position, std::string_view what) {
        // After a complete value, the parser's complaint means more text follows; the position
        // reported is the first byte after the whitespace.
        if (state_ == State::Done) {
            // Something other than whitespace follows the complete value.
            return fail_at("trailing characters", after_whitespace(done_offset_) + 1);
        }
        // The parser's own text: "... syntax error while parsing X - <reason>[; last
        // read: '<raw input>'][; expected Y]". The raw input is never repeated.
        std::string reason(what);
        if (const auto dash = reason.find(" - "); dash != std::string::npos)
            reason.erase(0, dash + 3);
        if (const auto last = reason.find("; last read: '"); last != std::string::npos)
            reason.erase(last);
        // Uses the same wording as finish(), so truncated input reads the same whichever path
        // detects it.
        if (reason.starts_with("unexpected end of input"))
            reason = "EOF while parsing a value";
        return fail_at(std::move(reason), position);
    }

    std::string_view text_;
    const EnumSpec& spec_;
    const char* const* cursor_;
    State state_ = State::Start;
    // result_, seen_ and field_ describe the chosen variant. seen_ has one flag per field of that
    // variant, and skip_depth_ counts open containers being ignored.
    Tagged result_;
    std::vector<bool> seen_;
    std::size_t field_ = kIgnored;
    std::size_t elements_ = 0;
    std::size_t depth_ = 0;
    std::size_t skip_depth_ = 0;
    std::size_t done_offset_ = 0;
    std::optional<std::string> error_;
};

} // namespace

std::expected<Tagged, std::string> read(std::string_view text, const EnumSpec& spec) {
    // The parser would skip a byte order mark, which is not JSON whitespace.
    if (text.starts_with("\xEF\xBB\xBF"))
        return std::unexpected(std::string("expected value at line 1 column 1"));
    // The cursor starts at the first byte and is moved forward by whichever iterator the parser
    // increments.
    const char* cursor = text.data();
    Reader reader(text, spec, &cursor);
    try {
        CountingIterator first(text.data(), &cursor);
        CountingIterator last(text.data() + text.size(), &cursor);
        // The result is false when a callback returns false or the parser reports a syntax error
        // through parse_error(); finish() tells these cases apart by error_.
        const bool parsed = nlohmann::json::sax_parse(first, last, &reader);
        return std::move(reader).finish(parsed);
    } catch (const std::exception& error) {
        return std::unexpected(std::string("JSON reader failed: ") + error.what());
    }
}

namespace {

// Optional fields are written only when they differ from their default, so
// a request without them reads back the same.
bool left_out(const FieldSpec& spec, const FieldValue& value) {
    return spec.optional && value == empty_value(spec.type);
}

} // namespace

// at() throws std::out_of_range if the variant index or a field index is out of range. A struct
// variant whose fields are all left out still gives {"Name":{}} and never the bare name string.
nlohmann::ordered_json to_json(const EnumSpec& spec, const Tagged& value) {
    const VariantSpec& variant = spec.variants.at(value.variant);
    if (variant.fields.empty())
        return std::string(variant.name);
    nlohmann::ordered_json fields = nlohmann::ordered_json::object();
    for (std::size_t i = 0; i < variant.fields.size(); ++i) {
        if (left_out(variant.fields[i], value.fields.at(i)))
            continue;
        std::visit([&](const auto& field) { fields[std::string(variant.fields[i].name)] = field; },
                   value.fields.at(i));
    }
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json[std::string(variant.name)] = std::move(fields);
    return json;
}

// Builds the same shape as to_json by hand, so that the result of append_json_string can turn
// non-UTF-8 text into an error message. Fields that left_out skips are omitted, and the comma goes
// before every field after the first one written.
std::expected<std::string, std::string> write(const EnumSpec& spec, const Tagged& value) {
    const VariantSpec& variant = spec.variants.at(value.variant);
    std::string out;
    if (variant.fields.empty()) {
        vesk_actions::append_json_string(out, variant.name);
        return out;
    }
    out += '{';
    vesk_actions::append_json_string(out, variant.name);
    out += ":{";
    bool first = true;
    for (std::size_t i = 0; i < variant.fields.size(); ++i) {
        if (left_out(variant.fields[i], value.fields.at(i)))
            continue;
        if (!first)
            out += ',';
        first = false;
        vesk_actions::append_json_string(out, variant.fields[i].name);
        out += ':';
        const FieldValue& field = value.fields.at(i);
        if (const auto* text = std::get_if<std::string>(&field)) {
            if (!vesk_actions::append_json_string(out, *text))
                return std::unexpected("the text of field `" + std::string(variant.fields[i].name) +
                                       "` is not valid UTF-8");
        } else if (const auto* on = std::get_if<bool>(&field)) {
            out += *on ? "true" : "false";
        } else {
            // The remaining alternative is the u64, written in decimal without quotes.
            out += std::to_string(std::get<std::uint64_t>(field));
        }
    }
    out += "}}";
    return out;
}

} // namespace git_client::tagged
