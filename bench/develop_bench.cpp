// Developing one 35 mm frame scanned at 2400 dpi (24 x 36 mm, RGBI, 62 MB):
// the whole development on one thread and on every processor, its steps
// apart, beside one plain pass over the same samples, which is the least
// any step over the frame costs. Every figure is in bytes of RGBI input a
// second, so they compare directly.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numeric>
#include <thread>

#include "develop/colour_noise.h"
#include "develop/develop.h"

namespace {

using namespace zrt::develop;

constexpr uint32_t kWidth = 2268, kHeight = 3402;  // 24 x 36 mm at 2400 dpi

// A negative with smooth tones, grain, and a few dozen specks in every channel.
const Image16& Frame() {
    static const Image16 frame = [] {
        Image16 f(kWidth, kHeight, 4);
        uint64_t seed = 1;
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x) {
                const double u = double(x) / kWidth, v = double(y) / kHeight;
                seed = seed * 6364136223846793005ull + 1442695040888963407ull;
                const double grain = 0.01 * (double(seed >> 40) / double(1 << 24) - 0.5);
                const double d = 0.2 + 1.5 * u * v + grain;
                const bool speck = ((x / 97) * 31 + (y / 89) * 17) % 23 == 0 && (x % 97) < 12 && (y % 89) < 12;
                const double through = speck ? 0.03 : 1.0;
                f.at(x, y, 0) = uint16_t(65535 * 0.80 * std::pow(10.0, -d) * through);
                f.at(x, y, 1) = uint16_t(65535 * 0.55 * std::pow(10.0, -d * 1.05) * through);
                f.at(x, y, 2) = uint16_t(65535 * 0.35 * std::pow(10.0, -d * 1.1) * through);
                f.at(x, y, 3) = uint16_t(65535 * 0.90 * through);
            }
        return f;
    }();
    return frame;
}

int64_t FrameBytes() { return int64_t(Frame().samples.size() * 2); }

DevelopSettings Negative() {
    DevelopSettings s;
    s.inversion.base.rgb = {0.80 * 65535, 0.55 * 65535, 0.35 * 65535};
    s.cleaning.dpi = 2400;
    return s;
}

void BM_PlainPass(benchmark::State& state) {
    const Image16& f = Frame();
    for (auto _ : state) {
        uint64_t sum = std::accumulate(f.samples.begin(), f.samples.end(), uint64_t(0));
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * FrameBytes());
}
BENCHMARK(BM_PlainPass)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole development, written into memory; the argument is the threads.
void BM_WholeDevelopment(benchmark::State& state) {
    const Image16& f = Frame();
    const DevelopSettings s = Negative();
    BandOptions bands;
    bands.threads = uint32_t(state.range(0));
    for (auto _ : state) {
        DevelopResult r = Develop(f, s, bands);
        benchmark::DoNotOptimize(r.positive.samples.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * FrameBytes());
}
BENCHMARK(BM_WholeDevelopment)
    ->Arg(1)
    ->Arg(std::max(2u, std::thread::hardware_concurrency()))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The steps on one thread, for where the time goes.
void BM_Inversion(benchmark::State& state) {
    const Image16& f = Frame();
    const InversionSettings s = Negative().inversion;
    for (auto _ : state) {
        const Levels levels = AutoLevels(f, {}, s, 2400 / 48);
        Image16 positive = Invert(f, levels, s);
        benchmark::DoNotOptimize(positive.samples.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * FrameBytes());
}
BENCHMARK(BM_Inversion)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ColourNoiseSmoothing(benchmark::State& state) {
    const Image16& f = Frame();
    for (auto _ : state) {
        Image16 work = SmoothColourNoise(f, {}, 4);  // the radius used at 2400 dpi
        benchmark::DoNotOptimize(work.samples.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * FrameBytes());
}
BENCHMARK(BM_ColourNoiseSmoothing)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_InfraredCleaning(benchmark::State& state) {
    const Image16& f = Frame();
    const InversionSettings s = Negative().inversion;
    const Image16 positive = Invert(f, AutoLevels(f, {}, s, 2400 / 48), s);
    const CleanSettings clean = Negative().cleaning;
    for (auto _ : state) {
        Image16 work = positive;
        const std::vector<uint8_t> mask = DefectMask(f, clean);
        FillDefects(work, mask, clean);
        benchmark::DoNotOptimize(work.samples.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * FrameBytes());
}
BENCHMARK(BM_InfraredCleaning)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
