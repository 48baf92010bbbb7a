/*
 * Starts a curve opaque white at both ends and leaves destruction to its members.
 */
#include "EngineCore/LowLevel/Graphics/GFXCurve.h"

namespace Veltane {
namespace EngineCore {

namespace {
const GFXColor kWhite = 0xFFFFFFFFu;
}  // namespace

GFXCurve::GFXCurve() : iStartColor(kWhite), iEndColor(kWhite) {}

GFXCurve::~GFXCurve() {}

}  // namespace EngineCore
}  // namespace Veltane
