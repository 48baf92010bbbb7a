/*
 * Exposes GFXPixelMap to Lua as plain functions, so that a script can inspect, draw on and save a
 * pixel map through a handle. Apart from getResourceHandle, which turns a name into a handle, each
 * function resolves argument 1 afresh through GetPixelMap and has a harmless outcome for a null
 * map. Pen, fill and blend settings are stored in the map itself, and the draw calls pass only
 * coordinates, so a script sets them before it draws. The two tables at the end give scripts the
 * names of these functions and of the mode values.
 */
#include "EngineCore/HighLevel/API/AIScriptAPI_PixelMap.h"

#include <lua.hpp>

#include "EngineCore/HighLevel/API/ScriptAPIConventions.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

namespace Veltane {
namespace EngineCore {

namespace {

typedef ScriptAPIConventions Rules;

// Returns the pixel map the first argument names, or null.
GFXPixelMap* GetPixelMap(lua_State* state) {
    // getResourceHandle pushes its handles under this same type tag, so the two places have to
    // change together.
    return Rules::GetHandleAs<GFXPixelMap>(state, 1, AIStack::kHandleTypePixelMap);
}

// A coordinate argument: a positive number truncated and cut to 16 bits; 0, a negative number and NaN read 0.
u16 GetCoordinate(lua_State* state, int index) {
    // lua_tonumber yields 0 for a missing or non-numeric argument and raises no error, so a
    // left-out coordinate means column or row 0.
    const double value = lua_tonumber(state, index);
    // The negated test is deliberate: NaN fails every comparison, so value <= 0.0 would let it
    // through to the integer conversion.
    if (!(value > 0.0)) return 0;
    // The cut wraps and does not clamp: 3.9 gives 3, 65535 stays, and 70000 becomes 70000 - 65536
    // = 4464.
    return static_cast<u16>(Rules::ToUnsignedInteger(value));
}

// A mode argument: a signed integer cut to 8 bits.
u8 GetMode(lua_State* state, int index) { return static_cast<u8>(Rules::GetSignedInteger(state, index)); }

// Pushes `count` nils, a getter's failure values where the package departs from the frame.
int PushNils(lua_State* state, int count) {
    for (int i = 0; i < count; ++i) lua_pushnil(state);
    // Callers return this number to Lua, which takes that many values from the top of the stack as
    // results, so it has to equal the number pushed.
    return count;
}

// Returns the brush the second argument names on the map of the first, or null.
const GFXPixelMap::Brush* GetBrush(lua_State* state) {
    const GFXPixelMap* map = GetPixelMap(state);
    // Null stands for a bad handle as well as an unknown brush, so the brush getters need only one
    // test.
    return map ? map->GetBrush(Rules::GetText(state, 2)) : nullptr;
}

}  // namespace

int AIScriptAPI_PixelMap_getWidth(lua_State* state) {
    const GFXPixelMap* map = GetPixelMap(state);
    if (!map) return PushNils(state, 1);
    Rules::PushUnsigned(state, map->GetWidth());
    return 1;
}

int AIScriptAPI_PixelMap_getHeight(lua_State* state) {
    const GFXPixelMap* map = GetPixelMap(state);
    if (!map) return PushNils(state, 1);
    Rules::PushUnsigned(state, map->GetHeight());
    return 1;
}

int AIScriptAPI_PixelMap_lock(lua_State* state) {
    GFXPixelMap* map = GetPixelMap(state);
    // The && keeps Lock from being called on a null map. A script sees the same false for a bad
    // handle and for a refused lock.
    Rules::PushBoolean(state, map && map->Lock());
    return 1;
}

int AIScriptAPI_PixelMap_unlock(lua_State* state) {
    if (GFXPixelMap* map = GetPixelMap(state)) map->Unlock();
    return 0;
}

int AIScriptAPI_PixelMap_setPixel(lua_State* state) {
    // Arguments 2 and 3 are the point, and the colour is read from argument 4 on. As negative
    // coordinates read 0, a point of (-5, 3) addresses pixel (0, 3) and is not dropped.
    if (GFXPixelMap* map = GetPixelMap(state))
        map->SetPixel(GetCoordinate(state, 2), GetCoordinate(state, 3), Rules::GetByteColor(state, 4));
    return 0;
}

int AIScriptAPI_PixelMap_getPixel(lua_State* state) {
    const GFXPixelMap* map = GetPixelMap(state);
    // GetPixel fills this in; the 0 never reaches the script, since a failed read returns nils
    // first.
    GFXColor colour = 0;
    // A point outside the map reads nothing: four nils, as for a bad handle.
    if (!map || !map->GetPixel(GetCoordinate(state, 2), GetCoordinate(state, 3), colour)) return PushNils(state, 4);
    // Lua hands results back in push order, so channel 0 arrives first, as the r of the function's
    // record, and channel 3 last, as a.
    for (u32 channel = 0; channel < 4; ++channel) Rules::PushUnsigned(state, GetGFXColorChannel(colour, channel));
    return 4;
}

int AIScriptAPI_PixelMap_createBrushFromTexture(lua_State* state) {
    GFXPixelMap* map = GetPixelMap(state);
    // Read ahead of the map test because the chain below refuses an empty texture name before it
    // asks the map for a brush.
    const String texture = Rules::GetText(state, 3);
    Rules::PushBoolean(state, map && !texture.IsEmpty() && map->CreateBrushFromTexture(Rules::GetText(state, 2), texture));
    return 1;
}

int AIScriptAPI_PixelMap_createBrushFromRectangle(lua_State* state) {
    GFXPixelMap* map = GetPixelMap(state);
    // The corners go to the map in argument order; nothing here swaps them when x1 exceeds x2 or
    // y1 exceeds y2.
    Rules::PushBoolean(state, map && map->CreateBrushFromRectangle(Rules::GetText(state, 2), GetCoordinate(state, 3),
                                                                   GetCoordinate(state, 4), GetCoordinate(state, 5),
                                                                   GetCoordinate(state, 6)));
    return 1;
}

int AIScriptAPI_PixelMap_destroyBrush(lua_State* state) {
    if (GFXPixelMap* map = GetPixelMap(state)) map->DestroyBrush(Rules::GetText(state, 2));
    return 0;
}

int AIScriptAPI_PixelMap_getBrushCount(lua_State* state) {
    const GFXPixelMap* map = GetPixelMap(state);
    // Unlike the size getters, this gives a number even for a bad handle, so a script can compare
    // or loop without a nil test, but 0 does not tell a bad handle from a map without brushes.
    Rules::PushUnsigned(state, map ? map->GetBrushCount() : 0);
    return 1;
}

int AIScriptAPI_PixelMap_getBrushOrigin(lua_State* state) {
    const GFXPixelMap::Brush* brush = GetBrush(state);
    // Two nils match the two results of the normal path, so both variables in a script's x, y
    // assignment are nil on failure.
    if (!brush) return PushNils(state, 2);
    Rules::PushUnsigned(state, brush->iOriginX);
    Rules::PushUnsigned(state, brush->iOriginY);
    return 2;
}

int AIScriptAPI_PixelMap_setBrushOrigin(lua_State* state) {
    // Negative parts are already 0 when the map receives them: an origin of (-4, 10) arrives as
    // (0, 10).
    if (GFXPixelMap* map = GetPixelMap(state))
        map->SetBrushOrigin(Rules::GetText(state, 2), GetCoordinate(state, 3), GetCoordinate(state, 4));
    return 0;
}

int AIScriptAPI_PixelMap_getBrushWidth(lua_State* state) {
    const GFXPixelMap::Brush* brush = GetBrush(state);
    if (!brush) return PushNils(state, 1);
    Rules::PushUnsigned(state, brush->iWidth);
    return 1;
}

int AIScriptAPI_PixelMap_getBrushHeight(lua_State* state) {
    const GFXPixelMap::Brush* brush = GetBrush(state);
    if (!brush) return PushNils(state, 1);
    Rules::PushUnsigned(state, brush->iHeight);
    return 1;
}

int AIScriptAPI_PixelMap_setPenColor(lua_State* state) {
    // Writes the field directly: this neither draws nor asks for a lock, and the colour is read
    // from argument 2 on because there are no coordinates.
    if (GFXPixelMap* map = GetPixelMap(state)) map->iPenColor = Rules::GetByteColor(state, 2);
    return 0;
}

int AIScriptAPI_PixelMap_setPenBrush(lua_State* state) {
    // Only the name is stored, with no lookup, so an unknown brush goes unreported here and a
    // script may name a brush before it creates it.
    if (GFXPixelMap* map = GetPixelMap(state)) map->oPenBrush = Rules::GetText(state, 2);
    return 0;
}

int AIScriptAPI_PixelMap_setPenMode(lua_State* state) {
    // The value is not compared with the kPenMode constants, and only its low 8 bits are kept: 257
    // is stored as 1 and -1 as 255.
    if (GFXPixelMap* map = GetPixelMap(state)) map->iPenMode = GetMode(state, 2);
    return 0;
}

int AIScriptAPI_PixelMap_setFillColor(lua_State* state) {
    if (GFXPixelMap* map = GetPixelMap(state)) map->iFillColor = Rules::GetByteColor(state, 2);
    return 0;
}

int AIScriptAPI_PixelMap_setFillBrush(lua_State* state) {
    // Kept apart from oPenBrush, so outline and fill can name different brushes.
    if (GFXPixelMap* map = GetPixelMap(state)) map->oFillBrush = Rules::GetText(state, 2);
    return 0;
}

int AIScriptAPI_PixelMap_setFillMode(lua_State* state) {
    if (GFXPixelMap* map = GetPixelMap(state)) map->iFillMode = GetMode(state, 2);
    return 0;
}

int AIScriptAPI_PixelMap_setBlendMode(lua_State* state) {
    // The map has a single blend mode, whereas mode, colour and brush each exist once for the pen
    // and once for the fill.
    if (GFXPixelMap* map = GetPixelMap(state)) map->iBlendMode = GetMode(state, 2);
    return 0;
}

int AIScriptAPI_PixelMap_drawPoint(lua_State* state) {
    if (GFXPixelMap* map = GetPixelMap(state)) map->DrawPoint(GetCoordinate(state, 2), GetCoordinate(state, 3));
    return 0;
}

int AIScriptAPI_PixelMap_drawLine(lua_State* state) {
    // End points are converted one by one, not clipped along the line. From (-10, -10) to (20, 5)
    // the slope is 0.5, but the map receives (0, 0) to (20, 5), a slope of 0.25. A script that
    // needs the true slope has to clip the line itself.
    if (GFXPixelMap* map = GetPixelMap(state))
        map->DrawLine(GetCoordinate(state, 2), GetCoordinate(state, 3), GetCoordinate(state, 4), GetCoordinate(state, 5));
    return 0;
}

int AIScriptAPI_PixelMap_drawRectangle(lua_State* state) {
    // A corner left of or above the map moves onto its edge: (-5, -5) to (10, 10) becomes (0, 0)
    // to (10, 10), so the outline runs along the first row and column.
    if (GFXPixelMap* map = GetPixelMap(state))
        map->DrawRectangle(GetCoordinate(state, 2), GetCoordinate(state, 3), GetCoordinate(state, 4),
                           GetCoordinate(state, 5));
    return 0;
}

int AIScriptAPI_PixelMap_saveToTexture(lua_State* state) {
    GFXPixelMap* map = GetPixelMap(state);
    // The last two arguments are fixed at 0, so a script chooses only the name.
    Rules::PushBoolean(state, map && map->SaveToTexture(Rules::GetText(state, 2), 0, 0));
    return 1;
}

int AIScriptAPI_PixelMap_getResourceHandle(lua_State* state) {
    ResourceFactory* factory = Kernel::GetInstance()->pResourceFactory;
    // Argument 1 is a name here, not a handle, which is why GetPixelMap is not used.
    const String name = Rules::GetText(state, 1);
    // Only a pixel map already present counts: a file of that name is never loaded here.
    if (!factory || name.IsEmpty() || !factory->SearchResource(Resource::kTypePixelMap, name)) return PushNils(state, 1);
    // This call takes a reference, which the Release below gives back. The search above must come
    // first, as it keeps the request to maps already present.
    Resource* map = factory->GetResource(Resource::kTypePixelMap, name);
    // The handle holds no reference: the map lives as long as those who show it.
    Rules::PushHandle(state, AIStack::kHandleTypePixelMap, map);
    // Released only after the handle is pushed, so the map is still held while its handle is made.
    if (map) map->Release();
    return 1;
}

// Each record pairs a script name with its function, then the text of its results and of its
// arguments. The array's size comes from kFunctionsCount in the header plus the closing empty
// record: a new function needs that count raised, or the extra record does not compile, and a
// removed one needs it lowered.
const ScriptAPIFunctionDesc AIScriptAPI_PixelMap::aTheFunctions[] = {
    {"getWidth", AIScriptAPI_PixelMap_getWidth, "nWidth", "hPixelMap", "", 0},
    {"getHeight", AIScriptAPI_PixelMap_getHeight, "nHeight", "hPixelMap", "", 0},
    {"lock", AIScriptAPI_PixelMap_lock, "bOK", "hPixelMap", "", 0},
    {"unlock", AIScriptAPI_PixelMap_unlock, "", "hPixelMap", "", 0},
    {"setPixel", AIScriptAPI_PixelMap_setPixel, "", "hPixelMap, x, y, r, g, b, a", "", 0},
    {"getPixel", AIScriptAPI_PixelMap_getPixel, "r, g, b, a", "hPixelMap, x, y", "", 0},
    {"createBrushFromTexture", AIScriptAPI_PixelMap_createBrushFromTexture, "bOK", "hPixelMap, sBrush, sTexture", "",
     0},
    {"createBrushFromRectangle", AIScriptAPI_PixelMap_createBrushFromRectangle, "bOK",
     "hPixelMap, sBrush, x1, y1, x2, y2", "", 0},
    {"destroyBrush", AIScriptAPI_PixelMap_destroyBrush, "", "hPixelMap, sBrush", "", 0},
    {"getBrushCount", AIScriptAPI_PixelMap_getBrushCount, "nCount", "hPixelMap", "", 0},
    {"getBrushOrigin", AIScriptAPI_PixelMap_getBrushOrigin, "x, y", "hPixelMap, sBrush", "", 0},
    {"setBrushOrigin", AIScriptAPI_PixelMap_setBrushOrigin, "", "hPixelMap, sBrush, x, y", "", 0},
    {"getBrushWidth", AIScriptAPI_PixelMap_getBrushWidth, "nWidth", "hPixelMap, sBrush", "", 0},
    {"getBrushHeight", AIScriptAPI_PixelMap_getBrushHeight, "nHeight", "hPixelMap, sBrush", "", 0},
    {"setPenColor", AIScriptAPI_PixelMap_setPenColor, "", "hPixelMap, r, g, b, a", "", 0},
    {"setPenBrush", AIScriptAPI_PixelMap_setPenBrush, "", "hPixelMap, sBrush", "", 0},
    {"setPenMode", AIScriptAPI_PixelMap_setPenMode, "", "hPixelMap, kPenMode", "", 0},
    {"setFillColor", AIScriptAPI_PixelMap_setFillColor, "", "hPixelMap, r, g, b, a", "", 0},
    {"setFillBrush", AIScriptAPI_PixelMap_setFillBrush, "", "hPixelMap, sBrush", "", 0},
    {"setFillMode", AIScriptAPI_PixelMap_setFillMode, "", "hPixelMap, kFillMode", "", 0},
    {"setBlendMode", AIScriptAPI_PixelMap_setBlendMode, "", "hPixelMap, kBlendMode", "", 0},
    {"drawPoint", AIScriptAPI_PixelMap_drawPoint, "", "hPixelMap, x, y", "", 0},
    {"drawLine", AIScriptAPI_PixelMap_drawLine, "", "hPixelMap, x1, y1, x2, y2", "", 0},
    {"drawRectangle", AIScriptAPI_PixelMap_drawRectangle, "", "hPixelMap, x1, y1, x2, y2", "", 0},
    {"saveToTexture", AIScriptAPI_PixelMap_saveToTexture, "bOK", "hPixelMap, sName", "", 0},
    {"getResourceHandle", AIScriptAPI_PixelMap_getResourceHandle, "hPixelMap", "sName", "", 0},
    {}};
// Scripts pass these values back to setPenMode, setFillMode and setBlendMode. GetMode keeps 8
// bits, so a new mode must stay below 256 to arrive unchanged.
const ScriptAPIConstantDesc AIScriptAPI_PixelMap::aTheConstants[] = {
    ScriptAPIConstantDesc::Number("kPenModeNone", GFXPixelMap::kPenModeNone),
    ScriptAPIConstantDesc::Number("kPenModeSolid", GFXPixelMap::kPenModeSolid),
    ScriptAPIConstantDesc::Number("kPenModeBrush", GFXPixelMap::kPenModeBrush),
    ScriptAPIConstantDesc::Number("kFillModeNone", GFXPixelMap::kFillModeNone),
    ScriptAPIConstantDesc::Number("kFillModeSolid", GFXPixelMap::kFillModeSolid),
    ScriptAPIConstantDesc::Number("kFillModeBrush", GFXPixelMap::kFillModeBrush),
    ScriptAPIConstantDesc::Number("kBlendModeDecal", GFXPixelMap::kBlendModeDecal),
    ScriptAPIConstantDesc::Number("kBlendModeReplace", GFXPixelMap::kBlendModeReplace),
    {}};
AIScriptAPI_PixelMap oAIScriptAPI_PixelMap;

}  // namespace EngineCore
}  // namespace Veltane
