// Front ends of the editor's markers: the ground grid and point lists are
// drawn in OpenGL's immediate mode, which only the OpenGL back end has.
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"

namespace Veltane {
namespace EngineCore {

bool GFXDevice::DrawGrid(float cellSize, u32 cellCount, bool highlightAxes) {
    return eDriver == kDriverGL && DrawGrid_GL(cellSize, cellCount, highlightAxes);
}

bool GFXDevice::DrawPoints(const void* points, u32 count, u32 stride, GFXColor colour, u32 pointSize) {
    return eDriver == kDriverGL && DrawPoints_GL(points, count, stride, colour, pointSize);
}

}  // namespace EngineCore
}  // namespace Veltane
