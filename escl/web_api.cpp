/*
 * Serves the JSON API behind the web page: state, previews, scans of the glass, film frames or
 * loose prints, their files and thumbnails, cancelling, a quick film develop and PDF documents
 * built from kept pages. Requests that change state must be JSON. A scan is planned and checked by
 * readPlan, takes a job in the JobTable so it holds the scanner as an eSCL job would, and then
 * runs in work() on a worker thread while the page polls scanState. Finished scans stay in memory
 * per client address until evict() drops them; mutex_ guards scans, clients and the last failure,
 * and recognising_ lets one text recognition run at a time.
 */
#include "escl/web_api.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <nlohmann/json.hpp>

#include "escl/uuid.h"
#include "imageio/bilevel.h"
#include "imageio/file_format.h"
#include "imageio/image_writer.h"

namespace escl {

using nlohmann::json;

namespace {

constexpr double kMmPerInch = 25.4;
constexpr const char* kJson = "application/json";
constexpr const char* kMissing =
    "The scanner is not connected or is switched off; it is found again as soon as it is back.";

// The words people use for the colour modes.
const char* ModeLabel(const std::string& mode) {
    if (mode == "RGB24") return "Colour";
    if (mode == "RGB48") return "Colour, 16 bits";
    if (mode == "Grayscale8") return "Grey";
    if (mode == "Grayscale16") return "Grey, 16 bits";
    if (mode == "BlackAndWhite1") return "Line art";
    // A mode without a label is left out of the page's choices by state().
    return nullptr;
}

// A format's label and file-name ending, from the one format table.
struct FormatName {
    std::string label, extension;
};
// nullopt for a MIME type the imageio table does not know; state() skips such formats and readPlan
// refuses them.
std::optional<FormatName> FindFormat(const std::string& mime) {
    const auto type = zrt::imageio::FileTypeFromMime(mime);
    if (!type) return std::nullopt;
    const zrt::imageio::FileFormat& f = zrt::imageio::FormatOf(*type);
    return FormatName{std::string(f.label), std::string(f.extension)};
}

// Whether a format carries line art, one bit a pixel (TIFF with fax coding).
bool CarriesLineArt(const std::string& mime) {
    const auto type = zrt::imageio::FileTypeFromMime(mime);
    if (!type) return false;
    zrt::imageio::WriteOptions options;
    // TIFF is checked with g4 compression set; every other type with default options.
    if (*type == zrt::imageio::FileType::Tiff) options.compress = "g4";
    return zrt::imageio::Unsupported(*type, {1, 1, 1, 1, 300}, options).empty();
}

// OCR languages as Tesseract names them, joined by '+': "eng", "deu+fra".
// Each language loads its own model: a few, each once, bound what one
// request may make the server hold.
bool LanguagesWellFormed(const std::string& languages) {
    constexpr size_t kMostLanguages = 4, kLongestName = 32;
    // Starts with one empty name, and each '+' opens the next: "deu+fra" passes, while "eng+" ends
    // in an empty name, "eng+eng" repeats one and "eng-gb" holds a bad character, so all three
    // fail.
    std::vector<std::string> names(1);
    for (const char c : languages) {
        if (c == '+')
            names.emplace_back();
        else if (std::isalnum(static_cast<unsigned char>(c)) || c == '_')
            names.back() += c;
        else
            return false;
    }
    if (names.size() > kMostLanguages) return false;
    for (size_t i = 0; i < names.size(); ++i) {
        if (names[i].empty() || names[i].size() > kLongestName) return false;
        // Each name is compared only with those before it, which is enough to catch any repeat.
        if (std::find(names.begin(), names.begin() + i, names[i]) != names.begin() + i) return false;
    }
    return true;
}

// The "ocr" member of a request: "" for none, else the languages; "" and
// the reason in `why` when it is malformed.
std::string ReadLanguages(const json& body, std::string& why) {
    // Absent, null or false mean no recognition; true means "eng"; a string is taken as the
    // languages; any other type becomes "" and so fails the check.
    const json ocr = body.value("ocr", json());
    if (ocr.is_null() || ocr == false) return "";
    const std::string languages = ocr == true ? "eng" : ocr.is_string() ? ocr.get<std::string>() : "";
    if (!LanguagesWellFormed(languages))
        why = "the text languages are Tesseract's names joined by +, such as eng or deu+fra (at most four, each once)";
    // `why` must be empty on entry: a non-empty one makes the result "" even for well-formed
    // languages.
    return why.empty() ? languages : "";
}

// Line art as an 8-bit grey picture (0 and 255), for text recognition and thumbnails.
Picture Unpacked(const Picture& p) {
    // Same size and dpi, one 8-bit channel, one byte a pixel.
    Picture grey{p.width, p.height, 1, 8, p.dpi, {}};
    grey.rows.resize(size_t(p.width) * p.height);
    const size_t rowBytes = p.rowBytes();
    // Bits are read most significant first: pixel x is bit 7 - x % 8 of byte x / 8 of its row, so
    // x = 10 is bit 5 of byte 1; a set bit becomes 255 and a clear one 0.
    for (uint32_t y = 0; y < p.height; ++y)
        for (uint32_t x = 0; x < p.width; ++x)
            grey.rows[size_t(y) * p.width + x] = (p.rows[y * rowBytes + x / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
    return grey;
}

void Answer(httplib::Response& res, int status, const json& body) {
    res.status = status;
    // Answers change from one request to the next, so none may be cached.
    res.set_header("Cache-Control", "no-store");
    res.set_content(body.dump(), kJson);
}

void Refuse(httplib::Response& res, int status, const std::string& why) { Answer(res, status, {{"error", why}}); }

// A request that changes state is JSON: a cross-site form or no-cors fetch
// cannot send it without asking first. (The server's request policy has
// already turned away any that another site's page sent.)
bool FromOwnPage(const httplib::Request& req, httplib::Response& res) {
    const std::string type = req.get_header_value("Content-Type");
    // A prefix test, so "application/json; charset=utf-8" passes as well.
    if (type.rfind(kJson, 0) != 0) {
        Refuse(res, 415, "send JSON (Content-Type: application/json)");
        return false;
    }
    return true;
}

bool ParseBody(const httplib::Request& req, httplib::Response& res, json& body) {
    if (!FromOwnPage(req, res)) return false;
    // Parsed without exceptions: bad JSON gives a discarded value rather than throwing.
    body = json::parse(req.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) {
        Refuse(res, 400, "the request is not a JSON object");
        return false;
    }
    return true;
}

// A box in mm from `j`; "" when it is one that lies in `widthMm` x `heightMm`.
std::string ReadBox(const json& j, double widthMm, double heightMm, MmBox& box) {
    // `box` is filled field by field, so after a failure it may hold some of the request's values.
    if (!j.is_object()) return "the area is missing";
    const char* names[] = {"left", "top", "width", "height"};
    double* fields[] = {&box.left, &box.top, &box.width, &box.height};
    for (int i = 0; i < 4; ++i) {
        const auto it = j.find(names[i]);
        if (it == j.end() || !it->is_number() || !std::isfinite(it->get<double>()))
            return std::string("the area's ") + names[i] + " must be a number of mm";
        *fields[i] = it->get<double>();
    }
    // Rounding to pixels may reach a hair beyond the edge.
    constexpr double kSlack = 0.05;
    if (box.left < 0 || box.top < 0) return "the area starts outside the scanner's area";
    if (box.width < 1 || box.height < 1) return "the area must be at least 1 mm wide and high";
    // Up to 0.05 mm beyond the edge is let through and clamped below: on a 215.9 mm wide area,
    // left 10 with width 205.93 passes and the width becomes 205.9.
    if (box.left + box.width > widthMm + kSlack || box.top + box.height > heightMm + kSlack) {
        char text[160];
        std::snprintf(text, sizeof text, "the area reaches beyond the scanner's area of %.1f x %.1f mm", widthMm,
                      heightMm);
        return text;
    }
    box.width = std::min(box.width, widthMm - box.left);
    box.height = std::min(box.height, heightMm - box.top);
    return "";
}

std::string ReadDevelop(const json& j, DevelopChoice& how) {
    // With no develop object, every choice keeps the default `how` came with.
    if (j.is_null()) return "";
    if (!j.is_object()) return "develop must be an object";
    how.film = j.value("film", std::string("auto"));
    if (how.film != "auto" && how.film != "negative" && how.film != "positive" && how.film != "bw")
        return "film must be auto, negative, positive or bw";
    how.clean = j.value("clean", true);
    // A point is null (left unset), one number used for all three channels, or an array of three
    // finite numbers; anything else is an error.
    const auto points = [](json p, std::optional<std::array<double, 3>>& out) -> bool {
        if (p.is_null()) return true;
        if (p.is_number()) p = json::array({p, p, p});
        if (!p.is_array() || p.size() != 3) return false;
        std::array<double, 3> v{};
        for (size_t c = 0; c < 3; ++c) {
            if (!p[c].is_number() || !std::isfinite(p[c].get<double>())) return false;
            v[c] = p[c].get<double>();
        }
        out = v;
        return true;
    };
    if (!points(j.value("black", json()), how.black) || !points(j.value("white", json()), how.white))
        return "black and white are densities: a number or three";
    // Either both points are given or neither.
    if (how.black.has_value() != how.white.has_value()) return "black and white points go together";
    return "";
}

// A frame's turn, "rotate": 0, 90, 180 or 270 degrees clockwise.
std::string ReadTurn(const json& j, int& turn) {
    const json rotate = j.value("rotate", json(0));
    // Defaults to 0; -90 passes the % 90 test but not the sign test, and 45 and 360 fail too.
    if (!rotate.is_number_integer() || rotate.get<int64_t>() % 90 != 0 || rotate.get<int64_t>() < 0 ||
        rotate.get<int64_t>() > 270)
        return "a frame is turned by 0, 90, 180 or 270 degrees";
    turn = rotate.get<int>();
    return "";
}

// `p` made small for a thumbnail: averaged down by a whole factor to at
// most `longest` pixels a side, 8 bits a sample.
Picture Thumbnail(const Picture& p, uint32_t longest) {
    // Line art is widened to 8-bit grey first, then shrunk like any grey picture.
    if (p.bits == 1) return Thumbnail(Unpacked(p), longest);
    // The whole factor is the longest side over `longest`, rounded up: a 2550 x 3508 page with
    // longest 240 gives (3508 + 239) / 240 = 15, a 170 x 233 thumbnail at a fifteenth of the dpi;
    // pixels past the last whole block are left out.
    const uint32_t factor = std::max(1u, (std::max(p.width, p.height) + longest - 1) / longest);
    Picture t{std::max(1u, p.width / factor), std::max(1u, p.height / factor), p.channels, 8, p.dpi / factor, {}};
    t.rows.resize(size_t(t.width) * t.height * t.channels);
    // One or two bytes a sample; rows are read as packed, with no padding between them.
    const size_t bytes = p.bits / 8, rowBytes = size_t(p.width) * p.channels * bytes;
    for (uint32_t y = 0; y < t.height; ++y)
        for (uint32_t x = 0; x < t.width; ++x)
            for (uint32_t c = 0; c < p.channels; ++c) {
                uint32_t sum = 0;
                for (uint32_t dy = 0; dy < factor; ++dy)
                    for (uint32_t dx = 0; dx < factor; ++dx) {
                        const size_t at = (y * factor + dy) * rowBytes + ((x * factor + dx) * p.channels + c) * bytes;
                        // 16-bit samples are little-endian: their high byte follows.
                        sum += p.rows[at + bytes - 1];
                    }
                // Each sample is the mean of a factor x factor block.
                t.rows[(size_t(y) * t.width + x) * t.channels + c] = static_cast<uint8_t>(sum / (factor * factor));
            }
    return t;
}

// Standard base64 with '=' padding: each 3 bytes give 4 digits, and a last group of n bytes gives
// n + 1 digits and then padding, so "M" becomes "TQ==".
std::string Base64(const std::string& bytes) {
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t n = std::min<size_t>(3, bytes.size() - i);
        uint32_t v = 0;
        for (size_t k = 0; k < 3; ++k) v = v << 8 | (k < n ? static_cast<uint8_t>(bytes[i + k]) : 0);
        for (size_t k = 0; k < 4; ++k) out += k <= n ? kDigits[(v >> (18 - 6 * k)) & 63] : '=';
    }
    return out;
}

// "bin" for a MIME type the format table does not know.
std::string Extension(const std::string& mime) {
    const auto f = FindFormat(mime);
    return f ? f->extension : "bin";
}

}  // namespace

// One web scan and what it made, shared by the worker that fills it and the handlers that report
// it; its atomics are read and written without the lock.
struct WebApi::Scan {
    std::string id, owner, mime;
    bool frames = false;  // film: developed frames; glass: one page
    bool photos = false;  // glass: the prints found in the area, one file each
    std::atomic<double> progress{0};
    std::atomic<bool> stop{false};
    // The JobTable job the scan holds; cancelScan cancels it by this id.
    std::string jobId;

    // Guarded by the API's lock.
    std::string state = "scanning";  // scanning, done, failed, cancelled
    std::string error;
    struct File {
        std::string name;  // "Frame 3", "Page", "Photo 2"
        EncodedFile file;
        json extra;
        std::string thumb;  // PNG; photos only
    };
    std::vector<File> files;
    std::shared_ptr<const Picture> picture;  // glass: the page as scanned, for documents
    // The words recognised on the page (none: not recognised yet), and in which languages.
    std::shared_ptr<const std::vector<zrt::imageio::TextWord>> words;
    std::string wordsLanguages;
    // An estimate of the memory held, for evict(): the kept page's samples, every file and
    // thumbnail, and each recognised word with its text.
    size_t bytes() const {
        size_t n = picture ? picture->rows.size() : 0;
        for (const File& f : files) n += f.file.bytes.size() + f.thumb.size();
        if (words)
            for (const zrt::imageio::TextWord& w : *words) n += sizeof w + w.text.size();
        return n;
    }
};

// What one client address has previewed.
struct WebApi::Client {
    // The client address this preview belongs to.
    std::string owner;
    // The last preview; film scans and develop previews take their strip from it.
    PreviewShot shot;
    // Counts previews; its value goes into the image URL, so each preview gets a new one.
    uint64_t previews = 0;
};

WebApi::WebApi(WebDevice& device, JobTable& jobs, int scanner, const ScannerDescription& description, int otherPort,
               WebApiLimits limits)
    : device_(device),
      jobs_(jobs),
      scanner_(scanner),
      description_(description),
      otherPort_(otherPort),
      limits_(limits) {}

// Every scan is flagged to stop under the lock, so their progress callbacks start returning false,
// and then each worker is waited for.
WebApi::~WebApi() {
    {
        std::lock_guard lock(mutex_);
        for (const auto& scan : scans_) scan->stop = true;
    }
    for (std::thread& t : workers_)
        if (t.joinable()) t.join();
}

void WebApi::addRoutes(httplib::Server& server) {
    // Routes call into this object through `this`, so it must outlive the server they are added
    // to.
    const auto route = [this](void (WebApi::*method)(const httplib::Request&, httplib::Response&)) {
        return [this, method](const httplib::Request& req, httplib::Response& res) { (this->*method)(req, res); };
    };
    server.Get("/api/state", route(&WebApi::state));
    server.Post("/api/preview", route(&WebApi::preview));
    server.Get("/api/preview.png", route(&WebApi::previewImage));
    server.Post("/api/scans", route(&WebApi::startScan));
    server.Post("/api/photos", route(&WebApi::startPhotos));
    server.Get(R"(/api/scans/([0-9a-f-]{36}))", route(&WebApi::scanState));
    server.Get(R"(/api/scans/([0-9a-f-]{36})/files/(\d{1,3}))", route(&WebApi::scanFile));
    server.Get(R"(/api/scans/([0-9a-f-]{36})/thumbnail\.png)", route(&WebApi::thumbnail));
    server.Get(R"(/api/scans/([0-9a-f-]{36})/files/(\d{1,3})/thumbnail\.png)", route(&WebApi::fileThumbnail));
    server.Post(R"(/api/scans/([0-9a-f-]{36})/cancel)", route(&WebApi::cancelScan));
    server.Post("/api/develop-preview", route(&WebApi::developPreview));
    server.Post("/api/document", route(&WebApi::document));
}

void WebApi::state(const httplib::Request&, httplib::Response& res) {
    json modes = json::array(), formats = json::array();
    for (const std::string& m : description_.colorModes)
        if (const char* label = ModeLabel(m)) modes.push_back({{"value", m}, {"label", label}});
    for (const std::string& f : description_.formats)
        if (const auto name = FindFormat(f))
            formats.push_back(
                {{"value", f}, {"label", name->label}, {"extension", name->extension}, {"lineArt", CarriesLineArt(f)}});
    // The input area from 1/300 inch to mm: 2550 gives 2550 / 300 × 25.4 = 215.9 mm.
    const double widthMm = description_.maxWidth / 300.0 * kMmPerInch;
    const double heightMm = description_.maxHeight / 300.0 * kMmPerInch;
    json sizes = json::array();
    for (const PaperChoice& p : device_.paperSizes())
        sizes.push_back({{"name", p.name}, {"width", p.width}, {"height", p.height}});
    std::string failure;
    {
        std::lock_guard lock(mutex_);
        // Copied under the lock; nothing else in the answer needs it.
        failure = lastFailure_;
    }
    const bool present = device_.available(), busy = present && jobs_.busy();
    // missing while the device is away, busy while a job holds the scanner, failed while a failure
    // is remembered, idle otherwise.
    const char* state = !present ? "missing" : busy ? "busy" : failure.empty() ? "idle" : "failed";
    Answer(res, 200,
           {{"name", description_.name},
            {"kind", film() ? "film" : "glass"},
            {"state", state},
            {"message", !present ? kMissing
                        : busy   ? "The scanner is busy with another scan."
                                 : failure},
            {"widthMm", widthMm},
            {"heightMm", heightMm},
            {"sizes", sizes},
            {"resolutions", description_.resolutions},
            {"modes", modes},
            {"formats", formats},
            {"textRecognition", !film()},
            {"otherPort", otherPort_}});
}

// Callers hold mutex_. Returns the client for this address, made if new; a 17th address drops the
// first one kept, and with it that client's preview.
WebApi::Client& WebApi::client(const std::string& owner) {
    for (auto& c : clients_)
        if (c->owner == owner) return *c;
    // Few clients use one scanner; the oldest is forgotten past a handful.
    if (clients_.size() >= 16) clients_.erase(clients_.begin());
    clients_.push_back(std::make_unique<Client>());
    clients_.back()->owner = owner;
    return *clients_.back();
}

void WebApi::preview(const httplib::Request& req, httplib::Response& res) {
    json body;
    if (!ParseBody(req, res, body)) return;
    // Checked before taking a job, so an absent scanner gets its own message rather than a busy
    // one.
    if (!device_.available()) return Refuse(res, 503, kMissing);
    // A preview is a scan: it holds the scanner like one.
    ScanSettings settings;
    settings.inputSource = film() ? "Feeder" : "Platen";
    // The job's settings only say where the preview is taken from; creating it fails while another
    // scan holds the scanner.
    const auto job = jobs_.create(scanner_, settings, "/api/preview/", req.remote_addr);
    if (!job) return Refuse(res, 503, "The scanner is busy with another scan; try again when it is done.");
    jobs_.startPage(job);
    PreviewShot shot;
    try {
        shot = device_.preview();
        // The page is ended on either outcome, as Last on success and as Failed on a failure.
        jobs_.endPage(job, PageEnd::Last);
    } catch (const std::exception& e) {
        jobs_.endPage(job, PageEnd::Failed);
        std::lock_guard lock(mutex_);
        // The failure is remembered for state(), which reports "failed" until a later preview or
        // scan succeeds.
        lastFailure_ = std::string("The preview failed: ") + e.what();
        return Refuse(res, 500, lastFailure_);
    }
    json frames = json::array();
    for (size_t i = 0; i < shot.frames.size(); ++i) {
        const MmBox& f = shot.frames[i];
        frames.push_back({{"left", f.left}, {"top", f.top}, {"width", f.width}, {"height", f.height}});
    }
    std::lock_guard lock(mutex_);
    // A successful preview clears any remembered failure.
    lastFailure_.clear();
    Client& c = client(req.remote_addr);
    c.shot = std::move(shot);
    ++c.previews;
    // previewImage ignores the n parameter; it only changes with each preview.
    Answer(res, 200,
           {{"image", "api/preview.png?n=" + std::to_string(c.previews)},
            {"widthMm", c.shot.widthMm},
            {"heightMm", c.shot.heightMm},
            {"frames", frames}});
}

void WebApi::previewImage(const httplib::Request& req, httplib::Response& res) {
    // Only the asking address's own preview is served.
    std::lock_guard lock(mutex_);
    for (const auto& c : clients_)
        if (c->owner == req.remote_addr && !c->shot.png.empty()) {
            res.set_header("Cache-Control", "no-store");
            return res.set_content(c->shot.png, "image/png");
        }
    Refuse(res, 404, "no preview yet");
}

// What a scan is to make: read from the request and checked before the
// scanner is taken.
struct WebApi::Plan {
    ScanSettings settings;
    MmBox area;                // glass
    std::vector<MmBox> boxes;  // film: the frames chosen
    std::vector<int> numbers;  // and their numbers on the strip
    std::vector<int> turns;    // and how each is turned, degrees clockwise
    DevelopChoice how;
    PreviewShot shot;  // the strip they lie on
    bool photos = false;
    bool lineArt = false;
    int threshold = -1;     // line art: 0-255, or -1 for one chosen from the page
    std::string languages;  // text recognised in these, "" for none
    // Bits a pixel as scanned: line art is thresholded from grey, photos are colour.
    uint32_t depth() const { return photos ? 24 : lineArt ? 8 : BitDepthOf(settings.colorMode); }
};

// Reads and checks the plan; returns "" or why not, with the status to answer.
std::string WebApi::readPlan(const httplib::Request& req, const json& body, Plan& plan, int& status) {
    // Every refusal below is a 400 except a missing film preview, which is a 409.
    status = 400;
    ScanSettings& settings = plan.settings;
    settings.inputSource = film() ? "Feeder" : "Platen";
    // Photos are always scanned in colour, whatever mode was asked for.
    settings.colorMode = plan.photos ? "RGB24" : body.value("mode", "RGB24");
    settings.documentFormat = body.value("format", "image/jpeg");
    const json dpi = body.value("resolution", json());
    // A negative, fractional or missing resolution fails here; ValidateSettings then checks it
    // against the offered ones.
    if (!dpi.is_number_unsigned()) return "the resolution must be a whole number of dpi";
    settings.xResolution = settings.yResolution = dpi.get<uint32_t>();
    // Unknown formats stop here, before the line-art check looks up format labels.
    if (!FindFormat(settings.documentFormat)) return "format " + settings.documentFormat + " is not offered";
    plan.lineArt = settings.colorMode == kLineArtMode;
    if (plan.lineArt) {
        if (film()) return "film is scanned in colour";
        std::string formats;
        for (const std::string& f : description_.formats)
            if (CarriesLineArt(f)) formats += (formats.empty() ? "" : ", ") + FindFormat(f)->label;
        if (!CarriesLineArt(settings.documentFormat)) return "line art is saved as " + formats;
        const json threshold = body.value("threshold", json());
        if (!threshold.is_null()) {
            // A value that is not an integer from 0 to 255 is refused; an absent one leaves -1,
            // the automatic choice.
            if (!threshold.is_number_integer() || threshold.get<int64_t>() < 0 || threshold.get<int64_t>() > 255)
                return "the threshold is a grey level from 0 to 255, or automatic";
            plan.threshold = threshold.get<int>();
        }
    }
    // ValidateSettings adds the scanner's own limits: the offered modes, formats and resolutions.
    if (std::string why = ValidateSettings(description_, settings); !why.empty()) return why;
    std::string why;
    plan.languages = ReadLanguages(body, why);
    if (!why.empty()) return why;
    if (!plan.languages.empty()) {
        if (film() || plan.photos) return "text is recognised on the glass's pages";
        if (settings.documentFormat != "application/pdf") return "searchable text goes into a PDF: choose PDF";
        // depth() is 48 or 16 for the 16-bit modes, both multiples of 16; line art's 8 passes.
        if (plan.depth() % 16 == 0) return "text is recognised on 8-bit scans: colour, grey or line art";
    }
    if (film()) {
        const json frames = body.value("frames", json());
        if (!frames.is_array() || frames.empty()) return "choose at least one frame";
        if (frames.size() > limits_.framesPerScan) return "too many frames in one scan";
        {
            std::lock_guard lock(mutex_);
            // The preview is copied under the lock, so a newer preview during this scan does not
            // change the strip it uses.
            plan.shot = client(req.remote_addr).shot;
        }
        if (!plan.shot.kept) {
            status = 409;
            return "Preview the strip first: the frames are found on it.";
        }
        for (const json& f : frames) {
            MmBox box;
            if (std::string why = ReadBox(f, plan.shot.widthMm, plan.shot.heightMm, box); !why.empty()) return why;
            const json number = f.value("number", json());
            int turn = 0;
            if (std::string why = ReadTurn(f, turn); !why.empty()) return why;
            plan.boxes.push_back(box);
            // A frame without an integer number is numbered by its place in the request, from 1.
            plan.numbers.push_back(number.is_number_integer() ? number.get<int>() : int(plan.boxes.size()));
            plan.turns.push_back(turn);
        }
        if (std::string why = ReadDevelop(body.value("develop", json()), plan.how); !why.empty()) return why;
    } else {
        const double w = description_.maxWidth / 300.0 * kMmPerInch, h = description_.maxHeight / 300.0 * kMmPerInch;
        if (std::string why = ReadBox(body.value("area", json()), w, h, plan.area); !why.empty()) return why;
    }
    // What the largest picture holds: film frames are scanned with
    // infrared, 16 bits a sample; a print may fill the area.
    double largest = 0;
    // Only the largest single picture is weighed, not the frames' sum.
    for (const MmBox& b : film() ? plan.boxes : std::vector<MmBox>{plan.area})
        largest = std::max(largest, b.width * b.height);
    // Pixels are the area in square inches times dpi squared, bytes a pixel 8 for film and depth /
    // 8 otherwise: a 215.9 x 279.4 mm area in RGB24 at 600 dpi is 93.5 × 360000, about 33.7
    // million pixels, or about 96 MiB.
    const double pixels = largest / (kMmPerInch * kMmPerInch) * settings.xResolution * settings.xResolution;
    const double bytes = pixels * (film() ? 8 : plan.depth() / 8.0);
    if (bytes > double(limits_.pictureBytes)) {
        char text[200];
        std::snprintf(text, sizeof text,
                      "At %u dpi this %s is %.0f MiB, more than the %zu MiB the web page can make: choose a lower "
                      "resolution or a smaller area, or scan with a scanning program.",
                      settings.xResolution, film() ? "frame" : "area", bytes / (1 << 20), limits_.pictureBytes >> 20);
        return text;
    }
    // A language whose data is missing is told before the scanner moves.
    if (!plan.languages.empty()) try {
            std::lock_guard recognising(recognising_);
            // Under recognising_, like every call into text recognition in this API.
            device_.checkLanguages(plan.languages);
        } catch (const std::exception& e) {
            return std::string("Text cannot be recognised: ") + e.what();
        }
    return "";
}

void WebApi::startScan(const httplib::Request& req, httplib::Response& res) { start(req, res, false); }

void WebApi::startPhotos(const httplib::Request& req, httplib::Response& res) {
    if (film()) return Refuse(res, 404, "prints are found on the glass");
    start(req, res, true);
}

void WebApi::start(const httplib::Request& req, httplib::Response& res, bool photos) {
    json body;
    if (!ParseBody(req, res, body)) return;
    auto plan = std::make_shared<Plan>();
    plan->photos = photos;
    int status = 400;
    if (const std::string why = readPlan(req, body, *plan, status); !why.empty()) return Refuse(res, status, why);

    // Checked after the plan, so a malformed request is answered as such even while the scanner is
    // away.
    if (!device_.available()) return Refuse(res, 503, kMissing);
    const auto job = jobs_.create(scanner_, plan->settings, photos ? "/api/photos/" : "/api/scans/", req.remote_addr);
    if (!job) return Refuse(res, 503, "The scanner is busy with another scan; try again when it is done.");
    // The page is started at once and stays started for the whole scan; work() ends it.
    jobs_.startPage(job);
    auto scan = std::make_shared<Scan>();
    // The scan gets an id of its own; the job's id is kept beside it for cancelling.
    scan->id = NewUuid();
    scan->owner = req.remote_addr;
    scan->mime = plan->settings.documentFormat;
    scan->frames = film();
    scan->photos = photos;
    scan->jobId = job->id;
    std::vector<std::thread> finished;
    {
        std::lock_guard lock(mutex_);
        // Registered before its worker starts, so a poll right after the 202 finds it.
        scans_.push_back(scan);
        // Evicting here makes room before the new scan's results arrive.
        evict();
        finished.swap(workers_);
    }
    // Earlier workers have ended their scans (the scanner was free); they
    // may still be taking the lock to say so: reap them outside it.
    for (std::thread& t : finished) t.join();
    {
        std::lock_guard lock(mutex_);
        // The worker holds the scan, job and plan by shared pointer, so all three outlive this
        // request.
        workers_.emplace_back([this, scan, job, plan] { work(*scan, job, *plan); });
    }
    Answer(res, 202, {{"id", scan->id}, {"url", "api/scans/" + scan->id}});
}

// Runs the scan on a thread of its own while the page follows its progress.
void WebApi::work(Scan& scan, const std::shared_ptr<Job>& held, const Plan& plan) {
    // `held` keeps the job alive for the whole scan; job.stop is checked beside scan.stop, and
    // either one ends the scan.
    const Job& job = *held;
    const uint32_t resolution = plan.settings.xResolution;
    try {
        if (scan.frames) {
            for (size_t i = 0; i < plan.boxes.size() && !scan.stop; ++i) {
                const auto progress = [&](double done) {
                    // Progress over all frames: the second of three frames, half done, gives (1 +
                    // 0.5) / 3 = 0.5.
                    scan.progress = (double(i) + std::min(done, 1.0)) / double(plan.boxes.size());
                    return !scan.stop.load() && !job.stop.load();
                };
                DevelopChoice how = plan.how;
                how.rotate = plan.turns[i];
                DevelopedFrame frame = device_.scanFrame(plan.shot, plan.boxes[i], resolution, how, scan.mime,
                                                         plan.depth() == 48 ? 16 : 8, progress);
                progress(1);
                // Each frame's file is added as soon as it is developed, so scanState lists it
                // while the rest are scanned.
                std::lock_guard lock(mutex_);
                scan.files.push_back({"Frame " + std::to_string(plan.numbers[i]),
                                      std::move(frame.file),
                                      {{"film", frame.film}, {"black", frame.black}, {"white", frame.white}},
                                      {}});
            }
        } else if (scan.photos) {
            const auto progress = [&](double done) {
                scan.progress = std::min(done, 1.0);
                return !scan.stop.load() && !job.stop.load();
            };
            size_t number = 0;
            // Each print found is encoded and thumbnailed inside the callback while the scan goes
            // on; only the append takes the lock.
            const size_t found = device_.scanPhotos(plan.area, resolution, progress, [&](FoundPhoto&& photo) {
                EncodedFile file = device_.encode({{&photo.picture, nullptr}}, scan.mime);
                const Picture small = Thumbnail(photo.picture, 240);
                std::string thumb = device_.encode({{&small, nullptr}}, "image/png").bytes;
                json extra = {{"widthMm", photo.widthMm}, {"heightMm", photo.heightMm}, {"angle", photo.angle}};
                if (!photo.caution.empty()) extra["caution"] = photo.caution;
                std::lock_guard lock(mutex_);
                scan.files.push_back(
                    {"Photo " + std::to_string(++number), std::move(file), std::move(extra), std::move(thumb)});
            });
            // Finding nothing without a stop is a failure with advice, not an empty success.
            if (!found && !scan.stop && !job.stop)
                throw std::runtime_error(
                    "no photos were found in the area: lay the prints apart on the glass, face down, and try again");
        } else {
            // Text recognition takes the last part of the progress bar.
            const double scanShare = plan.languages.empty() ? 1.0 : 0.8;
            auto picture =
                std::make_shared<Picture>(device_.scanArea(plan.area, resolution, plan.depth(), [&](double done) {
                    scan.progress = done * scanShare;
                    return !scan.stop.load() && !job.stop.load();
                }));
            std::shared_ptr<const std::vector<zrt::imageio::TextWord>> words;
            if (!plan.languages.empty() && !scan.stop && !job.stop) {
                // The picture is still grey here, and recognition runs one at a time across the
                // API.
                std::lock_guard recognising(recognising_);
                words = std::make_shared<const std::vector<zrt::imageio::TextWord>>(
                    device_.recognise(*picture, plan.languages));
            }
            json extra = json::object();
            if (plan.lineArt) {
                // The whole page is at hand: the automatic threshold is chosen from it.
                Picture art{picture->width, picture->height, 1, 1, picture->dpi, {}};
                // ThresholdPage fills art.rows from the grey samples, with plan.threshold or, at
                // -1, a level chosen from the page; what it returns is reported with the file as
                // its threshold.
                extra["threshold"] = zrt::imageio::ThresholdPage(picture->rows, picture->width, picture->height,
                                                                 plan.threshold, art.rows);
                *picture = std::move(art);
            }
            if (words) extra["words"] = words->size();
            EncodedFile file = device_.encode({{picture.get(), words.get()}}, scan.mime);
            std::lock_guard lock(mutex_);
            // The page kept for thumbnails and documents is the one as saved: one bit a pixel for
            // line art.
            scan.picture = std::move(picture);
            scan.words = std::move(words);
            scan.wordsLanguages = plan.languages;
            scan.files.push_back({"Page", std::move(file), std::move(extra), {}});
        }
        // A stop during the last stretch still counts as cancelled, not done.
        if (scan.stop || job.stop) throw std::runtime_error("cancelled");
        // The page is ended before mutex_ is taken.
        jobs_.endPage(held, PageEnd::Last);
        std::lock_guard lock(mutex_);
        scan.state = "done";
        scan.progress = 1;
        lastFailure_.clear();
        // The finished scan now counts towards the limits, so older finished ones may be dropped.
        evict();
    } catch (const std::exception& e) {
        const bool cancelled = scan.stop || job.stop;
        // A cancelled scan ends its page as Stopped and leaves lastFailure_ alone; any other
        // failure is remembered for state().
        jobs_.endPage(held, cancelled ? PageEnd::Stopped : PageEnd::Failed);
        std::lock_guard lock(mutex_);
        scan.state = cancelled ? "cancelled" : "failed";
        scan.error = cancelled ? "The scan was cancelled." : std::string("The scan failed: ") + e.what();
        if (!cancelled) lastFailure_ = scan.error;
    }
}

// Drops the oldest finished scans beyond what is kept; a scan still running
// stays whatever it holds.
void WebApi::evict() {
    size_t total = 0;
    for (const auto& s : scans_) total += s->bytes();
    size_t count = scans_.size();
    // Walks from the oldest; running scans are skipped but still counted, so the totals can stay
    // above the limits while they run.
    for (auto it = scans_.begin(); it != scans_.end() && (total > limits_.keptBytes || count > limits_.keptScans);) {
        if ((*it)->state == "scanning") {
            ++it;
            continue;
        }
        total -= (*it)->bytes();
        --count;
        it = scans_.erase(it);
    }
}

// Callers hold mutex_; a scan of another address is not found, just as if it were absent.
std::shared_ptr<WebApi::Scan> WebApi::findScan(const std::string& id, const std::string& owner) {
    for (const auto& s : scans_)
        if (s->id == id && s->owner == owner) return s;
    return nullptr;
}

void WebApi::scanState(const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    const auto scan = findScan(req.matches[1].str(), req.remote_addr);
    if (!scan) return Refuse(res, 404, "no such scan (it may have been dropped to make room: scan again)");
    json files = json::array();
    for (size_t i = 0; i < scan->files.size(); ++i) {
        const Scan::File& f = scan->files[i];
        json entry = {{"name", f.name},          {"url", "api/scans/" + scan->id + "/files/" + std::to_string(i)},
                      {"mime", f.file.mime},     {"width", f.file.width},
                      {"height", f.file.height}, {"bytes", f.file.bytes.size()}};
        // Only photos have thumbnails, at the file's URL plus /thumbnail.png.
        if (!f.thumb.empty()) entry["thumbnail"] = entry["url"].get<std::string>() + "/thumbnail.png";
        // The extra fields are merged in last and replace any key of the same name.
        entry.update(f.extra);
        files.push_back(entry);
    }
    Answer(res, 200,
           {{"id", scan->id},
            {"state", scan->state},
            {"progress", scan->progress.load()},
            {"error", scan->error},
            {"files", files}});
}

void WebApi::scanFile(const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    const auto scan = findScan(req.matches[1].str(), req.remote_addr);
    // The route allows one to three digits only, so stoul cannot throw here.
    const size_t index = std::stoul(req.matches[2].str());
    if (!scan || index >= scan->files.size()) return Refuse(res, 404, "no such file");
    const Scan::File& f = scan->files[index];
    std::string name = f.name;
    // "Frame 3" of a scan whose id begins 1a2b3c4d becomes "frame-3-1a2b3c4d." followed by the
    // format's extension.
    std::replace(name.begin(), name.end(), ' ', '-');
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    res.set_header("Content-Disposition", "attachment; filename=\"" + name + "-" + scan->id.substr(0, 8) + "." +
                                              Extension(f.file.mime) + "\"");
    res.set_content(f.file.bytes, f.file.mime);
}

void WebApi::thumbnail(const httplib::Request& req, httplib::Response& res) {
    // Only the pointer is taken under the lock; shrinking and encoding run outside it, and the
    // shared pointer keeps the page alive if the scan is evicted meanwhile.
    std::shared_ptr<const Picture> picture;
    {
        std::lock_guard lock(mutex_);
        const auto scan = findScan(req.matches[1].str(), req.remote_addr);
        if (scan) picture = scan->picture;
    }
    // Only glass pages keep a picture; film and photo scans have none and get 404.
    if (!picture) return Refuse(res, 404, "no such page");
    const Picture small = Thumbnail(*picture, 480);
    try {
        res.set_content(device_.encode({{&small, nullptr}}, "image/png").bytes, "image/png");
    } catch (const std::exception& e) {
        Refuse(res, 500, e.what());
    }
}

void WebApi::fileThumbnail(const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex_);
    const auto scan = findScan(req.matches[1].str(), req.remote_addr);
    const size_t index = std::stoul(req.matches[2].str());
    // Only photo files carry a thumbnail.
    if (!scan || index >= scan->files.size() || scan->files[index].thumb.empty())
        return Refuse(res, 404, "no such file");
    res.set_header("Cache-Control", "no-store");
    res.set_content(scan->files[index].thumb, "image/png");
}

void WebApi::cancelScan(const httplib::Request& req, httplib::Response& res) {
    // No body is read, but the JSON content type is still required.
    if (!FromOwnPage(req, res)) return;
    std::lock_guard lock(mutex_);
    const auto scan = findScan(req.matches[1].str(), req.remote_addr);
    if (!scan) return Refuse(res, 404, "no such scan");
    scan->stop = true;
    // The scan's flag is set and its job cancelled by id; work() checks both flags and records the
    // scan as cancelled.
    jobs_.cancel(scan->jobId);
    Answer(res, 200, {{"id", scan->id}});
}

void WebApi::developPreview(const httplib::Request& req, httplib::Response& res) {
    json body;
    if (!ParseBody(req, res, body)) return;
    if (!film()) return Refuse(res, 404, "the glass has no film to develop");
    PreviewShot shot;
    {
        std::lock_guard lock(mutex_);
        // The client's kept strip is copied under the lock.
        shot = client(req.remote_addr).shot;
    }
    if (!shot.kept) return Refuse(res, 409, "Preview the strip first.");
    MmBox box;
    DevelopChoice how;
    if (const std::string why = ReadBox(body.value("frame", json()), shot.widthMm, shot.heightMm, box); !why.empty())
        return Refuse(res, 400, why);
    if (const std::string why = ReadDevelop(body.value("develop", json()), how); !why.empty())
        return Refuse(res, 400, why);
    // The turn is read from the same "frame" object as the box.
    if (const std::string why = ReadTurn(body.value("frame", json()), how.rotate); !why.empty())
        return Refuse(res, 400, why);
    try {
        const DevelopedFrame frame = device_.quickDevelop(shot, box, how);
        // The developed frame comes back inline as a base64 data URL, so nothing is kept for it.
        Answer(res, 200,
               {{"image", "data:image/png;base64," + Base64(frame.file.bytes)},
                {"width", frame.file.width},
                {"height", frame.file.height},
                {"film", frame.film},
                {"black", frame.black},
                {"white", frame.white}});
    } catch (const std::exception& e) {
        // A develop failure is answered as a fault of the request, 400.
        Refuse(res, 400, e.what());
    }
}

void WebApi::document(const httplib::Request& req, httplib::Response& res) {
    json body;
    if (!ParseBody(req, res, body)) return;
    const json ids = body.value("pages", json());
    if (!ids.is_array() || ids.empty()) return Refuse(res, 400, "the document has no pages");
    // The page count is checked before any scan is looked up.
    if (ids.size() > limits_.documentPages) return Refuse(res, 400, "too many pages for one document");
    std::string why;
    const std::string languages = ReadLanguages(body, why);
    if (!why.empty()) return Refuse(res, 400, why);
    // Each page holds its scan, picture and words by shared pointer, so an eviction during the
    // work below frees none of them.
    struct Page {
        std::shared_ptr<Scan> scan;
        std::shared_ptr<const Picture> picture;
        std::shared_ptr<const std::vector<zrt::imageio::TextWord>> words;
    };
    std::vector<Page> pages;
    {
        std::lock_guard lock(mutex_);
        for (size_t i = 0; i < ids.size(); ++i) {
            // A non-string id, another address's scan or a scan without a kept picture (film or
            // photos) all give 410 with the page's number counted from 1.
            const auto scan = ids[i].is_string() ? findScan(ids[i].get<std::string>(), req.remote_addr) : nullptr;
            if (!scan || !scan->picture)
                return Refuse(res, 410,
                              "page " + std::to_string(i + 1) + " is no longer held by the scanner: scan it again");
            if (!languages.empty() && scan->picture->bits == 16)
                return Refuse(res, 400,
                              "page " + std::to_string(i + 1) +
                                  " has 16-bit samples: text is recognised on 8-bit scans (colour, grey or line art)");
            // Words already recognised are reused only when they were read in exactly these
            // languages.
            pages.push_back({scan, scan->picture, scan->wordsLanguages == languages ? scan->words : nullptr});
        }
    }
    try {
        if (!languages.empty()) {
            try {
                std::lock_guard recognising(recognising_);
                // The languages are checked before any page is recognised, so a missing model
                // fails at once with 400.
                device_.checkLanguages(languages);
            } catch (const std::exception& e) {
                return Refuse(res, 400, std::string("Text cannot be recognised: ") + e.what());
            }
            // Pages not read yet (or read in other languages) are read now,
            // and keep their words for the next document.
            for (Page& page : pages) {
                if (page.words) continue;
                const Picture& p = *page.picture;
                {
                    std::lock_guard recognising(recognising_);
                    // Line art is widened to 8-bit grey for recognition.
                    page.words = std::make_shared<const std::vector<zrt::imageio::TextWord>>(
                        device_.recognise(p.bits == 1 ? Unpacked(p) : p, languages));
                }
                std::lock_guard lock(mutex_);
                page.scan->words = page.words;
                page.scan->wordsLanguages = languages;
            }
            std::lock_guard lock(mutex_);
            // Stored words add to the bytes held, so the limits are applied again.
            evict();
        }
        std::vector<PageToWrite> write;
        // Words go into the PDF only when recognition was asked for.
        for (const Page& p : pages) write.push_back({p.picture.get(), languages.empty() ? nullptr : p.words.get()});
        const EncodedFile pdf = device_.encode(write, "application/pdf");
        res.set_header("Content-Disposition", "attachment; filename=\"document.pdf\"");
        res.set_header("Cache-Control", "no-store");
        res.set_content(pdf.bytes, pdf.mime);
    } catch (const std::exception& e) {
        Refuse(res, 500, std::string("The document could not be made: ") + e.what());
    }
}

}  // namespace escl
