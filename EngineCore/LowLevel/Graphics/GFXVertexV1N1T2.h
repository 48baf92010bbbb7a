#pragma once

#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

namespace Veltane {
namespace EngineCore {

// A vertex of position, normal and two texture coordinate pairs, as the editing brushes draw them.
struct GFXVertexV1N1T2 {
    Vector3 vPosition;
    Vector3 vNormal;
    Vector2 vTexCoord0;
    Vector2 vTexCoord1;
};

}  // namespace EngineCore
}  // namespace Veltane
