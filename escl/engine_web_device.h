// The web app's scanner on the engine: the glass, or the film adapter.
#pragma once

#include <memory>
#include <string>

#include "escl/engine_backend.h"
#include "escl/web_device.h"

namespace escl {

std::unique_ptr<WebDevice> MakeGlassWebDevice(EngineDevice& device);
// `frameSettings`: the frame finder's settings file, "" for its own.
std::unique_ptr<WebDevice> MakeFilmWebDevice(EngineDevice& device, const std::string& frameSettings);

}  // namespace escl
