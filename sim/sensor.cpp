/*
 * Simulates the readout of one plane row of the contact image sensor. The constructor fixes each
 * element's gain and dark offset from the seed and fills a table of normal deviates; mode()
 * averages elements into the sensor pixels of a resolution and shift and caches the result;
 * readRow turns the scene's row into 16-bit counts, applies the shading table from controller
 * memory and packs the samples. The noise state rng_ runs on from one readRow to the next until
 * startJob restarts it.
 */
#include "sim/sensor.h"

#include <algorithm>
#include <cmath>

#include "sim/sensor_response.h"

namespace zrt::sim {
namespace {

constexpr size_t kNormalTableBits = 12;

// xorshift64 with shifts 13, 7, 17: a state of 0 stays 0 forever, hence the checks that replace 0
// with 1.
uint64_t Next(uint64_t& s) {
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
}

double Uniform(uint64_t& s) { return double(Next(s) >> 11) / double(1ull << 53); }

}  // namespace

Sensor::Sensor(const SimOptions& options, const Scene& scene)
    : scene_(scene),
      gain_(kSensorElements),
      dark_(kSensorElements),
      normal_(size_t(1) << kNormalTableBits),
      seed_(options.seed * 0x2545F4914F6CDD1Dull + 0x9E3779B97F4A7C15ull),
      rng_(seed_),
      noiseScale_(options.noise),
      leak_(options.faults.sensorLeak) {
    if (rng_ == 0) rng_ = 1;
    uint64_t spreadRng = rng_ ^ 0x5DEECE66Dull;
    double spread = options.spreadPercent / 100.0;
    for (int e = 0; e < kSensorElements; ++e) {
        gain_[e] = float(1.0 + spread * (2 * Uniform(spreadRng) - 1));
        dark_[e] = float(kDarkLevel * (1.0 + spread * (2 * Uniform(spreadRng) - 1)));
    }
    // Sums of three uniform deviates: bell-shaped, bounded, variance 1.
    uint64_t noiseRng = rng_ ^ 0xA0761D6478BD642Full;
    // Each uniform has variance 1/12; the sum of three, centred by 1.5 and doubled, has variance 4
    // * 3/12 = 1 and lies in [-3, 3).
    for (float& v : normal_) v = float(2 * (Uniform(noiseRng) + Uniform(noiseRng) + Uniform(noiseRng) - 1.5));
}

void Sensor::startJob(uint64_t job) {
    // SplitMix64 of the seed and the job: well spread, never 0 for long.
    uint64_t z = seed_ + job * 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    rng_ = z ^ (z >> 31);
    if (rng_ == 0) rng_ = 1;
}

int Sensor::windowStart(int resolution) {
    if (resolution <= 600) return 388;
    if (resolution <= 1200) return 389;
    return 556;
}

// Tables are built once per resolution and shift; std::map keeps the returned reference valid when
// later modes are added.
const Sensor::ModeTable& Sensor::mode(int resolution, int shift) {
    auto key = std::make_pair(resolution, shift);
    auto found = modes_.find(key);
    if (found != modes_.end()) return found->second;
    ModeTable table;
    int step = 4800 / resolution;
    int start = windowStart(resolution);
    // At 600 dpi: step 8, and the table spans 388 + 5152 + 16 = 5556 pixels; pixels outside the
    // elements keep gain 0 and the mean dark level.
    int pixels = start + kSensorElements / step + 16;
    table.step = step;
    // Pixel start's left edge falls on element shift: at 600 dpi and shift 0, x0 = -3104 - 377 =
    // -3481, so pixel 388 starts at x = -377, element 0.
    table.x0 = long(shift) - long(start) * step - kLeadInElements;
    table.gain.assign(size_t(pixels), 0.f);
    table.dark.assign(size_t(pixels), float(kDarkLevel));
    for (int q = start; q < pixels; ++q) {
        int e0 = (q - start) * step + shift;
        double g = 0, d = 0;
        int n = 0;
        for (int e = e0; e < e0 + step && e < kSensorElements; ++e, ++n) {
            g += gain_[size_t(e)];
            d += dark_[size_t(e)];
        }
        if (n == 0) continue;
        // Gain is divided by step, dark by n: a last pixel with fewer elements gets proportionally
        // less light but a full dark level.
        table.gain[size_t(q)] = float(g / step);
        table.dark[size_t(q)] = float(d / n);
    }
    return modes_.emplace(key, std::move(table)).first->second;
}

void Sensor::readRow(const RowReadout& r, const ControllerMemory& memory, std::vector<uint8_t>& out) {
    const ModeTable& m = mode(r.resolution, r.modeShift);
    const size_t reduction = size_t(std::max(1, r.reduction));
    // A remainder shorter than the reduction is dropped: start 0, end 10 and reduction 3 give 3
    // samples over 9 pixels.
    const size_t samples = r.end >= r.start ? (size_t(r.end) - r.start + 1) / reduction : 0;
    const size_t count = samples * reduction;
    out.resize(samples * (r.eightBit ? 1 : 2));
    if (samples == 0) return;

    PixelGrid grid;
    grid.pitch = m.step;
    grid.x0 = m.x0 + long(r.start) * m.step;
    grid.count = count;
    sceneRow_.resize(count);
    if (r.filmLamp) {
        scene_.transmissionRow(grid, r.y0, r.y1, r.channel, r.filmSteps, sceneRow_.data());
    } else {
        scene_.reflectanceRow(grid, r.y0, r.y1, r.channel, sceneRow_.data());
    }

    const double* lamp = r.filmLamp ? kFilmLamp : kDocumentLamp;
    const float light = float(lamp[r.channel] * r.exposure);
    const float darkExtra = leak_ ? float(kLeakingDarkLevel - kDarkLevel) : 0.f;
    const float noiseBase = float(24 * noiseScale_), noiseSlope = float(0.002 * noiseScale_);
    const bool noisy = noiseScale_ > 0;
    // Pixels left of the dead lamp segment get no light.
    const double darkPixels = std::ceil((r.darkBelowX - double(grid.x0) - m.step / 2.0) / double(m.step));
    const size_t dark = darkPixels <= 0 ? 0 : std::min(count, size_t(darkPixels));
    const size_t tablePixels = m.gain.size();
    const uint16_t* shading = nullptr;
    // The direct pointer is used only when the window's whole table fits in table memory;
    // otherwise each word is fetched through tableWord.
    if (r.shading && uint64_t(r.shadingBase) + 2 * (uint64_t(r.start) + count) <= kTableMemoryWords)
        shading = memory.tableWords() + r.shadingBase + 2 * size_t(r.start);
    uint64_t rng = rng_;
    uint8_t* dst = out.data();

    for (size_t s = 0; s < samples; ++s) {
        uint32_t sum = 0;
        for (size_t k = 0; k < reduction; ++k) {
            const size_t i = s * reduction + k;
            const size_t q = size_t(r.start) + i;
            int32_t value = int32_t(kDarkLevel);
            if (q < tablePixels) {
                const float seen = r.filmLamp ? sceneRow_[i] : SensorResponse(r.channel, sceneRow_[i]);
                const float signal = i < dark ? 0.f : light * m.gain[q] * seen;
                float raw = m.dark[q] + darkExtra + signal;
                // Noise grows with the signal: at noise 1 and a signal of 40000 counts the deviate
                // is scaled by 24 + 80 = 104; the top 12 bits of the generator pick the table
                // entry.
                if (noisy) raw += (noiseBase + noiseSlope * signal) * normal_[Next(rng) >> (64 - kNormalTableBits)];
                value = raw <= 0 ? 0 : raw >= 65535 ? 65535 : int32_t(raw);
            }
            if (r.shading) {
                const int16_t offset =
                    int16_t(shading ? shading[2 * i] : memory.tableWord(r.shadingBase + 2 * uint32_t(q)));
                const uint16_t gain =
                    shading ? shading[2 * i + 1] : memory.tableWord(r.shadingBase + 2 * uint32_t(q) + 1);
                // The gain is fixed point with 14 fraction bits: value 3000, offset -2500 and gain
                // 32768 give (500 * 32768) >> 14 = 1000.
                const int64_t corrected = ((int64_t(value) + offset) * gain) >> 14;
                value = int32_t(std::clamp<int64_t>(corrected, 0, 65535));
            }
            sum += uint32_t(value);
        }
        // Most rows are not reduced: no division per sample for them.
        const uint16_t sample = uint16_t(reduction == 1 ? sum : sum / uint32_t(reduction));
        // Eight-bit samples keep the high byte, mapped through gamma table gammaTable unless it is
        // -1, the tables lying 0x200 entries apart; 16-bit samples go low byte first.
        if (r.eightBit) {
            const uint8_t high = uint8_t(sample >> 8);
            *dst++ = r.gammaTable < 0 ? high : memory.gammaByte(uint32_t(r.gammaTable) * 0x200 + high);
        } else {
            *dst++ = uint8_t(sample & 0xFF);
            *dst++ = uint8_t(sample >> 8);
        }
    }
    rng_ = rng;
}

}  // namespace zrt::sim
