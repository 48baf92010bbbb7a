#pragma once

#include "EngineCore/LowLevel/Core/RefCounter.h"
#include "EngineCore/LowLevel/Core/Transform.h"
#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

class AIController;
class ObjectGroupAttributes;
class Scene;

// A scene object: its type, status, controller and state bits, its ID and the
// scene it is in. Every holder (scene, parent, group, camera user) keeps one
// reference; the first belongs to whoever created the object.
class Object : public RefCounter {
public:
    // Type bits: what attributes the object carries.
    enum Type : u32 {
        kTypeCamera = 0x001,
        kTypeGroup = 0x002,
        kTypeLight = 0x004,
        kTypeSfx = 0x008,
        kTypeShape = 0x010,
        kTypeSensor = 0x020,
        kTypeOccluder = 0x040,
        kTypeCollider = 0x080,
        kTypeReflector = 0x100,
        kTypeProjector = 0x200,
    };
    // Status bits.
    enum StatusFlag : u32 {
        kStatusTemporary = 0x04,  // the scene neither saves nor keeps the object
        kStatusHasParent = 0x20,
    };
    // Controller bits: which controllers the object runs.
    enum ControllerFlag : u32 {
        kControllerAI = 0x40,
    };
    // State bits.
    enum StateFlag : u32 {
        kStateActive = 0x01,
        kStateSkipped = 0x02,  // scenes leave the object out of their frame
    };

    // An active object of the given type bits, in no scene, with ID 0; a group gets an empty member list.
    explicit Object(u32 type);
    // Detaches the group members and frees the AI controller.
    ~Object() override;

    // Gives the object an AI controller (and its controller bit) when it has none; false when it cannot be
    // allocated.
    bool CreateAIController();
    // Returns the AI controller, or null.
    AIController* GetAIController() const { return pAIController; }

    // Returns the group attributes (the ordered members), or null when the object is no group.
    ObjectGroupAttributes* GetGroupAttributes() const { return pGroupAttributes; }
    // Tells the object that it was deactivated. Its controllers have nothing to stop yet.
    void OnDeactivate() {}

    // Returns whether every bit of `type` is set in the object's type.
    bool IsKindOf(u32 type) const { return (iType & type) == type; }
    // Sets the object's ID.
    void SetID(u32 id) { iID = id; }
    // Returns the object's ID.
    u32 GetID() const { return iID; }

    u32 iType;             // Type bits
    u32 iStatusFlags;      // StatusFlag bits
    u32 iControllerFlags;  // controller bits (AI, animation, navigation, dynamics, sound)
    u32 iStateFlags;       // StateFlag bits
    u32 iID;               // runtime objects have bit 31 set
    Scene* pScene;         // the scene the object is in, or null
    Object* pParent;       // set with kStatusHasParent
    Transform oTransform;  // placement in the scene, under the parent's transform when it has one
    AIController* pAIController;  // owned; set with kControllerAI
    ObjectGroupAttributes* pGroupAttributes;  // owned; set for kTypeGroup
};

}  // namespace EngineCore
}  // namespace Veltane
