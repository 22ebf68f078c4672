// What a scanner endpoint scans for a job: its pages, one after another,
// each written as it is scanned.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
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

// A page's size in pixels, as the client receives it.
struct PageSize {
    uint32_t width = 0, height = 0;
};

class PageSequence {
public:
    virtual ~PageSequence() = default;
    // Whether another page follows; may scan (a film preview, say) to know.
    virtual bool hasNext() = 0;
    // Scans the next page into `out`; throws PageError when it cannot.
    virtual void writeNext(PageOutput& out) = 0;
    // The size of the page being sent or, between pages, of the last one
    // sent; before the first, of the first where that is known without
    // scanning. None while it is not known: a film frame's size follows
    // from its development. Asked from other threads than writeNext's.
    virtual std::optional<PageSize> pageSize() = 0;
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
};

}  // namespace escl
