// Builds without libpng or libtiff (the Windows DLL) read binary PNM only.
#include "sim/scene_loader.h"

namespace zrt::sim {

#if !defined(ZRT_SIM_HAVE_PNG)
bool ReadPng(const std::string&, Image&, std::string& error) {
    error = "PNG is not supported by this build; use a binary PNM";
    return false;
}
#endif

#if !defined(ZRT_SIM_HAVE_TIFF)
bool ReadTiff(const std::string&, Image&, std::string& error) {
    error = "TIFF is not supported by this build; use a binary PNM";
    return false;
}
#endif

}  // namespace zrt::sim
