// The PDF text layer read back as a reader reads it: pdftotext must give
// the words, in their lines and order, whatever their alphabet.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "imageio/image_writer.h"
#include "imageio/pdf_text_layer.h"
#include "imageio/writer_factory.h"
#include "tests/platform/test_environment.h"

namespace zrt::imageio {
namespace {

std::string Output(const std::string& command) {
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    char buffer[4096];
    size_t n;
    while (pipe && (n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0) out.append(buffer, n);
    return out;
}

TEST(TextLayerCodes, Utf8BecomesUnicodeValuesAndBadBytesBecomeReplacements) {
    const struct {
        std::string utf8;
        std::vector<uint16_t> codes;
    } cases[] = {
        {"Ab", {0x41, 0x62}},
        {"\xC3\xBC\xE2\x82\xAC", {0xFC, 0x20AC}},  // u-umlaut, euro sign
        {"\xF0\x9F\x98\x80x", {0xFFFD, 'x'}},      // outside the plane: replaced, the next kept
        {"\xC3", {0xFFFD}},                        // cut short
        {"\xE2\x28\xA1", {0xFFFD, 0x28, 0xFFFD}},  // a broken sequence does not swallow what follows
        {"\xED\xA0\x80", {0xFFFD}},                // an encoded surrogate
    };
    for (const auto& c : cases) EXPECT_EQ(TextLayerCodes(c.utf8), c.codes) << c.utf8;
}

TEST(PdfTextLayer, WordsCopyOutInTheirLinesWithAccentsAndOtherAlphabets) {
    zrt::test::ScratchDir dir;
    const std::string path = dir.file("text.pdf");
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    auto writer = CreateImageWriter(FileType::Pdf);
    const ImageFormat format{600, 300, 1, 8, 100};
    WriteOptions options;
    options.compress = "deflate";
    ASSERT_TRUE(writer->begin(file, format, options));
    std::vector<uint8_t> white(600 * 300, 255);
    ASSERT_TRUE(writer->writeRows(white.data(), 300));
    // Two lines; the second's words given out of order, as a recogniser may.
    const std::vector<TextWord> words = {
        {"Grüße,", 20, 20, 120, 30, 45},     {"café", 160, 20, 80, 30, 45},  {"Ωμέγα", 260, 20, 110, 30, 45},
        {"(total)", 200, 120, 140, 30, 145}, {"line", 20, 120, 80, 30, 145}, {"two", 110, 120, 70, 30, 145},
    };
    ASSERT_TRUE(writer->setPageText(words));
    ASSERT_TRUE(writer->finish());
    std::fclose(file);
    const std::string text = Output("pdftotext -layout " + path + " - 2>&1");
    EXPECT_NE(text.find("Grüße, café Ωμέγα"), std::string::npos) << text;
    EXPECT_NE(text.find("line two (total)"), std::string::npos) << text;
    // And the file is sound.
    EXPECT_EQ(Output("qpdf --check " + path + " >/dev/null 2>&1 && echo ok"), "ok\n");
}

}  // namespace
}  // namespace zrt::imageio
