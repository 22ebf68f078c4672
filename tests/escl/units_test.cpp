// The server's parts on their own: the settings parser and its checks, the
// job table in a clock the test turns, the documents and the TXT record.
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include "escl/escl_xml.h"
#include "escl/job_table.h"
#include "escl/page_sequence.h"
#include "escl/scan_settings.h"
#include "escl/scanner_description.h"
#include "escl/txt_record.h"
#include "escl/web_page.h"

namespace escl {
namespace {

// What sane-airscan sends for a colour A4 page at 300 dpi.
constexpr const char* kClientSettings = R"(<?xml version="1.0" encoding="UTF-8"?>
<scan:ScanSettings xmlns:scan="http://schemas.hp.com/imaging/escl/2011/05/03" xmlns:pwg="http://www.pwg.org/schemas/2010/12/sm">
  <pwg:Version>2.0</pwg:Version>
  <scan:Intent>Document</scan:Intent>
  <pwg:ScanRegions>
    <pwg:ScanRegion>
      <pwg:ContentRegionUnits>escl:ThreeHundredthsOfInches</pwg:ContentRegionUnits>
      <pwg:XOffset>10</pwg:XOffset>
      <pwg:YOffset>20</pwg:YOffset>
      <pwg:Width>2480</pwg:Width>
      <pwg:Height>3508</pwg:Height>
    </pwg:ScanRegion>
  </pwg:ScanRegions>
  <pwg:InputSource>Platen</pwg:InputSource>
  <scan:ColorMode>RGB24</scan:ColorMode>
  <pwg:DocumentFormat>image/png</pwg:DocumentFormat>
  <scan:DocumentFormatExt>image/png</scan:DocumentFormatExt>
  <scan:XResolution>300</scan:XResolution>
  <scan:YResolution>300</scan:YResolution>
</scan:ScanSettings>)";

// Wraps `body` in a scan:ScanSettings root that declares the scan and pwg prefixes, with no XML
// declaration.
std::string Settings(const std::string& body) {
    return R"(<scan:ScanSettings xmlns:scan="http://schemas.hp.com/imaging/escl/2011/05/03" )"
           R"(xmlns:pwg="http://www.pwg.org/schemas/2010/12/sm">)" +
           body + "</scan:ScanSettings>";
}

// The region is kept in the units sent, three-hundredths of an inch, unscaled.
TEST(ScanSettingsParser, ReadsWhatAClientSends) {
    ScanSettings s;
    std::string error;
    ASSERT_TRUE(ParseScanSettings(kClientSettings, s, error)) << error;
    EXPECT_EQ(s.inputSource, "Platen");
    EXPECT_EQ(s.colorMode, "RGB24");
    EXPECT_EQ(s.documentFormat, "image/png");
    EXPECT_EQ(s.xResolution, 300u);
    EXPECT_EQ(s.intent, "Document");
    ASSERT_TRUE(s.region);
    EXPECT_EQ(s.region->x, 10u);
    EXPECT_EQ(s.region->y, 20u);
    EXPECT_EQ(s.region->width, 2480u);
    EXPECT_EQ(s.region->height, 3508u);
    EXPECT_FALSE(s.threshold);  // chosen from the page
}

// Elements are matched by local name whatever their prefix or namespace, and DocumentFormatExt
// overrides DocumentFormat. The threshold's surrounding spaces are trimmed, so " 90 " reads as 90.
TEST(ScanSettingsParser, TheExtendedFormatWinsAndPrefixesDoNotMatter) {
    ScanSettings s;
    std::string error;
    ASSERT_TRUE(ParseScanSettings(
        "<ScanSettings><DocumentFormat>application/octet-stream</DocumentFormat>"
        "<x:DocumentFormatExt xmlns:x='u'>application/pdf</x:DocumentFormatExt><ColorMode>Grayscale8</ColorMode>"
        "</ScanSettings>",
        s, error))
        << error;
    EXPECT_EQ(s.documentFormat, "application/pdf");
    EXPECT_EQ(s.colorMode, "Grayscale8");
    // No ScanRegions element leaves the region empty.
    EXPECT_FALSE(s.region);
    ASSERT_TRUE(ParseScanSettings(Settings("<scan:ColorMode>BlackAndWhite1</scan:ColorMode>"
                                           "<scan:Threshold> 90 </scan:Threshold>"),
                                  s, error))
        << error;
    EXPECT_EQ(s.colorMode, "BlackAndWhite1");
    EXPECT_EQ(s.threshold, 90u);
}

// Each document must fail with a reason. intent is set beforehand and checked afterwards, so a
// refused document writes nothing into the settings, even fields it read before failing.
TEST(ScanSettingsParser, RefusesMalformedAndHostileDocumentsAndLeavesTheSettingsAlone) {
    // An internal DTD that defines entities; the document is refused rather than expanded.
    const std::string bomb = R"(<?xml version="1.0"?><!DOCTYPE lolz [<!ENTITY lol "lol">)"
                             R"(<!ENTITY lol2 "&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;">]>)"
                             R"(<ScanSettings><XResolution>&lol2;</XResolution></ScanSettings>)";
    const struct {
        const char* what;
        std::string xml;
    } cases[] = {
        {"empty", ""},
        {"not XML", "GET / HTTP/1.1"},
        {"unclosed", "<scan:ScanSettings><pwg:Version>2.0"},
        {"another document", "<scan:ScannerStatus/>"},
        {"two documents", Settings("") + "<scan:ScanSettings/>"},
        {"entity expansion", bomb},
        {"letters for a number", Settings("<scan:XResolution>three hundred</scan:XResolution>")},
        {"negative number", Settings("<scan:XResolution>-300</scan:XResolution>")},
        {"number past any glass", Settings("<scan:XResolution>4294967296</scan:XResolution>")},
        {"letters for the threshold", Settings("<scan:Threshold>dark</scan:Threshold>")},
        {"trailing garbage", Settings("<scan:YResolution>300dpi</scan:YResolution>")},
        {"region in mm",
         Settings("<pwg:ScanRegions><pwg:ScanRegion><pwg:ContentRegionUnits>mm</pwg:ContentRegionUnits>"
                  "<pwg:Width>10</pwg:Width><pwg:Height>10</pwg:Height></pwg:ScanRegion></pwg:ScanRegions>")},
        {"region without size", Settings("<pwg:ScanRegions><pwg:ScanRegion><pwg:XOffset>1</pwg:XOffset>"
                                         "</pwg:ScanRegion></pwg:ScanRegions>")},
        {"too long", Settings(std::string(kMaxSettingsBytes, ' '))},
    };
    // 4294967296 is 2^32, one past the largest 32-bit value. "too long" is kMaxSettingsBytes
    // spaces plus the wrapper, so it is over the limit.
    for (const auto& c : cases) {
        ScanSettings s;
        s.intent = "untouched";
        std::string error;
        EXPECT_FALSE(ParseScanSettings(c.xml, s, error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        EXPECT_EQ(s.intent, "untouched") << c.what;
    }
}

// A glass of 2552 by 3508 three-hundredths of an inch with five resolutions; the checks and
// documents below are judged against it.
ScannerDescription Glass() {
    ScannerDescription d;
    d.make = "ZRT";
    d.model = "5617";
    d.uuid = "12345678-1234-5234-9234-123456789abc";
    d.maxWidth = 2552;
    d.maxHeight = 3508;
    d.resolutions = {75, 150, 300, 600, 1200};
    d.adminUrl = "http://scanner.local:8090/";
    d.iconUrl = "http://scanner.local:8090/icon.png";
    return d;
}

TEST(SettingsCheck, RefusesWhatTheScannerCannotDo) {
    // The baseline is PNG over the whole glass; each case changes one thing, and "the whole glass"
    // shows the baseline itself passes.
    const auto with = [](auto change) {
        ScanSettings s;
        s.documentFormat = "image/png";
        s.region = Region{0, 0, 2552, 3508};
        change(s);
        return s;
    };
    const struct {
        const char* what;
        ScanSettings settings;
        bool accepted;
    } cases[] = {
        {"the whole glass", with([](ScanSettings&) {}), true},
        {"no region: the whole glass", with([](ScanSettings& s) { s.region.reset(); }), true},
        {"off the right edge", with([](ScanSettings& s) {
             // 100 + 2500 = 2600, past the 2552 width.
             s.region = Region{100, 0, 2500, 100};
         }),
         false},
        {"off the bottom", with([](ScanSettings& s) {
             // 3500 + 100 = 3600, past the 3508 height.
             s.region = Region{0, 3500, 100, 100};
         }),
         false},
        {"offsets that wrap", with([](ScanSettings& s) {
             // In 32 bits, 1000000 + 4294967295 wraps to 999999, which would look in range if the
             // sum were taken unchecked.
             s.region = Region{1000000, 0, 4294967295u, 100};
         }),
         false},
        {"too small", with([](ScanSettings& s) {
             s.region = Region{0, 0, 1, 1};
         }),
         false},
        {"a resolution not offered", with([](ScanSettings& s) { s.xResolution = s.yResolution = 123; }), false},
        {"different across and along", with([](ScanSettings& s) { s.yResolution = 600; }), false},
        {"line art", with([](ScanSettings& s) { s.colorMode = "BlackAndWhite1"; }), true},
        {"line art at the highest threshold",
         with([](ScanSettings& s) { s.colorMode = "BlackAndWhite1", s.threshold = 255; }), true},
        {"line art past the grey levels",
         with([](ScanSettings& s) { s.colorMode = "BlackAndWhite1", s.threshold = 256; }), false},
        {"line art as JPEG",
         with([](ScanSettings& s) { s.colorMode = "BlackAndWhite1", s.documentFormat = "image/jpeg"; }), false},
        {"line art as PDF",
         with([](ScanSettings& s) { s.colorMode = "BlackAndWhite1", s.documentFormat = "application/pdf"; }), true},
        {"the feeder", with([](ScanSettings& s) { s.inputSource = "Feeder"; }), false},
        {"duplex", with([](ScanSettings& s) { s.duplex = true; }), false},
        {"TIFF", with([](ScanSettings& s) { s.documentFormat = "image/tiff"; }), false},
        {"16-bit JPEG", with([](ScanSettings& s) { s.colorMode = "RGB48", s.documentFormat = "image/jpeg"; }), false},
        {"16-bit PNG", with([](ScanSettings& s) { s.colorMode = "Grayscale16"; }), true},
    };
    for (const auto& c : cases) {
        // ValidateSettings may fill in missing fields, so each case checks its own copy. An empty
        // result means accepted.
        ScanSettings s = c.settings;
        EXPECT_EQ(ValidateSettings(Glass(), s).empty(), c.accepted) << c.what;
    }
    ScanSettings unnamed;
    // Empty settings are accepted, and the missing format is filled in.
    ASSERT_EQ(ValidateSettings(Glass(), unnamed), "");
    EXPECT_EQ(unnamed.documentFormat, "image/jpeg");  // the first offered
}

TEST(Documents, CapabilitiesGiveTheGlassTheModesTheFormatsAndTheResolutions) {
    pugi::xml_document doc;
    // Children are looked up by their prefixed names, so these checks also fix the prefixes the
    // document uses.
    ASSERT_TRUE(doc.load_string(CapabilitiesXml(Glass()).c_str()));
    const pugi::xml_node root = doc.child("scan:ScannerCapabilities");
    EXPECT_STREQ(root.child_value("pwg:MakeAndModel"), "ZRT 5617");
    EXPECT_STREQ(root.child_value("scan:UUID"), Glass().uuid.c_str());
    EXPECT_STREQ(root.child_value("scan:AdminURI"), "http://scanner.local:8090/");
    const pugi::xml_node caps = root.child("scan:Platen").child("scan:PlatenInputCaps");
    EXPECT_STREQ(caps.child_value("scan:MaxWidth"), "2552");
    EXPECT_STREQ(caps.child_value("scan:MaxHeight"), "3508");
    const pugi::xml_node profile = caps.child("scan:SettingProfiles").child("scan:SettingProfile");
    std::vector<std::string> modes, formats, dpis;
    for (auto m : profile.child("scan:ColorModes").children("scan:ColorMode")) modes.push_back(m.child_value());
    for (auto f : profile.child("scan:DocumentFormats").children("pwg:DocumentFormat"))
        formats.push_back(f.child_value());
    // Each child of DiscreteResolutions contributes its XResolution.
    for (auto r : profile.child("scan:SupportedResolutions").child("scan:DiscreteResolutions").children())
        dpis.push_back(r.child_value("scan:XResolution"));
    EXPECT_EQ(modes, (std::vector<std::string>{"RGB24", "RGB48", "Grayscale8", "Grayscale16", "BlackAndWhite1"}));
    EXPECT_EQ(formats, (std::vector<std::string>{"image/jpeg", "image/png", "application/pdf"}));
    EXPECT_EQ(dpis, (std::vector<std::string>{"75", "150", "300", "600", "1200"}));
    // Line art's threshold is a grey level.
    const pugi::xml_node threshold = root.child("scan:ThresholdSupport");
    EXPECT_STREQ(threshold.child_value("scan:Min"), "0");
    EXPECT_STREQ(threshold.child_value("scan:Max"), "255");

    // A feeder moves the input caps under scan:Adf and drops scan:Platen.
    ScannerDescription film = Glass();
    film.input = InputKind::Feeder;
    ASSERT_TRUE(doc.load_string(CapabilitiesXml(film).c_str()));
    EXPECT_TRUE(doc.first_child().child("scan:Adf").child("scan:AdfSimplexInputCaps"));
    EXPECT_FALSE(doc.first_child().child("scan:Platen"));
    // Without BlackAndWhite1 among the modes, ThresholdSupport is left out.
    film.colorModes = {"RGB24", "RGB48"};
    ASSERT_TRUE(doc.load_string(CapabilitiesXml(film).c_str()));
    EXPECT_FALSE(doc.first_child().child("scan:ThresholdSupport"));  // no line art, no threshold
}

// Keys are collected into a map, so order and duplicates are not checked here; the expected order
// shows up through the indexes below. ty joins make and model with a space, and cs names the kinds
// of colour mode offered.
TEST(Documents, TheTxtRecordAnnouncesWhatTheCapabilitiesSay) {
    const TxtRecord txt = BuildTxtRecord(Glass());
    const std::map<std::string, std::string> keys(txt.begin(), txt.end());
    const std::map<std::string, std::string> expected = {
        {"txtvers", "1"},
        {"vers", "2.63"},
        {"rs", "eSCL"},
        {"ty", "ZRT 5617"},
        {"UUID", Glass().uuid},
        {"pdl", "image/jpeg,image/png,application/pdf"},
        {"cs", "color,grayscale,binary"},
        {"is", "platen"},
        {"duplex", "F"},
        {"representation", "http://scanner.local:8090/icon.png"},
        {"adminurl", "http://scanner.local:8090/"},
    };
    EXPECT_EQ(keys, expected);
    ScannerDescription film = Glass();
    film.input = InputKind::Feeder;
    // The ty string would be "ty=" + 3-byte make + space + 300 x + 2 bytes, or 309 bytes. The cut
    // at 255 falls inside the run of x, so exactly 255 bytes remain.
    film.model = std::string(300, 'x') + "\xc3\xa9";
    const std::vector<std::string> strings = TxtStrings(BuildTxtRecord(film));
    // By the record's order (txtvers, vers, rs, ty, UUID, pdl, cs, is), index 3 is ty and index 7
    // is is.
    EXPECT_EQ(strings[7], "is=adf");
    // A TXT string holds 255 bytes: a longer one is cut, never inside a character.
    EXPECT_EQ(strings[3].size(), 255u);
    EXPECT_EQ(strings[3].rfind("ty=ZRT xxx", 0), 0u);
}

// Names outside the bundled set give empty content, whether they are a relative path up or the
// bundle's own header.
TEST(Documents, TheWebAppServesItsOwnFilesOnly) {
    EXPECT_TRUE(FindWebFile("../CMakeLists.txt").content.empty());
    EXPECT_TRUE(FindWebFile("web_files.h").content.empty());
    EXPECT_FALSE(FindWebFile("icon.png").content.empty());
    // Browsers run a module only when it is served as JavaScript.
    for (const char* script : {"app.js", "api.js", "glass.js", "film.js", "ui.js"}) {
        EXPECT_FALSE(FindWebFile(script).content.empty()) << script;
        EXPECT_STREQ(FindWebFile(script).mime, "text/javascript") << script;
    }
}

// A job table in a clock the test turns.
struct JobClock {
    int64_t now = 1000;
    // The limits as the tests below use them: 60 s for a page to be asked for, 600 s for a job's
    // life, 300 s that finished jobs stay listed, and at most 3 listed.
    JobTable table{[this] { return now; }, JobLimits{60'000, 600'000, 300'000, 3}};
    std::shared_ptr<Job> create() {
        // Returns null while another job holds the scanner. With pages null, the table's
        // bookkeeping runs without a page sequence.
        auto job = table.create(0, ScanSettings{}, "/eSCL/ScanJobs/");
        if (job) job->pages = nullptr;
        return job;
    }
};

// A second startPage during a page gives Busy. A Delivered page keeps the scanner held for the
// next page, and only Last frees it. imagesCompleted counts both pages, and once the job is done a
// new job can be created.
TEST(JobTable, OneJobHoldsTheScannerUntilItsLastPageIsOut) {
    JobClock c;
    auto first = c.create();
    ASSERT_TRUE(first);
    EXPECT_EQ(first->path, "/eSCL/ScanJobs/" + first->id);
    EXPECT_FALSE(c.create());
    EXPECT_EQ(c.table.startPage(first), PageStart::Started);
    EXPECT_EQ(c.table.startPage(first), PageStart::Busy);  // a second request for the same page
    c.table.endPage(first, PageEnd::Delivered);
    EXPECT_TRUE(c.table.busy());
    ASSERT_EQ(c.table.startPage(first), PageStart::Started);
    c.table.endPage(first, PageEnd::Last);
    EXPECT_FALSE(c.table.busy());
    EXPECT_EQ(c.table.startPage(first), PageStart::NoMorePages);
    const auto jobs = c.table.snapshot(0);
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].state, JobState::Completed);
    EXPECT_EQ(jobs[0].imagesCompleted, 2u);
    EXPECT_TRUE(c.create());
}

// Any end other than delivery frees the scanner. The job is Canceled only when cancel came first;
// otherwise it is Aborted, with a reason naming the client or the scanner.
TEST(JobTable, EndsOfAPageOtherThanDeliveryFreeTheScanner) {
    const struct {
        const char* what;
        bool cancelFirst;
        PageEnd end;
        JobState state;
        const char* reason;
    } cases[] = {
        {"client left", false, PageEnd::Stopped, JobState::Aborted, "AbortedByClient"},
        {"scanner failed", false, PageEnd::Failed, JobState::Aborted, "ErrorsDetected"},
        {"cancelled mid-page", true, PageEnd::Stopped, JobState::Canceled, "JobCanceledByUser"},
    };
    for (const auto& c : cases) {
        JobClock clock;
        auto job = clock.create();
        ASSERT_EQ(clock.table.startPage(job), PageStart::Started);
        // cancel only sets stop; the scanner stays held until the page's own endPage.
        if (c.cancelFirst) {
            EXPECT_TRUE(clock.table.cancel(job->id));
            EXPECT_TRUE(job->stop);
            EXPECT_TRUE(clock.table.busy()) << c.what << ": the page's lines still run";
        }
        clock.table.endPage(job, c.end);
        EXPECT_FALSE(clock.table.busy()) << c.what;
        const auto jobs = clock.table.snapshot(0);
        ASSERT_EQ(jobs.size(), 1u);
        EXPECT_EQ(jobs[0].state, c.state) << c.what;
        EXPECT_EQ(jobs[0].reason, c.reason) << c.what;
    }
}

TEST(JobTable, AbandonedJobsArePurgedAndFinishedOnesForgotten) {
    JobClock c;
    auto idle = c.create();
    // Without a purge() call, busy() and snapshot() already see the idle job as aborted.
    c.now += 60'001;  // nobody asked for its page
    EXPECT_FALSE(c.table.busy());
    EXPECT_EQ(c.table.snapshot(0)[0].state, JobState::Aborted);

    // A page that runs past the job's lifetime is told to stop.
    auto running = c.create();
    ASSERT_EQ(c.table.startPage(running), PageStart::Started);
    c.now += 600'001;
    // purge only tells the running page to stop; the scanner is held until endPage.
    c.table.purge();
    EXPECT_TRUE(running->stop);
    c.table.endPage(running, PageEnd::Stopped);
    EXPECT_FALSE(c.table.busy());

    // At most three finished jobs are listed, each for five minutes.
    for (int i = 0; i < 4; ++i) {
        auto job = c.create();
        ASSERT_TRUE(c.table.cancel(job->id));
    }
    EXPECT_EQ(c.table.snapshot(0).size(), 3u);
    // Once past 300 s, every finished job is forgotten, so cancelling the first one fails.
    c.now += 300'001;
    EXPECT_TRUE(c.table.snapshot(0).empty());
    EXPECT_FALSE(c.table.cancel(idle->id));
}

}  // namespace
}  // namespace escl
