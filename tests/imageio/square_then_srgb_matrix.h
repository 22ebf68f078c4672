// A table from the scanner to XYZ as an input profile carries one: every
// channel squared (gamma 2), then the sRGB matrix adapted to D50. The
// caller owns the pipeline.
#pragma once

#include <lcms2.h>

namespace zrt::imageio {

inline cmsPipeline* SquareThenSrgbMatrix() {
    cmsPipeline* lut = cmsPipelineAlloc(nullptr, 3, 3);
    cmsToneCurve* square = cmsBuildGamma(nullptr, 2.0);
    cmsToneCurve* curves[3] = {square, square, square};
    cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, curves));
    cmsFreeToneCurve(square);
    // Pipelines carry XYZ scaled into 0..1 from the encodable range.
    constexpr double kEncodable = 1.0 + 32767.0 / 32768.0;
    const double m[9] = {0.4360747 / kEncodable, 0.3850649 / kEncodable, 0.1430804 / kEncodable,
                         0.2225045 / kEncodable, 0.7168786 / kEncodable, 0.0606169 / kEncodable,
                         0.0139322 / kEncodable, 0.0971045 / kEncodable, 0.7141733 / kEncodable};
    cmsPipelineInsertStage(lut, cmsAT_END, cmsStageAllocMatrix(nullptr, 3, 3, m, nullptr));
    return lut;
}

}  // namespace zrt::imageio
