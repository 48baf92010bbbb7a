#pragma once

#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Veltane {
namespace EngineCore {

// One variable of an AI model: its type and initial value, and what the editor shows of it.
struct AIVariableTemplate {
    // Designer flag bit: the variable is hidden from designers.
    static constexpr u8 kDesignerFlagHidden = 1;

    // A number of value 0 with no description, view type, flags or view parameters.
    AIVariableTemplate() : iDesignerViewType(0), iDesignerFlags(0) { oInitValue.SetNumberValue(0.0f); }

    AIVariable oInitValue;       // type and initial value
    String sDescription;         // free text
    u8 iDesignerViewType;        // editor widget code, kept as it is
    u8 iDesignerFlags;           // kDesignerFlagHidden; other bits kept as they are
    String sDesignerViewParams;  // editor widget parameters
};

}  // namespace EngineCore
}  // namespace Veltane
