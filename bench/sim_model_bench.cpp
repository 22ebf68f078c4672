// The virtual scanner's image data rate: 48-bit colour document jobs 100 mm
// wide with shading, programmed and read over the wire as the engine does,
// beside a plain pass over the same bytes. The link the model stands for
// moves 53 MB/s (USB 2.0), so anything below that slows every scan down.
#include <benchmark/benchmark.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "tests/sim/wire.h"

namespace zrt::sim::test {
namespace {

constexpr uint32_t kWidthUnits = 18898;  // 100 mm

struct Setup {
    int dpi, modePulses, sensorDpi, windowStart, reductionBits;
    uint32_t linePeriod;
    uint32_t rows;  // lines per timed job
};

// The engine's programming of a 48-bit colour document job at these
// resolutions (sensor mode, window, line period, constant step period).
Setup ForDpi(int dpi) {
    switch (dpi) {
    case 75: return {75, 1, 600, 388, 3, 11776, 1000};
    case 300: return {300, 1, 600, 388, 1, 5600, 1500};
    case 1200: return {1200, 2, 1200, 389, 0, 10720, 400};
    default: return {2400, 4, 4800, 556, 1, 42880, 200};
    }
}

Job DocumentJob(const Setup& s) {
    Job j;
    j.modePulses = s.modePulses;
    const uint32_t step = 4800 / uint32_t(s.sensorDpi);
    const uint32_t reduction = 1u << s.reductionBits;
    uint32_t w = kWidthUnits / step;
    w -= w % reduction;
    const uint32_t n = w / reduction;
    const uint32_t pad = (16 - n % 16) % 16;
    j.start = uint32_t(s.windowStart) + uint32_t(2.0 * s.sensorDpi / 25.4);
    j.end = j.start + w + pad * reduction - 1;
    j.reductionBits = s.reductionBits;
    j.shading = true;
    j.linePeriod = s.linePeriod;
    j.exposure[0] = j.exposure[1] = j.exposure[2] = uint16_t(s.linePeriod / 2);
    j.stepPeriod =
        uint16_t(std::min<uint64_t>(0xFFFF, uint64_t(s.dpi) * s.linePeriod * 3 / (s.dpi < 1200 ? 1200 : 4800)));
    j.rows = s.rows * 3;
    return j;
}

void BM_ModelDocument48(benchmark::State& state) {
    const Setup s = ForDpi(int(state.range(0)));
    const Job j = DocumentJob(s);
    SimOptions options;
    options.film = FilmKind::None;
    Wire wire(options);
    // Shading tables of the second memory layout: offset 0, gain 1.0.
    const uint32_t bases[3] = {0x000000, 0x020000, 0x040000};
    std::vector<uint16_t> table(size_t(j.end + 1) * 2);
    for (size_t q = 0; q <= j.end; ++q) table[2 * q + 1] = 0x4000;
    for (uint32_t base : bases) wire.writeWords(base, table);
    std::vector<uint8_t> data;
    size_t bytes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        wire.model->setCarriageSteps(1495);
        wire.program(j);
        wire.write(0x01, 0x02);  // 16-bit samples, memory layout 1
        state.ResumeTiming();
        if (!wire.start() || !wire.readImage(j.rowBytes() * j.rows, data) || !wire.waitIdle()) {
            state.SkipWithError("the job did not deliver its lines");
            return;
        }
        bytes += data.size();
        benchmark::DoNotOptimize(data.data());
    }
    state.SetBytesProcessed(int64_t(bytes));
    state.counters["line_bytes"] = double(j.rowBytes() * 3);
}
BENCHMARK(BM_ModelDocument48)->Arg(75)->Arg(300)->Arg(1200)->Arg(2400)->Unit(benchmark::kMillisecond);

// The floor: one read and one copy of a job's bytes, as a host does.
void BM_PlainPass(benchmark::State& state) {
    const Job j = DocumentJob(ForDpi(int(state.range(0))));
    std::vector<uint8_t> source(j.rowBytes() * j.rows, 0x5A), copy(source.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), source.data(), source.size());
        benchmark::DoNotOptimize(std::accumulate(copy.begin(), copy.end(), uint64_t(0)));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(source.size()));
}
BENCHMARK(BM_PlainPass)->Arg(75)->Arg(300)->Arg(1200)->Arg(2400)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zrt::sim::test
