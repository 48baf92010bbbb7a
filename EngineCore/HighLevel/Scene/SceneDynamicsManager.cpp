/*
 * Steps a scene's rigid bodies with ODE at a fixed time step and owns the world, collision space,
 * contact joint group and ray it does this with. Frame time gathers in an accumulator; once it
 * covers a step, the controllers are collected from the scene, pending bodies and joints are
 * created, and each step runs hooks, collision, solver and hooks again. Collision reaches the
 * contact code through a callback that finds its world and joint group in static pointers, set
 * only while a frame runs. These are shared by every manager, so two frames must not overlap. The
 * library itself is shared too, and is closed only when no manager is alive.
 */
#include "EngineCore/HighLevel/Scene/SceneDynamicsManager.h"

#include <ode/ode.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "EngineCore/HighLevel/Dynamics/DYNController.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectColliderAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

namespace Veltane {
namespace EngineCore {

// The physics library allocates through these three, in the dynamics memory category. Each block carries its
// size in a header, so that a free needs no size from the library.
static void* __DYN_AllocFunction(dsizeint size) {
    // The limit leaves room for the header, so that neither the narrowing to 32 bits nor adding
    // the header to the size can wrap.
    if (size == 0 || size > UINT32_MAX - Memory::kBlockHeaderSize) return nullptr;
    const u32 bytes = static_cast<u32>(size);
    return Memory::OptimizedMallocWithHeader(bytes, bytes, SceneDynamicsManager::kMemoryCategory,
                                             "EngineCore/HighLevel/Scene/SceneDynamicsManager", __LINE__);
}

static void __DYN_FreeFunction(void* pointer, dsizeint) {
    if (pointer) Memory::OptimizedFreeWithHeader(pointer, Memory::GetHeaderWord(pointer));
}

// Always moves to a new block. A new size of zero frees the old block and returns null; a failed
// allocation also returns null but leaves the old block untouched and still owned by the caller.
static void* __DYN_ReallocFunction(void* pointer, dsizeint oldSize, dsizeint newSize) {
    void* block = nullptr;
    if (newSize > 0) {
        block = __DYN_AllocFunction(newSize);
        if (!block) return nullptr;
    }
    if (pointer) {
        // Copies only what both blocks can hold: growing from 64 to 128 bytes copies 64, shrinking
        // from 128 to 32 copies 32.
        if (block) std::memcpy(block, pointer, std::min(oldSize, newSize));
        __DYN_FreeFunction(pointer, oldSize);
    }
    return block;
}

namespace {

// World settings: the y axis points up.
const dReal kGravity = -9.81;
// Depth that contacts may sink into each other before the solver pushes them apart; a small
// overlap keeps resting contacts from being made and broken on alternate steps.
const dReal kContactSurfaceLayer = 0.001;
const dReal kWorldAutoIdleThreshold = 0.01;
const dReal kWorldAutoIdleTime = 0.1;
// The byte Save writes.
const u8 kSavedByte = 1;
// The contact surface: friction pyramid approximation, soft constraint force mixing and bounce.
const int kContactMode = dContactApprox1 | dContactSoftCFM | dContactBounce;

bool bLibraryStarted = false;
// Counts constructed managers, including one whose world could not be created, and holds back
// Shutdown while it is above zero.
u32 iLiveManagers = 0;

void InstallMemoryFunctions() {
    dSetAllocHandler(__DYN_AllocFunction);
    dSetReallocHandler(__DYN_ReallocFunction);
    dSetFreeHandler(__DYN_FreeFunction);
}

// Relies on the user data of each body being its DYNController or null. Geometry without a body,
// such as static geometry, gives null.
DYNController* GetController(dBodyID body) {
    return body ? static_cast<DYNController*>(dBodyGetData(body)) : nullptr;
}

bool IsIdle(const DYNController* controller) { return (controller->iBehaviourFlags & DYNController::kIdle) != 0; }

// The body a contact acts on: none for a controller whose dynamics are off, which the other body meets as ground.
dBodyID Attached(dBodyID body, const DYNController* controller) {
    return controller && (controller->iBehaviourFlags & DYNController::kDynamicsEnabled) ? body : nullptr;
}

}  // namespace

dxWorld* SceneDynamicsManager::pODECurrentWorld = nullptr;
dxSpace* SceneDynamicsManager::pODECurrentSpace = nullptr;
dxJointGroup* SceneDynamicsManager::pODECurrentJointGroup = nullptr;

void SceneDynamicsManager::Init() {
    // Installed before the library starts: it frees at close what it took at start, through the same functions.
    InstallMemoryFunctions();
    if (bLibraryStarted) return;
    dInitODE2(0);
    // This data belongs to the calling thread alone; another thread doing collision work would
    // need its own.
    dAllocateODEDataForThread(dAllocateMaskAll);
    // The first world and geometries leave blocks of the library's own until it closes: taken here, they are not
    // counted against the first scene that is made.
    dWorldID world = dWorldCreate();
    dSpaceID space = dHashSpaceCreate(nullptr);
    dJointGroupID group = dJointGroupCreate(0);
    dGeomDestroy(dCreateRay(nullptr, 0));
    dJointGroupDestroy(group);
    dSpaceDestroy(space);
    dWorldDestroy(world);
    bLibraryStarted = true;
}

void SceneDynamicsManager::Shutdown() {
    // Closing the library under a live manager would leave its world and space pointing at freed
    // data, so the call then does nothing. After a close, Init can start the library again.
    if (!bLibraryStarted || iLiveManagers != 0) return;
    dCloseODE();
    bLibraryStarted = false;
}

SceneDynamicsManager::SceneDynamicsManager()
    : pScene(nullptr),
      fStepAccumulator(0.0f),
      fFixedTimeStep(kDefaultFixedTimeStep),
      iIterationsPerStep(kDefaultIterationsPerStep),
      pWorld(nullptr),
      pSpace(nullptr),
      pContactGroup(nullptr),
      pRay(nullptr) {
    Init();
    ++iLiveManagers;
    pWorld = dWorldCreate();
    // Without a world the remaining handles stay null, which RunOneFrame and the destructor both
    // test for.
    if (!pWorld) return;
    dWorldSetContactSurfaceLayer(pWorld, kContactSurfaceLayer);
    dWorldSetGravity(pWorld, 0, kGravity, 0);
    dWorldSetAutoDisableLinearThreshold(pWorld, kWorldAutoIdleThreshold);
    dWorldSetAutoDisableAngularThreshold(pWorld, kWorldAutoIdleThreshold);
    dWorldSetAutoDisableTime(pWorld, kWorldAutoIdleTime);
    // Zero takes the step count out of the idle test, so that only the time spent under the
    // thresholds matters, whatever the fixed step is.
    dWorldSetAutoDisableSteps(pWorld, 0);
    pSpace = dHashSpaceCreate(nullptr);
    pContactGroup = dJointGroupCreate(0);
    // The ray stays out of the space: in it, the collision pass would pair it with every body near the origin.
    pRay = dCreateRay(nullptr, 0);
}

SceneDynamicsManager::~SceneDynamicsManager() {
    Clear();
    // Object geometry goes with its objects before the manager does; whatever is left (a manager destroyed while
    // its scene still holds colliders) is let go here, so that neither the objects nor the library's memory leak.
    while (oObjectStaticGeoms.GetCount()) {
        const u32 id = oObjectStaticGeoms.GetKeyAt(0);
        ODEStaticGeom* record = oObjectStaticGeoms.GetValueAt(0);
        oObjectStaticGeoms.RemoveAt(0);
        // Read before the record is destroyed. The release comes last, because it may be what ends
        // the object whose collider is used in between.
        Object* object = record->pObject;
        DestroyStaticGeom(record);
        if (!object) continue;
        if (ObjectColliderAttributes* collider =
                static_cast<ObjectColliderAttributes*>(object->GetAttributes(Object::kTypeCollider)))
            collider->RemoveSceneStaticGeomID(id);
        object->Release();
    }
    // Not in the space, so destroying the space would not free it.
    if (pRay) dGeomDestroy(pRay);
    if (pContactGroup) dJointGroupDestroy(pContactGroup);
    if (pSpace) dSpaceDestroy(pSpace);
    if (pWorld) dWorldDestroy(pWorld);
    --iLiveManagers;
}

void SceneDynamicsManager::ClearControllerLists() {
    aControllers.RemoveAll(true);
    aControllersAwaitingBody.RemoveAll(true);
    aControllersAwaitingJoints.RemoveAll(true);
}

void SceneDynamicsManager::Clear() {
    ClearControllerLists();
    ODEClearSceneStaticGeom();
}

// Unlike Clear, this rebuilds the static geometry instead of dropping it, and puts the step length
// and iteration count back to their defaults, undoing earlier calls to the setters.
void SceneDynamicsManager::Reinit() {
    ClearControllerLists();
    ODERebuildSceneStaticGeom();
    iIterationsPerStep = kDefaultIterationsPerStep;
    fStepAccumulator = 0.0f;
    fFixedTimeStep = kDefaultFixedTimeStep;
}

void SceneDynamicsManager::SetFixedTimeStep(float step) {
    // The stepping loop needs a positive step, and the library aborts on a step that is not.
    if (!(step > 0.0f) || !std::isfinite(step)) {
        Log::WarningF(kLogCategoryDebug, "Refused dynamics time step %g: it must be a positive number",
                      static_cast<double>(step));
        return;
    }
    fFixedTimeStep = step;
}

void SceneDynamicsManager::SetIterationsPerStep(u32 iterations) {
    // Zero becomes one, since the solver needs at least one iteration; larger values stop at the
    // maximum.
    iIterationsPerStep = std::min(std::max(iterations, 1u), kMaxIterationsPerStep);
}

bool SceneDynamicsManager::Save(File& file) {
    file << kSavedByte;
    return true;
}

bool SceneDynamicsManager::Load(File& file) {
    // The byte is read and dropped only to keep the file position in line with Save. No dynamics
    // setting is stored.
    u8 ignored = 0;
    file >> ignored;
    return true;
}

void SceneDynamicsManager::PrintODEConfiguration() const {
    Log::Message(kLogCategoryDebug, "ODE Configuration :");
    const char* configuration = dGetConfiguration();
    String piece;
    for (const char* c = configuration; c && *c; ++c) {
        // Logs one line per word: "A B" logs A at the space, and B after the loop because no space
        // follows it.
        if (*c == ' ') {
            Log::Message(kLogCategoryDebug, piece.GetLength() > 0 ? piece.GetBuffer() : "");
            piece.Empty();
        } else {
            piece += *c;
        }
    }
    if (piece.GetLength() > 0) Log::Message(kLogCategoryDebug, piece.GetBuffer());
}

// ---------------------------------------------------------------------------
// The frame

void SceneDynamicsManager::RunOneFrame(float frameTime) {
    if (!pWorld || !pSpace || !pContactGroup) return;
    // Written as a negated comparison so that a NaN frame time is refused as well and never
    // reaches the accumulator.
    if (!(frameTime > kShortestFrame)) return;
    pODECurrentWorld = pWorld;
    pODECurrentSpace = pSpace;
    pODECurrentJointGroup = pContactGroup;
    // Capped so that one long stall does not turn into a long run of steps. A frame that does not
    // fill a step only banks its time, and no controller hook runs.
    fStepAccumulator += std::min(frameTime, kLongestFrame);
    if (fStepAccumulator >= fFixedTimeStep) {
        if (!UpdateObjectCaches()) {
            // With nothing to simulate, the time is dropped; otherwise it would pile up and be
            // played back once a controller appears.
            fStepAccumulator = 0.0f;
        } else {
            UpdateObjectsBeforeODE();
            RunSteps();
            // What is left is less than one step, so the hooks get a fraction from 0 up to 1. With
            // a step of 0.02 and 0.05 gathered, two steps run, 0.01 remains and the fraction is
            // 0.5.
            UpdateObjectsAfterODE(fStepAccumulator / fFixedTimeStep);
        }
    }
    pODECurrentWorld = nullptr;
    pODECurrentSpace = nullptr;
    pODECurrentJointGroup = nullptr;
}

void SceneDynamicsManager::RunSteps() {
    u32 steps = 0;
    while (fStepAccumulator >= fFixedTimeStep) {
        // Lets exactly kMaxStepsPerFrame steps run. If time for another is still left, it is
        // thrown away, so a machine too slow to keep up falls behind instead of taking on more
        // steps every frame.
        if (steps++ == kMaxStepsPerFrame) {
            fStepAccumulator = 0.0f;
            break;
        }
        // Copied so that the hooks, the solver and the subtraction below use the same length even
        // if a hook changes the fixed step.
        const float step = fFixedTimeStep;
        UpdateObjectsJustBeforeODE(step);
        dSpaceCollide(pSpace, nullptr, ODENearCollisionCallback);
        dWorldSetQuickStepNumIterations(pWorld, static_cast<int>(iIterationsPerStep));
        dWorldQuickStep(pWorld, static_cast<dReal>(step));
        // Contact joints hold for one step only. They must outlive the solver call that uses them
        // and be gone before the next collision pass adds new ones.
        dJointGroupEmpty(pContactGroup);
        UpdateObjectsJustAfterODE(step);
        fStepAccumulator -= step;
    }
}

// Rebuilds the three lists from the scene, and returns false when there is no scene or no
// controller to step.
bool SceneDynamicsManager::UpdateObjectCaches() {
    aControllers.RemoveAll(false);
    aControllersAwaitingBody.RemoveAll(false);
    aControllersAwaitingJoints.RemoveAll(false);
    if (!pScene) return false;
    const Scene::ObjectFastAccessCache::ObjectTable& table =
        pScene->oFastAccessCache.GetTable(Scene::ObjectFastAccessCache::kDYNControllers);
    const u32 count = table.GetCount();
    for (u32 i = 0; i < count; ++i) {
        const Object* object = table.GetValueAt(i);
        if (!object) break;
        if (object->pDYNController) aControllers.Add(object->pDYNController);
    }
    // The table is keyed by address: the hooks run in ascending object ID, whatever the memory layout.
    DYNController** first = aControllers.GetData();
    std::sort(first, first + aControllers.GetCount(), [](const DYNController* a, const DYNController* b) {
        // Controllers without an owner count as ID 0 and so come first.
        return (a->pOwner ? a->pOwner->GetID() : 0u) < (b->pOwner ? b->pOwner->GetID() : 0u);
    });
    for (u32 i = 0; i < aControllers.GetCount(); ++i) {
        DYNController* controller = aControllers[i];
        if (controller->iChangedBits & DYNController::kChangedBody) aControllersAwaitingBody.Add(controller);
        if (controller->iChangedBits & DYNController::kChangedJoints) aControllersAwaitingJoints.Add(controller);
    }
    return aControllers.GetCount() != 0;
}

void SceneDynamicsManager::UpdateObjectsBeforeODE() {
    const u32 bodies = aControllersAwaitingBody.GetCount();
    const u32 joints = aControllersAwaitingJoints.GetCount();
    const u32 count = aControllers.GetCount();
    // All bodies are made before any joint, since a joint may tie together bodies of two
    // controllers.
    for (u32 i = 0; i < bodies; ++i) aControllersAwaitingBody[i]->CreateODEBody(pODECurrentWorld, pODECurrentSpace);
    for (u32 i = 0; i < joints; ++i) {
        aControllersAwaitingJoints[i]->CreateODEJoints(pODECurrentWorld, pODECurrentSpace);
    }
    for (u32 i = 0; i < count; ++i) aControllers[i]->UpdateBeforeODE();
}

void SceneDynamicsManager::UpdateObjectsJustBeforeODE(float step) {
    for (u32 i = 0; i < aControllers.GetCount(); ++i) aControllers[i]->StepBeforeODE(step);
}

void SceneDynamicsManager::UpdateObjectsJustAfterODE(float step) {
    for (u32 i = 0; i < aControllers.GetCount(); ++i) aControllers[i]->StepAfterODE(step);
}

void SceneDynamicsManager::UpdateObjectsAfterODE(float alpha) {
    for (u32 i = 0; i < aControllers.GetCount(); ++i) aControllers[i]->UpdateAfterODE(alpha);
}

// The lower friction and bounce threshold win, and the higher softness and bounce. Frictions of
// 0.5 and 0.8 give 0.5; bounces of 0.1 and 0.4 give 0.4. Against something without a controller,
// the first surface is used as it is.
SceneDynamicsManager::ContactSurface SceneDynamicsManager::MixContactSurfaces(const DYNController& first,
                                                                             const DYNController* second) {
    const DYNController& other = second ? *second : first;
    return {std::min(first.fFriction, other.fFriction), std::max(first.fSoftness, other.fSoftness),
            std::max(first.fBounce, other.fBounce), std::min(first.fBounceThreshold, other.fBounceThreshold)};
}

// Called by the space for each pair of geometries whose bounds overlap; it does the exact test and
// makes the contact joints for the coming step.
void SceneDynamicsManager::ODENearCollisionCallback(void*, dxGeom* first, dxGeom* second) {
    dBodyID b1 = dGeomGetBody(first);
    dBodyID b2 = dGeomGetBody(second);
    // Bodies linked by a joint other than a contact do not collide, or the contacts would fight
    // the joint where the parts overlap.
    if (b1 && b2 && dAreConnectedExcluding(b1, b2, dJointTypeContact)) return;
    DYNController* c1 = GetController(b1);
    DYNController* c2 = GetController(b2);
    if (!c1 && !c2) return;
    // Skips a pair only when nothing in it is awake: both controllers if there are two, otherwise
    // the single one. An awake body therefore still collides with an idle one.
    if (c1 && c2 ? IsIdle(c1) && IsIdle(c2) : IsIdle(c1 ? c1 : c2)) return;

    const ContactSurface mixed = c1 ? MixContactSurfaces(*c1, c2) : MixContactSurfaces(*c2, nullptr);

    dContact contacts[kMaxContactsPerPair];
    // The results go straight into the geom member of each dContact, which is why the stride is
    // the size of the whole structure.
    const int count = dCollide(first, second, kMaxContactsPerPair, &contacts[0].geom, sizeof(dContact));
    if (count <= 0) return;
    dBodyID a1 = Attached(b1, c1);
    dBodyID a2 = Attached(b2, c2);
    for (int i = 0; i < count; ++i) {
        dSurfaceParameters& surface = contacts[i].surface;
        surface.mode = kContactMode;
        // In this mode mu is a friction coefficient scaled by the normal force. It serves both
        // friction directions, as mu2 is read only when dContactMu2 is set.
        surface.mu = static_cast<dReal>(mixed.fFriction);
        surface.mu2 = 0;
        surface.bounce = static_cast<dReal>(mixed.fBounce);
        surface.bounce_vel = static_cast<dReal>(mixed.fBounceThreshold);
        surface.soft_cfm = static_cast<dReal>(mixed.fSoftness);
        dJointID joint = dJointCreateContact(pODECurrentWorld, pODECurrentJointGroup, &contacts[i]);
        dJointAttach(joint, a1, a2);
        // Reset even for a controller whose dynamics are off, although its body is not attached to
        // the joint.
        if (c1) c1->fTimeSinceLastContact = 0.0f;
        if (c2) c2->fTimeSinceLastContact = 0.0f;
    }
}

}  // namespace EngineCore
}  // namespace Veltane
