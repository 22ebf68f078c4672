#include "sim/sensor_response.h"

#include <cmath>

namespace zrt::sim {

double CalibrationStripSeen(int channel) {
    if (channel < 0 || channel > 2) return 0.90;
    // f_c(strip) / f_c(glass white) = target / (white level - black).
    const double full = kWhiteLevel * 65535 - kShadingBlack;
    const double y = kShadingTarget[channel] * SensorResponse(channel, float(kGlassTransmission)) / full;
    const double k = kResponseBend[channel];
    if (std::fabs(k) < 1e-9) return y;
    // Solve (1 + k) m - k m^2 = y for the root in 0..1.
    return ((1 + k) - std::sqrt((1 + k) * (1 + k) - 4 * k * y)) / (2 * k);
}

}  // namespace zrt::sim
