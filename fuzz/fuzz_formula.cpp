// Formula text as a user or a patch file delivers it: lexed, parsed, turned
// into the editor's blocks, compiled against a few names and, when it
// compiles, run for a few samples.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "formula/blocks.h"
#include "formula/compiler.h"
#include "formula/module.h"
#include "formula/parser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vantorium;
using namespace vantorium::formula;
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    auto tokens = tokenize(text);
    if (tokens) {
        if (tokens->empty() || tokens->back().kind != TokenKind::EndOfCode) std::abort();
        for (const Token& t : *tokens) (void)describe_token(t);
        Parser parser(std::move(*tokens));
        (void)parse_statements(parser);
    }

    // The block tree exists exactly when the text parses.
    auto blocks = formula_to_blocks(text);
    if (blocks.has_value() != parse_formula(text).has_value()) std::abort();
    if (blocks && !blocks->is_array()) std::abort();

    static const FormulaNames names{{"in", "voct", "gate"}, {"gain", "rate"}, {"out", "aux"}};
    auto program = compile_program(text, names, 48000.0f);
    if (!program) {
        const FormulaError& e = program.error();
        if (e.line == 0 || e.column == 0 || e.message.empty()) std::abort();
        return 0;
    }
    if (program->main_ops.size() + program->init_ops.size() > MAX_CODE_OPS) std::abort();
    if (program->states.size() > MAX_STATEFUL_CALLS) std::abort();

    FormulaModule module(std::make_shared<const FormulaProgram>(std::move(*program)), 48000.0f);
    const std::array<float, 3> ins{0.5f, -1.0f, 10.0f};
    const std::array<float, 2> controls{0.25f, 1e30f};
    std::array<float, 2> outs{};
    for (int i = 0; i < 8; ++i) {
        module.tick(ins, static_cast<std::uint32_t>(i), controls, outs);
        for (float v : outs) {
            if (!(v >= -OUTPUT_LIMIT && v <= OUTPUT_LIMIT)) std::abort();
        }
    }
    return 0;
}
