#pragma once

#include "EngineCore/LowLevel/Core/CategoryAllocated.h"
#include "EngineCore/LowLevel/Core/Curve3.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderable.h"

namespace Veltane {
namespace EngineCore {

// A coloured 3D curve that a shape carries at run time: a Curve3, drawn as a
// line strip whose colour runs from the start colour to the end colour.
class GFXCurve : public GFXRenderable, public CategoryAllocated<0> {
public:
    // A curve with no control point, white at both ends.
    GFXCurve();
    // Frees the control points.
    ~GFXCurve() override;

    // Stores the colour at the start of the curve.
    void SetStartColor(GFXColor color) { iStartColor = color; }
    // Stores the colour at the end of the curve.
    void SetEndColor(GFXColor color) { iEndColor = color; }
    // Returns the colour at the start of the curve.
    GFXColor GetStartColor() const { return iStartColor; }
    // Returns the colour at the end of the curve.
    GFXColor GetEndColor() const { return iEndColor; }

    Curve3 oCurve;  // control points, interpolation and their bounds

private:
    GFXColor iStartColor;
    GFXColor iEndColor;
};

}  // namespace EngineCore
}  // namespace Veltane
