/*
 * Builds the list of script packages by handing the address of one global object per package to
 * the inherited RegisterPackage, one call at a time. Each package object comes from its own
 * header, so a new package needs both its include here and an entry in the constructor's array. No
 * script function is named here: those sit in the packages' own records, as in the "ai" package's
 * aTheFunctions.
 */
#include "EngineCore/HighLevel/API/AIScriptAPI.h"

#include "EngineCore/HighLevel/API/AIScriptAPI_AI.h"
#include "EngineCore/HighLevel/API/AIScriptAPI_Animation.h"
#include "EngineCore/HighLevel/API/AIScriptAPI_Application.h"
#include "EngineCore/HighLevel/API/AIScriptAPI_Camera.h"
#include "EngineCore/HighLevel/API/AIScriptAPI_Cache.h"
#include "EngineCore/HighLevel/API/AIScriptAPI_Debug.h"
#include "EngineCore/HighLevel/API/AIScriptAPI_Dynamics.h"
#include "EngineCore/HighLevel/API/AIScriptAPI_Group.h"
#include "EngineCore/HighLevel/API/AIScriptAPI_HashTable.h"
#include "EngineCore/HighLevel/API/AIScriptAPI_HUD.h"
#include "EngineCore/HighLevel/API/AIScriptAPI_Input.h"
#include "EngineCore/HighLevel/API/AIScriptAPI_Light.h"
#include "EngineCore/HighLevel/API/AIScriptAPI_Log.h"
#include "EngineCore/HighLevel/API/AIScriptAPI_Math.h"
#include "EngineCore/HighLevel/API/AIScriptAPI_Microphone.h"
#include "EngineCore/HighLevel/API/AIScriptAPI_Music.h"
#include "EngineCore/HighLevel/API/AIScriptAPI_Navigation.h"
#include "EngineCore/HighLevel/API/AIScriptAPI_Network.h"
#include "EngineCore/HighLevel/API/AIScriptAPI_Object.h"
#include "EngineCore/HighLevel/API/AIScriptAPI_PixelMap.h"
#include "EngineCore/HighLevel/API/AIScriptAPI_Projector.h"
#include "EngineCore/HighLevel/API/AIScriptAPI_Scene.h"
#include "EngineCore/HighLevel/API/AIScriptAPI_Sensor.h"
#include "EngineCore/HighLevel/API/AIScriptAPI_Server.h"
#include "EngineCore/HighLevel/API/AIScriptAPI_Session.h"
#include "EngineCore/HighLevel/API/AIScriptAPI_Sfx.h"
#include "EngineCore/HighLevel/API/AIScriptAPI_Shape.h"
#include "EngineCore/HighLevel/API/AIScriptAPI_Sound.h"
#include "EngineCore/HighLevel/API/AIScriptAPI_String.h"
#include "EngineCore/HighLevel/API/AIScriptAPI_System.h"
#include "EngineCore/HighLevel/API/AIScriptAPI_Table.h"
#include "EngineCore/HighLevel/API/AIScriptAPI_User.h"
#include "EngineCore/HighLevel/API/AIScriptAPI_XML.h"

namespace Veltane {
namespace EngineCore {

// Entries look alphabetical, but Camera stands before Cache, so sorting the array would change the
// registration order. The array is local and holds only pointers; the objects they point to are
// globals, so the pointers stay valid after the constructor returns.
AIScriptAPI::AIScriptAPI() {
    // The order is the order every game's Lua state opens the packages in.
    ScriptAPIPackage* const packages[] = {
        &oAIScriptAPI_AI,
        &oAIScriptAPI_Animation,
        &oAIScriptAPI_Application,
        &oAIScriptAPI_Camera,
        &oAIScriptAPI_Cache,
        &oAIScriptAPI_Debug,
        &oAIScriptAPI_Dynamics,
        &oAIScriptAPI_Group,
        &oAIScriptAPI_HashTable,
        &oAIScriptAPI_HUD,
        &oAIScriptAPI_Input,
        &oAIScriptAPI_Light,
        &oAIScriptAPI_Log,
        &oAIScriptAPI_Math,
        &oAIScriptAPI_Microphone,
        &oAIScriptAPI_Music,
        &oAIScriptAPI_Navigation,
        &oAIScriptAPI_Network,
        &oAIScriptAPI_Object,
        &oAIScriptAPI_PixelMap,
        &oAIScriptAPI_Projector,
        &oAIScriptAPI_Scene,
        &oAIScriptAPI_Sensor,
        &oAIScriptAPI_Server,
        &oAIScriptAPI_Session,
        &oAIScriptAPI_Sfx,
        &oAIScriptAPI_Shape,
        &oAIScriptAPI_Sound,
        &oAIScriptAPI_String,
        &oAIScriptAPI_System,
        &oAIScriptAPI_Table,
        &oAIScriptAPI_User,
        &oAIScriptAPI_XML,
    };
    // The array's length is deduced from its entries, so adding or removing one needs no count
    // changed here. Packages are passed from first to last, and nothing in this loop filters
    // repeats: an entry listed twice would be passed twice.
    for (ScriptAPIPackage* package : packages) RegisterPackage(package);
}

}  // namespace EngineCore
}  // namespace Veltane
