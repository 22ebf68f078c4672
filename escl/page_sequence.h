// What a scanner endpoint scans for a job: its pages, one after another,
// each written as it is scanned.
#pragma once

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "escl/scan_settings.h"
#include "escl/scanner_description.h"

namespace escl {

// Where a page's bytes go while it is scanned. `write` returns false once
// the client is gone; `stopRequested` turns true when the job is cancelled
// or has run too long. Either stops the scan at its next lines.
struct PageOutput {
    std::function<bool(const char* data, size_t size)> write;
    std::function<bool()> stopRequested;
};

// A page that could not be made (the scanner failed, the client left).
class PageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class PageSequence {
public:
    virtual ~PageSequence() = default;
    // Whether another page follows; may scan (a film preview, say) to know.
    virtual bool hasNext() = 0;
    // Scans the next page into `out`; throws PageError when it cannot.
    virtual void writeNext(PageOutput& out) = 0;
};

// One eSCL scanner as the server sees it.
class ScannerBackend {
public:
    virtual ~ScannerBackend() = default;
    virtual const ScannerDescription& description() const = 0;
    // The pages of a job whose settings passed ValidateSettings.
    virtual std::unique_ptr<PageSequence> open(const ScanSettings& settings) = 0;
    // Whether the device is there to scan with (it may have been unplugged).
    virtual bool available() { return true; }
    // Whether the web page shows a preview (film: the strip with its frames).
    virtual bool offersPreview() const { return false; }
    // The preview as PNG, scanned when there is none yet; "" for none.
    virtual std::string previewPng() { return ""; }
};

}  // namespace escl
