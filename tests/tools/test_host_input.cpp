// The WAV reader behind render --input, the host audio input it feeds, and
// the writer's header when a render ends early.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "formats/patch.h"
#include "modules/patch_io.h"
#include "render.h"
#include "wav_bytes.h"
#include "wav.h"
#include "wav_read.h"

using namespace vantorium;
using namespace vantorium::tool;
using namespace vantorium::test;

namespace {

std::string message_of(std::string bytes) {
    auto w = WavReader::parse(std::move(bytes));
    return w ? "(read)" : w.error();
}

std::pair<std::vector<float>, std::vector<float>> frames(const WavReader& w, std::uint64_t start, std::size_t n) {
    std::vector<float> l(n, -9.0f), r(n, -9.0f);
    w.read(start, l, r);
    return {l, r};
}

}  // namespace

TEST(WavRead, RefusesWhatItCannotPlay) {
    const std::string fmt16 = chunk("fmt ", fmt_body(1, 1, 48000, 16));
    const std::string data = chunk("data", pcm16(std::vector<std::int16_t>{1, 2}));
    struct Case {
        std::string bytes, message;
    };
    const Case cases[] = {
        {"", "not a WAV file"},
        {"RIFX" + le32(4) + "WAVE", "not a WAV file"},
        {"RIFF" + le32(4) + "AVI ", "not a WAV file"},
        {riff({chunk("LIST", "abc"), data}), "the WAV file has no format chunk before its samples"},
        {riff({data, fmt16}), "the WAV file has no format chunk before its samples"},
        {riff({fmt16}), "the WAV file has no sample data"},
        {riff({chunk("fmt ", fmt_body(1, 1, 48000, 16).substr(0, 14)), data}),
         "the WAV file's format chunk is too short"},
        {riff({chunk("fmt ", fmt_body(0xFFFE, 2, 48000, 32)), data}), "the WAV file's format chunk is too short"},
        {riff({chunk("fmt ", fmt_body(1, 1, 48000, 24)), data}),
         "WAV samples must be 16-bit PCM or 32-bit float (this file has format 1, 24 bits)"},
        {riff({chunk("fmt ", fmt_body(3, 1, 48000, 64)), data}),
         "WAV samples must be 16-bit PCM or 32-bit float (this file has format 3, 64 bits)"},
        {riff({chunk("fmt ", fmt_body(1, 6, 48000, 16)), data}),
         "WAV files must be mono or stereo (this one has 6 channels)"},
        {riff({chunk("fmt ", fmt_body(1, 0, 48000, 16)), data}),
         "WAV files must be mono or stereo (this one has 0 channels)"},
        {riff({chunk("fmt ", le16(1) + le16(2) + le32(48000) + le32(0) + le16(2) + le16(16)), data}),
         "the WAV file's frame size does not match its channels and bits"},
        {riff({chunk("fmt ", fmt_body(1, 1, 0, 16)), data}), "the WAV file's sample rate is 0"},
        // A chunk that claims more than the file holds, before the samples.
        {riff({fmt16}) + "LIST" + le32(1000) + "ab", "the WAV file is cut short inside its \"LIST\" chunk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(message_of(c.bytes), c.message);
    }
}

TEST(WavRead, SixteenBitMonoGoesToBothSides) {
    const std::int16_t samples[] = {0, 16384, -32768, 32767};
    const auto w = WavReader::parse(riff({chunk("fmt ", fmt_body(1, 1, 44100, 16)), chunk("data", pcm16(samples))}));
    ASSERT_TRUE(w) << w.error();
    EXPECT_EQ(w->rate(), 44100u);
    EXPECT_EQ(w->channels(), 1u);
    EXPECT_EQ(w->frames(), 4u);
    // From frame 1 on, one past the end: the end reads as silence.
    const auto [l, r] = frames(*w, 1, 4);
    EXPECT_EQ(l, (std::vector<float>{0.5f, -1.0f, 32767.0f / 32768.0f, 0.0f}));
    EXPECT_EQ(r, l);
}

TEST(WavRead, FloatStereoAfterOddChunksAndInTheExtensibleForm) {
    const float samples[] = {0.25f, -0.5f, 1.5f, -2.0f, 0.125f, 0.0625f};
    // The extensible form names its sample format in the sub-format's first two bytes.
    std::string extensible = fmt_body(0xFFFE, 2, 48000, 32) + le16(22) + le16(32) + le32(3);
    extensible += le16(3) + std::string(14, '\x01');
    for (const std::string& fmt : {fmt_body(3, 2, 48000, 32), extensible}) {
        const auto w =
            WavReader::parse(riff({chunk("LIST", "odd"), chunk("fmt ", fmt), chunk("data", float32(samples))}));
        ASSERT_TRUE(w) << w.error();
        EXPECT_EQ(w->frames(), 3u);
        const auto [l, r] = frames(*w, 0, 3);
        EXPECT_EQ(l, (std::vector<float>{0.25f, 1.5f, 0.125f}));
        EXPECT_EQ(r, (std::vector<float>{-0.5f, -2.0f, 0.0625f}));
    }
}

TEST(WavRead, AnOpenDataSizeTakesTheWholeFramesPresent) {
    // Streaming writers leave the sizes at their largest.
    const std::int16_t samples[] = {100, 200, 300, 400, 500};
    std::string bytes = "RIFF" + le32(0xFFFFFFFF) + "WAVE" + chunk("fmt ", fmt_body(1, 2, 48000, 16)) + "data" +
                        le32(0xFFFFFFFF) + pcm16(samples);
    const auto w = WavReader::parse(std::move(bytes));
    ASSERT_TRUE(w) << w.error();
    EXPECT_EQ(w->frames(), 2u);  // the fifth sample is half a frame
}

// A ramp through DAW IN into the output module at full volume comes out one
// sample late (the cable's delay) and otherwise unchanged below the output's
// soft clip, across blocks and MIDI splits; after the file, silence.
TEST(HostInput, TheRenderFeedsTheInputToDawIn) {
    constexpr std::size_t frames_in = 300;
    std::vector<float> ramp;
    for (std::size_t i = 0; i < frames_in; ++i) ramp.insert(ramp.end(), {i / 1000.0f, -(i / 2000.0f)});
    auto wav = WavReader::parse(riff({chunk("fmt ", fmt_body(3, 2, 48000, 32)), chunk("data", float32(ramp))}));
    ASSERT_TRUE(wav) << wav.error();

    RenderSettings s;
    s.seconds = 400.0 / 48000.0;
    s.block = 7;
    s.midi = {{123.0 / 48000.0, MidiMsg::three(0x90, 60, 100)}};
    s.input = [&](std::uint64_t start, std::span<float> l, std::span<float> r) { wav->read(start, l, r); };
    const Patch patch =
        Patch::create({PatchModule{0, "hostin", {}, {}}, PatchModule{1, "sortie", {{"volume", 1.0f}}, {}}},
                      {PatchCable{{0, "l"}, {1, "l"}, 0}, PatchCable{{0, "r"}, {1, "r"}, 0}});
    std::vector<float> left, right;
    auto figures = render(
        s,
        [&](EngineHandle& h) -> std::expected<std::vector<std::string>, std::string> {
            auto r = load_patch(h, patch);
            if (!r) return std::unexpected(r.error().message());
            return std::move(*r);
        },
        [&](std::span<const float> l, std::span<const float> r) {
            left.insert(left.end(), l.begin(), l.end());
            right.insert(right.end(), r.begin(), r.end());
            return true;
        });
    ASSERT_TRUE(figures) << figures.error();
    ASSERT_EQ(left.size(), 400u);
    EXPECT_EQ(left[0], 0.0f);
    for (std::size_t j = 1; j < 400; ++j) {
        const float in_l = j - 1 < frames_in ? ramp[2 * (j - 1)] : 0.0f;
        const float in_r = j - 1 < frames_in ? ramp[2 * (j - 1) + 1] : 0.0f;
        ASSERT_FLOAT_EQ(left[j], in_l) << j;
        ASSERT_FLOAT_EQ(right[j], in_r) << j;
    }
}

// A writer closed short of the frames it declared (a render stopped on an
// error, or one abandoned without close) leaves a file whose sizes say what
// it holds: 58 header bytes and 8 bytes a frame.
TEST(WavWrite, ClosedShortFillsInTheSizesOfWhatReachedTheFile) {
    const std::string path = ::testing::TempDir() + "vantorium_wav_short_" + std::to_string(getpid()) + ".wav";
    const std::vector<float> l = {0.25f, 0.5f, 0.75f}, r = {-0.25f, -0.5f, -0.75f};
    for (const bool closed : {true, false}) {
        SCOPED_TRACE(closed ? "closed" : "destroyed");
        {
            auto w = WavWriter::create(path, 48000, 1000);
            ASSERT_TRUE(w) << w.error();
            ASSERT_TRUE(w->write(l, r));
            if (closed) {
                EXPECT_TRUE(w->close());
            }
        }
        std::ifstream in(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_EQ(bytes.size(), 58u + 3 * 8);
        EXPECT_EQ(bytes.substr(4, 4), le32(50 + 3 * 8));  // RIFF size: everything after its first 8 bytes
        EXPECT_EQ(bytes.substr(46, 4), le32(3));          // the fact chunk's frame count
        EXPECT_EQ(bytes.substr(54, 4), le32(3 * 8));      // the data chunk's size
        const auto read = WavReader::parse(bytes);
        ASSERT_TRUE(read) << read.error();
        EXPECT_EQ(read->frames(), 3u);
        EXPECT_EQ(frames(*read, 0, 3), std::pair(l, r));
    }
    std::remove(path.c_str());
}
