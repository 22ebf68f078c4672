// OCR of a full A4 page of text at 300 dpi (2480 x 3508 grey), as a
// searchable PDF of a scanned letter needs it, on one core, as the recogniser keeps
// Tesseract on the calling thread. The page is rendered with ImageMagick in
// DejaVu Serif, 11 point, 46 lines of ordinary words.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "scanning/ocr.h"

namespace {

// Renders the text through ImageMagick into a temporary binary PGM and reads it back; every
// failure path leaves width at zero, or returns the page as constructed, for the benchmark to
// check.
zrt::scanning::PageImage RenderPage() {
    static const char* words[] = {"account", "letter",  "paid",   "the",    "of",      "invoice", "March",
                                  "receipt", "kindly",  "number", "and",    "in",      "full",    "reply",
                                  "office",  "between", "nine",   "five",   "Monday",  "Friday",  "regards",
                                  "team",    "2026",    "4711",   "please", "records", "page",    "question"};
    std::string text;
    // A fixed seed, so every run recognises the same page.
    unsigned seed = 5617;
    for (int line = 0; line < 46; ++line) {
        std::string row;
        while (row.size() < 70) {
            seed = seed * 1103515245u + 12345u;
            // Whole words are added until the row reaches 70 characters, so rows run slightly past
            // that length.
            row += std::string(row.empty() ? "" : " ") + words[(seed >> 16) % (sizeof words / sizeof *words)];
        }
        text += row + (line % 9 == 8 ? ".\n\n" : "\n");
    }
    const std::filesystem::path file = std::filesystem::temp_directory_path() / "zrt-ocr-bench.pgm";
    const std::string command =
        "convert -size 2480x3508 xc:white -font /usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf "
        "-density 300 -pointsize 11 -fill black -annotate +250+300 '" +
        text + "' -depth 8 " + file.string();
    zrt::scanning::PageImage page;
    if (std::system(command.c_str()) != 0) return page;
    std::unique_ptr<FILE, int (*)(FILE*)> in(std::fopen(file.c_str(), "rb"), std::fclose);
    unsigned width = 0, height = 0, maxval = 0;
    // P5 header: width, height and maximum value, separated by whitespace.
    if (!in || std::fscanf(in.get(), "P5 %u %u %u", &width, &height, &maxval) != 3) return page;
    // Skips the one whitespace byte between the header and the binary samples.
    std::fgetc(in.get());
    page.width = width;
    page.height = height;
    page.dpi = 300;
    // One byte per pixel, matching the 8-bit depth the convert command asks for.
    page.pixels.resize(size_t{width} * height);
    if (std::fread(page.pixels.data(), 1, page.pixels.size(), in.get()) != page.pixels.size()) page.width = 0;
    std::filesystem::remove(file);
    return page;
}

void BM_OcrA4Page300dpi(benchmark::State& state) {
    // Rendered outside the timed loop, so only recognition is measured.
    const zrt::scanning::PageImage page = RenderPage();
    if (page.width == 0) {
        state.SkipWithError("could not render the page (ImageMagick)");
        return;
    }
    zrt::scanning::TextRecogniser recogniser("eng");
    size_t words = 0;
    for (auto _ : state) words = recogniser.recognise(page).size();
    state.counters["words"] = static_cast<double>(words);
}
// A fixed three runs, since each one recognises a whole page.
BENCHMARK(BM_OcrA4Page300dpi)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
