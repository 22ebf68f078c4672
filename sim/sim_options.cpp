/*
 * Turns a scanner path, "sim" or "sim:key=value,...", into SimOptions. ParseSimPath checks the
 * prefix, splits the list at commas and each item at its first '=', and hands each pair to
 * ApplyOption, which picks the option by key and parses its value with the small parsers above it.
 * All options are applied to a copy of the caller's options, so a bad item leaves `out` unchanged.
 * A later item for the same key replaces the earlier one, except that fail_reg_write collects
 * registers and pin sets one entry per register.
 */
#include "sim/sim_options.h"

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <vector>

namespace zrt::sim {
namespace {

// Base 0 accepts 0x hex, leading-0 octal and decimal; signs are refused up front because strtoull
// would accept "-1" and wrap it, and trailing characters fail.
bool ParseUnsigned(const std::string& text, uint64_t max, uint64_t& out) {
    if (text.empty() || text[0] == '-' || text[0] == '+') return false;
    errno = 0;
    char* end = nullptr;
    unsigned long long value = std::strtoull(text.c_str(), &end, 0);
    if (errno != 0 || end == text.c_str() || *end != '\0' || value > max) return false;
    out = value;
    return true;
}

bool ParseDouble(const std::string& text, double& out) {
    if (text.empty()) return false;
    char* end = nullptr;
    double value = std::strtod(text.c_str(), &end);
    // !(value >= 0.0) refuses negatives and NaN alike; infinity fails the 1e6 bound.
    if (end == text.c_str() || *end != '\0' || !(value >= 0.0) || value > 1e6) return false;
    out = value;
    return true;
}

// Keeps empty parts: "a,,b" gives a, an empty item and b, and the empty item later fails as an
// option without a value.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    size_t begin = 0;
    while (true) {
        size_t end = text.find(separator, begin);
        parts.push_back(text.substr(begin, end == std::string::npos ? std::string::npos : end - begin));
        if (end == std::string::npos) return parts;
        begin = end + 1;
    }
}

// "0x46:0x01"
bool ParsePin(const std::string& text, SimOptions& o) {
    size_t colon = text.find(':');
    if (colon == std::string::npos) return false;
    uint64_t reg = 0, value = 0;
    if (!ParseUnsigned(text.substr(0, colon), 0xFF, reg)) return false;
    if (!ParseUnsigned(text.substr(colon + 1), 0xFF, value)) return false;
    // A second pin for the same register replaces the first value.
    o.faults.pins[static_cast<uint8_t>(reg)] = static_cast<uint8_t>(value);
    return true;
}

// Only the given word turns the flag on; ok, 0 and no turn it off, so busy=0 and sensor=ok both
// clear it.
bool ParseFlag(const std::string& value, const char* on, bool& out) {
    if (value == on) {
        out = true;
        return true;
    }
    if (value == "ok" || value == "0" || value == "no") {
        out = false;
        return true;
    }
    return false;
}

// Applies one option; an empty answer means it was taken, anything else
// says what is wrong with it.
std::string ApplyOption(const std::string& key, const std::string& value, SimOptions& o) {
    uint64_t n = 0;
    auto check = [](bool ok, const char* expected) { return ok ? std::string() : std::string(expected); };
    if (key == "vid" || key == "pid") {
        if (!ParseUnsigned(value, 0xFFFF, n)) return "expected a number from 0 to 0xFFFF";
        (key == "vid" ? o.vendorId : o.productId) = static_cast<uint16_t>(n);
        return {};
    }
    if (key == "usb") {
        if (value != "1" && value != "2") return "expected 1 or 2";
        o.usb = value == "1" ? 1 : 2;
        return {};
    }
    if (key == "seed") return check(ParseUnsigned(value, UINT64_MAX, o.seed), "expected a whole number");
    if (key == "spread")
        return check(ParseDouble(value, o.spreadPercent) && o.spreadPercent < 50.0, "expected a percentage below 50");
    if (key == "noise") return check(ParseDouble(value, o.noise), "expected a number of 0 or more");
    if (key == "film") {
        if (value == "neg")
            o.film = FilmKind::Negative;
        else if (value == "pos")
            o.film = FilmKind::Positive;
        else if (value == "bw")
            o.film = FilmKind::BlackWhite;
        else if (value == "none")
            o.film = FilmKind::None;
        else
            return "expected neg, pos, bw or none";
        return {};
    }
    if (key == "fau") {
        if (value != "2" && value != "3") return "expected 2 or 3";
        o.fauPosition = value == "2" ? 2 : 3;
        return {};
    }
    if (key == "scene") {
        if (value.empty()) return "expected chart, none or a file";
        // chart and none both leave sceneFile empty; only none also marks the glass bare.
        o.bareGlass = value == "none";
        o.sceneFile = value == "chart" || value == "none" ? std::string() : value;
        return {};
    }
    if (key == "film_scene") {
        o.filmScene = value;
        // The value is stored before the check; an empty one still fails the whole path.
        return value.empty() ? "expected a file" : "";
    }
    if (key == "scene_dpi")
        return check(ParseDouble(value, o.sceneDpi) && o.sceneDpi >= 1 && o.sceneDpi <= 48000,
                     "expected a resolution from 1 to 48000");
    if (key == "fail_at")
        return check(ParseUnsigned(value, UINT64_MAX, o.faults.failAt) && o.faults.failAt > 0,
                     "expected a count from 1");
    if (key == "fail_from")
        return check(ParseUnsigned(value, UINT64_MAX, o.faults.failFrom) && o.faults.failFrom > 0,
                     "expected a count from 1");
    if (key == "fail_reg_write") {
        if (!ParseUnsigned(value, 0x1FF, n)) return "expected a register from 0 to 0x1FF";
        // Repeated items collect several registers.
        o.faults.failRegisterWrite.insert(static_cast<uint32_t>(n));
        return {};
    }
    if (key == "pin") return check(ParsePin(value, o), "expected REGISTER:VALUE, both up to 0xFF");
    if (key == "busy") return check(ParseFlag(value, "1", o.faults.busy), "expected 1 or 0");
    if (key == "unplug_after") {
        // Armed before the count is parsed; a bad count fails the whole path anyway.
        o.faults.unplugArmed = true;
        return check(ParseUnsigned(value, UINT64_MAX, o.faults.unplugAfterBytes), "expected a byte count");
    }
    if (key == "lamp") {
        // Both flags are set from the value, so lamp=ok clears an earlier dead or off.
        o.faults.lampDead = value == "dead";
        o.faults.lampOff = value == "off";
        return check(o.faults.lampDead || o.faults.lampOff || value == "ok", "expected ok, dead or off");
    }
    if (key == "film_lamp") return check(ParseFlag(value, "dead", o.faults.filmLampDead), "expected ok or dead");
    if (key == "sensor") return check(ParseFlag(value, "leak", o.faults.sensorLeak), "expected ok or leak");
    if (key == "guide") return check(ParseFlag(value, "missing", o.faults.guideMissing), "expected ok or missing");
    if (key == "film_motor") return check(ParseFlag(value, "stuck", o.faults.filmMotorStuck), "expected ok or stuck");
    return "unknown option";
}

}  // namespace

bool ParseSimPath(const std::string& path, SimOptions& out, std::string& error) {
    // Plain sim leaves `out` as the caller filled it.
    if (path == "sim") return true;
    // rfind at position 0 is a prefix test.
    if (path.rfind("sim:", 0) != 0) {
        error = "not a virtual scanner path: " + path;
        return false;
    }
    SimOptions parsed = out;
    std::string list = path.substr(4);
    if (list.empty()) {
        out = parsed;
        return true;
    }
    for (const std::string& item : Split(list, ',')) {
        size_t eq = item.find('=');
        // An empty key is refused here; an empty value reaches ApplyOption and fails in its
        // parser, as seed= does.
        if (eq == std::string::npos || eq == 0) {
            error = "option without a value: " + item;
            return false;
        }
        std::string key = item.substr(0, eq);
        // Only the first '=' splits, so a file name may itself contain '='.
        std::string value = item.substr(eq + 1);
        const std::string problem = ApplyOption(key, value, parsed);
        if (!problem.empty()) {
            error = "option " + item + ": " + problem;
            return false;
        }
    }
    out = parsed;
    return true;
}

}  // namespace zrt::sim
