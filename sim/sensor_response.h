// The sensor's own colour, as real ones have: what its red, green and blue
// channels see of a document is not the document's sRGB red, green and blue.
//
// Channel mix. Each channel's filter passes some of its neighbours' light:
// under the document lamp, channel c sees
//     m_c = sum over j of kChannelMix[c][j] * rho_j
// of a surface whose linear sRGB reflectance is rho = (R, G, B). Each row
// sums to 1, so a neutral surface stays neutral. The infrared channel sees
// its own light only.
//
// Response. The channel's output is not quite proportional to the light
// it gets: a pixel mean m gives the signal f_c(m) = m * (1 + kResponseBend[c]
// * (1 - m)), a slight bow through 0 and 1.
//
// Glass. Whatever lies on the glass is seen through it: kGlassTransmission
// of its light comes back. The calibration strip beneath the frame in front
// of the glass is seen directly.
//
// Calibration strip. The controller's shading brings the strip to fixed
// per-channel levels (the host software's shading targets for documents,
// kShadingTarget, plus the black offset of 512). The strip's colour is what
// those targets were made for: 100 % reflectance on the glass then reads
// kWhiteLevel of full scale in every channel, so nothing on paper clips and
// the channels agree on neutrals (as far as the response bow lets them:
// the scanner's colour profile straightens the rest).
#pragma once

namespace zrt::sim {

constexpr double kChannelMix[3][3] = {
    {0.84, 0.13, 0.03},
    {0.08, 0.83, 0.09},
    {0.02, 0.12, 0.86},
};
constexpr double kResponseBend[3] = {0.04, 0.02, -0.03};
constexpr double kGlassTransmission = 0.90;
constexpr double kWhiteLevel = 0.95;
constexpr double kShadingTarget[3] = {64448, 63933, 61908};
constexpr double kShadingBlack = 512;

// f_c(m) of the response above; channel 3 (infrared) is straight.
inline float SensorResponse(int channel, float m) {
    if (channel < 0 || channel > 2) return m;
    return m * (1.f + float(kResponseBend[channel]) * (1.f - m));
}

// The channel's view of a surface of linear sRGB reflectance rgb.
inline double MixedReflectance(int channel, const double rgb[3]) {
    if (channel < 0 || channel > 2) return rgb[0];
    return kChannelMix[channel][0] * rgb[0] + kChannelMix[channel][1] * rgb[1] + kChannelMix[channel][2] * rgb[2];
}

// The strip's reflectance in channel 0-2 as the channel sees it (mixed),
// from the relation above; channel 3 sees 0.90.
double CalibrationStripSeen(int channel);

}  // namespace zrt::sim
