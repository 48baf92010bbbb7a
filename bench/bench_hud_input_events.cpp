// The HUD's input pass as AI messages: UpdateFromInput_AutoMapping for a pass
// with a moving pointer, a held key and two joypad changes (the left stick and
// a button of joypad 0), sent to the three models of the local user, each with
// every input handler, beside the limit: a plain loop making the same
// PushMessageArgument and SendAIMessage calls with the same numbers. Both
// drop the queued messages every 100 passes through the message manager's
// flush callback, so that delivery is not measured. The ratio is read off
// against BM_PlainMessageCalls; the allocations counter must read 0 once warm.

#include <benchmark/benchmark.h>

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIHandler.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/LowLevel/Core/Memory.h"

#include "AIBenchSupport.h"

using namespace Veltane::EngineCore;

namespace {

const u32 kPasses = 1000;
const u32 kPassesPerFlush = 100;
const u32 kUserID = 1;
const char* const kModelNames[3] = {"Walker", "Pad", "Menu"};
const char* const kHandlers[] = {
    "onMouseMove",      "onMouseButtonDown", "onMouseButtonUp", "onMouseWheel",          "onKeyboardKeyDown",
    "onKeyboardKeyUp",  "onJoypadStickMove", "onJoypadMove",    "onJoypadIRMove",        "onJoypadButtonDown",
    "onJoypadButtonUp", "onTouchSequenceBegin", "onTouchSequenceChange", "onTouchSequenceEnd",
};

u32 gAllocations = 0;
Memory::HeapAllocFunction gPreviousAlloc = nullptr;

void* CountingAlloc(size_t size) {
    ++gAllocations;
    return gPreviousAlloc(size);
}

// Takes every queued record at once: nothing is delivered.
bool DropAll(CommandBuffer* queue, void*) {
    queue->SetReadCursor(queue->GetSize());
    return true;
}

// The local user of a processed game, with three models that have every input handler, and a pass's input state.
struct Pass {
    Pass() : pUser(new GamePlayer) {
        pUser->SetID(kUserID);
        pUser->SetGame(oGame.pGame);
        pUser->SetLocal(true);
        oGame.pGame->oPlayers.Add(kUserID, pUser);
        oGame.pGame->iCurrentPlayerID = kUserID;
        for (const char* name : kModelNames) {
            AIModel* model = nullptr;
            AIModel::Create(model);
            model->SetName(String(name));
            for (const char* handler : kHandlers) model->aHandlers.Add(String(handler), AIHandler());
            pUser->GetAIController()->AddAIInstance(model);
            model->Release();
        }
        HUDTree& tree = *pUser->GetHUDTree();
        tree.bCursorMoved = 1;
        tree.oLastCursorPosition = Vector2(0.1f, 0.2f);
        tree.oCursorPosition = Vector2(0.15f, 0.25f);
        tree.oCursorRayEnd = Vector3(0.0f, 0.0f, 1.0f);
        tree.oKeysDown[1] = 1u << 4;  // held, neither pressed nor released
        tree.aJoypadStickLMoved[0] = 1;
        tree.aJoypadStickL[0] = Vector2(0.5f, -0.5f);
        tree.aJoypadButtons[0] = 1u << 2;
        oGame.pGame->pMessageManager->SetAIMessageFlushCallback(DropAll, nullptr);
    }
    ~Pass() {
        oGame.pGame->pMessageManager->SetAIMessageFlushCallback(nullptr, nullptr);
        oGame.pGame->oPlayers.RemoveAll(true);
        pUser->Release();
    }
    AIBench::ProcessedGame oGame;
    GamePlayer* pUser;
};

void BM_AutoMappingPass(benchmark::State& state) {
    Pass pass;
    HUDTree& tree = *pass.pUser->GetHUDTree();
    MessageManager& messages = *pass.oGame.pGame->pMessageManager;
    for (u32 i = 0; i < kPassesPerFlush; ++i) tree.UpdateFromInput_AutoMapping();  // warms the queue's block
    messages.FlushAIMessages();
    gAllocations = 0;
    gPreviousAlloc = Memory::SetHeapFunctions(CountingAlloc, free);
    for (auto _ : state) {
        for (u32 i = 0; i < kPasses; ++i) {
            tree.UpdateFromInput_AutoMapping();
            if ((i + 1) % kPassesPerFlush == 0) messages.FlushAIMessages();
        }
    }
    Memory::SetHeapFunctions(gPreviousAlloc, free);
    state.counters["allocations"] = static_cast<double>(gAllocations);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kPasses);
}

// The limit: the same calls in a plain loop.
void BM_PlainMessageCalls(benchmark::State& state) {
    Pass pass;
    const HUDTree& tree = *pass.pUser->GetHUDTree();
    MessageManager& messages = *pass.oGame.pGame->pMessageManager;
    const void* user = pass.pUser;
    const Vector2 position = tree.oCursorPosition;
    const Vector2 last = tree.oLastCursorPosition;
    const Vector2 stick = tree.aJoypadStickL[0];
    for (auto _ : state) {
        for (u32 i = 0; i < kPasses; ++i) {
            for (const char* model : kModelNames) {
                messages.PushMessageArgument("onMouseMove");
                messages.PushMessageArgument(position.x);
                messages.PushMessageArgument(position.y);
                messages.PushMessageArgument(position.x - last.x);
                messages.PushMessageArgument(position.y - last.y);
                for (int k = 0; k < 3; ++k) messages.PushMessageArgument(0.0f);
                messages.PushMessageArgument(0.0f);
                messages.PushMessageArgument(0.0f);
                messages.PushMessageArgument(1.0f);
                messages.SendAIMessage(user, model, MessageManager::kMessagePlayerEvent);
            }
            for (const char* model : kModelNames) {
                messages.PushMessageArgument("onJoypadStickMove");
                messages.PushMessageArgument(0.0f);
                messages.PushMessageArgument(0.0f);
                messages.PushMessageArgument(stick.x);
                messages.PushMessageArgument(stick.y);
                messages.SendAIMessage(user, model, MessageManager::kMessagePlayerEvent);
            }
            for (const char* model : kModelNames) {
                messages.PushMessageArgument("onJoypadButtonDown");
                messages.PushMessageArgument(0.0f);
                messages.PushMessageArgument(2.0f);
                messages.SendAIMessage(user, model, MessageManager::kMessagePlayerEvent);
            }
            if ((i + 1) % kPassesPerFlush == 0) messages.FlushAIMessages();
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kPasses);
}

}  // namespace

BENCHMARK(BM_AutoMappingPass);
BENCHMARK(BM_PlainMessageCalls);
BENCHMARK_MAIN();
