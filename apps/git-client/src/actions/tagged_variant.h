/*
 * Derives an EnumSpec from the alternatives of a std::variant and converts between the variant and
 * Tagged. Each Shape<T> supplies the name, member pointers and field names. variant_spec walks the
 * member tuple to record each field's type and optional flag, to_tagged copies the member values
 * in that same order, and build writes them back. from_tagged picks the builder for the variant
 * index from a table with one entry per alternative.
 */
#pragma once
// Bridges a std::variant of plain field structs to the tagged JSON form.
// Each alternative T describes itself with a specialisation of Shape<T>:
//   static constexpr std::string_view name;
//   static constexpr auto members = std::tuple{&T::a, &T::b};
//   static constexpr std::array<std::string_view, N> names{"a", "b"};
// and, when some fields may be left out,
//   static constexpr std::array<bool, N> optional{false, true};

#include <array>
#include <cstdint>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>

#include "actions/tagged_json.h"

namespace git_client::tagged {

template <class T> struct Shape;

namespace detail {

template <class M> struct MemberOf;
// Extracts the member type from a pointer-to-member, such as std::string from `std::string T::*`.
template <class C, class T> struct MemberOf<T C::*> { using type = T; };

template <class T> constexpr FieldType field_type() {
    if constexpr (std::is_same_v<T, std::string>)
        return FieldType::Text;
    else if constexpr (std::is_same_v<T, bool>)
        return FieldType::Bool;
    else {
        // Any other member type fails to compile, because FieldValue has no alternative for it.
        static_assert(std::is_same_v<T, std::uint64_t>, "fields are text, boolean or u64");
        return FieldType::U64;
    }
}

template <class T> constexpr bool optional_field(std::size_t i) {
    // Without an `optional` array in Shape<T>, every field is required.
    if constexpr (requires { Shape<T>::optional; })
        return Shape<T>::optional[i];
    else
        return false;
}

template <class T> VariantSpec variant_spec() {
    VariantSpec spec{Shape<T>::name, {}};
    std::apply(
        [&](auto... members) {
            // Braced initialisers are evaluated left to right, so names[i] is read before
            // optional_field<T>(i++) advances i. Both therefore describe the same member. The
            // comma fold walks the members in declaration order.
            [[maybe_unused]] std::size_t i = 0;
            (spec.fields.push_back({Shape<T>::names[i],
                                    field_type<typename MemberOf<decltype(members)>::type>(),
                                    optional_field<T>(i++)}),
             ...);
        },
        Shape<T>::members);
    return spec;
}

template <class V, std::size_t... I>
EnumSpec enum_spec(std::string_view name, std::index_sequence<I...>) {
    return EnumSpec{name, {variant_spec<std::variant_alternative_t<I, V>>()...}};
}

// Default-constructs T, then moves each value into the member at the same position. std::get
// throws std::bad_variant_access if a value's type does not match its member, which is why
// from_tagged requires input read with the matching spec.
template <class V, std::size_t I> V build([[maybe_unused]] std::vector<FieldValue>&& fields) {
    using T = std::variant_alternative_t<I, V>;
    T value{};
    std::apply(
        [&](auto... members) {
            [[maybe_unused]] std::size_t i = 0;
            ((value.*members =
                  std::get<typename MemberOf<decltype(members)>::type>(std::move(fields[i++]))),
             ...);
        },
        Shape<T>::members);
    return V(std::in_place_index<I>, std::move(value));
}

template <class V, std::size_t... I> V from_tagged(Tagged&& tagged, std::index_sequence<I...>) {
    using Builder = V (*)(std::vector<FieldValue> &&);
    // One builder per alternative, indexed by tagged.variant without a bounds check. The index
    // must therefore lie below the number of alternatives.
    static constexpr std::array<Builder, sizeof...(I)> builders{&build<V, I>...};
    return builders[tagged.variant](std::move(tagged.fields));
}

} // namespace detail

template <class V> EnumSpec enum_spec(std::string_view name) {
    return detail::enum_spec<V>(name, std::make_index_sequence<std::variant_size_v<V>>());
}

template <class V> Tagged to_tagged(const V& value) {
    // index() follows the order of the alternatives, which is also the order of enum_spec's
    // variants, so the index needs no translation.
    Tagged tagged{value.index(), {}};
    std::visit(
        [&](const auto& alternative) {
            using T = std::decay_t<decltype(alternative)>;
            std::apply(
                [&](auto... members) { (tagged.fields.emplace_back(alternative.*members), ...); },
                Shape<T>::members);
        },
        value);
    return tagged;
}

// `tagged` must come from read() with enum_spec<V>().
template <class V> V from_tagged(Tagged&& tagged) {
    return detail::from_tagged<V>(std::move(tagged),
                                  std::make_index_sequence<std::variant_size_v<V>>());
}

template <class V> std::string_view variant_name(const V& value) {
    return std::visit(
        [](const auto& alternative) { return Shape<std::decay_t<decltype(alternative)>>::name; },
        value);
}

} // namespace git_client::tagged

// Shape declarations for the common cases; used inside namespace
// git_client::tagged with the alternative's bare name in scope.
#define GC_TAGGED_UNIT(Type)                                                                       \
    template <> struct Shape<Type> {                                                               \
        static constexpr std::string_view name = #Type;                                            \
        static constexpr std::tuple<> members{};                                                   \
        static constexpr std::array<std::string_view, 0> names{};                                  \
    };
// Declares an alternative with a single required field. The stringised type and field names become
// the variant name and the field key in JSON.
#define GC_TAGGED_FIELD(Type, field)                                                               \
    template <> struct Shape<Type> {                                                               \
        static constexpr std::string_view name = #Type;                                            \
        static constexpr auto members = std::tuple{&Type::field};                                  \
        static constexpr std::array<std::string_view, 1> names{#field};                            \
    };
