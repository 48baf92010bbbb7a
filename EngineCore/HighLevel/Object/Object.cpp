/*
 * The core of an engine object: it owns up to one attribute block per type bit, five optional
 * controllers and an editor record, and ties them to a transform, a parent, a scene and a shared
 * model. Bits in iType and iStatusFlags mirror which blocks and controllers exist, so creation and
 * destruction change pointer and bit together and then tell the scene. A change of parent, scene
 * or model is passed on to the blocks, and a scene change also reinitialises the controllers.
 * Update brings moved ancestors, the transform, the sub-objects and finally the bounding volumes
 * up to date in that order, and the frustum test relies on those cached volumes. Lifetime is
 * counted: parent and scene links hold references on the object, and the last Release destroys it.
 */
#include "EngineCore/HighLevel/Object/Object.h"

#include "EngineCore/EditionLevel/Object/ObjectEditionData.h"
#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/HighLevel/Animation/AnimController.h"
#include "EngineCore/HighLevel/Dynamics/DYNController.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Model/ObjectModelFactory.h"
#include "EngineCore/HighLevel/Navigation/NAVController.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectFactory.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Sound/SoundController.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Frustum.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include <algorithm>

namespace Veltane {
namespace EngineCore {

namespace {

// Handed to the allocator with the line number of each Memory::Alloc call here.
const char* const kSourceFile = "EngineCore/HighLevel/Object/Object";

const float kDefaultActivationDistance = 100.0f;
// Between the near and far distances no new fade starts, so an object hovering around one distance
// does not flicker. With these defaults the band runs from 100 to 125.
const float kDefaultClippingNearDistance = 100.0f;
const float kDefaultClippingFarDistance = 125.0f;
const float kDefaultClippingFadeTime = 0.5f;
// Half the side of the cube an object without a box of its own gets, and half that cube's diagonal.
const float kDefaultBoxHalfSize = 0.5f;
// Tied to the half size above: sqrt(3) * 0.5 = 0.8660254. Changing one without the other would
// leave a sphere that no longer fits the cube.
const float kDefaultBoxRadius = 0.8660254f;

// Slots of the blocks asked for the bounding box, in the order they are asked: shape, occluder, group, sensor,
// light, reflector, projector, sfx. Camera and collider have no say.
const u32 kBoundingBoxSlots[] = {4, 6, 1, 5, 2, 8, 9, 3};
// GetGroupAttributes casts whatever sits in this slot to the group class, so the number must stay
// that of the group's type bit.
const u32 kGroupSlot = 1;
// The type bits that name a block.
const u32 kAllBlocks = (1u << Object::kAttributesSlotCount) - 1;
const u32 kSfxSlot = 3;

// Turns a single type bit into its slot: 0x10 gives 4. Zero, a mix of bits such as 0x06, or a bit
// past the last slot matches nothing and gives kAttributesSlotCount, which callers must test
// before indexing.
u32 SlotOf(u32 typeBit) {
    u32 slot = 0;
    while (slot < Object::kAttributesSlotCount && typeBit != (1u << slot)) ++slot;
    return slot;
}

// An all-zero box stands for "no box" here. The comparison is exact, so a tiny box at the origin
// still counts as a real one.
bool IsAllZero(const Box& box) {
    return box.min.x == 0.0f && box.min.y == 0.0f && box.min.z == 0.0f && box.max.x == 0.0f && box.max.y == 0.0f &&
           box.max.z == 0.0f;
}

// Each controller kind made through its own class, so that `delete` through it frees what `new` took.
template <class T>
bool CreateController(Object* owner, T*& slot, u32 bit) {
    // An existing controller counts as success and is left as it is, settings included.
    if (slot) return true;
    slot = new T;
    // The status bit must follow the pointer, because the destructor decides by the bits which
    // controllers to destroy.
    if (!slot) {
        owner->iStatusFlags &= ~bit;
        return false;
    }
    slot->pOwner = owner;
    owner->iStatusFlags |= bit;
    return true;
}

}  // namespace

// The count starts at 1, the reference of whoever made the object. Opacity and fade timer start at
// 0, so with distance clipping on, an object stays fully faded out until it is first seen within
// the near distance.
Object::Object()
    : iType(0),
      iStatusFlags(0),
      iStateFlags(0),
      iRefCount(1),
      iID(0),
      iSector(kNoSector),
      fActivationDistance(kDefaultActivationDistance),
      fClippingNearDistance(kDefaultClippingNearDistance),
      fClippingFarDistance(kDefaultClippingFarDistance),
      fClippingFadeTime(kDefaultClippingFadeTime),
      fClippingFadeTimer(0.0f),
      fClippingOpacity(0.0f),
      pModel(nullptr),
      pParent(nullptr),
      pScene(nullptr),
      aAttributes(),
      pAIController(nullptr),
      pAnimController(nullptr),
      pNAVController(nullptr),
      pDYNController(nullptr),
      pSoundController(nullptr),
      pEditionData(nullptr) {
    // In runtime mode there is no editor record, so pEditionData is null and GetEditionName
    // answers an empty string.
    if (Kernel::GetInstance()->GetMode() != Kernel::kModeRuntime) CreateEditionData();
    iStateFlags |= kStateActive;
}

Object::~Object() {
    // Scripts hold no reference on an object: their handles to it must find nothing from now on.
    AIStack::ForgetHandlesTo(this);
    // The model goes while the blocks still exist, since SetModel tells them of the change.
    SetModel(nullptr);
    // Nothing holds a dying object: neither a scene to tell nor a box to keep.
    DestroyBlocks(kTypeAll);
    DestroyEditionData();
    // The bits, not the pointers, select what is destroyed. Each of these calls also clears its
    // bit.
    if (iStatusFlags & kControllerAI) DestroyAIController();
    if (iStatusFlags & kControllerAnim) DestroyAnimController();
    if (iStatusFlags & kControllerNAV) DestroyNAVController();
    if (iStatusFlags & kControllerDYN) DestroyDYNController();
    if (iStatusFlags & kControllerSound) DestroySoundController();
}

ObjectFactory* Object::GetFactory() { return Kernel::GetInstance()->pObjectFactory; }

// The last reference destroys the object, through the factory if there is one and directly
// otherwise. A caller must not touch the object after giving its reference back.
void Object::Release() {
    if (--iRefCount) return;
    ObjectFactory* factory = GetFactory();
    if (factory) factory->RemoveObject(this);
    else ObjectFactory::FreeObject(this);
}

// Takes the bits inside kSettingsStatusFlags from the other object and keeps this object's own
// bits outside it.
bool Object::CopyStatusFlags(const Object& other) {
    iStatusFlags = (iStatusFlags & ~kSettingsStatusFlags) | (other.iStatusFlags & kSettingsStatusFlags);
    return true;
}

// Blocks ------------------------------------------------------------------------------------------------------------

bool Object::CreateAttributes(u32 mask) {
    // Lowest bit first is bit order.
    for (u32 missing = mask & kAllBlocks & ~iType; missing; missing &= missing - 1) {
        // Blocks already present are masked out and keep their contents. With mask 0x16 and iType
        // 0x02, missing is 0x14, so slots 2 and 4 are filled and slot 1 is untouched.
        const u32 slot = static_cast<u32>(__builtin_ctz(missing));
        const u32 bit = 1u << slot;
        ObjectAttributes* block = ObjectAttributes::Create(bit);
        // A type whose block cannot be made is skipped with its bit left clear, and the others are
        // still created.
        if (!block) continue;
        aAttributes[slot] = block;
        // The owner is set before the block is notified, so the block can reach the object from
        // that call. The object's type bit is set only afterwards.
        block->pOwner = this;
        block->OnObjectChanged();
        iType |= bit;
    }
    // Scene and box are refreshed once, after the whole mask is done, so neither sees a half-built
    // set of blocks.
    NotifyScene();
    UpdateBoundingBox();
    return true;
}

void Object::DestroyAttributes(u32 mask) {
    DestroyBlocks(mask);
    NotifyScene();
    UpdateBoundingBox();
}

void Object::DestroyBlocks(u32 mask) {
    // Lowest bit first is bit order.
    for (u32 present = mask & iType; present; present &= present - 1) {
        const u32 slot = static_cast<u32>(__builtin_ctz(present));
        const u32 bit = 1u << slot;
        ObjectAttributes* block = aAttributes[slot];
        // Slot and type bit are cleared before the delete, so anything that looks at the object
        // while the block is being destroyed finds it already gone.
        aAttributes[slot] = nullptr;
        iType &= ~bit;
        delete block;
    }
}

// Expects exactly one type bit. Any other value gives null, as does a type the object does not
// have.
ObjectAttributes* Object::GetAttributes(u32 typeBit) const {
    const u32 slot = SlotOf(typeBit);
    return slot < kAttributesSlotCount ? aAttributes[slot] : nullptr;
}

// Null when the object is not a group, which callers use as the test for having sub-objects.
ObjectGroupAttributes* Object::GetGroupAttributes() const {
    return static_cast<ObjectGroupAttributes*>(aAttributes[kGroupSlot]);
}

// Controllers -------------------------------------------------------------------------------------------------------

bool Object::CreateAIController() {
    // An existing controller returns early without telling the scene, as nothing has changed.
    if (pAIController) return true;
    // The AI controller also serves users, so it keeps the engine allocator's plain form.
    if (!Memory::Alloc(pAIController, true, kSourceFile, __LINE__, 11)) {
        iStatusFlags &= ~static_cast<u32>(kControllerAI);
        return false;
    }
    // The owner is set and the bit raised before the scene is told, because the scene refreshes
    // its cache for this object during that call.
    pAIController->pOwnerObject = this;
    iStatusFlags |= kControllerAI;
    NotifyScene();
    return true;
}

bool Object::CreateAnimController() {
    const bool created = CreateController(this, pAnimController, kControllerAnim);
    if (created) NotifyScene();
    return created;
}

bool Object::CreateNAVController() {
    const bool created = CreateController(this, pNAVController, kControllerNAV);
    if (created) NotifyScene();
    return created;
}

bool Object::CreateDYNController() {
    const bool created = CreateController(this, pDYNController, kControllerDYN);
    if (created) NotifyScene();
    return created;
}

bool Object::CreateSoundController() {
    const bool created = CreateController(this, pSoundController, kControllerSound);
    if (created) NotifyScene();
    return created;
}

void Object::DestroyAIController() {
    // The controller came from Memory::Alloc, so it must go back through Memory::Free and not
    // through delete as the other four do.
    Memory::Free(pAIController);
    OnControllerDestroyed(kControllerAI);
}

void Object::DestroyAnimController() {
    delete pAnimController;
    // The pointer is cleared before the scene is told, so its cache cannot pick up a deleted
    // controller. The three methods below keep the same order.
    pAnimController = nullptr;
    OnControllerDestroyed(kControllerAnim);
}

void Object::DestroyNAVController() {
    delete pNAVController;
    pNAVController = nullptr;
    OnControllerDestroyed(kControllerNAV);
}

void Object::DestroyDYNController() {
    delete pDYNController;
    pDYNController = nullptr;
    OnControllerDestroyed(kControllerDYN);
}

void Object::DestroySoundController() {
    delete pSoundController;
    pSoundController = nullptr;
    OnControllerDestroyed(kControllerSound);
}

void Object::OnControllerDestroyed(u32 bit) {
    iStatusFlags &= ~bit;
    NotifyScene();
}

// Called after blocks or controllers come or go. An object outside any scene has no cache to
// refresh.
void Object::NotifyScene() {
    if (pScene) pScene->UpdateFastAccessCacheForObject(this);
}

// Editor record -----------------------------------------------------------------------------------------------------

bool Object::CreateEditionData() {
    if (pEditionData) return true;
    // A new object may use every tool axis; its editor flags start clear (not selected, not imported).
    if (Memory::Alloc(pEditionData, true, kSourceFile, __LINE__, 0))
        pEditionData->iToolAxisMask = ObjectEditionData::kToolAxisAll;
    return true;
}

void Object::DestroyEditionData() { Memory::Free(pEditionData); }

bool Object::CopyEditionData(const Object& other) {
    // Contents are copied only when both sides have a record. None is created for the copy, and a
    // copy's record is not removed when the source has none.
    if (pEditionData && other.pEditionData) pEditionData->Copy(*other.pEditionData);
    return true;
}

const char* Object::GetEditionName() const { return pEditionData ? pEditionData->oName.CStr() : ""; }

// Links -------------------------------------------------------------------------------------------------------------

void Object::SetParent(Object* parent, bool keepGlobalTransform) {
    if (parent == pParent) return;
    // The link is stored before the transform and the blocks are told, so their handlers already
    // see the new parent.
    pParent = parent;
    if (parent) {
        iStatusFlags |= kStatusHasParent;
        // The reference is taken on this object, not on the parent: being attached keeps the child
        // alive.
        AddRef();
        oTransform.SetParent(&parent->oTransform, keepGlobalTransform);
        OnParentChanged();
        return;
    }
    iStatusFlags &= ~static_cast<u32>(kStatusHasParent);
    oTransform.SetParent(nullptr, keepGlobalTransform);
    OnParentChanged();
    // This may drop the last reference and destroy the object, so it has to stay the final
    // statement.
    Release();
}

void Object::SetScene(Scene* scene) {
    if (scene == pScene) return;
    // The blocks hear of the change twice: here with pScene still naming the old scene, so they
    // can withdraw from it, and in OnSceneChanged with the new one in place.
    OnSceneWillChange();
    pScene = scene;
    if (scene) {
        AddRef();
        OnSceneChanged();
        return;
    }
    OnSceneChanged();
    // Must come last, after the handlers have run, since the object may be gone when it returns.
    Release();
}

bool Object::IsAncestorOf(const Object& other) const {
    // The walk starts at the other object's parent, so an object is not its own ancestor. It ends
    // at a null parent and therefore needs a chain without loops.
    for (const Object* up = other.pParent; up; up = up->pParent) {
        if (up == this) return true;
    }
    return false;
}

// The transform is marked dirty first, because its own values may be unchanged while the global
// placement under the new parent is not. The blocks are told last, when transform and box are both
// current.
void Object::OnParentChanged() {
    oTransform.flags |= Transform::kDirty;
    oTransform.Update();
    UpdateBoundingBox();
    for (u32 slot = 0; slot < kAttributesSlotCount; ++slot) {
        if (aAttributes[slot]) aAttributes[slot]->OnObjectParentChanged();
    }
}

void Object::OnSceneWillChange() {
    for (u32 slot = 0; slot < kAttributesSlotCount; ++slot) {
        if (aAttributes[slot]) aAttributes[slot]->OnObjectSceneWillChange();
    }
}

void Object::OnSceneChanged() {
    for (u32 slot = 0; slot < kAttributesSlotCount; ++slot) {
        if (aAttributes[slot]) aAttributes[slot]->OnObjectSceneChanged();
    }
    // The controllers restart after the blocks have settled in the new scene. This also runs when
    // the scene becomes null.
    if (pAIController) pAIController->Reinit();
    if (pAnimController) pAnimController->Reinit();
    if (pNAVController) pNAVController->Reinit();
    if (pDYNController) pDYNController->Reinit();
    if (pSoundController) pSoundController->Reinit();
}

void Object::OnModelChanged() {
    for (u32 slot = 0; slot < kAttributesSlotCount; ++slot) {
        if (aAttributes[slot]) aAttributes[slot]->OnObjectModelChanged();
    }
}

// Model -------------------------------------------------------------------------------------------------------------

bool Object::SetModel(ObjectModel* model) {
    // Setting the same model again changes no count and notifies no one.
    if (model == pModel) return true;
    // A model's default object never counts on its own model.
    if (pModel && pModel->GetDefaultObject() != this) pModel->Release();
    pModel = model;
    if (pModel && pModel->GetDefaultObject() != this) pModel->AddRef();
    oTransform.flags |= Transform::kDirty;
    // The blocks are notified for a null model too, so they can let go of what they took from the
    // old one.
    OnModelChanged();
    return true;
}

bool Object::CreateModel() {
    if (pModel) {
        Log::WarningF(kLogCategoryNone, "Trying to create a model for object '%s' that have already a model",
                      GetEditionName());
        return true;
    }
    ObjectModelFactory* factory = Kernel::GetInstance()->pObjectModelFactory;
    // Without a factory, or when creation fails, the object is left without a model and the answer
    // is false.
    ObjectModel* model = factory ? factory->CreateObjectModel(iType) : nullptr;
    if (!model) return false;
    // The model's first reference is this object's link.
    pModel = model;
    return model->UpdateDefaultObject(*this);
}

// Pulls settings, blocks and controllers from the model's default object. The transform, state
// flags, fade progress and editor record are not taken, so the instance keeps its own placement.
bool Object::UpdateFromModel() {
    const Object* source = pModel ? pModel->GetDefaultObject() : nullptr;
    if (!source) return false;
    CopyStatusFlags(*source);
    fActivationDistance = source->fActivationDistance;
    fClippingNearDistance = source->fClippingNearDistance;
    fClippingFarDistance = source->fClippingFarDistance;
    fClippingFadeTime = source->fClippingFadeTime;
    CopyAttributes(*source);
    CopyControllers(*source);
    oTransform.Update();
    if (ObjectGroupAttributes* group = GetGroupAttributes()) {
        // The sub-objects are forced up to date before this object's box is gathered below, so the
        // box is built from their current placement.
        for (u32 i = 0; i < group->GetSubObjectCount(); ++i) group->GetSubObjectAt(i)->Update(true);
    }
    OnUpdate();
    UpdateBoundingBox();
    return true;
}

// Copying -----------------------------------------------------------------------------------------------------------

bool Object::Copy(const Object& source, bool linkModel) {
    if (linkModel) SetModel(source.pModel);
    fActivationDistance = source.fActivationDistance;
    fClippingNearDistance = source.fClippingNearDistance;
    fClippingFarDistance = source.fClippingFarDistance;
    fClippingFadeTime = source.fClippingFadeTime;
    // Timer and opacity travel together, so a copy made in the middle of a fade carries on from
    // the same point.
    fClippingFadeTimer = source.fClippingFadeTimer;
    fClippingOpacity = source.fClippingOpacity;
    iStateFlags = source.iStateFlags;
    // This also copies the source's parent pointer, which the branches below replace.
    oTransform = source.oTransform;
    // The copy has no parent of its own: keeping the source's parent transform would leave a link to a transform
    // that may go first. The placement it had under that parent stays, relative to none.
    if (!pParent) {
        oTransform.parent = nullptr;
        oTransform.flags &= ~Transform::kHasParent;
        oTransform.flags |= Transform::kDirty;
    } else {
        oTransform.parent = &pParent->oTransform;
    }
    oBoundingBox = source.oBoundingBox;
    CopyStatusFlags(source);
    CopyControllers(source);
    CopyAttributes(source);
    CopyEditionData(source);
    return true;
}

// Works in two passes. The first makes the set of blocks equal to the source's, the second copies
// contents. With iType 0x12 and a source of 0x06, slot 2 is created, slot 4 destroyed and slot 1
// kept, then slots 1 and 2 are copied.
bool Object::CopyAttributes(const Object& source) {
    for (u32 slot = 0; slot < kAttributesSlotCount; ++slot) {
        const u32 bit = 1u << slot;
        if ((iType & bit) && !(source.iType & bit)) DestroyAttributes(bit);
        else if (!(iType & bit) && (source.iType & bit)) CreateAttributes(bit);
    }
    for (u32 slot = 0; slot < kAttributesSlotCount; ++slot) {
        // A null slot is either absent in the source or failed to be created.
        if (aAttributes[slot]) aAttributes[slot]->Copy(source);
    }
    return true;
}

// Like CopyAttributes, this first matches which controllers exist and then copies their settings.
// Creating and destroying go through the methods above, so the status bits and the scene's cache
// follow.
bool Object::CopyControllers(const Object& source) {
    if (pAIController && !source.pAIController) DestroyAIController();
    else if (!pAIController && source.pAIController) CreateAIController();
    if (pAnimController && !source.pAnimController) DestroyAnimController();
    else if (!pAnimController && source.pAnimController) CreateAnimController();
    if (pNAVController && !source.pNAVController) DestroyNAVController();
    else if (!pNAVController && source.pNAVController) CreateNAVController();
    if (pDYNController && !source.pDYNController) DestroyDYNController();
    else if (!pDYNController && source.pDYNController) CreateDYNController();
    if (pSoundController && !source.pSoundController) DestroySoundController();
    else if (!pSoundController && source.pSoundController) CreateSoundController();

    // Both pointers are tested again because a creation above can have failed.
    if (pAIController && source.pAIController) pAIController->Copy(source.pAIController);
    if (pAnimController && source.pAnimController) pAnimController->Copy(*source.pAnimController);
    if (pNAVController && source.pNAVController) {
        // The navigation controller has no copy operation: five of its settings are taken by value. The node
        // indices may name nothing in this object's mesh; the controller checks them before every use.
        pNAVController->fSpeed = source.pNAVController->fSpeed;
        pNAVController->iCurrentNode = source.pNAVController->iCurrentNode;
        pNAVController->iTargetNode = source.pNAVController->iTargetNode;
        pNAVController->fAcceleration = source.pNAVController->fAcceleration;
        pNAVController->fSpeedLimit = source.pNAVController->fSpeedLimit;
    }
    if (pDYNController && source.pDYNController) pDYNController->Copy(*source.pDYNController);
    if (pSoundController && source.pSoundController) pSoundController->SetSoundBank(source.pSoundController->pSoundBank);
    return true;
}

// Update ------------------------------------------------------------------------------------------------------------

bool Object::Update(bool force) {
    // Ancestors come first. If a parent group has moved, its update forces this object as well, so
    // the test below then finds the transform current and `updated` stays false; ancestorMoved is
    // what still reports the change to the caller.
    const bool ancestorMoved = UpdateMovedAncestors();
    bool updated = force;
    if (force || !oTransform.IsUpToDate()) {
        oTransform.Update();
        updated = true;
    }
    // A moved group forces its whole subtree; a moved sub-object updates the group after it.
    if (UpdateSubObjects(updated)) updated = true;
    if (updated) {
        // The blocks react before the box is gathered, because the box is computed from them.
        OnUpdate();
        UpdateBoundingBox();
    } else if (iStateFlags & kStateBoundingBoxOutOfDate) {
        // Nothing moved, only the box was marked stale, so it is rebuilt without notifying the
        // blocks.
        UpdateBoundingBox();
    }
    return updated || ancestorMoved;
}

bool Object::UpdateMovedAncestors() {
    // When the parent is current there is nothing to do. This also ends the recursion: the parent
    // brings its transform up to date before it forces its sub-objects, so their calls return
    // here.
    if (!(iStatusFlags & kStatusHasParent) || !pParent || pParent->oTransform.IsUpToDate()) return false;
    // Updating this object's transform alone would bring the moved ancestor's transform up to date on the way,
    // and nothing would then tell the ancestor's box, or this object's siblings, that they still stand where the
    // ancestor was. The parent's update does the same for its own parent first, so the walk starts at the top
    // moved ancestor, which forces its whole subtree, this object included.
    pParent->Update(false);
    return true;
}

bool Object::UpdateSubObjects(bool force) {
    const ObjectGroupAttributes* group = GetGroupAttributes();
    if (!group) return false;
    bool updated = false;
    for (u32 i = 0; i < group->GetSubObjectCount(); ++i) {
        // The loop does not stop at the first change, since the remaining sub-objects need their
        // update too.
        if (group->GetSubObjectAt(i)->Update(force)) updated = true;
    }
    return updated;
}

void Object::OnUpdate() {
    for (u32 slot = 0; slot < kAttributesSlotCount; ++slot) {
        if (aAttributes[slot]) aAttributes[slot]->OnObjectUpdate();
    }
    if (pSoundController) pSoundController->OnObjectUpdate();
}

// Gathers the blocks' boxes and derives the sphere from the result. When there is no usable box, a
// unit cube around the object's position takes its place, so culling has a volume to test: at (3,
// 0, 0) it runs from (2.5, -0.5, -0.5) to (3.5, 0.5, 0.5).
void Object::UpdateBoundingBox() {
    bool hasBox = false;
    if (iType) hasBox = GatherBlockBoxes();
    if (hasBox && !IsAllZero(oBoundingBox)) {
        oBoundingSphere.centre = oBoundingBox.GetCentre();
        // Half the diagonal, so the sphere reaches the corners: a box of 2 by 2 by 1 has a
        // diagonal of 3 and gives 1.5.
        oBoundingSphere.radius = 0.5f * (oBoundingBox.max - oBoundingBox.min).GetLength();
    } else {
        // The box is in global space, so a parented object needs its global position; without a
        // parent the local translation is the global one.
        const Vector3 position =
            (oTransform.flags & Transform::kHasParent) ? oTransform.ComputeGlobalTranslation() : oTransform.translation;
        const Vector3 half(kDefaultBoxHalfSize, kDefaultBoxHalfSize, kDefaultBoxHalfSize);
        oBoundingBox = Box(position - half, position + half);
        oBoundingSphere.centre = position;
        oBoundingSphere.radius = kDefaultBoxRadius;
    }
    iStateFlags &= ~static_cast<u32>(kStateBoundingBoxOutOfDate);
}

bool Object::GatherBlockBoxes() {
    bool hasBox = false;
    for (u32 slot : kBoundingBoxSlots) {
        const ObjectAttributes* block = aAttributes[slot];
        if (!block) continue;
        // Until a block answers true, each one writes straight into oBoundingBox, replacing what
        // the previous update left there. Later blocks go through a scratch box and can only
        // enlarge the result.
        if (!hasBox) {
            hasBox = block->ComputeBoundingBox(oBoundingBox);
            continue;
        }
        // A block may report an all-zero box for "nothing here": it must not pull the box to the origin.
        Box scratch;
        block->ComputeBoundingBox(scratch);
        if (!IsAllZero(scratch)) oBoundingBox.Merge(scratch);
    }
    return hasBox;
}

// Frame -------------------------------------------------------------------------------------------------------------

void Object::RunOneFrame(float frameTime, const Object* camera) {
    // The AI controller runs after navigation, sound and animation, so it works on their results
    // for this frame, and what it asks of them is stepped in the next one.
    if (pNAVController) pNAVController->RunOneFrame(frameTime);
    if (pSoundController) pSoundController->RunOneFrame(frameTime);
    if (pAnimController) pAnimController->RunOneFrame(frameTime, camera, false);
    if (pAIController) pAIController->RunOneFrame(frameTime);
    // Only the sfx block moves by itself; the dynamics manager steps the dynamics controller.
    if (ObjectAttributes* sfx = aAttributes[kSfxSlot]) sfx->OnObjectRunOneFrame(frameTime);
}

// The AI controller is reset last of the five, so it restarts when the others are already in their
// initial state. The blocks follow the controllers.
void Object::Reinit() {
    if (pNAVController) pNAVController->Reinit();
    if (pDYNController) pDYNController->Reinit();
    if (pSoundController) pSoundController->Reinit();
    if (pAnimController) pAnimController->Reinit();
    if (pAIController) pAIController->Reinit();
    for (u32 slot = 0; slot < kAttributesSlotCount; ++slot) {
        if (aAttributes[slot]) aAttributes[slot]->OnObjectReinit();
    }
}

// Activation concerns the AI controller alone; blocks and other controllers are not told.
void Object::OnActivate() {
    if (pAIController) pAIController->OnObjectActivate();
}

void Object::OnDeactivate() {
    if (pAIController) pAIController->OnObjectDeactivate();
}

void Object::UpdateDistanceClipping(float distance, float frameTime) {
    if (!(iStatusFlags & kStatusDistanceClipping)) return;
    const float fadeTime = fClippingFadeTime;
    // Without a fade time the opacity switches at once, and between the two distances it keeps its
    // last value. With 100 and 125, an object at 110 is opaque if it came from 90 and hidden if it
    // came from 130.
    if (fadeTime <= kNoFadeTime) {
        if (distance <= fClippingNearDistance) fClippingOpacity = 1.0f;
        else if (distance >= fClippingFarDistance) fClippingOpacity = 0.0f;
        return;
    }
    // The sign of the timer is the direction: above 0 it counts a fade-in up to fadeTime, below 0
    // a fade-out down to -fadeTime. Either end means the fade is complete.
    float timer = fClippingFadeTimer;
    if (distance <= fClippingNearDistance) {
        if (timer >= fadeTime) return;
        timer = std::min((timer > 0.0f ? timer : 0.0f) + frameTime, fadeTime);
    } else if (distance >= fClippingFarDistance) {
        if (timer <= -fadeTime) return;
        // A fade-in under way turns round from the mirror of its opacity.
        timer = std::max((timer < 0.0f ? timer : 0.0f) - frameTime, -fadeTime);
    } else if (timer > 0.0f && timer < fadeTime) {
        // Between the distances a fade that has begun runs on to its end, so the object does not
        // stay half transparent.
        timer = std::min(timer + frameTime, fadeTime);
    } else if (timer < 0.0f && timer > -fadeTime) {
        timer = std::max(timer - frameTime, -fadeTime);
    } else {
        // No fade is running, so timer and opacity stay as they are.
        return;
    }
    fClippingFadeTimer = timer;
    // With a fade time of 0.5, a timer of 0.2 while fading in gives 0.4, and a timer of -0.1 while
    // fading out gives (-0.1 + 0.5) / 0.5 = 0.8.
    fClippingOpacity = (timer < 0.0f ? timer + fadeTime : timer) / fadeTime;
}

// Tests -------------------------------------------------------------------------------------------------------------

bool Object::IsInFrustum(const Frustum& frustum) const {
    // The cheaper sphere test comes first and spares most far objects the box test. Both use the
    // cached volumes, so the answer is only as current as the last box update.
    return frustum.IntersectFast(oBoundingSphere) && frustum.IntersectFast(oBoundingBox);
}

// Visible means that this object and all its ancestors have the flag, so hiding a group hides
// everything under it. The climb ends at the first object whose parent bit or parent pointer is
// missing.
bool Object::IsVisible() const {
    for (const Object* up = this;; up = up->pParent) {
        if (!(up->iStatusFlags & kStatusVisible)) return false;
        if (!(up->iStatusFlags & kStatusHasParent) || !up->pParent) return true;
    }
}

// The object itself is tested too, not just its ancestors. One flagged object anywhere up the
// chain makes the answer false.
bool Object::NoAncestorHas(u32 flag) const {
    for (const Object* up = this;; up = up->pParent) {
        if (up->iStatusFlags & flag) return false;
        if (!(up->iStatusFlags & kStatusHasParent) || !up->pParent) return true;
    }
}

bool Object::IsReflectable() const { return NoAncestorHas(kStatusNotReflectable); }

bool Object::IsRefractable() const { return NoAncestorHas(kStatusNotRefractable); }

bool Object::IsUpToDate(bool recursive) const {
    if (!oTransform.IsUpToDate() || (iStateFlags & kStateBoundingBoxOutOfDate)) return false;
    // A null group covers both a non-recursive query and an object without sub-objects; its own
    // state, checked above, then decides.
    const ObjectGroupAttributes* group = recursive ? GetGroupAttributes() : nullptr;
    if (!group) return true;
    for (u32 i = 0; i < group->GetSubObjectCount(); ++i) {
        // The first stale sub-object settles the answer, and the query descends through nested
        // groups.
        if (!group->GetSubObjectAt(i)->IsUpToDate(true)) return false;
    }
    return true;
}

}  // namespace EngineCore
}  // namespace Veltane
