#pragma once

#include "EngineCore/HighLevel/API/ScriptAPIPackage.h"

struct lua_State;

namespace Veltane {
namespace EngineCore {

// The "pixelmap" script package, opened as a global table in every game's Lua state: scripts find a loaded pixel
// map by name, lock it, set and read pixels, draw points, lines and rectangles with a pen and a fill (a colour or a
// named brush), make brushes from texture files or from the image, unlock it to send the changes to its texture,
// and save the image as a texture in the cache. Colours are bytes 0 to 255, not the 0-to-1 colours of the other
// packages. A handle that names no pixel map makes a setter do nothing and a getter push its failure values; the
// package keeps no state and logs nothing.
class AIScriptAPI_PixelMap : public ScriptAPIStaticPackage<AIScriptAPI_PixelMap> {
public:
    // The package's Lua table name.
    static constexpr const char* kName = "pixelmap";
    // The number of function records.
    static constexpr u32 kFunctionsCount = 26;
    // The number of constant records.
    static constexpr u32 kConstantsCount = 8;
    // The function records, closed by an all-zero record.
    static const ScriptAPIFunctionDesc aTheFunctions[kFunctionsCount + 1];
    // The constant records, closed by an all-zero record.
    static const ScriptAPIConstantDesc aTheConstants[kConstantsCount + 1];
};

// The package's one instance, which AIScriptAPI registers.
extern AIScriptAPI_PixelMap oAIScriptAPI_PixelMap;

// pixelmap.getWidth(hPixelMap): nWidth, nil on a bad handle.
int AIScriptAPI_PixelMap_getWidth(lua_State* state);
// pixelmap.getHeight(hPixelMap): nHeight, nil on a bad handle.
int AIScriptAPI_PixelMap_getHeight(lua_State* state);
// pixelmap.lock(hPixelMap): bOK, true when the map can be drawn.
int AIScriptAPI_PixelMap_lock(lua_State* state);
// pixelmap.unlock(hPixelMap): sends what changed to the texture.
int AIScriptAPI_PixelMap_unlock(lua_State* state);
// pixelmap.setPixel(hPixelMap, x, y, r, g, b, a): while locked, the pixel becomes the colour unblended.
int AIScriptAPI_PixelMap_setPixel(lua_State* state);
// pixelmap.getPixel(hPixelMap, x, y): r, g, b, a, locked or not; four nils on a bad handle or outside the map.
int AIScriptAPI_PixelMap_getPixel(lua_State* state);
// pixelmap.createBrushFromTexture(hPixelMap, sBrush, sTexture): bOK.
int AIScriptAPI_PixelMap_createBrushFromTexture(lua_State* state);
// pixelmap.createBrushFromRectangle(hPixelMap, sBrush, x1, y1, x2, y2): bOK.
int AIScriptAPI_PixelMap_createBrushFromRectangle(lua_State* state);
// pixelmap.destroyBrush(hPixelMap, sBrush).
int AIScriptAPI_PixelMap_destroyBrush(lua_State* state);
// pixelmap.getBrushCount(hPixelMap): nCount, 0 on a bad handle.
int AIScriptAPI_PixelMap_getBrushCount(lua_State* state);
// pixelmap.getBrushOrigin(hPixelMap, sBrush): x, y; two nils on a bad handle or an unknown brush.
int AIScriptAPI_PixelMap_getBrushOrigin(lua_State* state);
// pixelmap.setBrushOrigin(hPixelMap, sBrush, x, y): held inside the brush.
int AIScriptAPI_PixelMap_setBrushOrigin(lua_State* state);
// pixelmap.getBrushWidth(hPixelMap, sBrush): nWidth; nil on a bad handle or an unknown brush.
int AIScriptAPI_PixelMap_getBrushWidth(lua_State* state);
// pixelmap.getBrushHeight(hPixelMap, sBrush): nHeight; nil on a bad handle or an unknown brush.
int AIScriptAPI_PixelMap_getBrushHeight(lua_State* state);
// pixelmap.setPenColor(hPixelMap, r, g, b, a).
int AIScriptAPI_PixelMap_setPenColor(lua_State* state);
// pixelmap.setPenBrush(hPixelMap, sBrush).
int AIScriptAPI_PixelMap_setPenBrush(lua_State* state);
// pixelmap.setPenMode(hPixelMap, kPenMode).
int AIScriptAPI_PixelMap_setPenMode(lua_State* state);
// pixelmap.setFillColor(hPixelMap, r, g, b, a).
int AIScriptAPI_PixelMap_setFillColor(lua_State* state);
// pixelmap.setFillBrush(hPixelMap, sBrush).
int AIScriptAPI_PixelMap_setFillBrush(lua_State* state);
// pixelmap.setFillMode(hPixelMap, kFillMode).
int AIScriptAPI_PixelMap_setFillMode(lua_State* state);
// pixelmap.setBlendMode(hPixelMap, kBlendMode).
int AIScriptAPI_PixelMap_setBlendMode(lua_State* state);
// pixelmap.drawPoint(hPixelMap, x, y): while locked, with the pen.
int AIScriptAPI_PixelMap_drawPoint(lua_State* state);
// pixelmap.drawLine(hPixelMap, x1, y1, x2, y2): while locked, with the pen.
int AIScriptAPI_PixelMap_drawLine(lua_State* state);
// pixelmap.drawRectangle(hPixelMap, x1, y1, x2, y2): while locked, filled, then outlined.
int AIScriptAPI_PixelMap_drawRectangle(lua_State* state);
// pixelmap.saveToTexture(hPixelMap, sName): bOK.
int AIScriptAPI_PixelMap_saveToTexture(lua_State* state);
// pixelmap.getResourceHandle(sName): hPixelMap of a loaded pixel map, or nil.
int AIScriptAPI_PixelMap_getResourceHandle(lua_State* state);

}  // namespace EngineCore
}  // namespace Veltane
