/*
 * Checks how a NoteEvent is built from raw MIDI bytes or from a host's separate fields, and how it
 * is turned back into MIDI bytes. Both builders and the way back return an optional, empty when
 * the input names no single valid message. Values are held as fractions from 0 to 1 and scaled to
 * 7 bits, or to 14 for pitch bend, on the way out. The last test joins the two MIDI directions and
 * expects the same bytes back.
 */
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "framework/note_event.h"

using vantorium::fw::NoteEvent;
using vantorium::fw::NoteKind;
using Bytes = std::vector<std::uint8_t>;

TEST(NoteEvent, FromMidiReadsChannelMessages) {
    struct Case {
        Bytes bytes;
        NoteKind kind;
        int channel, note;
        double value;
    };
    // The low four bits of the status byte are the channel, so 0x93 is a note on for channel 3. A
    // note on with velocity 0 reads as a note off. Pitch bend sends its low seven bits first:
    // 0x00, 0x40 is 0x40 * 128 = 8192 out of 16383. Kinds that carry no number give note -1, and a
    // program change keeps its number in note with value 0.
    const Case cases[] = {
        {{0x93, 60, 127}, NoteKind::NoteOn, 3, 60, 1.0},
        {{0x90, 60, 0}, NoteKind::NoteOff, 0, 60, 0.0},
        {{0x8F, 61, 64}, NoteKind::NoteOff, 15, 61, 64 / 127.0},
        {{0xA1, 62, 127}, NoteKind::PolyPressure, 1, 62, 1.0},
        {{0xB2, 7, 0}, NoteKind::ControlChange, 2, 7, 0.0},
        {{0xC4, 9}, NoteKind::ProgramChange, 4, 9, 0.0},
        {{0xD5, 127}, NoteKind::ChannelPressure, 5, -1, 1.0},
        {{0xE6, 0x00, 0x40}, NoteKind::PitchBend, 6, -1, 8192 / 16383.0},
    };
    for (const auto& c : cases) {
        auto e = NoteEvent::from_midi(7, c.bytes);
        // An assert rather than an expect, because the lines below dereference the optional.
        ASSERT_TRUE(e) << int(c.bytes[0]);
        EXPECT_EQ(e->time, 7u);
        EXPECT_EQ(e->kind, c.kind);
        EXPECT_EQ(e->channel, c.channel);
        EXPECT_EQ(e->note, c.note);
        EXPECT_DOUBLE_EQ(e->value, c.value);
    }
    // In order: no bytes, two real-time messages, a system exclusive start, a data byte where the
    // status belongs, a note on cut short, a data byte with its top bit set, and a program change
    // without its number.
    const Bytes refused[] = {{}, {0xF8}, {0xFA}, {0xF0, 1, 2}, {0x3C, 1, 2}, {0x90, 60}, {0x90, 0x80, 1}, {0xC0}};
    for (const auto& b : refused) EXPECT_FALSE(NoteEvent::from_midi(0, b));
}

TEST(NoteEvent, ToMidiRoundsAndClamps) {
    // Only the fields that to_midi needs here are set; the rest keep their defaults.
    auto bytes = [](NoteKind k, int ch, int note, double v) {
        NoteEvent e;
        e.kind = k;
        e.channel = static_cast<std::int16_t>(ch);
        e.note = static_cast<std::int16_t>(note);
        e.value = v;
        return e.to_midi();
    };
    using B = std::array<std::uint8_t, 3>;
    // 0.001 * 127 is 0.127 and would round to velocity 0, which receivers read as a note off, so
    // the result is raised to 1.
    EXPECT_EQ(bytes(NoteKind::NoteOn, 0, 60, 0.001), (B{0x90, 60, 1}));  // never a note off
    EXPECT_EQ(bytes(NoteKind::NoteOn, 2, 60, 2.0), (B{0x92, 60, 127}));
    EXPECT_EQ(bytes(NoteKind::NoteOff, 0, 60, 0.0), (B{0x80, 60, 0}));
    EXPECT_EQ(bytes(NoteKind::NoteOff, 1, 61, 0.5), (B{0x81, 61, 64}));  // 63.5 rounds up
    // A wildcard or a number past MIDI's names no one message: never key or channel 0.
    EXPECT_FALSE(bytes(NoteKind::NoteOff, -1, 60, 0.5));
    EXPECT_FALSE(bytes(NoteKind::NoteOff, 0, -1, 0.5));
    EXPECT_FALSE(bytes(NoteKind::NoteOn, 0, 200, 1.0));
    EXPECT_FALSE(bytes(NoteKind::ControlChange, 16, 1, 1.0));
    // 0.5 * 16383 is 8191.5, which rounds up to 8192 and splits into low bits 0x00 and high bits
    // 0x40. Note -1 is accepted since a bend has no key.
    EXPECT_EQ(bytes(NoteKind::PitchBend, 1, -1, 0.5), (B{0xE1, 0x00, 0x40}));
    EXPECT_EQ(bytes(NoteKind::PitchBend, 1, -1, 1.0), (B{0xE1, 0x7F, 0x7F}));
    // The pressure goes in the second byte, and the unused third stays 0 because the array has a
    // fixed size.
    EXPECT_EQ(bytes(NoteKind::ChannelPressure, 3, -1, 0.5), (B{0xD3, 64, 0}));
    EXPECT_EQ(bytes(NoteKind::ControlChange, 15, 74, -1.0), (B{0xBF, 74, 0}));
    EXPECT_EQ(bytes(NoteKind::ProgramChange, 0, 5, 0.0), (B{0xC0, 5, 0}));
    // These kinds have no channel message, so they give nothing even with a valid channel and key.
    EXPECT_FALSE(bytes(NoteKind::Choke, 0, 60, 0.0));
    EXPECT_FALSE(bytes(NoteKind::SysEx, 0, 0, 0.0));
}

// A host's key or channel of -1 gives none: for a note off, a choke or a
// note's pressure or expression, a wildcard (CLAP's); where the kind makes
// one MIDI message, a refusal. Any other value outside MIDI's range is
// refused, never folded into it.
TEST(NoteEvent, FromHostRefusesKeysAndChannelsOutsideMidi) {
    struct Case {
        NoteKind kind;
        int channel, note;
        bool taken;
    };
    using enum NoteKind;
    // The rows probe both edges of each range: 127 and 128 for keys, 15 and 16 for channels, -1
    // and -2 for the wildcard. Pitch bend with key 99 is taken because its key is ignored, yet its
    // channel must still be real.
    const Case cases[] = {
        {NoteOn, 0, 60, true},           {NoteOn, 15, 127, true},        {NoteOn, 0, 200, false},
        {NoteOn, 0, 128, false},         {NoteOn, 16, 60, false},        {NoteOn, -1, 60, false},
        {NoteOn, 0, -1, false},          {NoteOff, 0, 201, false},       {NoteOff, -1, -1, true},
        {NoteOff, 0, -1, true},          {NoteOff, -1, 60, true},        {NoteOff, -2, 60, false},
        {NoteOff, 16, -1, false},        {NoteOff, 0, -2, false},        {Choke, -1, -1, true},
        {Choke, 0, 300, false},          {PolyPressure, -1, -1, true},   {PolyPressure, 0, 128, false},
        {Tuning, -1, -1, true},          {Tuning, 3, 128, false},        {ControlChange, 0, 7, true},
        {ControlChange, -1, 7, false},   {ControlChange, 0, -1, false},  {ControlChange, 0, 128, false},
        {ProgramChange, 2, 127, true},   {ProgramChange, 0, -1, false},  {PitchBend, 3, 99, true},
        {PitchBend, -1, -1, false},      {ChannelPressure, 16, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << static_cast<int>(c.kind) << " channel " << c.channel << " key " << c.note);
        // The value 2.0 lies above the range on purpose: an accepted event must hold it clamped to
        // 1.0.
        const auto e = NoteEvent::from_host(9, c.kind, c.channel, c.note, 42, 2.0);
        ASSERT_EQ(e.has_value(), c.taken);
        // A row that is rightly refused has no event to inspect.
        if (!e) continue;
        EXPECT_EQ(e->time, 9u);
        EXPECT_EQ(e->kind, c.kind);
        EXPECT_EQ(e->channel, c.channel);
        EXPECT_EQ(e->note, c.kind == PitchBend || c.kind == ChannelPressure ? -1 : c.note);  // they take no number
        EXPECT_EQ(e->note_id, 42);
        EXPECT_EQ(e->value, 1.0);
    }
}

TEST(NoteEvent, EveryChannelMessageSurvivesTheRoundTrip) {
    // The second data byte starts at 1, not 0, because 0x90 with velocity 0 is read as a note off
    // and would come back as 0x80.
    for (int status : {0x80, 0x90, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0})
        for (int a : {0, 1, 63, 64, 127})
            for (int b : {1, 64, 127}) {
                // Program change and channel pressure have one data byte, so their input is two
                // bytes long while the output still has three, the last being 0.
                const bool two = status == 0xC0 || status == 0xD0;
                const Bytes in = two ? Bytes{std::uint8_t(status | 9), std::uint8_t(a)}
                                     : Bytes{std::uint8_t(status | 9), std::uint8_t(a), std::uint8_t(b)};
                auto e = NoteEvent::from_midi(0, in);
                ASSERT_TRUE(e);
                auto out = e->to_midi();
                ASSERT_TRUE(out);
                EXPECT_EQ((*out)[0], in[0]);
                EXPECT_EQ((*out)[1], in[1]);
                // This holds only if scaling loses nothing: 64 becomes 64 / 127.0 and must round
                // back to exactly 64. For pitch bend both data bytes form one 14-bit number, so an
                // error in either half shows up here or in the check above.
                EXPECT_EQ((*out)[2], two ? 0 : in[2]) << status << " " << a << " " << b;
            }
}
