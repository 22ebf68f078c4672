// zrtscan's image writers on a 300 dpi A4 page of 24-bit lines (2552 x 3508):
// throughput of JPEG and Deflate TIFF beside an uncompressed TIFF of the
// same lines, all written to a temporary file. The page is a smooth
// gradient with sensor-like noise, so that the compressors meet what a
// scan gives them rather than flat colour.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <vector>

#include "imageio/writer_factory.h"

namespace {

using zrt::imageio::FileType;

constexpr uint32_t kWidth = 2552, kHeight = 3508;
constexpr uint32_t kRowsPerCall = 64;  // as ReadScan delivers a block

const std::vector<uint8_t>& Page() {
    static const std::vector<uint8_t> page = [] {
        std::vector<uint8_t> p(size_t{kWidth} * kHeight * 3);
        std::mt19937 random(5617);
        std::normal_distribution<double> noise(0.0, 1.5);
        for (uint32_t y = 0; y < kHeight; ++y)
            for (uint32_t x = 0; x < kWidth; ++x)
                for (uint32_t c = 0; c < 3; ++c) {
                    const double v = 40.0 + 170.0 * x / kWidth + 30.0 * c * y / kHeight + noise(random);
                    p[(size_t{y} * kWidth + x) * 3 + c] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
                }
        return p;
    }();
    return page;
}

void WritePage(benchmark::State& state, FileType type, const char* compress) {
    const std::vector<uint8_t>& page = Page();
    zrt::imageio::WriteOptions options;
    options.compress = compress;
    const zrt::imageio::ImageFormat format{kWidth, kHeight, 3, 8, 300};
    long fileBytes = 0;
    for (auto _ : state) {
        std::FILE* file = std::tmpfile();
        auto writer = zrt::imageio::CreateImageWriter(type);
        bool ok = writer->begin(file, format, options);
        for (uint32_t row = 0; ok && row < kHeight; row += kRowsPerCall) {
            const uint32_t rows = std::min(kRowsPerCall, kHeight - row);
            ok = writer->writeRows(&page[size_t{row} * kWidth * 3], rows);
        }
        ok = ok && writer->finish();
        std::fflush(file);
        fileBytes = std::ftell(file);
        std::fclose(file);
        if (!ok) state.SkipWithError(writer->error().c_str());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(page.size()));
    state.counters["file_MiB"] = fileBytes / 1048576.0;
}

void BM_TiffUncompressed(benchmark::State& s) { WritePage(s, FileType::Tiff, "none"); }
void BM_TiffDeflate(benchmark::State& s) { WritePage(s, FileType::Tiff, "deflate"); }
void BM_TiffLzw(benchmark::State& s) { WritePage(s, FileType::Tiff, "lzw"); }
void BM_Jpeg(benchmark::State& s) { WritePage(s, FileType::Jpeg, "none"); }
void BM_Png(benchmark::State& s) { WritePage(s, FileType::Png, "none"); }
void BM_PdfJpegPage(benchmark::State& s) { WritePage(s, FileType::Pdf, "none"); }

BENCHMARK(BM_TiffUncompressed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TiffDeflate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TiffLzw)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Jpeg)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Png)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PdfJpegPage)->Unit(benchmark::kMillisecond);

}  // namespace
