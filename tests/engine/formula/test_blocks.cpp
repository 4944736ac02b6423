// Formula text to the block tree of the module editor.
#include <gtest/gtest.h>

#include <string>

#include "formula/blocks.h"
#include "formula_test_util.h"

using namespace vantorium::formula;
using vantorium::test::on_small_stack;
using vantorium::test::repeat;

namespace {

std::string blocks_text(const std::string& code) {
    auto b = formula_to_blocks(code);
    return b ? b->dump() : b.error();
}

}  // namespace

// Keys sorted whatever the order they were set in; 32-bit numbers widened
// (0.1 is 0.1 as a float), an infinite number written as null.
TEST(FormulaBlocks, StatementsAndTheirExpressionBlocks) {
    struct Case {
        std::string code, blocks;
    };
    const Case cases[] = {
        {"", "[]"},
        {"# only a comment\n\n;", "[]"},
        {"out = -x", R"([{"e":{"a":{"var":"x"},"un":"-"},"k":"set","line":1,"name":"out"}])"},
        {"out = +x", R"([{"e":{"var":"x"},"k":"set","line":1,"name":"out"}])"},
        {"out = ((((x))))", R"([{"e":{"var":"x"},"k":"set","line":1,"name":"out"}])"},
        {"table w = [1, -2]", R"([{"k":"table","line":1,"name":"w","values":[1.0,-2.0]}])"},
        {"x = f()", R"([{"e":{"args":[],"call":"f"},"k":"set","line":1,"name":"x"}])"},
        {"let a = 1\n\nmem m = a - b - c", R"([{"e":{"num":1.0},"k":"let","line":1,"name":"a"},)"
                                           R"({"e":{"a":{"a":{"var":"a"},"b":{"var":"b"},"bin":"-"},"b":{"var":"c"},"bin":"-"},)"
                                           R"("k":"mem","line":3,"name":"m"}])"},
        {"y = c ? w[i] : !0.1", R"([{"e":{"tern":[{"var":"c"},{"i":{"var":"i"},"index":"w"},)"
                                 R"({"a":{"num":0.10000000149011612},"un":"!"}]},"k":"set","line":1,"name":"y"}])"},
        {"y = mix(1e50, 2 ^ 3 ^ 4, t)", R"([{"e":{"args":[{"num":null},{"a":{"num":2.0},"b":{"a":{"num":3.0},)"
                                         R"("b":{"num":4.0},"bin":"^"},"bin":"^"},{"var":"t"}],"call":"mix"},)"
                                         R"("k":"set","line":1,"name":"y"}])"},
        // Converted without compiling: an unknown name and a wrong argument count pass.
        {"  nope = sin(1, 2)", R"([{"e":{"args":[{"num":1.0},{"num":2.0}],"call":"sin"},"k":"set","line":1,"name":"nope"}])"},
        // Lexer and parser errors as their display text.
        {"\n\nlet x = 1 +", "line 3, column 12: value expected, found the end of the code"},
        {"x = 1 & 2", "line 1, column 7: unexpected character \"&\""},
    };
    for (const Case& c : cases) EXPECT_EQ(blocks_text(c.code), c.blocks) << c.code;
}

// Chains and nests far deeper than any stack: converted, walked and destroyed
// on a 1 MiB stack.
TEST(FormulaBlocks, DeepTreesNeedNoDeepRecursion) {
    constexpr std::size_t N = 50000;
    std::size_t chain = 0, nest = 0;
    auto work = [&] {
        auto depth = [](const nlohmann::json& root, const char* key) {
            std::size_t d = 0;
            for (const nlohmann::json* b = &root; b->is_object() && b->contains(key); b = &(*b)["a"]) ++d;
            return d;
        };
        auto left = formula_to_blocks("x = 1" + repeat(" + 1", N));
        if (left) chain = depth((*left)[0]["e"], "bin");
        auto prefix = formula_to_blocks("x = " + repeat("-", N) + "1");
        if (prefix) nest = depth((*prefix)[0]["e"], "un");
    };
    on_small_stack(work);
    EXPECT_EQ(chain, N);
    EXPECT_EQ(nest, N);
}
