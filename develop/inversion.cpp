#include "develop/inversion.h"

#include <algorithm>
#include <cmath>

namespace zrt::develop {

const char* FilmTypeName(FilmType type) {
    switch (type) {
    case FilmType::Negative: return "negative";
    case FilmType::Positive: return "positive";
    case FilmType::BlackWhite: return "bw";
    }
    return "?";
}

namespace {

// The transmission of density 0. Slides are measured against clear film,
// which passes all the light; negatives against their base.
double Reference(const InversionSettings& settings, uint32_t c) {
    return settings.type == FilmType::Positive ? 65535.0 : std::max(1.0, settings.base.rgb[c]);
}

}  // namespace

std::vector<float> DensityTable(const InversionSettings& settings, uint32_t c) {
    const double reference = Reference(settings, c);
    std::vector<float> table(65536);
    for (size_t v = 0; v < table.size(); ++v) table[v] = float(std::log10(reference / std::max(1.0, double(v))));
    return table;
}

namespace {

// Transmission value at which the share `p` of the counted pixels lies at
// or below it, from a histogram of `total` pixels.
uint16_t RankedValue(const std::vector<size_t>& histogram, size_t total, double p) {
    if (total == 0) return 0;
    const size_t rank = std::min(total - 1, size_t(std::floor(p * double(total - 1) + 0.5)));
    size_t seen = 0;
    for (size_t v = 0; v < histogram.size(); ++v) {
        seen += histogram[v];
        if (seen > rank) return uint16_t(v);
    }
    return 65535;
}

// Normalised density (0 black, 1 white) to light, over `range` decades;
// black stays 0 and white 1. Film answers light with an S-shaped curve: in
// its toe and shoulder density changes slowly, so there the curve's inverse
// (the logit) spreads the tones again; `toe` is the share of the density
// range that lies beyond each point in the toe and the shoulder (0 for a
// straight curve and a plain exponential).
double Light(double n, double range, double toe) {
    n = std::clamp(n, 0.0, 1.0);
    if (range < 1e-6) return n;
    double x = n;
    if (toe > 0) {
        const auto logit = [](double p) { return std::log10(p / (1 - p)); };
        const double lo = logit(toe), hi = logit(1 - toe);
        x = (logit(toe + (1 - 2 * toe) * n) - lo) / (hi - lo);
    }
    const double floor = std::pow(10.0, -range);
    return (std::pow(10.0, range * (x - 1)) - floor) / (1 - floor);
}

double Gamma(const InversionSettings& s) { return s.type == FilmType::Positive ? s.slideGamma : s.negativeGamma; }

// Decades of scene light between the black and the white point.
double SceneRange(const Levels& levels, const InversionSettings& s) {
    double range = 0;
    for (int c = 0; c < 3; ++c) range += std::fabs(levels.white[c] - levels.black[c]);
    return range / 3 / std::max(0.05, Gamma(s));
}

}  // namespace

BlockMeans::BlockMeans(uint32_t width, uint32_t height, uint32_t block)
    : width_(width),
      block_(std::max(1u, block)),
      columns_(width / block_),
      rows_(height / block_),
      sums_(size_t(columns_) * rows_),
      marked_(size_t(columns_) * rows_, 0) {}

void BlockMeans::add(uint32_t y, uint32_t rows, const uint16_t* samples, uint32_t channels) {
    for (uint32_t j = 0; j < rows; ++j) {
        const uint32_t by = (y + j) / block_;
        if (by >= rows_) break;
        std::array<uint64_t, 3>* sums = &sums_[size_t(by) * columns_];
        const uint16_t* p = samples + size_t(j) * width_ * channels;
        for (uint32_t bx = 0; bx < columns_; ++bx) {
            uint64_t s0 = 0, s1 = 0, s2 = 0;
            for (uint32_t k = 0; k < block_; ++k, p += channels) s0 += p[0], s1 += p[1], s2 += p[2];
            sums[bx][0] += s0, sums[bx][1] += s1, sums[bx][2] += s2;
        }
    }
}

void BlockMeans::mark(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    const int64_t b = block_;
    for (int64_t by = std::max<int64_t>(0, y0 / b); by <= std::min<int64_t>(rows_ - 1, y1 / b); ++by)
        for (int64_t bx = std::max<int64_t>(0, x0 / b); bx <= std::min<int64_t>(columns_ - 1, x1 / b); ++bx)
            marked_[size_t(by) * columns_ + size_t(bx)] = 1;
}

std::vector<std::array<uint16_t, 3>> BlockMeans::means() const {
    std::vector<std::array<uint16_t, 3>> out;
    const uint64_t n = uint64_t(block_) * block_;
    for (size_t i = 0; i < sums_.size(); ++i) {
        if (marked_[i]) continue;
        std::array<uint16_t, 3> mean{};
        for (int c = 0; c < 3; ++c) mean[size_t(c)] = uint16_t((sums_[i][size_t(c)] + n / 2) / n);
        out.push_back(mean);
    }
    return out;
}

Levels LevelsFromBlocks(const std::vector<std::array<uint16_t, 3>>& blocks, const InversionSettings& settings) {
    Levels levels;
    const size_t n = blocks.size();
    if (settings.type == FilmType::Negative) {
        // The black point is where every layer is thin, the white point
        // where every layer is dense: blocks are ranked by their densest
        // layer for black and by their thinnest for white, each layer's
        // density first scaled to its own spread. A strongly coloured area
        // (grass, R and B unexposed) is thin in some layers and dense in
        // others, so it sets neither point and cannot tint the greys. Each
        // channel's point is then its median density over those blocks, at
        // least kPointBlocks of them: what the layers have in common (a
        // column's residual shading, say) would still pick the extreme few.
        constexpr size_t kPointBlocks = 32;
        if (n == 0) return levels;
        std::array<std::vector<float>, 3> table;
        for (uint32_t c = 0; c < 3; ++c) table[c] = DensityTable(settings, c);
        std::vector<std::array<float, 3>> density(n);
        for (size_t i = 0; i < n; ++i)
            for (uint32_t c = 0; c < 3; ++c) density[i][c] = table[c][blocks[i][c]];
        std::array<float, 3> low{}, spread{};
        std::vector<float> sorted(n);
        for (uint32_t c = 0; c < 3; ++c) {
            for (size_t i = 0; i < n; ++i) sorted[i] = density[i][c];
            const auto at = [&](double p) {
                const auto k = sorted.begin() + std::ptrdiff_t(p * double(n - 1));
                std::nth_element(sorted.begin(), k, sorted.end());
                return *k;
            };
            low[c] = at(0.02);
            spread[c] = std::max(0.05f, at(0.98) - low[c]);
        }
        const auto share = [&](double clip) {
            return std::min(n, std::max({kPointBlocks, size_t(1), size_t(clip * double(n))}));
        };
        std::vector<std::pair<float, uint32_t>> ranked(n);
        std::vector<float> picked;
        const auto points = [&](bool black, size_t count) {
            for (uint32_t i = 0; i < n; ++i) {
                float key = black ? -1e9f : 1e9f;
                for (uint32_t c = 0; c < 3; ++c) {
                    const float d = (density[i][c] - low[c]) / spread[c];
                    key = black ? std::max(key, d) : std::min(key, d);
                }
                ranked[i] = {black ? key : -key, i};
            }
            std::nth_element(ranked.begin(), ranked.begin() + std::ptrdiff_t(count - 1), ranked.end());
            std::array<double, 3> out{};
            for (uint32_t c = 0; c < 3; ++c) {
                picked.clear();
                for (size_t k = 0; k < count; ++k) picked.push_back(density[ranked[k].second][c]);
                std::nth_element(picked.begin(), picked.begin() + std::ptrdiff_t(picked.size() / 2), picked.end());
                out[c] = picked[picked.size() / 2];
            }
            return out;
        };
        levels.black = points(true, share(settings.blackClip));
        levels.white = points(false, share(settings.whiteClip));
        return levels;
    }
    std::vector<size_t> pooled(65536, 0);
    for (const auto& b : blocks)
        for (int c = 0; c < 3; ++c) ++pooled[b[size_t(c)]];
    const size_t total = 3 * n;
    // One pair for all channels, so a slide keeps its colours and grey film stays grey.
    const std::vector<float> d = DensityTable(settings, 1);
    const double thin = d[RankedValue(
        pooled, total, settings.type == FilmType::Positive ? 1 - settings.whiteClip : 1 - settings.blackClip)];
    const double dense =
        d[RankedValue(pooled, total, settings.type == FilmType::Positive ? settings.blackClip : settings.whiteClip)];
    // A slide's black is the film's own, its densest dye: a frame whose
    // darkest part is a shadow with detail must not have that shadow set
    // to black. Slide film holds at least kSlideRange above its clear base.
    constexpr double kSlideRange = 2.7;
    const double slideBlack = std::max(dense, thin + kSlideRange);
    for (int c = 0; c < 3; ++c) {
        // A slide's thin film is its white; a silver negative's is its black.
        levels.black[c] = settings.type == FilmType::Positive ? slideBlack : thin;
        levels.white[c] = settings.type == FilmType::Positive ? thin : dense;
    }
    return levels;
}

Levels AutoLevels(const Image16& scan, const std::vector<uint8_t>& mask, const InversionSettings& settings,
                  uint32_t block) {
    BlockMeans blocks(scan.width, scan.height, block);
    blocks.add(0, scan.height, scan.samples.data(), scan.channels);
    if (!mask.empty())
        for (uint32_t y = 0; y < scan.height; ++y)
            for (uint32_t x = 0; x < scan.width; ++x)
                if (mask[size_t(y) * scan.width + x]) blocks.mark(x, y, x, y);
    return LevelsFromBlocks(blocks.means(), settings);
}

Inverter::Inverter(const Levels& levels, const InversionSettings& settings)
    : silver_(settings.type == FilmType::BlackWhite) {
    const double range = SceneRange(levels, settings);
    if (silver_) {
        // Grey from the mean density; the curve sampled finely enough for 16 bits.
        for (uint32_t c = 0; c < 3; ++c) density_[c] = DensityTable(settings, c);
        constexpr int kSteps = 1 << 16;
        curve_.resize(kSteps + 1);
        for (int k = 0; k <= kSteps; ++k)
            curve_[size_t(k)] = uint16_t(std::lround(65535 * Light(double(k) / kSteps, range, settings.toe)));
        black_ = levels.black[1], span_ = levels.white[1] - levels.black[1];
        return;
    }
    // Every channel is a function of its own 16-bit value: one table each.
    for (uint32_t c = 0; c < 3; ++c) {
        const std::vector<float> density = DensityTable(settings, c);
        const double reference = Reference(settings, c);
        // A slide is looked at as it is: its curve stays (its black point
        // keeps the shadows, see LevelsFromBlocks); undoing its S-curve would
        // stretch the layers' small differences in the highlights apart.
        const double toe = settings.type == FilmType::Positive ? 0.0 : settings.toe;
        const double span = levels.white[c] - levels.black[c];
        logTables_[c].resize(size_t((kLogTo - kLogFrom) * kLogSteps) + 2);
        for (size_t i = 0; i < logTables_[c].size(); ++i) {
            const double d = std::log10(reference) - (kLogFrom + double(i) / kLogSteps);
            const double t = span == 0 ? 0 : (d - levels.black[c]) / span;
            logTables_[c][i] = float(65535 * Light(t, range, toe));
        }
        tables_[c].resize(65536);
        for (size_t v = 0; v < 65536; ++v) {
            const double t = span == 0 ? 0 : (density[v] - levels.black[c]) / span;
            tables_[c][v] = uint16_t(std::lround(65535 * Light(t, range, toe)));
        }
    }
}

void Inverter::apply(const uint16_t* in, uint32_t channels, uint16_t* rgb, size_t pixels) const {
    if (silver_) {
        constexpr int kSteps = 1 << 16;
        for (size_t i = 0; i < pixels; ++i, in += channels, rgb += 3) {
            const double d = (density_[0][in[0]] + density_[1][in[1]] + density_[2][in[2]]) / 3;
            const double t = span_ == 0 ? 0 : std::clamp((d - black_) / span_, 0.0, 1.0);
            rgb[0] = rgb[1] = rgb[2] = curve_[size_t(std::lround(t * kSteps))];
        }
        return;
    }
    const uint16_t *r = tables_[0].data(), *g = tables_[1].data(), *b = tables_[2].data();
    for (size_t i = 0; i < pixels; ++i, in += channels, rgb += 3) {
        const uint16_t v0 = r[in[0]], v1 = g[in[1]], v2 = b[in[2]];
        rgb[0] = v0, rgb[1] = v1, rgb[2] = v2;
    }
}

Image16 Invert(const Image16& scan, const Levels& levels, const InversionSettings& settings) {
    Image16 out(scan.width, scan.height, 3);
    Inverter(levels, settings).apply(scan.samples.data(), scan.channels, out.samples.data(), scan.pixels());
    return out;
}

}  // namespace zrt::develop
