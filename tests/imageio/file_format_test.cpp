// The one table of file formats: every name a format goes by leads back to
// it, so the command line, the server and the web page agree.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "imageio/file_format.h"

namespace {

using zrt::imageio::FileFormats;
using zrt::imageio::FileType;

TEST(FileFormat, EveryNameEndingAndMimeLeadsBackToItsFormat) {
    std::set<std::string_view> names, mimes;
    for (const auto& f : FileFormats()) {
        EXPECT_EQ(zrt::imageio::FileTypeFromFormat(f.name), f.type) << f.name;
        EXPECT_EQ(zrt::imageio::FileTypeFromMime(f.mime), f.type) << f.mime;
        // The directory holds a dot too, so only the ending of the last path part may decide the
        // type.
        EXPECT_EQ(zrt::imageio::FileTypeFromName("dir.v2/frame-01." + std::string(f.extension)), f.type) << f.extension;
        // Compares addresses: FormatOf must hand back the table's own entry for the type.
        EXPECT_EQ(&zrt::imageio::FormatOf(f.type), &f);
        // set::insert reports false for a value already seen, so no two formats may share a name
        // or a mime type.
        EXPECT_TRUE(names.insert(f.name).second) << f.name << " twice";
        EXPECT_TRUE(mimes.insert(f.mime).second) << f.mime << " twice";
    }
}

TEST(FileFormat, NamesAreReadInAnyCaseAndUnknownOnesAreRefused) {
    const struct {
        const char* path;
        std::optional<FileType> type;
    } cases[] = {
        {"scan.TIF", FileType::Tiff}, {"scan.Jpg", FileType::Jpeg},   {"scan.pgm", FileType::Pnm},
        {"scan.PDF", FileType::Pdf},  {"scan.gif", std::nullopt},     {"scan", std::nullopt},
        {"scan.", std::nullopt},      {"dir.png/scan", std::nullopt},
    };
    // Endings match in any case. No ending, an empty ending, or a dot only in the directory gives
    // no type.
    for (const auto& c : cases) EXPECT_EQ(zrt::imageio::FileTypeFromName(c.path), c.type) << c.path;
    EXPECT_EQ(zrt::imageio::FileTypeFromMime("image/gif"), std::nullopt);
    // FileTypeOfName throws for the same unknown ending for which FileTypeFromName gives nullopt.
    EXPECT_THROW(zrt::imageio::FileTypeOfName("scan.gif"), std::exception);
}

}  // namespace
