// HUD action code as scripts and templates leave it. The first byte chooses
// the form of the rest: even, raw byte code run by two actions of one tree
// behind a few commands that name the tree's real objects; odd, command texts
// (one a line) compiled by instancing a template whose elements, actions and
// timer they may name. Running the actions for some frames must read nothing
// outside the code, follow no handle the tree does not know, end every frame,
// and leave the tree sound.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDTemplate.h"
#include "EngineCore/HighLevel/HUD/HUDTimer.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"

using namespace Veltane::EngineCore;

namespace {

const int kFrames = 8;
const float kFrameTime = 0.05f;

// Elements of the types whose commands read them.
HUDElement* AddElements(HUDTree* tree) {
    HUDElement* label = tree->CreateElement(HUDElement::kTypeLabel, "label");
    HUDElement* list = tree->CreateElement(HUDElement::kTypeList, "list");
    list->ListAddItem(String("row"), nullptr);
    list->ListSelectItemAt(0, true);
    tree->CreateElement(HUDElement::kTypeEdit, "edit");
    tree->CreateElement(HUDElement::kTypeCheck, "check");
    return label;
}

void RunByteCode(const uint8_t* data, size_t size) {
    HUDTree* tree = new HUDTree;
    HUDElement* label = AddElements(tree);
    HUDAction* first = tree->CreateAction("first");
    HUDAction* second = tree->CreateAction("second");
    HUDTimer* timer = tree->CreateTimer("timer");
    if (!first || !second || !timer || !label) std::abort();
    timer->pOnTickAction = second;
    timer->fTickTime = 0.1f;

    first->BeginCommand(HUDAction::kCommandTypeStartTimer);
    first->PushCommandArgument(static_cast<const void*>(timer));
    first->EndCommand();
    first->BeginCommand(HUDAction::kCommandTypeCallAction);
    first->PushCommandArgument(static_cast<const void*>(second));
    first->PushCommandArgument(true);
    first->PushCommandArgument("value");
    first->PushCommandArgument(static_cast<const void*>(label));
    first->EndCommand();
    first->oCommandBuffer.AddData(static_cast<u32>(size), data);
    second->oCommandBuffer.AddData(static_cast<u32>(size), data);

    tree->CallAction(first);
    for (int frame = 0; frame < kFrames; ++frame) tree->RunOneFrame(kFrameTime);
    if (!tree->CheckValidity()) std::abort();
    tree->Release();
}

void RunCommandTexts(const uint8_t* data, size_t size) {
    HUDTemplate* hud = nullptr;
    if (!HUDTemplate::Create(hud)) std::abort();
    hud->CreateElement(String("label"), HUDElement::kTypeLabel);
    hud->CreateElement(String("list"), HUDElement::kTypeList);
    hud->CreateElement(String("edit"), HUDElement::kTypeEdit);
    hud->CreateElement(String("check"), HUDElement::kTypeCheck);
    HUDTemplate::ActionDesc* first = hud->CreateAction(String("first"));
    HUDTemplate::ActionDesc* second = hud->CreateAction(String("second"));
    HUDTemplate::TimerDesc* timer = hud->CreateTimer(String("timer"));
    timer->iPeriod = 100;
    timer->oTickAction = "second";
    hud->oInitialAction = "first";
    // Lines alternate between the two actions.
    size_t start = 0;
    u32 line = 0;
    for (size_t i = 0; i <= size; ++i) {
        if (i < size && data[i] != '\n') continue;
        String text;
        text.AddData(static_cast<u32>(i - start), reinterpret_cast<const char*>(data + start));
        (line++ % 2 ? second : first)->aCommands.Add(text);
        start = i + 1;
    }
    HUDTree* tree = new HUDTree;
    tree->InstanciateTemplate(hud, "i");
    tree->InstanciateTemplate(hud, "i");
    for (int frame = 0; frame < kFrames; ++frame) tree->RunOneFrame(kFrameTime);
    tree->DestroyTemplateInstance("i");
    if (!tree->CheckValidity() || tree->oElements.GetCount() != 0 || tree->oActions.GetCount() != 0) std::abort();
    tree->Release();
    hud->Release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    if (data[0] % 2)
        RunCommandTexts(data + 1, size - 1);
    else
        RunByteCode(data + 1, size - 1);
    return 0;
}
