// HUD action byte code as scripts and templates leave it: the input is the
// code of two actions of one tree, the first behind a few commands that name
// the tree's real objects. Running them for some frames must read nothing
// outside the code, follow no handle the tree does not know, and leave the
// tree sound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDTimer.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"

using namespace Veltane::EngineCore;

namespace {

const int kFrames = 8;
const float kFrameTime = 0.05f;

void AddHandleCommand(HUDAction* action, u8 command, const void* handle) {
    action->BeginCommand(command);
    action->PushCommandArgument(HUDAction::kArgumentTypeHandle, reinterpret_cast<uintptr_t>(handle));
    action->EndCommand();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    HUDTree* tree = new HUDTree;
    HUDAction* first = tree->CreateAction("first");
    HUDAction* second = tree->CreateAction("second");
    HUDTimer* timer = tree->CreateTimer("timer");
    if (!first || !second || !timer) std::abort();
    timer->pOnTickAction = second;
    timer->fTickTime = 0.1f;

    AddHandleCommand(first, HUDAction::kCommandTypeStartTimer, timer);
    first->BeginCommand(HUDAction::kCommandTypeCallAction);
    first->PushCommandArgument(HUDAction::kArgumentTypeHandle, reinterpret_cast<uintptr_t>(second));
    first->PushCommandArgument(HUDAction::kArgumentTypeBoolean, 1);
    first->PushCommandArgument(HUDAction::kArgumentTypeString, reinterpret_cast<uintptr_t>("value"));
    first->EndCommand();
    first->oCommandBuffer.AddData(static_cast<u32>(size), data);
    second->oCommandBuffer.AddData(static_cast<u32>(size), data);

    tree->CallAction(first);
    for (int frame = 0; frame < kFrames; ++frame) tree->RunOneFrame(kFrameTime);
    if (!tree->CheckValidity()) std::abort();
    tree->Release();
    return 0;
}
