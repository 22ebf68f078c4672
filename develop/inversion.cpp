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

std::vector<float> DensityTable(const InversionSettings& settings, uint32_t c) {
    // Slides are measured against clear film, which passes all the light.
    const double reference = settings.type == FilmType::Positive ? 65535.0 : std::max(1.0, settings.base.rgb[c]);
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

Levels AutoLevels(const Image16& scan, const std::vector<uint8_t>& mask, const InversionSettings& settings,
                  uint32_t block) {
    std::array<std::vector<size_t>, 3> histograms;
    for (auto& h : histograms) h.assign(65536, 0);
    size_t total = 0;
    std::vector<std::array<uint16_t, 3>> blocks;  // each block's mean transmission
    block = std::max(1u, block);
    for (uint32_t by = 0; by + block <= scan.height; by += block) {
        for (uint32_t bx = 0; bx + block <= scan.width; bx += block) {
            uint64_t sum[3] = {};
            bool marked = false;
            for (uint32_t y = by; y < by + block && !marked; ++y)
                for (uint32_t x = bx; x < bx + block; ++x) {
                    const size_t i = size_t(y) * scan.width + x;
                    if (!mask.empty() && mask[i]) {
                        marked = true;
                        break;
                    }
                    for (int c = 0; c < 3; ++c) sum[c] += scan.samples[i * scan.channels + size_t(c)];
                }
            if (marked) continue;
            std::array<uint16_t, 3> mean{};
            for (int c = 0; c < 3; ++c) {
                mean[size_t(c)] = uint16_t((sum[c] + uint64_t(block) * block / 2) / (uint64_t(block) * block));
                ++histograms[c][mean[size_t(c)]];
            }
            blocks.push_back(mean);
            ++total;
        }
    }
    Levels levels;
    if (settings.type == FilmType::Negative) {
        // Each channel's point is its median density over the thinnest
        // (black) or densest (white) share of the blocks, ranked by the
        // density of the two other layers. Ranked by itself, or by a sum
        // that holds it, a channel would be judged on blocks picked for their
        // upward noise, largest in the dense blue layer, and tint the
        // highlights. The share is at least kPointBlocks blocks: what the
        // layers have in common (a column's residual shading, say) would
        // still pick the extreme few.
        constexpr size_t kPointBlocks = 32;
        std::array<std::vector<float>, 3> table;
        for (uint32_t c = 0; c < 3; ++c) table[c] = DensityTable(settings, c);
        const size_t n = blocks.size();
        const auto share = [&](double clip) {
            return std::min(n, std::max({kPointBlocks, size_t(1), size_t(clip * double(n))}));
        };
        const size_t dark = share(settings.blackClip), light = share(settings.whiteClip);
        std::vector<std::pair<float, uint32_t>> ranked(n);
        std::vector<float> picked;
        for (uint32_t c = 0; c < 3 && n > 0; ++c) {
            for (uint32_t i = 0; i < n; ++i) {
                float others = 0;
                for (uint32_t o = 0; o < 3; ++o)
                    if (o != c) others += table[o][blocks[i][o]];
                ranked[i] = {others, i};
            }
            // Only the two ends matter: partition them off, unless they overlap.
            if (dark + light >= n) {
                std::sort(ranked.begin(), ranked.end());
            } else {
                std::nth_element(ranked.begin(), ranked.begin() + std::ptrdiff_t(dark - 1), ranked.end());
                std::nth_element(ranked.begin() + std::ptrdiff_t(dark), ranked.begin() + std::ptrdiff_t(n - light),
                                 ranked.end());
            }
            const auto median = [&](size_t from, size_t to) {
                picked.clear();
                for (size_t k = from; k < to; ++k) picked.push_back(table[c][blocks[ranked[k].second][c]]);
                std::nth_element(picked.begin(), picked.begin() + std::ptrdiff_t(picked.size() / 2), picked.end());
                return double(picked[picked.size() / 2]);
            };
            levels.black[c] = median(0, dark);
            levels.white[c] = median(n - light, n);
        }
        return levels;
    }
    // One pair for all channels, so a slide keeps its colours and grey film stays grey.
    std::vector<size_t> pooled(65536, 0);
    for (size_t v = 0; v < pooled.size(); ++v) pooled[v] = histograms[0][v] + histograms[1][v] + histograms[2][v];
    const std::vector<float> d = DensityTable(settings, 1);
    const double thin = d[RankedValue(
        pooled, 3 * total, settings.type == FilmType::Positive ? 1 - settings.whiteClip : 1 - settings.blackClip)];
    const double dense = d[RankedValue(pooled, 3 * total,
                                       settings.type == FilmType::Positive ? settings.blackClip : settings.whiteClip)];
    for (int c = 0; c < 3; ++c) {
        // A slide's thin film is its white; a silver negative's is its black.
        levels.black[c] = settings.type == FilmType::Positive ? dense : thin;
        levels.white[c] = settings.type == FilmType::Positive ? thin : dense;
    }
    return levels;
}

Image16 Invert(const Image16& scan, const Levels& levels, const InversionSettings& settings) {
    Image16 out(scan.width, scan.height, 3);
    const double range = SceneRange(levels, settings);
    // Every channel is a function of its own 16-bit value: one table each.
    std::array<std::vector<float>, 3> density;
    for (uint32_t c = 0; c < 3; ++c) density[c] = DensityTable(settings, c);
    const size_t n = scan.pixels();
    if (settings.type == FilmType::BlackWhite) {
        // Grey from the mean density; the curve sampled finely enough for 16 bits.
        constexpr int kSteps = 1 << 16;
        std::vector<uint16_t> curve(kSteps + 1);
        for (int k = 0; k <= kSteps; ++k)
            curve[size_t(k)] = uint16_t(std::lround(65535 * Light(double(k) / kSteps, range, settings.toe)));
        const double black = levels.black[1], span = levels.white[1] - levels.black[1];
        for (size_t i = 0; i < n; ++i) {
            const uint16_t* p = &scan.samples[i * scan.channels];
            const double d = (density[0][p[0]] + density[1][p[1]] + density[2][p[2]]) / 3;
            const double t = span == 0 ? 0 : std::clamp((d - black) / span, 0.0, 1.0);
            const uint16_t v = curve[size_t(std::lround(t * kSteps))];
            uint16_t* o = &out.samples[i * 3];
            o[0] = o[1] = o[2] = v;
        }
        return out;
    }
    std::array<std::vector<uint16_t>, 3> tables;
    for (uint32_t c = 0; c < 3; ++c) {
        tables[c].resize(65536);
        const double span = levels.white[c] - levels.black[c];
        for (size_t v = 0; v < 65536; ++v) {
            const double t = span == 0 ? 0 : (density[c][v] - levels.black[c]) / span;
            tables[c][v] = uint16_t(
                std::lround(65535 * Light(t, range, settings.type == FilmType::Positive ? 0.0 : settings.toe)));
        }
    }
    for (size_t i = 0; i < n; ++i) {
        const uint16_t* p = &scan.samples[i * scan.channels];
        uint16_t* o = &out.samples[i * 3];
        o[0] = tables[0][p[0]];
        o[1] = tables[1][p[1]];
        o[2] = tables[2][p[2]];
    }
    return out;
}

}  // namespace zrt::develop
