/*
 * Pins down the text form of a StateContainer from both sides: write_state must give one exact
 * string, and read_state must turn that string back into equal members. The result of read_state
 * tests false on refusal and then carries an error() text. Text that is broken as a whole is
 * refused, while a single entry of the wrong type is only listed in skipped.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <string>

#include "framework/state.h"

using vantorium::fw::MAX_STATE_DEPTH;
using vantorium::fw::read_state;
using vantorium::fw::StateContainer;
using vantorium::fw::write_state;

TEST(StateContainer, WritesSortedKeysAndReadsItBack) {
    StateContainer st;
    st.version = "1.0.2";
    // Both lists are given out of alphabetical order, so the sorted text expected below cannot
    // come from the order of entry.
    st.params = {{"tune", -3.5f}, {"gain", 0.3f}};
    st.fields = {{"label", "quote \" backslash \\ newline \n \xc3\xa9"}, {"doc", "{\"a\":[1,2]}"}};
    const std::string text = write_state(st);
    EXPECT_EQ(text,
              "{\"fields\":{\"doc\":\"{\\\"a\\\":[1,2]}\",\"label\":\"quote \\\" backslash \\\\ newline \\n \xc3\xa9\"},"
              "\"params\":{\"gain\":{\"f32\":0.3},\"tune\":{\"f32\":-3.5}},\"version\":\"1.0.2\"}");
    auto back = read_state(text);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->version, st.version);
    EXPECT_EQ(back->params, st.params);
    EXPECT_EQ(back->fields, st.fields);
    EXPECT_TRUE(back->skipped.empty());
}

TEST(StateContainer, RefusesWhatIsNotAContainer) {
    const std::string deep(100000, '[');
    const std::string deep_in_fields = "{\"fields\":{\"x\":" + std::string(MAX_STATE_DEPTH, '[') + "]}}";
    const char* cases[] = {
        "",
        "not json",
        "{\"params\":{}",                      // truncated
        "{\"params\":{}} trailing",
        "[]",
        "\"just a string\"",
        "{\"params\":3}",
        "{\"fields\":[]}",
    };
    for (const char* c : cases) EXPECT_FALSE(read_state(c)) << c;
    EXPECT_FALSE(read_state(deep));
    EXPECT_FALSE(read_state(deep_in_fields));
}

TEST(StateContainer, BracketsInsideStringsAreNotNesting) {
    // The escaped quote after the 1000 brackets does not end the string, so the three braces
    // behind it are still text.
    const std::string text = "{\"fields\":{\"doc\":\"" + std::string(1000, '[') + "\\\"{{{\"}}";
    auto st = read_state(text);
    ASSERT_TRUE(st) << st.error();
    EXPECT_EQ(st->fields.at("doc"), std::string(1000, '[').append("\"{{{"));
}

TEST(StateContainer, SkipsEntriesOfTheWrongTypeAndKeepsTheRest) {
    auto st = read_state(
        "{\"params\":{\"a\":{\"f32\":1},\"b\":2,\"c\":{\"i32\":3},\"d\":{\"f32\":\"x\"},\"e\":{\"f32\":1e300}},"
        "\"fields\":{\"f\":\"ok\",\"g\":{\"nested\":true}}}");
    ASSERT_TRUE(st) << st.error();
    // Only a and e survive: the integer 1 is taken as a float, and 1e300 is clamped to FLT_MAX.
    EXPECT_EQ(st->params.size(), 2u);
    EXPECT_EQ(st->params.at("a"), 1.0f);
    EXPECT_EQ(st->params.at("e"), FLT_MAX);
    EXPECT_EQ(st->fields.size(), 1u);
    // The four are b, c and d from params and g from fields.
    EXPECT_EQ(st->skipped.size(), 4u);
    // A container without the optional keys is valid and empty.
    auto empty = read_state("{}");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->params.empty() && empty->fields.empty());
}
