/*
 * Holds the AI instances of one owner and runs, copies, saves and loads them. AddAIInstance puts
 * instances into the list for Copy and LoadEntry too, and refuses a second one for the same model.
 * Frames and activation calls go through VisitInstances, which links its position into pVisits;
 * RemoveAIInstanceAt corrects the linked positions, so a step may remove instances, its own
 * included. Save and LoadEntry must agree on the layout: a name, then a framed record.
 */
#include "EngineCore/HighLevel/AI/AIController.h"

#include <new>

#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Veltane {
namespace EngineCore {

namespace {

// Sections from this version on frame each instance's record after its model name.
const u8 kFirstVersionWithRecords = 2;

// An inactive instance counts as a success, so it cannot turn the frame's result false.
bool RunStep(AIInstance* instance) { return !instance->IsActive() || instance->RunOneFrame(); }

bool ActivateStep(AIInstance* instance) {
    instance->OnObjectActivate();
    return true;
}

bool DeactivateStep(AIInstance* instance) {
    instance->OnObjectDeactivate();
    return true;
}

}  // namespace

AIController::AIController() : pOwnerObject(nullptr), pOwnerPlayer(nullptr), pVisits(nullptr) {}

AIController::~AIController() {
    RemoveAllAIInstances();
    aInstances.RemoveAll(true);
}

AIInstance* AIController::AddAIInstance(AIModel* model) {
    if (!model) return nullptr;
    for (u32 i = 0; i < aInstances.GetCount(); ++i) {
        if (aInstances[i]->GetModel() == model) return nullptr;
    }
    AIInstance* instance = new (std::nothrow) AIInstance(model);
    if (!instance) {
        Log::Error(kLogCategoryScripting, "Not enougth memory to allocate AIInstance");
        return nullptr;
    }
    // The owners are copied as they stand now, so they should be set on the controller before
    // instances are added.
    instance->pOwnerObject = pOwnerObject;
    instance->pOwnerPlayer = pOwnerPlayer;
    // A new instance enters its initial state through its start-up calls, not as it is made.
    instance->iCurrentState = AIInstance::kNoState;
    if (aInstances.Add(instance) == Array<AIInstance*, 11>::kInvalidIndex) {
        // The list did not take the instance, so nothing else would free it.
        delete instance;
        return nullptr;
    }
    return instance;
}

void AIController::RemoveAIInstance(AIModel* model) {
    for (u32 i = 0; i < aInstances.GetCount(); ++i) {
        if (aInstances[i]->GetModel() == model) {
            RemoveAIInstanceAt(i);
            return;
        }
    }
}

void AIController::RemoveAIInstanceAt(u32 index) {
    if (index >= aInstances.GetCount()) return;
    AIInstance* instance = aInstances[index];
    aInstances.RemoveAt(index, 1);
    // A loop standing on or after the gap steps back with it (wrapping below 0 is undone by its next step).
    for (Visit* visit = pVisits; visit; visit = visit->pOuter) {
        // With A, B, C and a loop at 1, removing A or B moves the loop to 0 and its next step to
        // 1, where C now stands. Removing C, at 2, leaves the loop alone.
        if (index <= visit->iIndex) --visit->iIndex;
    }
    AIInstance::Destroy(instance);
}

// Going from the end, no instance has to shift. A loop in progress is carried back as well: one at
// 1 of 3 ends up wrapped below 0, and its next step finds 0 instances and stops.
void AIController::RemoveAllAIInstances() {
    while (aInstances.GetCount()) RemoveAIInstanceAt(aInstances.GetCount() - 1);
}

bool AIController::VisitInstances(bool (*step)(AIInstance* instance)) {
    // Instances removed by the scripts stay allocated until the outermost frame or call ends.
    AIInstance::RemovalScope scope;
    Visit visit = {0, pVisits};
    // The record lives on this call's stack and must be unlinked before returning. A step that
    // starts another visit puts its own record in front, and removals then correct both.
    pVisits = &visit;
    bool result = true;
    // The count is read on every pass: instances added during the loop are visited too.
    for (; visit.iIndex < aInstances.GetCount(); ++visit.iIndex) {
        // A failing step only marks the result; the remaining instances still get their turn.
        if (!step(aInstances[visit.iIndex])) result = false;
    }
    pVisits = visit.pOuter;
    return result;
}

bool AIController::RunOneFrame(float) { return VisitInstances(RunStep); }

void AIController::OnObjectActivate() { VisitInstances(ActivateStep); }

void AIController::OnObjectDeactivate() { VisitInstances(DeactivateStep); }

bool AIController::Reinit() {
    bool result = true;
    for (u32 i = 0; i < aInstances.GetCount(); ++i) {
        if (!aInstances[i]->Reinit()) result = false;
    }
    return result;
}

bool AIController::Copy(const AIController* other) {
    if (!other) return false;
    // Without this test the controller would empty the very list it is about to read.
    if (other == this) return true;
    RemoveAllAIInstances();
    for (u32 i = 0; i < other->aInstances.GetCount(); ++i) {
        const AIInstance* source = other->aInstances[i];
        // An instance that cannot be added is left out, and Copy still returns true.
        if (AIInstance* instance = AddAIInstance(source->GetModel())) instance->Copy(source);
    }
    return true;
}

// ---------------------------------------------------------------------------
// The section of the object record

bool AIController::Save(File& file) {
    if (!file.BeginWriteSection()) return false;
    u32 count = aInstances.GetCount();
    // The count is written as one byte: 300 would be stored as 44, and the reader would stop after
    // 44 entries. The first 255 in list order are kept.
    if (count > kMaxSavedInstances) {
        Log::WarningF(kLogCategoryLoadSave, "AI controller saves %u of its %u instances", kMaxSavedInstances, count);
        count = kMaxSavedInstances;
    }
    file << kSectionVersion << static_cast<u8>(count);
    for (u32 i = 0; i < count; ++i) {
        AIInstance* instance = aInstances[i];
        file << instance->GetModel()->GetNameForSave();
        // The frame around each record lets LoadEntry pass over it when the model cannot be found.
        file.BeginWriteSection();
        instance->Save(file);
        file.EndWriteSection();
    }
    file.EndWriteSection();
    return !file.HasWriteError();
}

bool AIController::Load(File& file) {
    if (!file.BeginReadSection()) {
        // The current instances survive this failure, since the list is emptied only further down.
        file.EndReadSection();
        return false;
    }
    u8 version = 0;
    u8 count = 0;
    file >> version >> count;
    // A newer version only gets a warning; reading goes on with the layout known here.
    if (version > kSectionVersion) {
        Log::WarningF(kLogCategoryLoadSave, "AI controller section of version %u is newer than %u", version,
                      kSectionVersion);
    }
    RemoveAllAIInstances();
    aInstances.Grow(count);
    for (u32 i = 0; i < count && !file.HasReadError(); ++i) LoadEntry(file, version);
    file.EndReadSection();
    // Also true when entries were skipped or a read error ended the loop early.
    return true;
}

void AIController::LoadEntry(File& file, u8 version) {
    String name;
    file >> name;
    AIInstance* instance = nullptr;
    if (!name.IsEmpty() && !file.HasReadError()) {
        Kernel* kernel = Kernel::GetInstance();
        ResourceFactory* factory = kernel->pResourceFactory;
        const String fullName = kernel->GetPackName() + name;
        Resource* model = factory ? factory->GetResource(Resource::kTypeAIModel, fullName) : nullptr;
        if (model) {
            instance = AddAIInstance(static_cast<AIModel*>(model));
            // Gives back the reference GetResource returned, whether or not an instance was made.
            // The instance is still used below, so it has to keep the model alive itself.
            model->Release();
        } else {
            Log::WarningF(kLogCategoryLoadSave, "AI model '%s' not found: its instance is skipped", fullName.CStr());
        }
    }
    // In these versions the next entry's name follows directly, so opening a section here would
    // eat into it.
    if (version < kFirstVersionWithRecords) return;
    // A failed entry still opens a section (cut at the end of the data), so it is closed in every case.
    if (file.BeginReadSection() && instance) instance->Load(file, version);
    file.EndReadSection();
}

bool AIController::SearchReferencedResources(Resource::Type filter, Array<ResourceRef, 0>& references,
                                             bool modifiedOnly) const {
    bool found = false;
    for (u32 i = 0; i < aInstances.GetCount(); ++i) {
        const AIModel* model = aInstances[i]->GetModel();
        if (!model) continue;
        if ((filter == Resource::kTypeAIModel || filter == Resource::kTypeAll) &&
            (!modifiedOnly || model->HasBeenModified())) {
            ResourceRef reference;
            reference.iType = Resource::kTypeAIModel;
            reference.oName = model->GetName();
            if (references.AddIfNotPresent(reference)) found = true;
        }
        // Runs even when the model itself was filtered out or is unmodified, as what it references
        // may still match.
        if (model->SearchReferencedResources(filter, references, modifiedOnly, false)) found = true;
    }
    return found;
}

}  // namespace EngineCore
}  // namespace Veltane
