// A small SANE frontend over Debian's eSCL client backend (sane-airscan),
// loaded with dlopen: an independently written client of our server. Only
// the few declarations of the SANE C API it calls are written out here.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace escl::test {

// The SANE statuses the tests look at.
enum SaneStatus : int {
    kSaneGood = 0,
    kSaneCancelled = 2,
    kSaneDeviceBusy = 3,
    kSaneInval = 4,
    kSaneEof = 5,
    kSaneNoDocs = 7,
    kSaneIoError = 9,
};

struct SaneImage {
    int status = -1;  // of sane_start, or of the first failing call after it
    int frame = -1;   // 0 grey, 1 RGB
    int width = 0, height = 0, depth = 0, bytesPerLine = 0;
    std::vector<uint8_t> bytes;
};

struct SaneScan {
    std::string mode = "Color";  // Color or Gray
    int resolution = 300;
    std::string source;                               // "" keeps the backend's default
    double left = 0, top = 0, right = 0, bottom = 0;  // mm; right 0: the whole width and height
};

// The backend library, loaded and initialised once for the test program,
// with discovery off and its configuration in `configDir`.
class SaneBackend {
public:
    static SaneBackend& get(const std::string& configDir);
    ~SaneBackend();
    bool loaded() const { return loaded_; }
    const std::string& error() const { return error_; }

    struct Api;
    const Api& api() const { return *api_; }

private:
    explicit SaneBackend(const std::string& configDir);
    bool loaded_ = false;
    std::string error_;
    Api* api_ = nullptr;
};

// One device opened through the backend, as "escl:NAME:URL".
class SaneDevice {
public:
    // `beforeClose`, when given, runs before sane_close: see the destructor.
    SaneDevice(SaneBackend& backend, const std::string& name, const std::string& url,
               std::function<void()> beforeClose = {});
    ~SaneDevice();
    SaneDevice(const SaneDevice&) = delete;
    SaneDevice& operator=(const SaneDevice&) = delete;

    int openStatus() const { return openStatus_; }
    // Sets the options, starts, reads the whole page.
    SaneImage scan(const SaneScan& request);
    // Sets the options and starts; reads `bytes` of the page; cancels.
    int scanAndCancel(const SaneScan& request, size_t bytes);
    // Starts the next page of a multi-page job and reads it.
    SaneImage next();
    void cancel();

private:
    bool setOptions(const SaneScan& request);
    int optionIndex(const std::string& name);
    bool setString(const std::string& name, const std::string& value);
    bool setWord(const std::string& name, int value);
    SaneImage read();

    SaneBackend& backend_;
    std::function<void()> beforeClose_;
    void* handle_ = nullptr;
    int openStatus_ = -1;
};

}  // namespace escl::test
