/*
 * Builds synthetic 48-bit previews of film holders, with frames drawn at known pixel rectangles,
 * and the matching settings text, so tests can check a frame search against exact answers. The
 * holder and frame constants are in millimetres and pass through Px, so one Geometry scales
 * holders, strips, frames and settings together. Each Make function paints a holder, draws strips
 * or mounts onto a copy, and returns the rectangles it drew. SettingsText rebuilds the same
 * holders to derive their templates and opening rectangles, which keeps the settings in step with
 * the pictures.
 */
#include "preview_generator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace fftest {
namespace {

// Rounds to the nearest pixel, with halves away from zero: at the default 5 px/mm, 34 mm gives 170
// and 2.5 mm gives 13.
int32_t Px(const Geometry& g, double mm) { return static_cast<int32_t>(std::lround(mm * g.px_per_mm)); }

// Holder openings, in millimetres.
constexpr double kOpening35Width = 34;
// Each opening starts 40 mm after the one before it: 3 mm for k = 0 and 43 mm for k = 1.
double Opening35Left(int32_t k) { return 3 + 40.0 * k; }
constexpr int32_t kOpenings35 = 2;
constexpr double kOpening120Left = 29, kOpening120Width = 62;
constexpr double kOpeningTop = 4;
constexpr double kStripTop = 20;
constexpr double kMountCentreX[] = {30, 90};
constexpr double kMountCentreY[] = {50, 130, 210};
constexpr double kMountSize = 50, kMountSlot = 52;
constexpr double kWindowLong = 36, kWindowShort = 24;

// Turns a millimetre box into an inclusive pixel rectangle. The width is rounded on its own rather
// than the far edge, so at 5 px/mm a 34 mm opening at 3 mm spans columns 15 to 184, exactly 170
// pixels.
FrameRect RectPx(const Geometry& g, double left, double top, double width, double height) {
    int32_t l = Px(g, left), t = Px(g, top);
    return {l, t, l + Px(g, width) - 1, t + Px(g, height) - 1};
}

// The opening leaves kOpeningTop at both top and bottom: with a 280 mm height it is 272 mm tall,
// which is rows 20 to 1379 at 5 px/mm.
FrameRect Opening35(const Geometry& g, int32_t k) {
    return RectPx(g, Opening35Left(k), kOpeningTop, kOpening35Width, g.height_mm - 2 * kOpeningTop);
}
FrameRect Opening120(const Geometry& g) {
    return RectPx(g, kOpening120Left, kOpeningTop, kOpening120Width, g.height_mm - 2 * kOpeningTop);
}

struct MountPos {
    int32_t cx, cy;
};
// Six centres listed row by row, left then right at each of the three heights.
std::vector<MountPos> MountCentres(const Geometry& g) {
    std::vector<MountPos> m;
    for (double y : kMountCentreY)
        for (double x : kMountCentreX) m.push_back({Px(g, x), Px(g, y)});
    return m;
}

// A box of 2 half_w by 2 half_h pixels whose centre pixel lies just right of and below the middle:
// half = 130 around cx = 150 covers 20 to 279.
FrameRect Around(int32_t cx, int32_t cy, int32_t half_w, int32_t half_h) {
    return {cx - half_w, cy - half_h, cx + half_w - 1, cy + half_h - 1};
}

// Holder material everywhere except the openings, which show backlight; the preview covers the
// whole Geometry area.
Preview Holder35(const Geometry& g) {
    Preview p(Px(g, g.width_mm), Px(g, g.height_mm), kHolder);
    for (int32_t k = 0; k < kOpenings35; ++k) p.fill(Opening35(g, k), kBacklight);
    return p;
}
Preview Holder120(const Geometry& g) {
    Preview p(Px(g, g.width_mm), Px(g, g.height_mm), kHolder);
    p.fill(Opening120(g), kBacklight);
    return p;
}
Preview HolderMount(const Geometry& g) {
    Preview p(Px(g, g.width_mm), Px(g, g.height_mm), kHolder);
    // Slots are 52 mm across, 2 mm larger than the 50 mm mounts MakeMountHolder draws into them,
    // so a 1 mm backlit rim shows on each side of a mount.
    int32_t half = Px(g, kMountSlot / 2);
    for (MountPos m : MountCentres(g)) p.fill(Around(m.cx, m.cy, half, half), kBacklight);
    return p;
}

// Truncates each product: kNegativeBase at 0.4 gives {20800, 16000, 12000}.
Rgb Scaled(Rgb c, double f) {
    return {static_cast<uint16_t>(c.r * f), static_cast<uint16_t>(c.g * f), static_cast<uint16_t>(c.b * f)};
}

// Frame content: denser than the film base on negatives, brighter on slides.
void DrawFrame(Preview& p, const FrameRect& r, Film film, uint32_t seed) {
    // Negative frames are textured around 40% of the base with +-2500, and slides around a fixed
    // light tone with +-3000; the seed makes each frame's texture repeatable.
    if (film == Film::Negative)
        p.texture(r, Scaled(kNegativeBase, 0.4), 2500, seed);
    else
        p.texture(r, Rgb{34000, 36000, 30000}, 3000, seed);
}

// Frames of `length` mm with `gap` mm between them, the first `lead` mm
// below the strip's top.
std::vector<FrameRect> DrawStrip(Preview& p, const Geometry& g, Film film, double film_left, double film_width,
                                 double frame_width, int32_t frames, double lead, double length, double gap) {
    // The strip covers the lead plus every frame and the gap after it: 2 + 6 x 38 = 230 mm for the
    // 35 mm strips.
    double strip_length = lead + frames * (length + gap);
    Rgb base = film == Film::Negative ? kNegativeBase : kPositiveBase;
    FrameRect strip = RectPx(g, film_left, kStripTop, film_width, strip_length);
    p.fill(strip, base);
    // The film lies under the holder's edges.
    std::vector<FrameRect> out;
    int32_t fw = Px(g, frame_width);
    // Frames are centred across the strip. For the first 35 mm strip the film spans columns 13 to
    // 187, its middle is 100, and a 120-pixel frame starts at 40.
    int32_t left = (strip.left + strip.right + 1) / 2 - fw / 2;
    for (int32_t k = 0; k < frames; ++k) {
        // Each top is rounded from millimetres on its own, so rounding errors do not build up down
        // the strip; the first 35 mm frame starts at 22 mm, row 110.
        int32_t top = Px(g, kStripTop + lead + k * (length + gap));
        FrameRect f{left, top, left + fw - 1, top + Px(g, length) - 1};
        // Seeds 17, 34 and so on give every frame a different but fixed texture.
        DrawFrame(p, f, film, 17u * (k + 1));
        out.push_back(f);
    }
    return out;
}

// Restores holder colour wherever the bare holder shows holder material, comparing red and green
// only, which hides film drawn past an opening. It must run after the strips are drawn.
void CoverOutsideOpenings(Preview& p, const Preview& holder) {
    for (int32_t y = 0; y < p.height(); ++y)
        for (int32_t x = 0; x < p.width(); ++x) {
            Rgb h = holder.at(x, y);
            if (h.r == kHolder.r && h.g == kHolder.g) p.set(x, y, kHolder);
        }
}

// Run lengths of the cells that show only holder material (value 0) and
// the others (value 1), alternating from 0.
std::string TemplateLine(const Preview& holder, int32_t block, int32_t* count) {
    std::vector<int32_t> runs;
    int32_t value = 0, run = 0;
    // Cells are block x block pixels visited row by row; partial cells at the right and bottom
    // edges are not counted.
    for (int32_t r = 0; r < holder.height() / block; ++r)
        for (int32_t c = 0; c < holder.width() / block; ++c) {
            bool dark = true;
            // A cell counts as holder only if the green of every pixel equals the holder's; the
            // loops stop at the first pixel that differs.
            for (int32_t y = r * block; y < (r + 1) * block && dark; ++y)
                for (int32_t x = c * block; x < (c + 1) * block && dark; ++x) dark = holder.at(x, y).g == kHolder.g;
            int32_t v = dark ? 0 : 1;
            // If the first cell is open, a zero-length holder run is written first, which keeps
            // the runs alternating from 0.
            if (v != value) {
                runs.push_back(run);
                run = 0;
                value = v;
            }
            ++run;
        }
    runs.push_back(run);
    std::ostringstream line;
    // n counts the hex entries written, which can exceed the number of runs.
    int32_t n = 0;
    for (int32_t len : runs) {
        // Runs over 255 are split into 255, an empty run of the other value, and the rest: a run
        // of 300 is written as ff 00 2d, three entries.
        while (len > 255) {
            line << "ff 00 ";
            n += 2;
            len -= 255;
        }
        char hex[8];
        std::snprintf(hex, sizeof hex, "%02x ", len);
        line << hex;
        ++n;
    }
    *count = n;
    return line.str();
}

}  // namespace

// Each pixel takes 6 bytes, three little-endian 16-bit channels, plus extra_stride bytes of
// padding at the end of each row. stride_ is declared before pixels_, so it is ready when the
// buffer is sized.
Preview::Preview(int32_t width, int32_t height, Rgb background, int32_t extra_stride)
    : width_(width),
      height_(height),
      stride_(6 * width + extra_stride),
      pixels_(static_cast<std::size_t>(stride_) * height) {
    fill({0, 0, width - 1, height - 1}, background);
}

void Preview::set(int32_t x, int32_t y, Rgb c) {
    // Writes outside the image are ignored, which lets fill and texture take rectangles larger
    // than the preview.
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    uint8_t* p = pixels_.data() + static_cast<std::size_t>(y) * stride_ + 6 * x;
    const uint16_t v[3] = {c.r, c.g, c.b};
    for (int i = 0; i < 3; ++i) {
        p[2 * i] = static_cast<uint8_t>(v[i] & 0xFF);
        p[2 * i + 1] = static_cast<uint8_t>(v[i] >> 8);
    }
}

Rgb Preview::at(int32_t x, int32_t y) const {
    // Unlike set, at does not check bounds, so x and y must lie inside the image.
    const uint8_t* p = pixels_.data() + static_cast<std::size_t>(y) * stride_ + 6 * x;
    auto s = [&](int i) { return static_cast<uint16_t>(p[2 * i] | (p[2 * i + 1] << 8)); };
    return {s(0), s(1), s(2)};
}

void Preview::fill(const FrameRect& r, Rgb c) {
    for (int32_t y = r.top; y <= r.bottom; ++y)
        for (int32_t x = r.left; x <= r.right; ++x) set(x, y, c);
}

void Preview::texture(const FrameRect& r, Rgb c, int32_t amplitude, uint32_t seed) {
    // The seed is spread out, and a multiply-and-add step advances state before each channel, so
    // the same seed and rectangle always give the same texture.
    uint32_t state = seed * 2654435761u + 1;
    auto jitter = [&](uint16_t v) {
        state = state * 1664525u + 1013904223u;
        // The offset is drawn from the higher bits and lies in -amplitude to amplitude; the sum is
        // clamped to the 16-bit range.
        int32_t d = static_cast<int32_t>((state >> 8) % (2 * amplitude + 1)) - amplitude;
        return static_cast<uint16_t>(std::clamp<int32_t>(v + d, 0, 65535));
    };
    // The braced list evaluates its jitter calls left to right, so red, green and blue take the
    // sequence in that order.
    for (int32_t y = r.top; y <= r.bottom; ++y)
        for (int32_t x = r.left; x <= r.right; ++x) set(x, y, {jitter(c.r), jitter(c.g), jitter(c.b)});
}

// Fields are filled by position: width, height, 48 and the stride go in, and the other fields stay
// zero.
TIFF Preview::tiff() const { return TIFF{0, width_, height_, 0, 0, 48, 0, stride_}; }

// Width, height and stride are narrowed to 16 bits, so values above 65535 wrap.
VORN2_IMAGE_INFO Preview::info() const {
    return {static_cast<uint16_t>(width_), static_cast<uint16_t>(height_), 0, 0, static_cast<uint16_t>(stride_)};
}

// Each strip is 35 mm film laid 0.5 mm left of its opening, holding six 24 x 36 mm frames with a 2
// mm lead and 2 mm gaps. Frames are appended strip after strip, and strips beyond the two openings
// are drawn but then covered.
Layout Make35mmStrips(const Geometry& g, Film film, int32_t strips) {
    Preview holder = Holder35(g);
    Layout out{holder, {}, ZRTS_KIND_35MM, film == Film::Negative ? ZRTS_POLARITY_NEGATIVE : ZRTS_POLARITY_POSITIVE};
    for (int32_t k = 0; k < strips; ++k) {
        auto frames = DrawStrip(out.preview, g, film, Opening35Left(k) - 0.5, 35, 24, 6, 2, 36, 2);
        out.frames.insert(out.frames.end(), frames.begin(), frames.end());
    }
    // holder still holds the bare holder and serves as the mask; out.preview was copied from it
    // before the strips were drawn.
    CoverOutsideOpenings(out.preview, holder);
    return out;
}

Layout Make120Strip(const Geometry& g, Film film) {
    Preview holder = Holder120(g);
    Layout out{
        holder, {}, ZRTS_KIND_BLOWNE45 + 1, film == Film::Negative ? ZRTS_POLARITY_NEGATIVE : ZRTS_POLARITY_POSITIVE};
    // A 64 mm film starting 1 mm left of the 62 mm opening, with three 56 mm square frames, a 4 mm
    // lead and 4 mm gaps.
    out.frames = DrawStrip(out.preview, g, film, kOpening120Left - 1, 64, 56, 3, 4, 56, 4);
    CoverOutsideOpenings(out.preview, holder);
    return out;
}

Layout MakeMountHolder(const Geometry& g) {
    Layout out{HolderMount(g), {}, ZRTS_KIND_MOUNT, ZRTS_POLARITY_POSITIVE};
    // Orientation of the five filled mounts; the sixth centre keeps its empty, backlit slot.
    const bool portrait[] = {false, true, false, false, true};
    std::vector<MountPos> centres = MountCentres(g);
    int32_t half = Px(g, kMountSize / 2);
    int32_t lx = Px(g, kWindowLong / 2), ly = Px(g, kWindowShort / 2);
    for (std::size_t i = 0; i < 5; ++i) {
        MountPos m = centres[i];
        out.preview.fill(Around(m.cx, m.cy, half, half), kMountPlastic);
        // Portrait windows swap the half sizes, so they stand 24 mm wide and 36 mm tall.
        FrameRect w = portrait[i] ? Around(m.cx, m.cy, ly, lx) : Around(m.cx, m.cy, lx, ly);
        // Mount windows are always drawn as positives, and no cover pass follows, so the plastic
        // squares stay visible.
        DrawFrame(out.preview, w, Film::Positive, 31u * (i + 1));
        out.frames.push_back(w);
    }
    return out;
}

std::string SettingsText(const Geometry& g) {
    std::ostringstream s;
    // Resolution is written in dots per inch: 5 px/mm gives 127.
    int32_t dpi = static_cast<int32_t>(std::lround(g.px_per_mm * 25.4));
    s << "# synthetic holders\nScanner 0\nResolution " << dpi << "\n";
    s << "ImageSizeWidth 100\nImageSizeHeight 100\n";
    s << "FilmGuideNumber 3\nFilmGuideBlock 20\nFilmGuideThresholdG 20000\nFAULuminance 58000\n";
    // The holders are rebuilt from the same geometry, so the templates match the previews the Make
    // functions produce.
    const Preview holders[] = {Holder35(g), HolderMount(g), Holder120(g)};
    const char* keys[] = {"FilmGuideSleeve135", "FilmGuideMount135", "FilmGuideSleeve120"};
    for (int t = 0; t < 3; ++t) {
        int32_t n = 0;
        // Templates use 20-pixel cells, the FilmGuideBlock value written above. The key line gives
        // the entry count, and the next line gives the hex runs.
        std::string line = TemplateLine(holders[t], 20, &n);
        s << keys[t] << " " << n << "\n" << line << "\n";
    }
    s << "SleeveNumber " << kOpenings35 << "\n";
    for (int32_t k = 0; k < kOpenings35; ++k) {
        // Openings are written in pixels, as the same inclusive rectangles drawn into the holder.
        FrameRect r = Opening35(g, k);
        s << "Sleeve.left " << r.left << "\nSleeve.top " << r.top << "\nSleeve.right " << r.right << "\nSleeve.bottom "
          << r.bottom << "\n";
    }
    FrameRect b = Opening120(g);
    s << "BlowneNumber 1\nBlowne.left " << b.left << "\nBlowne.top " << b.top << "\nBlowne.right " << b.right
      << "\nBlowne.bottom " << b.bottom << "\n";
    s << "MountNumber 6\n";
    // All six centres are listed, including the one MakeMountHolder leaves empty.
    for (MountPos m : MountCentres(g)) s << "Mount.x " << m.cx << "\nMount.y " << m.cy << "\n";
    // The remaining values are fixed and do not depend on the geometry.
    s << R"(FilmguideRangeX 2
FilmguideRangeY 2
FilmguideThreshold 10000
FilmguideXadjust 2
FilmguideDivider 5
PosDividerParamTh1 0.8
PosDividerParamTh2 0.9
NegDividerParamTh1 0.9
NegDividerParamTh2 0.95
Sleeve35Full.film_min_length 30
Sleeve35Full.film_max_length 42
Sleeve35Full.film_length 36
Blowne45.film_min_length 38
Blowne45.film_max_length 45
Blowne45.film_length 41.5
Blowne60.film_min_length 50
Blowne60.film_max_length 62
Blowne60.film_length 56
Blowne70.film_min_length 64
Blowne70.film_max_length 75
Blowne70.film_length 69.5
Blowne80.film_min_length 76
Blowne80.film_max_length 82
Blowne80.film_length 79
Blowne90.film_min_length 83
Blowne90.film_max_length 95
Blowne90.film_length 84
Blowne120.film_min_length 105
Blowne120.film_max_length 125
Blowne120.film_length 112
MountLengthX 19
MountLengthY 13
Mount_inside 4
Mount_upper 2
MountSleeveSnakesXrange 3
MountSleeveSnakesYrange 3
MountSleeveSnakesThreshold 5000
NegaSleeveSnakesXrange 6
NegaSleeveSnakesYrange 4
NegaSleeveSnakesRatio 1.5
PosiSleeveSnakesXrange 6
PosiSleeveSnakesYrange 4
PosiSleeveSnakesThreshold 5000
BlowneNegSleeveSnakesXrange 6
BlowneNegSleeveSnakesYrange 4
BlowneNegSleeveSnakesRatio 1.5
BlownePosSleeveSnakesXrange 6
BlownePosSleeveSnakesYrange 4
NegaSleeveSnakesPanoMean 65535
NegaSleeveSnakesPanoSigma 100
NegaSleeveSnakesPanoLength 3
NegaSleeveSnakesPanoRangeS 1
NegaSleeveSnakesPanoRangeE 3
Estimate135Length 36
Estimate120_U45 30
Estimate120_45 50
Estimate120_60 65
Estimate120_70 75
Estimate120_80 85
Estimate120_90 100
Estimate120_120 130
Estimate120Length45 41.5
Estimate120Length60 56
Estimate120Length70 69.5
Estimate120Length80 79
Estimate120Length90 84
Estimate120Length120 112
)";
    return s.str();
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ff-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in the string's own buffer, so pattern ends up holding the
    // created directory's name. On failure it throws instead of leaving path_ empty.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(path_, ec);
}

// The temporary stream is flushed and closed at the end of the statement, and binary mode writes
// the newlines unchanged.
void WriteTextFile(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

}  // namespace fftest
