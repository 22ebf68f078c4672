/*
 * Loads the sane-airscan backend at run time with dlopen and binds the SANE entry points it calls
 * into an Api table, initialising the library once per program. SaneDevice opens one
 * "escl:NAME:URL" device through that table, sets options by looking up descriptors by name, and
 * reads pages with sane_start, sane_get_parameters and sane_read until EOF. The backend object
 * must be obtained, and loaded, before any device is built, and it outlives them as a
 * function-local static. Each call that may block first records its step with At, so the watchdog
 * can report where a test stood.
 */
#include "tests/escl/sane_client.h"

#include "tests/escl/serve_fixture.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

namespace escl::test {

namespace {

// The SANE C API, as far as the tests use it.
using SANE_Int = int;
using SANE_Word = int;
using SANE_Handle = void*;

// The library writes into this struct, so its six ints must keep the C API's order.
struct SANE_Parameters {
    SANE_Int format, last_frame, bytes_per_line, pixels_per_line, lines, depth;
};

// Laid out as the library returns it; only name is read here.
struct SANE_Option_Descriptor {
    const char* name;
    const char* title;
    const char* desc;
    SANE_Int type, unit, size, cap, constraint_type;
    const void* constraint;
};

constexpr SANE_Int kGetValue = 0, kSetValue = 1;
constexpr SANE_Int kTypeFixed = 2, kTypeString = 3;

// Converts to SANE's 16.16 fixed point, truncating. For example, 210.0 mm becomes 210 × 65536 =
// 13762560.
SANE_Word Fixed(double value) { return static_cast<SANE_Word>(value * 65536.0); }

// Tried in order; the first path that loads is used.
const char* kLibraries[] = {
    "/usr/lib/x86_64-linux-gnu/sane/libsane-airscan.so.1",
    "/usr/lib/aarch64-linux-gnu/sane/libsane-airscan.so.1",
    "/usr/lib/sane/libsane-airscan.so.1",
};

}  // namespace

// One function pointer per SANE call, filled by dlsym in the constructor.
struct SaneBackend::Api {
    int (*init)(SANE_Int*, void*);
    void (*exit)();
    int (*open)(const char*, SANE_Handle*);
    void (*close)(SANE_Handle);
    const SANE_Option_Descriptor* (*descriptor)(SANE_Handle, SANE_Int);
    int (*control)(SANE_Handle, SANE_Int, SANE_Int, void*, SANE_Int*);
    int (*start)(SANE_Handle);
    int (*parameters)(SANE_Handle, SANE_Parameters*);
    int (*read)(SANE_Handle, unsigned char*, SANE_Int, SANE_Int*);
    void (*cancel)(SANE_Handle);
};

// Constructed on the first call only, so the configDir of later calls is ignored. Destroyed at
// program exit, which runs sane_exit.
SaneBackend& SaneBackend::get(const std::string& configDir) {
    static SaneBackend backend(configDir);
    return backend;
}

SaneBackend::SaneBackend(const std::string& configDir) {
    // Discovery off: the tests name the device, and no mDNS daemon is needed.
    std::ofstream(configDir + "/airscan.conf") << "[options]\ndiscovery = disable\nws-discovery = off\n";
    setenv("SANE_CONFIG_DIR", configDir.c_str(), 1);
    void* library = nullptr;
    for (const char* path : kLibraries)
        if ((library = dlopen(path, RTLD_NOW | RTLD_LOCAL))) break;
    if (!library) {
        error_ = "libsane-airscan.so.1 not found (Debian package sane-airscan)";
        return;
    }
    api_ = new Api;
    // Casts the dlsym result to the slot's own pointer type. Binding continues after a miss, so
    // error_ names the last missing symbol.
    const auto bind = [&](auto& slot, const char* name) {
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(dlsym(library, name));
        if (!slot) error_ = std::string("missing ") + name;
    };
    bind(api_->init, "sane_init");
    bind(api_->exit, "sane_exit");
    bind(api_->open, "sane_open");
    bind(api_->close, "sane_close");
    bind(api_->descriptor, "sane_get_option_descriptor");
    bind(api_->control, "sane_control_option");
    bind(api_->start, "sane_start");
    bind(api_->parameters, "sane_get_parameters");
    bind(api_->read, "sane_read");
    bind(api_->cancel, "sane_cancel");
    // loaded_ stays false, so the destructor frees the table without calling sane_exit.
    if (!error_.empty()) return;
    SANE_Int version = 0;
    if (const int status = api_->init(&version, nullptr); status != kSaneGood) {
        error_ = "sane_init failed: " + std::to_string(status);
        return;
    }
    loaded_ = true;
}

SaneBackend::~SaneBackend() {
    // The backend's threads and memory go with it, before the program ends.
    if (loaded_) api_->exit();
    delete api_;
}

SaneDevice::SaneDevice(SaneBackend& backend, const std::string& name, const std::string& url,
                       std::function<void()> beforeClose)
    : backend_(backend), beforeClose_(std::move(beforeClose)) {
    const std::string device = "escl:" + name + ":" + url;
    At("sane_open");
    openStatus_ = backend_.api().open(device.c_str(), &handle_);
}

SaneDevice::~SaneDevice() {
    // The backend finishes a job in the background after its last page (it
    // asks for another page and deletes the job). Closing the device in the
    // middle of that can lose the backend's own wake-up, and sane_close then
    // waits for ever; so the test first waits for that clean-up to be done.
    if (beforeClose_) beforeClose_();
    At("sane_close");
    // Only a handle that was obtained is closed.
    if (handle_) backend_.api().close(handle_);
}

// Index 0 is skipped. Descriptors are walked until the backend returns null, and -1 is returned
// when no option has the name. The search repeats on every call.
int SaneDevice::optionIndex(const std::string& name) {
    for (SANE_Int i = 1;; ++i) {
        const SANE_Option_Descriptor* d = backend_.api().descriptor(handle_, i);
        if (!d) return -1;
        if (d->name && name == d->name) return i;
    }
}

bool SaneDevice::setString(const std::string& name, const std::string& value) {
    const int index = optionIndex(name);
    if (index < 0) return false;
    std::vector<char> buffer(value.begin(), value.end());
    // The string is NUL-terminated and padded to at least 256 bytes. "Color" becomes 256 bytes,
    // while a 300-character value becomes 301.
    buffer.resize(std::max<size_t>(buffer.size() + 1, 256), 0);
    // The info argument is null, so the backend's report of an inexact or reloaded value is not
    // read.
    return backend_.api().control(handle_, index, kSetValue, buffer.data(), nullptr) == kSaneGood;
}

bool SaneDevice::setWord(const std::string& name, int value) {
    const int index = optionIndex(name);
    if (index < 0) return false;
    SANE_Word word = value;
    return backend_.api().control(handle_, index, kSetValue, &word, nullptr) == kSaneGood;
}

// Mode and resolution are always set and source only when named. The area is set only when right
// is above 0; otherwise the backend's own area stays.
bool SaneDevice::setOptions(const SaneScan& r) {
    if (!setString("mode", r.mode) || !setWord("resolution", r.resolution)) return false;
    if (!r.source.empty() && !setString("source", r.source)) return false;
    if (r.right <= 0) return true;
    // The far corner first, so that the area never shrinks to nothing between the calls.
    return setWord("br-x", Fixed(r.right)) && setWord("br-y", Fixed(r.bottom)) && setWord("tl-x", Fixed(r.left)) &&
           setWord("tl-y", Fixed(r.top));
}

// status holds sane_start's result, then sane_get_parameters', then the first failing sane_read's.
// Reaching EOF leaves it as it was.
SaneImage SaneDevice::read() {
    SaneImage image;
    At("sane_start");
    image.status = backend_.api().start(handle_);
    if (image.status != kSaneGood) return image;
    SANE_Parameters p{};
    At("sane_get_parameters");
    image.status = backend_.api().parameters(handle_, &p);
    // The parameters are copied even if sane_get_parameters failed; in that case they are zero.
    image.frame = p.format;
    image.width = p.pixels_per_line;
    image.height = p.lines;
    image.depth = p.depth;
    image.bytesPerLine = p.bytes_per_line;
    std::vector<unsigned char> buffer(64 * 1024);
    At("sane_read");
    // Reads 64 KiB at a time, appending only the bytes the backend reports, until EOF or another
    // status.
    for (;;) {
        SANE_Int got = 0;
        const int status = backend_.api().read(handle_, buffer.data(), static_cast<SANE_Int>(buffer.size()), &got);
        if (status == kSaneEof) break;
        if (status != kSaneGood) {
            image.status = status;
            break;
        }
        image.bytes.insert(image.bytes.end(), buffer.begin(), buffer.begin() + got);
    }
    At("a page read through the client");
    return image;
}

SaneImage SaneDevice::scan(const SaneScan& request) {
    // Refused options give kSaneInval without starting a page.
    if (!setOptions(request)) {
        SaneImage refused;
        refused.status = kSaneInval;
        return refused;
    }
    SaneImage image = read();
    return image;
}

// Sets no options, so the next page uses those of the last scan.
SaneImage SaneDevice::next() { return read(); }

// Makes one sane_read of at most `bytes`, which may return fewer, and then always cancels, even
// when sane_start failed. Returns sane_start's failure or the read's status.
int SaneDevice::scanAndCancel(const SaneScan& request, size_t bytes) {
    if (!setOptions(request)) return kSaneInval;
    int status = backend_.api().start(handle_);
    std::vector<unsigned char> buffer(bytes);
    SANE_Int got = 0;
    At("sane_start and sane_read, to cancel");
    if (status == kSaneGood)
        status = backend_.api().read(handle_, buffer.data(), static_cast<SANE_Int>(buffer.size()), &got);
    backend_.api().cancel(handle_);
    return status;
}

void SaneDevice::cancel() {
    At("sane_cancel");
    backend_.api().cancel(handle_);
}

}  // namespace escl::test
