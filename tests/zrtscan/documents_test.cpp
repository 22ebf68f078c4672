// zrtscan on documents and photos as a user runs it, on pages and prints
// rendered here and laid on the virtual scanner's glass: searchable PDFs
// read back by pdftotext, line art against the grey scan it came from,
// paper sizes, and prints found, cut out and set upright.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/platform/test_environment.h"
#include "tests/support/correlation.h"

namespace zrt::test {
namespace {

// ImageMagick renders the letter with this font file, so the file must exist for the suite's setup
// to pass.
const char* const kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf";

// This text is rendered onto the scanned page and also serves as the reference that OCR output is
// scored against.
const char* const kLetter =
    "Dear Mrs Whitfield, thank you for your letter of 14 March.\n"
    "The invoice number 4711 was paid in full on the 2nd of April;\n"
    "a copy of the receipt is enclosed with this reply. Should you\n"
    "have further questions, call us on 0161 496 0734 between nine\n"
    "and five, Monday to Friday. With kind regards, the accounts team.";

// A code of -1 means the command could not be started or did not exit normally.
struct Result {
    int code = -1;
    std::string out;
};

// Runs a command through the shell and collects only its standard output. A command that must
// capture its errors has to redirect them itself.
Result Shell(const std::string& command) {
    Result r;
    // The pclose deleter closes the pipe on any path. Before the explicit pclose, the pointer is
    // released so that the exit status can be read and the pipe is not closed twice.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    char buffer[4096];
    size_t n;
    while (pipe && (n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0) r.out.append(buffer, n);
    const int status = pipe ? pclose(pipe.release()) : -1;
    // A command killed by a signal yields -1, not its status.
    r.code = status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

struct Grey {
    uint32_t width = 0, height = 0;
    std::vector<double> pixels;  // 0..1, the mean of the samples; 1-bit images as 0 or 1
    // Truncates the coordinates and clamps them to the image. For example, x = -3 reads column 0
    // and x = width + 5 reads column width - 1.
    double at(double x, double y) const {
        const uint32_t ix = std::min(width - 1, uint32_t(std::max(0.0, x)));
        const uint32_t iy = std::min(height - 1, uint32_t(std::max(0.0, y)));
        return pixels[size_t{iy} * width + ix];
    }
};

// Any 8-bit or 1-bit grey or RGB TIFF, whatever its compression.
Grey ReadTiff(const std::string& path, std::string* compression = nullptr) {
    Grey image;
    std::unique_ptr<TIFF, void (*)(TIFF*)> tiff(TIFFOpen(path.c_str(), "r"), TIFFClose);
    if (!tiff) return image;
    // These defaults stand when a tag is absent; with no photometric tag, the image is read as
    // min-is-black.
    uint16_t spp = 1, bits = 8, photometric = PHOTOMETRIC_MINISBLACK, scheme = 0;
    TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &image.width);
    TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &image.height);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(tiff.get(), TIFFTAG_PHOTOMETRIC, &photometric);
    TIFFGetField(tiff.get(), TIFFTAG_COMPRESSION, &scheme);
    // For example, "4/1" means CCITT Group 4 with one bit per sample.
    if (compression) *compression = std::to_string(scheme) + "/" + std::to_string(bits);
    std::vector<uint8_t> row(TIFFScanlineSize(tiff.get()));
    image.pixels.resize(size_t{image.width} * image.height);
    for (uint32_t y = 0; y < image.height; ++y) {
        // A read error returns an empty image of width 0, which the tests' size assertions then
        // catch.
        if (TIFFReadScanline(tiff.get(), row.data(), y) < 0) return Grey{};
        for (uint32_t x = 0; x < image.width; ++x) {
            double v = 0;
            if (bits == 1) {
                // Pixel x sits in byte x / 8, most significant bit first. For example, x = 10 is
                // bit 5 of byte 1.
                v = (row[x / 8] >> (7 - x % 8)) & 1;
                // Inverting min-is-white images makes 1 mean white in every 1-bit image.
                if (photometric == PHOTOMETRIC_MINISWHITE) v = 1 - v;
            } else {
                // The samples are averaged. For example, an RGB pixel of 255, 0, 0 becomes 1/3.
                for (uint16_t s = 0; s < spp; ++s) v += row[size_t{x} * spp + s] / 255.0 / spp;
            }
            image.pixels[size_t{y} * image.width + x] = v;
        }
    }
    return image;
}

// Characters apart (Levenshtein) over the original's length, whitespace
// runs counted as one space.
double CharacterErrorRate(const std::string& original, const std::string& read) {
    // Squeezing turns whitespace runs into one space and drops leading and trailing space. For
    // example, "\n a \t\n b \n" becomes "a b".
    const auto squeeze = [](const std::string& s) {
        std::string out;
        for (char c : s) {
            const bool space = c == ' ' || c == '\n' || c == '\t' || c == '\f' || c == '\r';
            if (space && (out.empty() || out.back() == ' ')) continue;
            out += space ? ' ' : c;
        }
        while (!out.empty() && out.back() == ' ') out.pop_back();
        return out;
    };
    const std::string a = squeeze(original), b = squeeze(read);
    // Only two rows of the edit-distance table are kept, so memory grows with the length of the
    // text read, not with the product of both lengths.
    std::vector<size_t> previous(b.size() + 1), current(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) previous[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (size_t j = 1; j <= b.size(); ++j)
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (a[i - 1] != b[j - 1])});
        std::swap(previous, current);
    }
    return double(previous[b.size()]) / double(a.size());
}

// One scratch directory per suite holds the rendered scenes, the outputs and stderr.txt. The
// letter is rendered once, before the first test.
class Documents : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new ScratchDir();
        // The letter at 300 dpi, 11 point, on white paper 148 x 74 mm.
        const std::string letter = escaped(kLetter);
        // 1748 x 874 pixels at 300 dpi is 148 x 74 mm. For example, 1748 / 300 x 25.4 gives 148.0.
        ASSERT_EQ(Shell("convert -size 1748x874 xc:white -font " + std::string(kFont) +
                        " -density 300 -pointsize 11 -fill black -annotate +60+110 " + letter +
                        " -units PixelsPerInch -density 300 -type Grayscale " + file("letter.png"))
                      .code,
                  0);
    }
    static void TearDownTestSuite() { delete dir_; }

    // Wraps the text in single quotes for the shell and turns each embedded quote into '\''. For
    // example, it's becomes 'it'\''s'.
    static std::string escaped(const std::string& text) {
        std::string out = "'";
        for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return out + "'";
    }
    static std::string file(const std::string& name) { return dir_->file(name); }
    // Scans from the virtual device, using the named scene file as the glass. Standard error is
    // overwritten on every call, so errorOutput shows only the latest run.
    static Result zrtscan(const std::string& scene, const std::string& args) {
        // The engine's cache goes to the test's own directory.
        return Shell("TMPDIR=" + dir_->path().string() + " " + std::string(ZRT_TEST_BINARY_DIR) +
                     "/bin/zrtscan --device sim:scene=" + file(scene) + " " + args + " 2>" + file("stderr.txt"));
    }
    static std::string errorOutput() { return Shell("cat " + file("stderr.txt")).out; }

    static ScratchDir* dir_;
};

ScratchDir* Documents::dir_ = nullptr;

// Each mode must yield a PDF whose extracted text differs from the letter by less than 2 % of its
// characters.
TEST_F(Documents, OcrPdfGivesThePagesTextInColourAndGrey) {
    for (const char* mode : {"color24", "gray8"}) {
        const std::string pdf = file(std::string("letter-") + mode + ".pdf");
        const Result scan = zrtscan(
            "letter.png", "scan --resolution 300 --area 0,0,148,74 --mode " + std::string(mode) + " --ocr -o " + pdf);
        ASSERT_EQ(scan.code, 0) << errorOutput();
        const Result text = Shell("pdftotext " + pdf + " - 2>&1");
        ASSERT_EQ(text.code, 0) << text.out;
        const double rate = CharacterErrorRate(kLetter, text.out);
        std::printf("%s: character error rate %.2f %%\n", mode, 100 * rate);
        EXPECT_LT(rate, 0.02) << mode << ":\n" << text.out;
    }
}

// Standard error goes to a file, so each reason must appear in standard output, with exit code 2.
TEST_F(Documents, ImpossibleRequestsAreRefusedSayingWhyBeforeAnythingIsWritten) {
    const struct {
        std::string args, says;
    } cases[] = {
        {"scan --ocr -o x.png", "searchable PDF"},
        {"scan --ocr=xyz -o x.pdf", "tesseract-ocr-xyz"},
        {"scan --ocr=chi_sim -o x.pdf", "tesseract-ocr-chi-sim"},
        {"scan --ocr='eng;rm' -o x.pdf", "joined by +"},
        {"scan --ocr --mode color48 -o x.pdf", "8-bit"},
        {"scan --size Legal -o x.png", "larger than the glass"},
        {"scan --size A4 --area 0,0,10,10 -o x.png", "chooses the area"},
        {"scan --crop auto --source film -o x.png", "glass"},
        {"scan --threshold 100 -o x.png", "lineart"},
        {"scan --compress g4 -o x.tiff", "line art"},
        {"scan --mode lineart --compress g4 -o x.png", "TIFF"},
        {"scan --mode lineart -o x.jpeg", "JPEG"},
    };
    for (const auto& c : cases) {
        const Result r = zrtscan("letter.png", "--json " + c.args);
        EXPECT_EQ(r.code, 2) << c.args;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << c.args << ": " << r.out;
    }
    // These relative names would land in the current directory, not the scratch directory, so
    // their absence shows nothing was written.
    EXPECT_FALSE(std::filesystem::exists("x.pdf") || std::filesystem::exists("x.png"));
}

TEST_F(Documents, A4LineArtIsFaxCodedAndEqualsTheThresholdedGreyPage) {
    const Result grey = zrtscan("letter.png", "scan --size A4 --mode gray8 -o " + file("a4-grey.tiff"));
    ASSERT_EQ(grey.code, 0) << errorOutput();
    const Result art =
        zrtscan("letter.png", "--json scan --size a4 --mode lineart --compress g4 -o " + file("a4.tiff"));
    ASSERT_EQ(art.code, 0) << errorOutput();
    const Result info = Shell("tiffinfo " + file("a4.tiff") + " 2>&1");
    EXPECT_NE(info.out.find("Bits/Sample: 1"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("CCITT Group 4"), std::string::npos) << info.out;
    // 2480 x 3508 pixels is 210 x 297 mm at 300 dpi.
    EXPECT_NE(info.out.find("Image Width: 2480 Image Length: 3508"), std::string::npos) << info.out;

    // The threshold zrtscan chose is taken from its JSON report, so the comparison uses the same
    // cut.
    const int threshold = nlohmann::json::parse(art.out)["files"][0]["threshold"];
    const Grey page = ReadTiff(file("a4-grey.tiff")), bits = ReadTiff(file("a4.tiff"));
    ASSERT_EQ(page.width, 2480u);
    ASSERT_EQ(page.height, 3508u);
    ASSERT_EQ(bits.width, page.width);
    ASSERT_EQ(bits.height, page.height);
    size_t differ = 0, black = 0;
    for (size_t i = 0; i < page.pixels.size(); ++i) {
        // A grey pixel counts as white when its 0..255 level reaches the threshold. For example,
        // 0.5 rounds to 128, which is white at threshold 128.
        const bool white = std::lround(page.pixels[i] * 255) >= threshold;
        // After ReadTiff, a 1-bit pixel is 1 for white, so any value above 0.5 is white.
        differ += white != (bits.pixels[i] > 0.5);
        black += bits.pixels[i] < 0.5;
    }
    EXPECT_EQ(differ, 0u) << "threshold " << threshold;
    // The letter's ink and nothing else: a few percent of its 148 x 74 mm.
    EXPECT_GT(black, 15000u);
    EXPECT_LT(black, 120000u);
}

TEST_F(Documents, LineArtInEveryFormatIsOneBitAndAGivenThresholdIsKept) {
    const struct {
        std::string name, check, expect;
    } cases[] = {
        {"art.png", "head -c 25 FILE | tail -c 1 | od -An -tu1", "1"},  // the PNG header's bit depth
        {"art.pnm", "head -c 2 FILE", "P4"},
        {"art.pdf", "pdfimages -list FILE | awk 'NR==3 {print $6\"/\"$7}'", "gray/1"},
        {"art.tiff", "tiffinfo FILE | grep -c 'Bits/Sample: 1'", "1"},
    };
    for (const auto& c : cases) {
        const Result r = zrtscan(
            "letter.png", "--json scan --resolution 75 --size A6 --mode lineart --threshold 90 -o " + file(c.name));
        ASSERT_EQ(r.code, 0) << c.name << ": " << errorOutput();
        EXPECT_EQ(nlohmann::json::parse(r.out)["files"][0]["threshold"], 90) << c.name;
        std::string command = c.check;
        // Only the first FILE in the command is replaced by the output's path.
        command.replace(command.find("FILE"), 4, file(c.name));
        std::string out = Shell(command).out;
        // Spaces and newlines from od and grep output are stripped before the comparison.
        out.erase(std::remove_if(out.begin(), out.end(), [](char ch) { return ch == ' ' || ch == '\n'; }), out.end());
        EXPECT_EQ(out, c.expect) << c.name;
    }
}

// Three prints at 300 dpi, each bold shapes on a coloured ground, laid
// turned on white at the places given (their corners, in scene pixels).
// Every sample is 0 or 255, which read the same whatever transfer curve the
// scene file is taken to have; the grounds are dark in the green channel the
// preview finds prints by.
struct PrintOnScene {
    std::string draw;
    int width, height;
    // A positive angle turns the print clockwise on the glass.
    double angle;  // clockwise
    // The offset of the rotated print's bounding box on the scene, in pixels.
    int x, y;
};

// The third print has the largest area, 650 x 1004 pixels against 945 x 650 and 827 x 590. The
// automatic crop test therefore expects that print and its 25 degrees.
const PrintOnScene kPrints[] = {
    {"xc:'#0000ff' -fill white -draw 'circle 250,325 250,130' -fill black -draw 'rectangle 520,80 860,300' "
     "-fill '#ffff00' -draw 'polygon 520,560 860,560 690,360'",
     945, 650, 8, 120, 150},
    {"xc:'#ff0000' -fill black -draw 'rectangle 60,60 380,530' -fill white -draw 'ellipse 600,295 170,220 0,360' "
     "-fill '#00ffff' -draw 'rectangle 450,450 780,540'",
     827, 590, -15, 1350, 200},
    {"xc:'#ff00ff' -fill white -draw 'rectangle 80,80 570,420' -fill black -draw 'circle 325,700 325,560' "
     "-fill '#ffff00' -draw 'rectangle 80,880 570,950'",
     650, 1004, 25, 700, 1500},
};

// Adds to the letter a 2552 x 3508 pixel glass scene at 300 dpi, which holds the three prints
// rendered as TIFFs.
class Photos : public Documents {
protected:
    static void SetUpTestSuite() {
        Documents::SetUpTestSuite();
        std::string layout = "convert -size 2552x3508 xc:white";
        for (int i = 0; i < 3; ++i) {
            const PrintOnScene& p = kPrints[i];
            const std::string name = file("print" + std::to_string(i + 1) + ".tiff");
            ASSERT_EQ(Shell("convert -size " + std::to_string(p.width) + "x" + std::to_string(p.height) + " " + p.draw +
                            " -alpha off -depth 8 -type TrueColor " + name)
                          .code,
                      0);
            // Rotating with a white background grows each print's box, so the geometry offset
            // places the rotated box's corner, not the print's.
            layout += " \\( " + name + " -background white -rotate " + std::to_string(p.angle) + " \\) -geometry +" +
                      std::to_string(p.x) + "+" + std::to_string(p.y) + " -composite";
        }
        ASSERT_EQ(Shell(layout + " -units PixelsPerInch -density 300 -type TrueColor " + file("glass.png")).code, 0);
    }

    // The file against the print it should be: same size within 2 %, and
    // alike (correlation of grey levels over its inside).
    static void expectUprightCopy(const std::string& path, int print, uint32_t dpi) {
        const Grey made = ReadTiff(path), original = ReadTiff(file("print" + std::to_string(print + 1) + ".tiff"));
        ASSERT_GT(made.width, 0u) << path;
        // Converts the output's pixels to 300 dpi units. At 150 dpi, a 945-pixel print should come
        // out near 472 pixels, and 472 x 2 = 944 is within 2 %.
        const double scale = 300.0 / dpi;
        EXPECT_NEAR(made.width * scale, original.width, 0.02 * original.width) << path;
        EXPECT_NEAR(made.height * scale, original.height, 0.02 * original.height) << path;
        std::vector<double> a, b;
        // The inside: the outermost pixels mix print and glass.
        for (uint32_t y = made.height / 25; y < made.height - made.height / 25; ++y)
            for (uint32_t x = made.width / 25; x < made.width - made.width / 25; ++x) {
                a.push_back(made.at(x, y));
                b.push_back(
                    original.at((x + 0.5) * original.width / made.width, (y + 0.5) * original.height / made.height));
            }
        const double r = Correlation(a, b);
        std::printf("%s: %u x %u, correlation %.4f\n", path.c_str(), made.width, made.height, r);
        EXPECT_GE(r, 0.95) << path;
    }
};

// The prints must come out in kPrints order. The first two lie in one band near the top, left then
// right, and the third lies far below.
TEST_F(Photos, EachPrintIsWrittenUprightInReadingOrderWithItsTurn) {
    const Result r = zrtscan("glass.png", "--json photos --resolution 150 --format tiff -o " + file("photos"));
    ASSERT_EQ(r.code, 0) << errorOutput();
    const nlohmann::json photos = nlohmann::json::parse(r.out)["photos"];
    ASSERT_EQ(photos.size(), 3u) << r.out;
    for (int i = 0; i < 3; ++i) {
        const nlohmann::json& p = photos[i];
        char name[32];
        std::snprintf(name, sizeof name, "photo-%02d.tiff", i + 1);
        EXPECT_EQ(p["file"], file("photos/") + name);
        EXPECT_NEAR(p["angle"].get<double>(), kPrints[i].angle, 0.3) << name;
        // The first print's expected width is 945 x 25.4 / 300, or 80.0 mm, allowing 2 %.
        EXPECT_NEAR(p["size_mm"][0].get<double>(), kPrints[i].width * 25.4 / 300, 0.02 * kPrints[i].width * 25.4 / 300);
        EXPECT_FALSE(p.contains("note")) << p;
        expectUprightCopy(p["file"], i, 150);
    }
}

TEST_F(Photos, CropAutoCutsOutTheLargestPrintUpright) {
    const Result r = zrtscan("glass.png", "--json scan --resolution 75 --crop auto -o " + file("crop.tiff"));
    ASSERT_EQ(r.code, 0) << errorOutput();
    EXPECT_NEAR(nlohmann::json::parse(r.out)["files"][0]["crop"]["angle"].get<double>(), 25, 0.3);
    expectUprightCopy(file("crop.tiff"), 2, 75);
}

// The first print spans x 200 to 1145, exactly where the second begins, so the two touch. The
// third starts at x = -100, so 100 of its columns fall off the glass.
TEST_F(Photos, TouchingPrintsAndAPrintAtTheGlassEdgeAreReportedNotCutApart) {
    // The first two prints side by side, touching, one lower than the
    // other; the third pushed off the glass's left edge.
    ASSERT_EQ(Shell("convert -size 2552x3508 xc:white " + file("print1.tiff") + " -geometry +200+200 -composite " +
                    file("print2.tiff") + " -geometry +1145+400 -composite " + file("print3.tiff") +
                    " -geometry -100+1500 -composite -units PixelsPerInch -density 300 -type TrueColor " +
                    file("awkward.png"))
                  .code,
              0);
    const Result r = zrtscan("awkward.png", "--json photos --resolution 75 --format png -o " + file("awkward"));
    ASSERT_EQ(r.code, 0) << errorOutput();
    const nlohmann::json photos = nlohmann::json::parse(r.out)["photos"];
    ASSERT_EQ(photos.size(), 2u) << r.out;
    EXPECT_TRUE(photos[0]["irregular"].get<bool>());
    EXPECT_NE(photos[0]["note"].get<std::string>().find("touching"), std::string::npos);
    // Both prints whole in the one file: 80 + 70 mm wide as they lie.
    EXPECT_NEAR(photos[0]["box_mm"][2].get<double>(), (945 + 827) * 25.4 / 300, 2);
    EXPECT_TRUE(photos[1]["at_edge"].get<bool>());
    EXPECT_NEAR(photos[1]["angle"].get<double>(), 0, 0.3);
    // The part still on the glass is 550 x 1004 pixels, or about 46.6 x 85.0 mm.
    EXPECT_NEAR(photos[1]["size_mm"][0].get<double>(), (650 - 100) * 25.4 / 300, 1.5);
    EXPECT_NEAR(photos[1]["size_mm"][1].get<double>(), 1004 * 25.4 / 300, 1.5);
}

}  // namespace
}  // namespace zrt::test
