#pragma once

#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Veltane {
namespace EngineCore {

class AIInstance;
class AIModel;
class File;
class GamePlayer;
class Object;

// The AI of one object or one user: the instances of the AI models it runs, at
// most one per model, in the order they were added. It runs their frames,
// forwards its object's activation, copies them, stores them as one section of
// the object record and lists their models as referenced resources. Scripts
// add and remove instances while the controller's own frame runs: a removed
// instance leaves the list at once and the frame goes on with the next one.
class AIController {
public:
    // The section version Save writes.
    static constexpr u8 kSectionVersion = 3;
    // The most instances a section holds: its count is one byte.
    static constexpr u32 kMaxSavedInstances = 255;

    // A controller without instances or owner.
    AIController();
    // Destroys every instance (those whose calls are in progress once the calls end).
    ~AIController();

    // Creates an instance of the model with the controller's owners and no current state; null for a null model,
    // a model that already has an instance here, or when memory is short.
    AIInstance* AddAIInstance(AIModel* model);
    // Destroys the first instance of the model, keeping the order of the others; nothing without one.
    void RemoveAIInstance(AIModel* model);
    // Destroys the instance at a position, keeping the order of the others; nothing past the end.
    void RemoveAIInstanceAt(u32 index);
    // Runs one frame of every active instance in order, including those added during the frame behind the
    // current one; the AND of their results (true without instances). The time is not used.
    bool RunOneFrame(float frameTime);
    // Re-initialises every instance; the AND of their results.
    bool Reinit();
    // Tells every instance, active or not, that the owner object was activated.
    void OnObjectActivate();
    // Tells every instance, active or not, that the owner object was deactivated.
    void OnObjectDeactivate();
    // Replaces the instances with new ones of the other controller's models holding copies of their stored values;
    // false for null.
    bool Copy(const AIController* other);
    // Writes the controller's section (version kSectionVersion): each instance's model name and its record, at
    // most kMaxSavedInstances with a warning past it. False when the file lost a write.
    bool Save(File& file);
    // Reads a section of any version into a controller emptied first: each entry whose model the resource
    // factory provides (under the kernel's pack name) gets an instance with its stored values. False when the
    // section cannot be entered.
    bool Load(File& file);
    // Appends each instance's model (for kTypeAIModel or kTypeAll, once per name; with `modifiedOnly` only the
    // modified ones) and what the models reference; true when anything was appended.
    bool SearchReferencedResources(Resource::Type filter, Array<ResourceRef, 0>& references, bool modifiedOnly) const;
    // Returns the number of instances.
    u32 GetAIInstanceCount() const { return aInstances.GetCount(); }
    // Returns the instance at a position, or null past the end.
    AIInstance* GetAIInstanceAt(u32 index) const { return index < aInstances.GetCount() ? aInstances[index] : nullptr; }

    Object* pOwnerObject;               // the object whose AI this is, or null
    GamePlayer* pOwnerPlayer;           // the user whose AI this is, or null
    Array<AIInstance*, 11> aInstances;  // owned, in the order they were added

private:
    AIController(const AIController&) = delete;
    AIController& operator=(const AIController&) = delete;

    // A loop over the instances in progress; removals move its position so that it neither skips nor repeats one.
    struct Visit {
        u32 iIndex;      // the instance being visited
        Visit* pOuter;   // the loop this one runs inside, or null
    };

    // Runs `step` on each instance in order, those added meanwhile included; the AND of its results.
    bool VisitInstances(bool (*step)(AIInstance* instance));
    // Destroys every instance, the last first.
    void RemoveAllAIInstances();
    // Reads one entry of a section of `version`.
    void LoadEntry(File& file, u8 version);

    Visit* pVisits;  // loops in progress, innermost first
};

}  // namespace EngineCore
}  // namespace Veltane
