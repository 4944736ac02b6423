/*
 * Checks how short MIDI messages are built, read from bytes, classified and matched to a channel
 * setting. Messages come either from the named constructors or from from_bytes, which gives
 * nothing for input it refuses, so the tests assert the result before reading it. Several
 * expectations compare word(), which shows length and bytes at once.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/midi.h"

using vantorium::MidiMsg;

TEST(MidiMsg, FromBytesAcceptsOnlyShortStatusMessages) {
    using Bytes = std::vector<std::uint8_t>;
    EXPECT_FALSE(MidiMsg::from_bytes(Bytes{}));
    // Refused in turn: no bytes, more than three, a first byte without the status bit, and a
    // system exclusive start.
    EXPECT_FALSE(MidiMsg::from_bytes(Bytes{0x90, 1, 2, 3}));
    EXPECT_FALSE(MidiMsg::from_bytes(Bytes{0x3C}));
    EXPECT_FALSE(MidiMsg::from_bytes(Bytes{0xF0, 0x7E}));
    auto eox = MidiMsg::from_bytes(Bytes{0xF7});
    ASSERT_TRUE(eox);
    EXPECT_EQ(eox->len, 1);
    EXPECT_EQ(MidiMsg::from_bytes(Bytes{0xF8}), MidiMsg::one(vantorium::midi::CLOCK));
    // Data bytes pass through unmasked.
    auto raw = MidiMsg::from_bytes(Bytes{0x90, 0xC8, 0xFF});
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->data[1], 0xC8);
}

TEST(MidiMsg, TwoByteNoteOnIsANoteOff) {
    auto m = MidiMsg::from_bytes(std::vector<std::uint8_t>{0x90, 0x3C});
    ASSERT_TRUE(m);
    EXPECT_EQ(m->len, 2);
    // The missing velocity reads as 0, and a note on with velocity 0 counts as a note off.
    EXPECT_EQ(m->data[2], 0);
    EXPECT_FALSE(m->is_note_on());
    EXPECT_TRUE(m->is_note_off());
    EXPECT_TRUE(MidiMsg::three(0x80, 60, 64).is_note_off());
    EXPECT_TRUE(MidiMsg::three(0x90, 60, 1).is_note_on());
}

TEST(MidiMsg, ThreeMasksDataBytesAndWordPacking) {
    const auto m = MidiMsg::three(0x90, 200, 100);
    // Data bytes keep their low seven bits: 200 - 128 = 72.
    EXPECT_EQ(m.data[1], 72);
    EXPECT_EQ(m.data[2], 100);
    // From the top byte down: length 3, velocity 100 (0x64), key 60 (0x3C), status 0x90.
    EXPECT_EQ(MidiMsg::three(0x90, 60, 100).word(), 0x03643C90u);
    EXPECT_EQ(MidiMsg::one(vantorium::midi::CLOCK).word(), 0x010000F8u);
    EXPECT_EQ(MidiMsg{}.len, 0);
}

TEST(MidiMsg, ChannelsAndChannelFilter) {
    EXPECT_EQ(MidiMsg::three(0x9F, 1, 1).channel(), 16);
    EXPECT_EQ(MidiMsg::three(0xB0, 1, 1).channel(), 1);
    // Channels count from 1, which leaves 0 for messages that have none.
    EXPECT_EQ(MidiMsg::one(0xF8).channel(), 0);

    const auto ch5 = MidiMsg::three(0x94, 60, 1);
    const auto ch1 = MidiMsg::three(0x90, 60, 1);
    const auto clock = MidiMsg::one(0xF8);
    struct Case { float setting; bool ch5, ch1, clock; };
    // The setting is rounded: 0.4 gives 0, which like negatives and NaN lets everything through,
    // while 4.6 gives channel 5. A chosen channel also shuts out the clock, and settings above 16
    // match nothing.
    const Case cases[] = {
        {0.4f, true, true, true},   {-3.0f, true, true, true}, {NAN, true, true, true},
        {4.6f, true, false, false}, {1.0f, false, true, false}, {17.0f, false, false, false},
        {1e30f, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        EXPECT_EQ(ch5.on_channel(c.setting), c.ch5);
        EXPECT_EQ(ch1.on_channel(c.setting), c.ch1);
        EXPECT_EQ(clock.on_channel(c.setting), c.clock);
    }
}

// A note cut is a note off whose velocity byte carries the engine's mark; no
// byte stream makes one, since from_bytes clears that bit of a note off.
TEST(MidiMsg, NoteCutIsANoteOffThatNoByteStreamMakes) {
    const MidiMsg cut = MidiMsg::note_cut(15, 60, 64);
    // Channel nibble 15 makes status 0x8F; the mark is the velocity's top bit, so 64 (0x40)
    // becomes 0xC0.
    EXPECT_EQ(cut.word(), 0x03C03C8Fu);
    EXPECT_TRUE(cut.is_note_off());
    EXPECT_TRUE(cut.is_note_cut());
    EXPECT_FALSE(MidiMsg::three(0x8F, 60, 64).is_note_cut());
    // A round trip through bytes loses the mark but keeps velocity 64, leaving an ordinary note
    // off.
    const auto read = MidiMsg::from_bytes(cut.bytes());
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, MidiMsg::three(0x8F, 60, 64));
    const auto raw = MidiMsg::from_bytes(std::vector<std::uint8_t>{0x80, 0xBC, 0xFF});
    ASSERT_TRUE(raw);
    EXPECT_FALSE(raw->is_note_cut());
    EXPECT_EQ(raw->data[1], 0xBC);  // the key byte passes as before
    EXPECT_EQ(raw->data[2], 0x7F);
}
