/*
 * Keeps the state of one user and the references that state depends on. The object setters share
 * one pattern: ReleaseUnlessSame drops the old reference, then the setter stores the new pointer
 * and adds its own, so passing null is how the destructor lets go. SetupCamera hands the chosen
 * camera to the scene. Changes to the diffusion list raise a flag that stays up until ClearFlags,
 * which lets the host poll for them, and the environment methods work on a table keyed by name.
 */
#include "EngineCore/HighLevel/Game/GamePlayer.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIStack.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Sound/SNDDevice.h"

namespace Veltane {
namespace EngineCore {

namespace {
const char* const kSourceFile = "EngineCore/HighLevel/Game/GamePlayer";
const u32 kNoUser = 0xFFFFFFFFu;
const char* const kDefaultEnvironmentName = "Default";
}  // namespace

GamePlayer::GamePlayer()
    : iFlags(0),
      iID(kNoUser),
      iSceneID(0),
      pGame(nullptr),
      pAIController(nullptr),
      pMainObject(nullptr),
      pMainCamera(nullptr),
      pActiveCamera(nullptr),
      pHUDTree(nullptr),
      oEnvironmentName(kDefaultEnvironmentName),
      pSoundSourceObject(nullptr),
      fSoundSourceReferenceDistance(1.0f),
      fSoundSourceRolloffFactor(1.0f) {
    // A user without AI or HUD still plays: the frame skips what is missing.
    if (Memory::Alloc(pAIController, true, kSourceFile, __LINE__, 0)) {
        // This controller belongs to a user, not to an object, so just one of the two owner fields
        // is set.
        pAIController->pOwnerObject = nullptr;
        pAIController->pOwnerPlayer = this;
    }
    CreateHUDTree();
}

GamePlayer::~GamePlayer() {
    // Scripts hold no reference on a user: their handles to it must find nothing from now on.
    AIStack::ForgetHandlesTo(this);
    DestroyHUDTree();
    iID = kNoUser;
    pGame = nullptr;
    // Null matches no held object, so each setter releases what it holds and stores null; a field
    // that is already null is left alone.
    SetActiveCamera(nullptr);
    SetMainCamera(nullptr);
    SetMainObject(nullptr);
    SetSoundSourceObject(nullptr);
    EmptySoundDiffusionList();
    Memory::Free(pAIController);
}

void GamePlayer::SetLocal(bool local) {
    if (local) {
        // The flag marks the remote case, so the zero flags set by the constructor mean a local
        // user.
        iFlags &= ~kFlagRemote;
    } else {
        iFlags |= kFlagRemote;
    }
}

bool GamePlayer::ReleaseUnlessSame(Object* held, Object* object) {
    // Setting the held object again, or null over null, must leave the count as it is: the caller
    // returns at once and adds no reference either.
    if (held == object) return false;
    if (held) held->Release();
    return true;
}

Object* GamePlayer::CameraOrNull(Object* object) {
    return (object && object->IsKindOf(Object::kTypeCamera)) ? object : nullptr;
}

void GamePlayer::SetMainObject(Object* object) {
    if (!ReleaseUnlessSame(pMainObject, object)) return;
    pMainObject = object;
    if (!object) return;
    object->AddRef();
    object->iStatusFlags |= Object::kStatusTemporary;
}

void GamePlayer::SetMainCamera(Object* camera) {
    if (!ReleaseUnlessSame(pMainCamera, camera)) return;
    // The comparison above used the argument as given. A non-camera differs from the held camera,
    // so that one has been released by now and null takes its place.
    pMainCamera = CameraOrNull(camera);
    if (!pMainCamera) return;
    pMainCamera->AddRef();
    pMainCamera->iStatusFlags |= Object::kStatusTemporary;
}

void GamePlayer::SetActiveCamera(Object* camera) {
    if (!ReleaseUnlessSame(pActiveCamera, camera)) return;
    pActiveCamera = CameraOrNull(camera);
    if (!pActiveCamera) return;
    pActiveCamera->AddRef();
    // The active camera is marked in the state flags, whereas the main object and main camera get
    // a mark in the status flags.
    pActiveCamera->iStateFlags |= Object::kStateActive;
}

void GamePlayer::SetSoundSourceObject(Object* object) {
    if (!ReleaseUnlessSame(pSoundSourceObject, object)) return;
    pSoundSourceObject = object;
    if (object) object->AddRef();
}

void GamePlayer::SetSoundSourceRolloffFactor(float factor) {
    // Written so that NaN, which fails every comparison, is stored as 0 too.
    fSoundSourceRolloffFactor = factor >= 0.0f ? factor : 0.0f;
}

void GamePlayer::SetSoundSourceReferenceDistance(float distance) {
    // The same test as for the rolloff factor: -2 and NaN both give 0, while 0 itself is kept.
    fSoundSourceReferenceDistance = distance >= 0.0f ? distance : 0.0f;
}

void GamePlayer::SetupCamera() {
    if (!IsLocal() || !pGame) return;
    Scene* scene = pGame->GetCurrentPlayerScene();
    // A user in scene 5 must not change the view while the game shows scene 7.
    if (!scene || scene->iID != iSceneID) return;
    Object* camera = pActiveCamera ? pActiveCamera : pMainCamera;
    if (camera) scene->SetActiveCamera(camera);
}

bool GamePlayer::CreateHUDTree() {
    // RefCounter's allocation gives null, skipping the constructor, when the heap refuses.
    if (!pHUDTree) pHUDTree = new HUDTree;
    return pHUDTree != nullptr;
}

void GamePlayer::DestroyHUDTree() {
    if (!pHUDTree) return;
    pHUDTree->Release();
    // Cleared so that a second call does nothing and CreateHUDTree can make a new tree.
    pHUDTree = nullptr;
}

bool GamePlayer::AddUserToSoundDiffusionList(u32 userID) {
    for (u32 i = 0; i < aSoundDiffusionList.GetCount(); ++i) {
        // Already listed counts as success, but the list has not changed, so the flag is not
        // raised.
        if (aSoundDiffusionList[i] == userID) return true;
    }
    if (aSoundDiffusionList.Add(userID) == Array<u32>::kInvalidIndex) return false;
    iFlags |= kFlagSoundDiffusionListChanged;
    return true;
}

void GamePlayer::RemoveUserFromSoundDiffusionList(u32 userID) {
    for (u32 i = 0; i < aSoundDiffusionList.GetCount(); ++i) {
        if (aSoundDiffusionList[i] != userID) continue;
        aSoundDiffusionList.RemoveAt(i, 1);
        iFlags |= kFlagSoundDiffusionListChanged;
        // No ID is listed twice, so the first match is the only one. Returning here also avoids
        // walking on over entries that the removal has shifted.
        return;
    }
}

void GamePlayer::EmptySoundDiffusionList() {
    // Emptying an empty list is no change, so the host is not told of one.
    if (aSoundDiffusionList.GetCount() == 0) return;
    aSoundDiffusionList.RemoveAll(true);
    iFlags |= kFlagSoundDiffusionListChanged;
}

bool GamePlayer::SetSoundDiffusionList(const u32* users, u32 count) {
    EmptySoundDiffusionList();
    if (count == 0) return true;
    // A peer's list can name a quarter of a million users: repeats are found by sorting (user, position) pairs,
    // not by a scan of the list per user.
    std::vector<std::pair<u32, u32>> sorted(count);
    for (u32 i = 0; i < count; ++i) sorted[i] = {users[i], i};
    std::sort(sorted.begin(), sorted.end());
    std::vector<bool> first(count, false);
    // Equal IDs sort by position, so the first pair of each run marks the earliest occurrence. For
    // users 7, 3, 7 the pairs sort to (3,1), (7,0), (7,2): positions 1 and 0 are marked, position
    // 2 is not, and the loop below adds 7, then 3.
    for (u32 i = 0; i < count; ++i) first[sorted[i].second] = i == 0 || sorted[i].first != sorted[i - 1].first;
    // Raised before the adding starts, so a list cut short by a failed Add is still reported as
    // changed.
    iFlags |= kFlagSoundDiffusionListChanged;
    for (u32 i = 0; i < count; ++i) {
        if (first[i] && aSoundDiffusionList.Add(users[i]) == Array<u32>::kInvalidIndex) return false;
    }
    return true;
}

bool GamePlayer::FlushSoundDiffusionCaptureStream(Buffer& out, u8& channels, u16& frequency) {
    SNDDevice* device = Kernel::GetInstance()->pSNDDevice;
    if (!device || !device->IsRecordingForStream()) return false;
    // The lock spans the size check, the copy and the clear, so that all three work on the same
    // recorded data. Each path from here on must reach the unlock below.
    device->LockRecordingBuffer();
    Buffer& recorded = device->GetRecordingBuffer();
    bool appended = false;
    if (recorded.GetSize() != 0) {
        appended = out.AddData(recorded.GetSize(), recorded.GetData());
        // The format is written only along with data, so on false the caller's channel count and
        // frequency keep their old values.
        if (appended) {
            channels = device->GetAudioCaptureChannels();
            frequency = device->GetAudioCaptureFrequency();
        }
    }
    device->ClearRecordingBuffer();
    device->UnlockRecordingBuffer();
    return appended;
}

AIVariable* GamePlayer::AddEnvironmentVariable(const String& name) {
    AIVariable* existing = oEnvironmentVariables.Get(name);
    if (existing) return existing;
    if (!oEnvironmentVariables.AddEmpty(name)) return nullptr;
    // AddEmpty only tells whether it worked, so the new variable's address comes from a second
    // lookup.
    return oEnvironmentVariables.Get(name);
}

AIVariable* GamePlayer::SetEnvironmentVariable(const String& name, const AIVariable& value) {
    AIVariable* existing = oEnvironmentVariables.Get(name);
    if (existing) {
        *existing = value;
        return existing;
    }
    if (!oEnvironmentVariables.Add(name, value)) return nullptr;
    return oEnvironmentVariables.Get(name);
}

void GamePlayer::RemoveEnvironmentVariable(const String& name) {
    u32 index;
    // The index is used only after a successful search, as it has no initial value.
    if (oEnvironmentVariables.SearchIndex(name, index)) RemoveEnvironmentVariableAt(index);
}

void GamePlayer::RemoveEnvironmentVariableAt(u32 index) {
    if (index >= oEnvironmentVariables.GetCount()) return;
    oEnvironmentVariables.RemoveAt(index);
}

void GamePlayer::RemoveAllEnvironmentVariables() { oEnvironmentVariables.RemoveAll(false); }

}  // namespace EngineCore
}  // namespace Veltane
