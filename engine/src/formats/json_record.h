/*
 * Walks a source through overloads of read, picked by each member's C++ type and recursing into
 * lists, pairs and nested records; the first failure is returned at once and may leave the target
 * partly filled. read_text and read_value run those overloads over a TextSource or a ValueSource
 * and hand out a record only on success. Output has two parallel overload sets, write for text and
 * to_value for JSON values, which both ask detail::written and so leave out the same fields. A
 * record needs its RecordFields specialisation before these templates are used on it.
 */
#pragma once
// Readers and writers of the engine's stored records, driven by one
// declaration of each record's fields:
//
//   template <> struct RecordFields<PatchCable> {
//       static constexpr std::string_view name = "PatchCable";
//       static constexpr auto fields = std::tuple{required("from", &PatchCable::from), ...,
//                                                 defaulted("color", &PatchCable::color)};
//   };
//
// The field order is the declaration order: the order of the array form and of
// the text writer. A field's kind follows from its C++ type (text, unsigned
// integer, 32-bit float, list, parameter map, pair, free JSON value, optional
// record or pair, nested record). Fields that are not required keep the value
// the record's default constructor gave them when absent.
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "formats/json_text.h"

namespace vantorium::json_io {

template <typename T>
struct RecordFields;  // specialised once per record

// The primary RecordFields is only declared, so a type without a specialisation fails this test
// quietly and the record overloads drop out for it instead of stopping the build.
template <typename T>
concept Record = requires { RecordFields<T>::fields; };

// M stays part of the type, so out.*(field.member) has the member's real type and overload
// resolution picks its reader or writer at compile time. The key is a view, so its characters must
// outlive the field table.
template <typename T, typename M>
struct Field {
    std::string_view key;
    M T::*member;
    bool required;
    bool omit_empty;  // writers leave the field out when it is an empty list or a null value
};

template <typename T, typename M>
constexpr Field<T, M> required(std::string_view key, M T::*member) {
    return {key, member, true, false};
}
inline constexpr bool OMIT_EMPTY = true;

// omit_empty acts on writing alone. A field left out comes back as the record's constructor
// default, so the flag loses nothing only where that default is itself empty or null.
template <typename T, typename M>
constexpr Field<T, M> defaulted(std::string_view key, M T::*member, bool omit_empty = false) {
    return {key, member, false, omit_empty};
}

// Evaluates expr once and returns its error from the enclosing function. A success value is
// dropped, so calls whose value is needed test the result by hand. The do/while makes it a single
// statement, usable under an unbraced if.
#define VANTORIUM_TRY(expr)                                                        \
    do {                                                                           \
        if (auto vantorium_try_r = (expr); !vantorium_try_r)                       \
            return std::unexpected(std::move(vantorium_try_r.error()));            \
    } while (0)

namespace detail {

template <typename T>
struct is_optional : std::false_type {};
template <typename T>
struct is_optional<std::optional<T>> : std::true_type {};

template <typename U>
constexpr std::string_view width_name() {
    if constexpr (sizeof(U) == 1) return "u8";
    else if constexpr (sizeof(U) == 2) return "u16";
    else return "u32";
}

// std::unsigned_integral also accepts bool, which would then be read and written as a number.
template <typename U>
concept Unsigned = std::unsigned_integral<U> && !std::same_as<U, bool>;

template <typename T>
std::string description() {
    return "struct " + std::string(RecordFields<T>::name);
}
template <typename T>
constexpr std::size_t field_count() {
    return std::tuple_size_v<std::remove_cvref_t<decltype(RecordFields<T>::fields)>>;
}

// Calls f(field, index) for each field in declaration order.
template <typename T, typename F>
void for_each_field(F&& f) {
    std::apply([&](const auto&... field) {
        std::size_t i = 0;
        (f(field, i++), ...);
    }, RecordFields<T>::fields);
}

// Calls f on the field at `index` and returns its status.
template <typename T, typename F>
Status with_field(std::size_t index, F&& f) {
    // Starts as success, so an index that matches no field would report success with f never
    // called. Callers keep the index below the field count. The walk visits every field because
    // the index is a run-time value while each field has its own type.
    Status r;
    for_each_field<T>([&](const auto& field, std::size_t i) {
        if (i == index) r = f(field);
    });
    return r;
}

template <typename T>
std::optional<std::size_t> field_index(std::string_view key) {
    std::optional<std::size_t> found;
    for_each_field<T>([&](const auto& field, std::size_t i) {
        // Keeps the first match if two fields were declared with the same key.
        if (!found && field.key == key) found = i;
    });
    return found;
}

template <typename T>
bool is_required(std::size_t index) {
    bool r = false;
    for_each_field<T>([&](const auto& field, std::size_t i) {
        if (i == index) r = field.required;
    });
    return r;
}

template <typename M>
bool is_empty(const M& v) {
    // The null test comes first because a json value also has empty(), which is true for {} and
    // []. Those two are therefore still written under omit_empty, and only null is left out.
    if constexpr (std::same_as<M, nlohmann::json>) return v.is_null();
    else if constexpr (requires { v.empty(); }) return v.empty();
    else return false;
}

template <typename M>
bool written(const M& v, bool omit_empty) {
    if constexpr (is_optional<M>::value) return v.has_value();  // absent optionals are never written
    else return !(omit_empty && is_empty(v));
}

}  // namespace detail

// ---- reading ---------------------------------------------------------------

template <typename Src>
Status read(Src& s, std::string& out) {
    // The kind is checked before anything is read, so a mismatch is reported against the expected
    // type. out is assigned last and keeps its old value on failure.
    auto k = s.peek();
    if (!k) return std::unexpected(k.error());
    if (*k != Kind::String) return std::unexpected(s.unexpected(expect::STRING));
    auto v = s.read_string();
    if (!v) return std::unexpected(v.error());
    out = std::move(*v);
    return {};
}

template <typename Src, detail::Unsigned U>
Status read(Src& s, U& out) {
    constexpr std::string_view width = detail::width_name<U>();
    auto k = s.peek();
    if (!k) return std::unexpected(k.error());
    if (*k != Kind::Number) return std::unexpected(s.unexpected(width));
    auto n = s.read_number();
    if (!n) return std::unexpected(n.error());
    // A number in float form is a type error whatever its value, while a negative or too large one
    // is a value error.
    if (n->form == Number::Form::Float)
        return std::unexpected(s.error(invalid_type(describe(*n), width)));
    // The range test makes the cast below lossless: for an 8-bit field 255 passes and 256 is
    // refused.
    if (n->form == Number::Form::Negative || n->u > std::numeric_limits<U>::max())
        return std::unexpected(s.error(invalid_value(describe(*n), width)));
    out = static_cast<U>(n->u);
    return {};
}

template <typename Src>
Status read(Src& s, float& out) {
    auto k = s.peek();
    if (!k) return std::unexpected(k.error());
    if (*k != Kind::Number) return std::unexpected(s.unexpected(expect::F32));
    auto n = s.read_number();
    if (!n) return std::unexpected(n.error());
    // No number form is refused here, so an integer is accepted for a float field.
    out = to_f32(*n);
    return {};
}

template <typename Src>
Status read(Src& s, nlohmann::json& out) {
    // Takes a value of any kind, null included, so there is no kind to check first.
    auto v = s.read_any();
    if (!v) return std::unexpected(v.error());
    out = std::move(*v);
    return {};
}

// Declared ahead because the list, pair and optional readers call it for records, and the record
// reader calls them for its members.
template <typename Src, Record T>
Status read(Src& s, T& out);

template <typename Src, typename E>
Status read(Src& s, std::vector<E>& out) {
    auto k = s.peek();
    if (!k) return std::unexpected(k.error());
    if (*k != Kind::Array) return std::unexpected(s.unexpected(expect::SEQUENCE));
    VANTORIUM_TRY(s.open());
    bool first = true;
    for (;;) {
        auto more = s.next_element(first);
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        // A fresh element each time, so fields absent from one record keep their defaults instead
        // of the previous element's values.
        E e{};
        VANTORIUM_TRY(read(s, e));
        // Appends to what out already holds; a caller that wants only the document's elements
        // passes an empty list.
        out.push_back(std::move(e));
    }
    return s.close_array();
}

// The parameter map: a repeated key keeps its last value.
template <typename Src>
Status read(Src& s, std::map<std::string, float>& out) {
    auto k = s.peek();
    if (!k) return std::unexpected(k.error());
    if (*k != Kind::Object) return std::unexpected(s.unexpected(expect::MAP));
    VANTORIUM_TRY(s.open());
    bool first = true;
    for (;;) {
        auto key = s.next_key(first);
        if (!key) return std::unexpected(key.error());
        // key is a result around an optional: a failed result is an error, an empty optional is
        // the end of the object.
        if (!*key) break;
        VANTORIUM_TRY(s.colon());
        float v = 0.0f;
        VANTORIUM_TRY(read(s, v));
        out[std::move(**key)] = v;
    }
    return s.close_object();
}

template <typename Src, typename A, typename B>
Status read(Src& s, std::pair<A, B>& out) {
    auto k = s.peek();
    if (!k) return std::unexpected(k.error());
    if (*k != Kind::Array) return std::unexpected(s.unexpected(expect::PAIR));
    VANTORIUM_TRY(s.open());
    bool first = true;
    for (int n = 0; n < 2; ++n) {
        auto more = s.next_element(first);
        if (!more) return std::unexpected(more.error());
        if (!*more) {
            VANTORIUM_TRY(s.close_array());
            // Reports how many elements were found: 0 for an empty array, 1 for a single one.
            return std::unexpected(s.error(invalid_length(static_cast<std::size_t>(n), expect::PAIR)));
        }
        VANTORIUM_TRY(n == 0 ? read(s, out.first) : read(s, out.second));
    }
    // The loop stops after two elements without asking for a third, so the end of the array has
    // not been met yet, unlike in the list reader.
    return s.end_fixed_array();
}

template <typename Src, typename T>
Status read(Src& s, std::optional<T>& out) {
    auto k = s.peek();
    if (!k) return std::unexpected(k.error());
    // An explicit null clears out, even if the default constructor had given it a value; an absent
    // field never gets here and keeps that value.
    if (*k == Kind::Null) {
        VANTORIUM_TRY(s.read_null());
        out.reset();
        return {};
    }
    // Read into a separate value, so a failure leaves out as it was.
    T v{};
    VANTORIUM_TRY(read(s, v));
    out = std::move(v);
    return {};
}

// A record from an object (members in any order) or from an array of its
// fields in declaration order.
template <typename Src, Record T>
Status read(Src& s, T& out) {
    constexpr std::size_t count = detail::field_count<T>();
    // Turns a run-time field index into a call of the reader for that member's type; both the
    // object and the array form go through it.
    auto read_field = [&](std::size_t index) {
        return detail::with_field<T>(index, [&](const auto& field) { return read(s, out.*(field.member)); });
    };
    auto k = s.peek();
    if (!k) return std::unexpected(k.error());
    if (*k == Kind::Object) {
        VANTORIUM_TRY(s.open());
        bool first = true;
        // Bit i is set once field i has been met. With fields 0 and 2 met the mask is 5, so a
        // required field 1 is found missing by the check after the loop. The assertion below keeps
        // each shift within the 32 bits.
        std::uint32_t seen = 0;
        static_assert(count <= 32);
        for (;;) {
            auto key = s.next_key(first);
            if (!key) return std::unexpected(key.error());
            if (!*key) break;
            const auto index = detail::field_index<T>(**key);
            if (!index) {
                // An unknown key is passed over together with its value, so records with extra
                // members still load. It is not remembered, so repeating one is no error.
                VANTORIUM_TRY(s.colon());
                VANTORIUM_TRY(s.skip());
                continue;
            }
            // A repeated known field is refused before its second value is read, whereas the
            // parameter map lets the last one win.
            if (seen & (1u << *index)) return std::unexpected(s.error(duplicate_field(**key)));
            seen |= 1u << *index;
            VANTORIUM_TRY(s.colon());
            VANTORIUM_TRY(read_field(*index));
        }
        // Runs only after the whole object has been walked, since members come in any order; the
        // first missing field in declaration order is the one reported.
        for (std::size_t i = 0; i < count; ++i)
            if (detail::is_required<T>(i) && !(seen & (1u << i))) {
                // Closed before the report, so a failure to close is returned in place of the
                // missing field.
                VANTORIUM_TRY(s.close_object());
                std::string key;
                detail::for_each_field<T>([&](const auto& field, std::size_t j) {
                    if (j == i) key = field.key;
                });
                return std::unexpected(s.error(missing_field(key)));
            }
        return s.close_object();
    }
    if (*k == Kind::Array) {
        VANTORIUM_TRY(s.open());
        bool first = true;
        for (std::size_t i = 0; i < count; ++i) {
            auto more = s.next_element(first);
            if (!more) return std::unexpected(more.error());
            if (!*more) {
                VANTORIUM_TRY(s.close_array());
                // A short array is accepted when every field past its end is defaulted. Otherwise
                // the number reported is the position of the first required field without an
                // element: two elements, field 2 defaulted and field 3 required, gives 3.
                for (std::size_t j = i; j < count; ++j)
                    if (detail::is_required<T>(j))
                        return std::unexpected(s.error(invalid_length(
                            j, detail::description<T>() + " with " + std::to_string(count) + " elements")));
                return {};
            }
            VANTORIUM_TRY(read_field(i));
        }
        return s.end_fixed_array();
    }
    return std::unexpected(s.unexpected(detail::description<T>()));
}

// A whole document text: the record, then only whitespace.
template <Record T>
Result<T> read_text(std::string_view text) {
    TextSource src(text);
    T out{};
    VANTORIUM_TRY(read(src, out));
    VANTORIUM_TRY(src.finish());
    return out;
}

template <Record T>
Result<T> read_value(const nlohmann::json& v) {
    ValueSource src(v);
    T out{};
    // There is no finish step as in read_text, because a parsed value has no text after it.
    VANTORIUM_TRY(read(src, out));
    return out;
}

// ---- writing: the text form, pretty or compact -------------------------------

inline void write(TextOut& o, const std::string& v) { append_quoted(o.raw(), v); }
template <detail::Unsigned U>
void write(TextOut& o, U v) {
    o.raw() += std::to_string(v);
}
inline void write(TextOut& o, float v) { append_f32(o.raw(), v); }
inline void write(TextOut& o, const nlohmann::json& v) { write_free(o, v); }
template <Record T>
void write(TextOut& o, const T& rec);

template <typename E>
void write(TextOut& o, const std::vector<E>& v) {
    o.open('[');
    bool first = true;
    for (const E& e : v) {
        o.item(first);
        write(o, e);
    }
    o.close(']', first);
}

inline void write(TextOut& o, const std::map<std::string, float>& v) {
    o.open('{');
    bool first = true;
    // std::map iterates in key order, so equal maps give the same text whatever order they were
    // filled in.
    for (const auto& [k, e] : v) {
        o.item(first);
        o.key(k);
        write(o, e);
    }
    o.close('}', first);
}

template <typename A, typename B>
void write(TextOut& o, const std::pair<A, B>& v) {
    o.open('[');
    bool first = true;
    o.item(first);
    write(o, v.first);
    o.item(first);
    write(o, v.second);
    // A pair always has elements, so the flag that tells close about an empty container is a plain
    // false.
    o.close(']', false);
}

template <typename T>
void write(TextOut& o, const std::optional<T>& v) {
    // Reached for an empty optional inside a list or pair; as a record field it is dropped before
    // write is called.
    if (v) write(o, *v);
    else o.raw() += "null";
}

template <Record T>
void write(TextOut& o, const T& rec) {
    o.open('{');
    bool first = true;
    // Records are written in object form only, although the reader also takes the array form.
    detail::for_each_field<T>([&](const auto& field, std::size_t) {
        const auto& v = rec.*(field.member);
        if (!detail::written(v, field.omit_empty)) return;
        o.item(first);
        o.key(field.key);
        write(o, v);
    });
    o.close('}', first);
}

template <Record T>
std::string write_text(const T& rec, TextOut::Layout layout = TextOut::Layout::Pretty) {
    TextOut o(layout);
    write(o, rec);
    return o.take();
}

// ---- writing: the value form -------------------------------------------------

inline nlohmann::json to_value(const std::string& v) { return v; }
template <detail::Unsigned U>
nlohmann::json to_value(U v) {
    // Widened to one type, so every field width is stored as the same kind of JSON unsigned
    // number.
    return static_cast<std::uint64_t>(v);
}
inline nlohmann::json to_value(float v) {
    // JSON has no NaN or infinity, so either becomes null.
    if (!std::isfinite(v)) return nullptr;
    // Widening to double is exact: 0.1f is stored as about 0.100000001, and narrowing it again
    // gives the same float.
    return static_cast<double>(v);
}
inline nlohmann::json to_value(const nlohmann::json& v) { return v; }
template <Record T>
nlohmann::json to_value(const T& rec);

template <typename E>
nlohmann::json to_value(const std::vector<E>& v) {
    // Made an array explicitly, because a default-constructed json is null and an empty list would
    // otherwise come out as null instead of [].
    nlohmann::json out = nlohmann::json::array();
    for (const E& e : v) out.push_back(to_value(e));
    return out;
}

inline nlohmann::json to_value(const std::map<std::string, float>& v) {
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [k, e] : v) out[k] = to_value(e);
    return out;
}

template <typename A, typename B>
nlohmann::json to_value(const std::pair<A, B>& v) {
    nlohmann::json out = nlohmann::json::array();
    out.push_back(to_value(v.first));
    out.push_back(to_value(v.second));
    return out;
}

template <typename T>
nlohmann::json to_value(const std::optional<T>& v) {
    // The null is wrapped so that both branches have the type json.
    return v ? to_value(*v) : nlohmann::json(nullptr);
}

template <Record T>
nlohmann::json to_value(const T& rec) {
    nlohmann::json out = nlohmann::json::object();
    detail::for_each_field<T>([&](const auto& field, std::size_t) {
        const auto& v = rec.*(field.member);
        // nlohmann's default object sorts its keys, so the declaration order seen in the text form
        // is not kept here.
        if (detail::written(v, field.omit_empty)) out[std::string(field.key)] = to_value(v);
    });
    return out;
}

}  // namespace vantorium::json_io

#undef VANTORIUM_TRY
