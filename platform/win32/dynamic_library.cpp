/*
 * Loads a DLL with LoadLibraryA and looks up its exports with GetProcAddress; only one handle is
 * held at a time, and both load and the destructor free the previous one first.
 */
#include "platform/dynamic_library.h"

#include <windows.h>

namespace zrt::platform {

DynamicLibrary::~DynamicLibrary() { unload(); }

bool DynamicLibrary::load(const std::string& path) {
    unload();
    handle_ = reinterpret_cast<void*>(::LoadLibraryA(path.c_str()));
    return handle_ != nullptr;
}

void* DynamicLibrary::symbol(const char* name) const {
    if (!handle_) return nullptr;
    return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(handle_), name));
}

void DynamicLibrary::unload() {
    if (handle_) {
        ::FreeLibrary(static_cast<HMODULE>(handle_));
        handle_ = nullptr;
    }
}

// The %s takes the module's base name, so a base name "x" becomes "x.dll".
const char* DynamicLibrary::moduleNameFormat() { return "%s.dll"; }

}  // namespace zrt::platform
