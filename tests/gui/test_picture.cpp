// Faceplate pictures: Base64 with and without a data header, the three file
// formats, the size bounds, remembered failures, and where a picture or a
// logo lands on the panel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <webp/encode.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb_image_write.h>
#pragma GCC diagnostic pop

#include "gui/faceplate_draw.h"
#include "gui/picture.h"
#include "gui/recording_painter.h"

using namespace vantorium;
using namespace vantorium::editor;

namespace {

std::string base64(const std::vector<std::uint8_t>& bytes) {
    static constexpr char A[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::uint32_t n = std::uint32_t{bytes[i]} << 16 |
                                (i + 1 < bytes.size() ? std::uint32_t{bytes[i + 1]} << 8 : 0) |
                                (i + 2 < bytes.size() ? bytes[i + 2] : 0);
        out += A[n >> 18 & 63];
        out += A[n >> 12 & 63];
        out += i + 1 < bytes.size() ? A[n >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? A[n & 63] : '=';
    }
    return out;
}

// A w × h picture, red with half-transparent pixels in its first row.
std::vector<std::uint8_t> pixels(int w, int h) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w * h * 4));
    for (int i = 0; i < w * h; ++i) {
        px[i * 4] = 200;
        px[i * 4 + 3] = i < w ? 128 : 255;
    }
    return px;
}

void collect(void* ctx, void* data, int size) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(ctx);
    out->insert(out->end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
}

std::vector<std::uint8_t> png(int w, int h) {
    std::vector<std::uint8_t> out;
    const auto px = pixels(w, h);
    stbi_write_png_to_func(collect, &out, w, h, 4, px.data(), w * 4);
    return out;
}

std::vector<std::uint8_t> jpeg(int w, int h) {
    std::vector<std::uint8_t> out;
    const auto px = pixels(w, h);
    stbi_write_jpg_to_func(collect, &out, w, h, 4, px.data(), 90);
    return out;
}

std::vector<std::uint8_t> webp(int w, int h) {
    const auto px = pixels(w, h);
    std::uint8_t* data = nullptr;
    const std::size_t size = WebPEncodeLosslessRGBA(px.data(), w, h, w * 4, &data);
    std::vector<std::uint8_t> out(data, data + size);
    WebPFree(data);
    return out;
}

struct FakeMaker final : TextureMaker {
    int made = 0;
    int max_side = 16384;
    std::vector<std::string> names;
    TextureId make_texture(std::string_view name, const DecodedPicture&) override {
        names.emplace_back(name);
        return static_cast<TextureId>(++made);
    }
    int max_texture_side() const override { return max_side; }
};

}  // namespace

TEST(Base64, StrictStandardAlphabet) {
    EXPECT_EQ(decode_base64("aGVsbG8="), (std::vector<std::uint8_t>{'h', 'e', 'l', 'l', 'o'}));
    EXPECT_EQ(decode_base64("aGk+Lw=="), (std::vector<std::uint8_t>{'h', 'i', '>', '/'}));
    EXPECT_EQ(decode_base64(""), std::vector<std::uint8_t>{});
    for (std::string_view bad : {"aGVsbG8", "aGV sbG8=", "aG=sbG8=", "aGVs====", "aGk-Lw==", "aGk_Lw=="})
        EXPECT_FALSE(decode_base64(bad)) << bad;
    EXPECT_EQ(picture_payload("data:image/png;base64, aGk= \n"), "aGk=");
    EXPECT_EQ(picture_payload("  aGk=\t"), "aGk=");
    EXPECT_EQ(picture_payload("a,b,  c "), "c");
}

TEST(PictureDecoding, ThreeFormatsToStraightRgba) {
    for (const auto& [name, file] : {std::pair{"png", png(5, 3)}, std::pair{"webp", webp(5, 3)}}) {
        const auto pic = decode_picture(file, 4096);
        ASSERT_TRUE(pic) << name;
        EXPECT_EQ(pic->width, 5);
        EXPECT_EQ(pic->height, 3);
        ASSERT_EQ(pic->rgba.size(), 60u);
        EXPECT_EQ(pic->rgba[0], 200) << name;  // straight alpha, as the renderer blends
        EXPECT_EQ(pic->rgba[3], 128);
        EXPECT_EQ(pic->rgba[5 * 4], 200);
    }
    const auto j = decode_picture(jpeg(8, 8), 4096);
    ASSERT_TRUE(j);
    EXPECT_EQ(j->width, 8);
    EXPECT_EQ(j->rgba[3], 255);  // JPEG has no alpha

    auto broken = png(5, 3);
    broken.resize(broken.size() / 2);
    EXPECT_FALSE(decode_picture(broken, 4096));
    EXPECT_FALSE(decode_picture(std::vector<std::uint8_t>{'G', 'I', 'F', '8', '9', 'a'}, 4096));
    // Sides beyond the bound are refused from the header, whatever the format.
    EXPECT_FALSE(decode_picture(png(9, 2), 8));
    EXPECT_FALSE(decode_picture(webp(2, 9), 8));
    EXPECT_FALSE(decode_picture(jpeg(9, 9), 8));
    EXPECT_TRUE(decode_picture(png(8, 8), 8));
    EXPECT_FALSE(decode_picture_text(base64(png(4097, 1)), 16384));
    // A chunk that claims more bytes than the file holds is refused before
    // the decoder sizes a buffer by it (found by the fuzzer: a gigabyte asked for).
    auto claims = png(3, 2);
    claims[33] = 0x7f;  // the first IDAT's length, now near 2 GiB
    EXPECT_FALSE(decode_picture(claims, 4096));
    // A Huffman table of more than 256 codes (the fuzzer's: it overran the decoder's table).
    const std::vector<std::uint8_t> overfull{0xff, 0xd8, 0xff, 0xc4, 0xff, 0xff, 0x12, 0, 0, 0, 0, 0,
                                             0,    0,    0xff, 0xff, 0xff, 0xfb, 0xff, 0x74, 0x54};
    EXPECT_FALSE(decode_picture(overfull, 4096));
}

TEST(PictureDecoding, HeaderOrNotTheSame) {
    const std::string data = base64(png(4, 4));
    const auto bare = decode_picture_text(data, 4096);
    const auto headed = decode_picture_text("data:image/png;base64," + data, 4096);
    ASSERT_TRUE(bare && headed);
    EXPECT_EQ(bare->rgba, headed->rgba);
    EXPECT_FALSE(decode_picture_text(std::string(MAX_PICTURE_TEXT + 4, 'A'), 4096));
}

TEST(FacePictures, DecodedOnceAndFailuresRemembered) {
    FakeMaker maker;
    FacePictures pictures;
    const std::string good = base64(webp(3, 2));
    EXPECT_EQ(pictures.find(good), nullptr);  // no renderer yet: nothing remembered
    EXPECT_EQ(pictures.failures(), 0u);
    pictures.set_maker(&maker);
    for (int frame = 0; frame < 3; ++frame) {
        const FacePicture* pic = pictures.find(good);
        ASSERT_NE(pic, nullptr);
        EXPECT_EQ(pic->texture, 1u);
        EXPECT_EQ(pic->width, 3);
        EXPECT_EQ(pic->height, 2);
        EXPECT_EQ(pictures.find("not a picture"), nullptr);
    }
    EXPECT_EQ(maker.made, 1);
    EXPECT_EQ(maker.names[0], "face-" + std::to_string(FacePictures::hash(good)));
    EXPECT_EQ(pictures.failures(), 1u);
    // Within the renderer's own limit too.
    maker.max_side = 2;
    EXPECT_EQ(pictures.find(base64(png(3, 1))), nullptr);
    EXPECT_EQ(pictures.failures(), 2u);
    EXPECT_EQ(pictures.size(), 1u);
}

TEST(FacePictures, CoverAndLogoPlacement) {
    FakeMaker maker;
    FacePictures pictures;
    pictures.set_maker(&maker);
    FaceplateLayout l;
    l.width = 0.24f;  // panel aspect 0.4
    l.screws = false;
    l.image_alpha = 0.5f;
    FaceValues v;
    const ModuleInfo info{.type_id = "pic", .name = "", .category = "", .description = "", .params = {}, .inputs = {}, .outputs = {}, .hp = 10, .lights = 0};
    v.info = &info;
    const auto image_of = [&](bool moving) {
        RecordingPainter p;
        paint_faceplate(p, pictures, l, v, Rect{{0, 0}, {240, 600}}, moving);
        for (const Shape& s : p.shapes)
            if (s.kind == ShapeKind::Image) return s;
        ADD_FAILURE() << "no picture drawn";
        return Shape{};
    };
    // A square picture is wider than the panel: the middle 40 % of it across.
    l.image = base64(png(10, 10));
    Shape s = image_of(false);
    EXPECT_EQ(s.points[0], (Vec2{0, 0}));
    EXPECT_EQ(s.points[1], (Vec2{240, 600}));
    EXPECT_NEAR(s.points[2].x, 0.3f, 1e-6f);
    EXPECT_NEAR(s.points[3].x, 0.7f, 1e-6f);
    EXPECT_EQ(s.points[2].y, 0.0f);
    EXPECT_EQ(s.colour, with_alpha(WHITE, 0.5f));
    EXPECT_EQ(image_of(true).colour, with_alpha(WHITE, 0.275f));
    // A tall one (aspect 0.2) keeps its width and shows the middle half of its height.
    l.image = base64(png(2, 10));
    s = image_of(false);
    EXPECT_NEAR(s.points[2].y, 0.25f, 1e-6f);
    EXPECT_NEAR(s.points[3].y, 0.75f, 1e-6f);
    // A logo 2:1, under a title high on the panel.
    l.image = base64(png(20, 10));
    l.logo = true;
    l.title = "T";
    l.title_y = 0.03f;
    s = image_of(false);
    EXPECT_NEAR(s.points[0].x, 120.0f - 90.0f, 1e-3f);  // 0.18 wide: min(0.86 W, 0.09 × 2)
    EXPECT_NEAR(s.points[0].y, 70.0f, 1e-3f);
    EXPECT_NEAR(s.points[1].y, 70.0f + 90.0f, 1e-3f);
    EXPECT_EQ(s.points[3], (Vec2{1, 1}));
    l.title_y = 0.5f;
    EXPECT_NEAR(image_of(false).points[0].y, 12.0f, 1e-3f);
}
