#pragma once

#include "EngineCore/LowLevel/Core/RefCounter.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

class Object;

// A scene: a named set of objects viewed through its active camera. Shared by
// the scene factory, the games that reference it and their users.
class Scene : public RefCounter {
public:
    // Scene flags.
    enum Flag : u32 {
        kFlagLoaded = 0x02,
        kFlagPersistent = 0x04,
    };

    // An empty scene with ID 0 and no camera.
    Scene();
    // Releases the active camera.
    ~Scene() override;

    // Holds `camera` with a reference as the camera the scene is viewed through, releasing the previous one;
    // nothing when it is already the active camera.
    void SetActiveCamera(Object* camera);
    // Returns the active camera, or null.
    Object* GetActiveCamera() const { return pActiveCamera; }

    String oName;
    u32 iID;                // CRC-32 of the name
    u32 iFlags;             // Flag bits
    Object* pActiveCamera;  // holds a reference
};

}  // namespace EngineCore
}  // namespace Veltane
