#include "scanning/ocr.h"

#include <leptonica/allheaders.h>
#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <cstdlib>
#include <filesystem>

#include "imageio/tool_error.h"

namespace zrt::scanning {

namespace {

// Where Tesseract looks for its data: TESSDATA_PREFIX, else the folders
// Debian's packages fill.
std::vector<std::filesystem::path> DataFolders() {
    std::vector<std::filesystem::path> folders;
    if (const char* prefix = std::getenv("TESSDATA_PREFIX"); prefix && *prefix) {
        folders.emplace_back(prefix);
        folders.emplace_back(std::filesystem::path(prefix) / "tessdata");
    }
    for (const char* folder : {"/usr/share/tesseract-ocr/5/tessdata", "/usr/share/tesseract-ocr/4.00/tessdata",
                               "/usr/share/tessdata", "/usr/local/share/tessdata"})
        folders.emplace_back(folder);
    return folders;
}

bool Installed(const std::string& language) {
    std::error_code ignored;
    for (const auto& folder : DataFolders())
        if (std::filesystem::exists(folder / (language + ".traineddata"), ignored)) return true;
    return false;
}

}  // namespace

std::vector<std::string> SplitLanguages(const std::string& languages) {
    std::vector<std::string> list;
    size_t start = 0;
    while (true) {
        const size_t plus = languages.find('+', start);
        const std::string one = languages.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
        bool valid = !one.empty() && one.size() <= 32;
        for (char c : one)
            valid = valid && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_');
        if (!valid)
            throw ToolError(
                "--ocr takes languages as Tesseract names them, joined by +: eng, deu+fra (not \"" + languages + "\")",
                2);
        list.push_back(one);
        if (plus == std::string::npos) break;
        start = plus + 1;
    }
    return list;
}

std::string LanguagePackage(const std::string& language) {
    std::string name = "tesseract-ocr-";
    for (char c : language) name += c == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

struct TextRecogniser::Engine {
    tesseract::TessBaseAPI api;
};

TextRecogniser::TextRecogniser(const std::string& languages) : engine_(std::make_unique<Engine>()) {
    for (const std::string& language : SplitLanguages(languages))
        if (!Installed(language))
            throw ToolError("the OCR language " + language + " is not installed: install the package " +
                                LanguagePackage(language) + " (apt install " + LanguagePackage(language) + ")",
                            2);
    // Tesseract's own messages would go to standard error, where a server's
    // nobody reads them and a command's user did not ask for them.
    // A page of dark text on light paper: looking for light text on dark
    // (inverted lines) costs time that a scanned letter never repays.
    std::vector<std::string> names = {"debug_file", "tessedit_do_invert"}, values = {"/dev/null", "0"};
    if (engine_->api.Init(nullptr, languages.c_str(), tesseract::OEM_LSTM_ONLY, nullptr, 0, &names, &values, false) !=
        0)
        throw ToolError("Tesseract could not load the OCR languages " + languages);
    engine_->api.SetPageSegMode(tesseract::PSM_AUTO);
}

TextRecogniser::~TextRecogniser() {
    if (engine_) engine_->api.End();
}

std::vector<imageio::TextWord> TextRecogniser::recognise(const PageImage& page) {
    std::vector<imageio::TextWord> words;
    if (page.width == 0 || page.height == 0) return words;
    tesseract::TessBaseAPI& api = engine_->api;
    api.SetImage(page.pixels.data(), static_cast<int>(page.width), static_cast<int>(page.height),
                 static_cast<int>(page.channels), static_cast<int>(page.rowBytes()));
    api.SetSourceResolution(static_cast<int>(page.dpi));
    // Tesseract's OpenMP loops spend more on their hand-offs than they win:
    // an A4 page read on one thread takes 2.7 s here, on two 7 s. Its loops
    // name their own thread counts, so only allowing no parallel level at
    // all keeps them on the calling thread.
    omp_set_max_active_levels(0);
    if (api.Recognize(nullptr) != 0) throw ToolError("OCR failed on the page");
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (!it) return words;
    const auto level = tesseract::RIL_WORD;
    do {
        std::unique_ptr<char[]> text(it->GetUTF8Text(level));
        if (!text || text[0] == 0) continue;
        int left, top, right, bottom;
        if (!it->BoundingBox(level, &left, &top, &right, &bottom)) continue;
        imageio::TextWord word;
        word.text = text.get();
        word.left = left;
        word.top = top;
        word.width = right - left;
        word.height = bottom - top;
        int x1, y1, x2, y2;
        if (it->Baseline(level, &x1, &y1, &x2, &y2) && x2 != x1) {
            // The baseline may slope: take it under the word's middle.
            const double middle = (left + right) / 2.0;
            word.baseline = y1 + double(y2 - y1) * (middle - x1) / double(x2 - x1);
        } else {
            word.baseline = bottom;
        }
        words.push_back(std::move(word));
    } while (it->Next(level));
    api.Clear();
    return words;
}

}  // namespace zrt::scanning
