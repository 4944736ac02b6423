// Random records survive writing and reading back, in the text form, the value
// form and a value tree printed and parsed again.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "formats/json_text.h"
#include "formats/module_def.h"
#include "formats/patch.h"

using namespace vantorium;

namespace {

// Produces random records for the round-trip tests. The public builders draw from a single
// generator, so a draw added or removed anywhere changes all the records that follow it.
class Gen {
public:
    // A fixed seed repeats the same records on each run. The standard leaves the algorithm of
    // `uniform_int_distribution` open, so another standard library may produce different ones.
    explicit Gen(std::uint32_t seed) : rng_(seed) {}

    // Gives 0 to n - 1. `n` has to be at least 1: with 0 the upper bound would wrap round to the
    // full 64-bit range.
    std::uint64_t below(std::uint64_t n) { return std::uniform_int_distribution<std::uint64_t>(0, n - 1)(rng_); }
    bool chance(int percent) { return below(100) < static_cast<std::uint64_t>(percent); }

    std::string text() {
        // Holds the characters a JSON writer must escape, plus code points that take one to four
        // bytes in UTF-8. None is a surrogate, so `encode` yields valid text.
        static constexpr char32_t special[] = {0, 1, 0x1F, '"', '\\', '/', 0x7F, 0xE9, 0x20AC, 0xFFFF, 0x1F600, 0x10FFFF};
        std::string s;
        // The length runs from 0 to 9, so empty strings occur too, also as map keys.
        const auto len = below(10);
        for (std::uint64_t i = 0; i < len; ++i) {
            // The second branch gives 0x20 to 0x7E, the printable ASCII characters.
            const char32_t c = chance(40) ? special[below(std::size(special))] : static_cast<char32_t>(0x20 + below(95));
            encode(s, c);
        }
        return s;
    }

    float f32() {
        // Random bit patterns would rarely hit these limits, signed zeros and everyday decimals.
        // 16777217 is 2^24 + 1, which a float cannot hold, so it is stored as 16777216.
        static constexpr float edges[] = {0.0f, -0.0f, std::numeric_limits<float>::max(),
                                          -std::numeric_limits<float>::max(), std::numeric_limits<float>::min(),
                                          std::numeric_limits<float>::denorm_min(), -1e-38f, 0.1f, 0.7f, 700.0f,
                                          16777217.0f, 1e20f};
        if (chance(40)) return edges[below(std::size(edges))];
        // Infinity and NaN are drawn again: they are written as null, and a null is not accepted
        // where a float is expected.
        for (;;) {
            const float f = std::bit_cast<float>(static_cast<std::uint32_t>(below(1ull << 32)));
            if (std::isfinite(f)) return f;
        }
    }

    double f64() {
        for (;;) {
            // The one pattern this leaves out, all bits set, is a NaN and would be rejected on the
            // next line anyway.
            const double d = std::bit_cast<double>(below(std::numeric_limits<std::uint64_t>::max()));
            if (std::isfinite(d)) return d;
        }
    }

    // A free value; `depth` bounds its nesting.
    nlohmann::json free(int depth) {
        // Choices 0 to 5 are scalars and the rest are containers. At depth 0 only the scalars
        // remain, which ends the recursion.
        switch (below(depth > 0 ? 9 : 6)) {
            case 0: return nullptr;
            case 1: return chance(50);
            case 2: return below(std::numeric_limits<std::uint64_t>::max());
            // The cast value is at most 2^63 - 1, so the result runs from -1 down to -2^63 without
            // overflow. It is never 0 or above, which the parser would read back as unsigned.
            case 3: return -static_cast<std::int64_t>(below(1ull << 63)) - 1;
            case 4: return f64();
            case 5: return text();
            case 6:
                // One time in ten this gives a very deep value; otherwise it falls through and
                // builds an ordinary list.
                if (chance(10)) return chain(depth);
                [[fallthrough]];
            case 7: {
                nlohmann::json a = nlohmann::json::array();
                for (auto n = below(4); n > 0; --n) a.push_back(free(depth - 1));
                return a;
            }
            default: {
                nlohmann::json o = nlohmann::json::object();
                // Two equal keys may be drawn. The later value then replaces the earlier, so the
                // object can have fewer members than `n`.
                for (auto n = below(4); n > 0; --n) o[text()] = free(depth - 1);
                return o;
            }
        }
    }

    std::map<std::string, float> params() {
        std::map<std::string, float> m;
        for (auto n = below(5); n > 0; --n) m[text()] = f32();
        return m;
    }

    Patch patch() {
        // `create` is used for the document's own fields; the lists start empty and are filled
        // below.
        Patch p = Patch::create({}, {});
        // Only 0 and 1 are drawn, because RandomPatches needs `from_json` to accept whatever is
        // built here.
        p.version = static_cast<std::uint32_t>(below(2));
        for (auto n = below(4); n > 0; --n)
            p.modules.push_back(PatchModule{u16(), text(), params(), chance(50) ? nlohmann::json() : free(6)});
        for (auto n = below(4); n > 0; --n)
            p.cables.push_back(PatchCable{{u16(), text()}, {u16(), text()}, static_cast<std::uint32_t>(below(1ull << 32))});
        for (auto n = below(3); n > 0; --n) p.definitions.push_back(free(6));
        return p;
    }

    ModuleDef def() {
        ModuleDef d;
        // The whole 32-bit range is allowed here, since a definition is read back whatever its
        // version.
        d.version = static_cast<std::uint32_t>(below(1ull << 32));
        d.id = text();
        d.name = text();
        d.hp = static_cast<std::uint8_t>(below(256));
        d.category = text();
        d.description = text();
        d.author = text();
        d.look = chance(30) ? nlohmann::json() : free(6);
        // The optional parts here and below are absent about half the time, so both the written
        // and the omitted form are covered.
        for (auto n = below(3); n > 0; --n)
            d.params.push_back(ParamDef{text(), text(), f32(), f32(), f32(), text(), text(),
                                        chance(50) ? std::optional<ParamRef>() : ParamRef{text(), text()}});
        // Inputs and outputs share one record type. Either may get targets, a source, both or
        // neither, though a real definition might use only one of them.
        for (auto* list : {&d.inputs, &d.outputs})
            for (auto n = below(3); n > 0; --n) {
                PortDef port{text(), text(), text(), {}, std::nullopt};
                for (auto k = below(3); k > 0; --k) port.targets.push_back(PortRef{text(), text()});
                if (chance(50)) port.source = PortRef{text(), text()};
                list->push_back(port);
            }
        d.kind = text();
        d.code = text();
        for (auto n = below(3); n > 0; --n)
            d.nodes.push_back(NodeDef{text(), text(), params(),
                                      chance(50) ? std::optional<std::pair<float, float>>() : std::pair{f32(), f32()}});
        for (auto n = below(3); n > 0; --n) d.cables.push_back(CableDef{{text(), text()}, {text(), text()}});
        d.blocks = chance(30) ? nlohmann::json() : free(6);
        return d;
    }

private:
    static void encode(std::string& s, char32_t c) {
        // Splits the code point into six-bit groups from the low end, behind a lead byte that
        // tells the length. 0x20AC needs three bytes: 0xE0 | 2, 0x80 | 2 and 0x80 | 0x2C, which
        // gives E2 82 AC.
        if (c < 0x80) {
            s += static_cast<char>(c);
        } else if (c < 0x800) {
            s += static_cast<char>(0xC0 | (c >> 6));
            s += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            s += static_cast<char>(0xE0 | (c >> 12));
            s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            s += static_cast<char>(0xF0 | (c >> 18));
            s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            s += static_cast<char>(0x80 | (c & 0x3F));
        }
    }

    std::uint16_t u16() { return static_cast<std::uint16_t>(below(65536)); }

    // Arrays and objects nested 100 deep: with the records' own levels, near the limit.
    nlohmann::json chain(int) {
        nlohmann::json v = text();
        // Even steps wrap the value in an object and odd ones in a list. `free(6)` can put at most
        // five containers around this, and a patch adds the document, the list and the module: 108
        // levels, within the 127 the reader accepts.
        for (int i = 0; i < 100; ++i) v = (i % 2) ? nlohmann::json::array({v}) : nlohmann::json{{text(), v}};
        return v;
    }

    std::mt19937_64 rng_;
};

}  // namespace

TEST(JsonRoundTrip, RandomPatches) {
    Gen gen(20240611);
    for (int i = 0; i < 300; ++i) {
        const Patch p = gen.patch();
        // The text is made first so that a failure below can print the whole record.
        const std::string text = p.to_json();
        SCOPED_TRACE(text);
        auto from_text = Patch::from_json(text);
        ASSERT_TRUE(from_text) << from_text.error();
        EXPECT_EQ(*from_text, p);
        auto from_value = Patch::from_value(p.to_value());
        ASSERT_TRUE(from_value) << from_value.error();
        EXPECT_EQ(*from_value, p);
        // The tree holds floats as doubles, so they print with more digits than in `to_json`.
        // Widening is exact, so narrowing on the way back has to give the same float.
        auto tree = json_io::parse(json_io::pretty(p.to_value()));
        ASSERT_TRUE(tree) << tree.error();
        auto printed = Patch::from_value(*tree);
        ASSERT_TRUE(printed) << printed.error();
        EXPECT_EQ(*printed, p);
    }
}

TEST(JsonRoundTrip, RandomDefinitions) {
    // Definitions go through the same three routes as patches, with a different seed.
    Gen gen(7);
    for (int i = 0; i < 300; ++i) {
        const ModuleDef d = gen.def();
        const std::string text = d.to_json();
        SCOPED_TRACE(text);
        auto from_text = ModuleDef::from_json(text);
        ASSERT_TRUE(from_text) << from_text.error();
        EXPECT_EQ(*from_text, d);
        auto from_value = ModuleDef::from_value(d.to_value());
        ASSERT_TRUE(from_value) << from_value.error();
        EXPECT_EQ(*from_value, d);
        auto tree = json_io::parse(json_io::pretty(d.to_value()));
        ASSERT_TRUE(tree) << tree.error();
        auto printed = ModuleDef::from_value(*tree);
        ASSERT_TRUE(printed) << printed.error();
        EXPECT_EQ(*printed, d);
    }
}

// Equality cannot tell -0.0 from 0.0; the sign must survive too.
TEST(JsonRoundTrip, NegativeZeroKeepsItsSign) {
    Patch p = Patch::create({PatchModule{0, "t", {{"z", -0.0f}}, {}}}, {});
    auto text = Patch::from_json(p.to_json());
    auto value = Patch::from_value(p.to_value());
    // Both results are dereferenced below, so the test has to stop here if either read failed.
    ASSERT_TRUE(text && value);
    EXPECT_TRUE(std::signbit(text->modules[0].params.at("z")));
    EXPECT_TRUE(std::signbit(value->modules[0].params.at("z")));
}
