// Line assembly from the ring into the caller's buffer, filtered and
// unfiltered, beside a plain memcpy of the same output bytes: each case
// reports the memcpy rate measured in the same run (counter memcpy) and how
// many times slower than it the assembly is (x_memcpy).
#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/core/scan_state.h"
#include "engine/core/scanner_engine.h"
#include "engine/pipeline/line_assembly.h"
#include "engine/pipeline/line_filter.h"
#include "engine/pipeline/scan_ring.h"
#include "engine/pipeline/scan_start.h"

namespace zrt {
namespace {

constexpr uint32_t kDocumentUnits = 40832;
constexpr uint32_t kBatchBytes = 1 << 20;  // output bytes per timed batch

struct Scan {
    std::unique_ptr<ScannerEngine> engine = std::make_unique<ScannerEngine>();
    std::vector<uint8_t> rawLine;
    std::vector<uint8_t> out;
    uint32_t linesPerBatch = 0;
    uint32_t outputLineBytes = 0;
};

// A raw line as the sensor gives it: in each plane a slowly changing scene
// over most of the sample range with a little noise on every sample, so
// that neighbouring samples are close, as in any scan, and the 48-bit
// gamma look-ups meet the tables as a scan's would.
std::vector<uint8_t> SceneLine(uint32_t length, uint8_t planes, uint32_t sampleBytes) {
    std::vector<uint8_t> line(length);
    const size_t samples = length / sampleBytes, perPlane = samples / planes;
    const double top = sampleBytes == 2 ? 65535.0 : 255.0;
    uint32_t noise = 12345;
    for (size_t k = 0; k < samples; ++k) {
        const double phase = double(k % perPlane) / 700.0 + double(k / perPlane);
        noise = noise * 1664525u + 1013904223u;
        const double jitter = (double(noise >> 22) / 1023.0 - 0.5) * 0.01;
        const double v = std::clamp(0.5 + 0.4 * std::sin(phase) + jitter, 0.0, 1.0) * top;
        const auto sample = static_cast<uint16_t>(v);
        std::memcpy(&line[k * sampleBytes], &sample, sampleBytes);  // little-endian host
    }
    return line;
}

// A document scan (or, for a filtered 48-bit line, a three-channel film
// scan, the only 48-bit lines that are smoothed) across the whole bed,
// through the filter the engine chooses for it: three lines below 4800 dpi
// and one at 4800 for documents, the four-plane film filter for film.
std::unique_ptr<Scan> MakeScan(uint8_t depth, uint16_t dpi, bool filtered) {
    auto scan = std::make_unique<Scan>();
    ScannerEngine& e = *scan->engine;
    bool wide = depth == 48;
    uint8_t channels = depth == 8 ? 1 : 3;
    e.config.Source = LightSourceFromByte(wide && filtered ? 4 : 1);
    e.config.Depth = depth;
    e.config.Channels = channels;
    e.config.UseAG = 1;
    e.config.XRes = dpi;
    uint32_t pixels = kDocumentUnits * dpi / 4800;
    uint32_t sampleBytes = wide ? 2 : 1;
    e.progress.RawLineBytes = pixels * channels * sampleBytes;
    e.progress.RawLineExtra = 16 * channels * sampleBytes;
    e.progress.RawLinesLeft = 0xFFFFFFFF;
    uint32_t length = e.progress.RawLineBytes + e.progress.RawLineExtra;
    e.scan.Ring = std::make_unique<ScanRing>();
    if (filtered) {
        const FilterChoice choice = ChooseFilter(e.config);
        e.scan.Filter =
            std::make_unique<LineFilter>(length, e.progress.RawLineExtra, 0xFFFFFFFF, choice.kind, choice.strength);
    }
    e.progress.ReaderThread = std::make_unique<ReaderHandle>();
    for (auto& slot : e.gamma.slot) {
        slot.resize(65536);
        for (uint32_t v = 0; v < 65536; ++v) slot[v] = static_cast<uint16_t>(65535 - v);
    }
    scan->rawLine = SceneLine(length, channels, sampleBytes);
    scan->outputLineBytes = OutputLineBytes(e);
    scan->linesPerBatch = kBatchBytes / scan->outputLineBytes + 1;
    scan->out.resize(size_t{scan->linesPerBatch} * scan->outputLineBytes);
    return scan;
}

double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Bytes a second of memcpy between two buffers of `bytes`, in this thread's
// processor time like the benchmark's own figures.
double MemcpyRate(size_t bytes) {
    std::vector<uint8_t> src(bytes, 0x5A), dst(bytes);
    std::memcpy(dst.data(), src.data(), bytes);
    size_t copies = 0;
    double start = ThreadSeconds(), elapsed = 0;
    while (elapsed < 0.05 || copies < 8) {
        std::memcpy(dst.data(), src.data(), bytes);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
        ++copies;
        elapsed = ThreadSeconds() - start;
    }
    return double(bytes) * double(copies) / elapsed;
}

void BM_AssembleLines(benchmark::State& state) {
    auto depth = static_cast<uint8_t>(state.range(0));
    auto dpi = static_cast<uint16_t>(state.range(1));
    bool filtered = state.range(2) != 0;
    auto scan = MakeScan(depth, dpi, filtered);
    ScannerEngine& e = *scan->engine;
    uint32_t length = static_cast<uint32_t>(scan->rawLine.size());
    double assembling = 0;  // seconds of this thread in the timed part
    for (auto _ : state) {
        state.PauseTiming();
        for (uint32_t i = 0; i < scan->linesPerBatch + 1; ++i) {
            if (e.scan.Ring->freeSpace() >= length) e.scan.Ring->put(scan->rawLine.data(), length);
        }
        state.ResumeTiming();
        double start = ThreadSeconds();
        for (uint32_t i = 0; i < scan->linesPerBatch; ++i) {
            if (!AssembleLine(e, scan->out.data() + size_t{i} * scan->outputLineBytes)) {
                state.SkipWithError("line failed");
                return;
            }
        }
        benchmark::DoNotOptimize(scan->out.data());
        benchmark::ClobberMemory();
        assembling += ThreadSeconds() - start;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * scan->out.size());
    const double memcpyRate = MemcpyRate(scan->out.size());
    const double rate = double(state.iterations()) * double(scan->out.size()) / assembling;
    state.counters["memcpy"] =
        benchmark::Counter(memcpyRate, benchmark::Counter::kDefaults, benchmark::Counter::kIs1024);
    state.counters["x_memcpy"] = memcpyRate / rate;
    e.progress.ReaderThread->ExitCode = 1;
}

void BM_MemcpySameBytes(benchmark::State& state) {
    auto scan = MakeScan(static_cast<uint8_t>(state.range(0)), static_cast<uint16_t>(state.range(1)), false);
    std::vector<uint8_t> src(scan->out.size(), 0x5A);
    for (auto _ : state) {
        std::memcpy(scan->out.data(), src.data(), src.size());
        benchmark::DoNotOptimize(scan->out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * src.size());
}

void Shapes(benchmark::internal::Benchmark* b, bool withFilter) {
    for (int depth : {8, 24, 48})
        for (int dpi : {600, 4800})
            for (int filtered : {0, 1})
                if (withFilter || filtered == 0) b->Args({depth, dpi, filtered});
}

BENCHMARK(BM_AssembleLines)->Apply([](auto* b) { Shapes(b, true); }) -> ArgNames({"depth", "dpi", "filtered"});
BENCHMARK(BM_MemcpySameBytes)->Apply([](auto* b) { Shapes(b, false); }) -> ArgNames({"depth", "dpi", "filtered"});

}  // namespace
}  // namespace zrt
