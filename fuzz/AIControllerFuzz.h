#pragma once

// The AI models the controller section's fuzz target finds through its
// resource factory, shared with the seed writer so that the seeds name them.

#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"

#include <initializer_list>

namespace AIControllerFuzz {

using namespace Veltane::EngineCore;

// The models the target's factory holds; any other name has no model.
const char* const kModelNames[] = {"Enemy", "Hero"};

// Makes the model of that name with one reference: Enemy has a number, a string and a table variable, Hero a
// boolean one, any other name none.
inline AIModel* MakeModel(const char* name) {
    AIModel* model = nullptr;
    if (!AIModel::Create(model)) return nullptr;
    model->SetName(String(name));
    const String modelName(name);
    if (modelName == "Enemy") {
        for (const char* variable : {"life", "name", "path"}) model->aVariables.AddEmpty(String(variable));
        model->SetVariableStringInitValue(1, String("orc"));
        model->SetVariableType(2, AIVariable::kTypeTable);
    } else if (modelName == "Hero") {
        model->aVariables.AddEmpty(String("brave"));
        model->SetVariableBooleanInitValue(0, true);
    }
    return model;
}

}  // namespace AIControllerFuzz
