// Text recognition of a scanned page through Tesseract (linked, with the
// language data Debian installs), for the searchable text layer of a PDF.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "imageio/text_layer.h"
#include "scanning/page_image.h"

namespace zrt::scanning {

// Languages as Tesseract names them, joined by '+': "eng", "deu+fra".
// Throws ToolError for a malformed list or a language whose data is not
// installed, naming the Debian package that holds it.
class TextRecogniser {
public:
    explicit TextRecogniser(const std::string& languages);
    ~TextRecogniser();
    TextRecogniser(const TextRecogniser&) = delete;
    TextRecogniser& operator=(const TextRecogniser&) = delete;

    // The words of the page, with their boxes and baselines in its pixels.
    std::vector<imageio::TextWord> recognise(const PageImage& page);

private:
    struct Engine;
    std::unique_ptr<Engine> engine_;
};

// The Debian package with a language's data: tesseract-ocr-chi-sim for chi_sim.
std::string LanguagePackage(const std::string& language);

// The languages of a list, each checked for its form; throws ToolError.
std::vector<std::string> SplitLanguages(const std::string& languages);

}  // namespace zrt::scanning
