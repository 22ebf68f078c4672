/*
 * Moves the simulated carriage by motor steps, routing shifter steps to engage or release the
 * 1-unit drive, taking up backlash on forward travel and clamping the position to the travel
 * range.
 */
#include "sim/carriage.h"

#include <algorithm>

namespace zrt::sim {

void Carriage::setUnits(double units) { units_ = std::clamp(units, 0.0, kTravelUnits); }

void Carriage::step(bool forward, bool shifter) {
    if (!shifter) {
        travel(1, forward);
        return;
    }
    // Between the release and engage marks the drive keeps its current state.
    shifter_ = std::clamp(shifter_ + (forward ? 1 : -1), 0, kShifterTravel);
    if (shifter_ >= kShifterEngaged && !engaged_) {
        engaged_ = true;
        backlash_ = kEngageBacklash;
    }
    if (shifter_ <= kShifterReleased) engaged_ = false;
}

void Carriage::travel(double steps, bool forward) {
    if (engaged_ && forward && backlash_ > 0) {
        const double absorbed = std::min(backlash_, steps);
        backlash_ -= absorbed;
        steps -= absorbed;
    }
    double units = steps * (engaged_ ? 1.0 : 4.0);
    setUnits(units_ + (forward ? units : -units));
}

}  // namespace zrt::sim
