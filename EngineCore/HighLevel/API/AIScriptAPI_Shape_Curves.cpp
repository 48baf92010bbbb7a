// The shape package's curve rows: coloured 3D curves in the object's local space, built, coloured and sampled.
#include <lua.hpp>

#include <algorithm>

#include "EngineCore/HighLevel/API/AIScriptAPI_Shape.h"
#include "EngineCore/HighLevel/API/AIScriptAPI_ShapeSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXCurve.h"

namespace Veltane {
namespace EngineCore {

namespace {

using namespace ShapeRules;

// The results of evaluateCurve.
const int kEvaluateResultCount = 7;

// The shape argument 1 names when it has ever had a curve; null otherwise.
ObjectShapeAttributes* GetShapeWithCurves(lua_State* state) {
    ObjectShapeAttributes* shape = GetShape(state);
    return shape && (shape->GetFlags() & ObjectShapeAttributes::kFlagHasCurves) ? shape : nullptr;
}

// The curve of index argument 2 on the shape, or null when the index is out of range.
GFXCurve* GetCurve(const ObjectShapeAttributes* shape, lua_State* state) {
    const u32 index = Rules::GetUnsignedInteger(state, 2);
    return shape && index < shape->GetCurveCount() ? shape->GetCurveAt(index) : nullptr;
}

// The curve of index argument 2 on the shape of argument 1.
GFXCurve* GetCurve(lua_State* state) { return GetCurve(GetShape(state), state); }

// The control point of index argument 3 on that curve, or null.
const Vector3* GetPoint(const GFXCurve* curve, lua_State* state) {
    const u32 index = Rules::GetUnsignedInteger(state, 3);
    return curve && index < curve->oCurve.GetPointCount() ? &curve->oCurve.GetPoint(index) : nullptr;
}

// The control points moved: the object's box follows them.
void UpdateObject(lua_State* state) {
    Object* object = Rules::GetObject(state, 1);
    object->iStateFlags |= Object::kStateBoundingBoxOutOfDate;
    object->Update(false);
}

// A colour with the red, green and blue of the three arguments from `first` on and the fourth byte of `color`.
GFXColor WithArgumentRGB(lua_State* state, int first, GFXColor color) {
    return MakeGFXColor(Rules::ToUnitColorComponent(Rules::GetNumber(state, first)),
                        Rules::ToUnitColorComponent(Rules::GetNumber(state, first + 1)),
                        Rules::ToUnitColorComponent(Rules::GetNumber(state, first + 2)), GetGFXColorAlpha(color));
}

// A colour with the fourth byte of argument 3.
GFXColor WithArgumentOpacity(lua_State* state, GFXColor color) {
    return MakeGFXColor(GetGFXColorRed(color), GetGFXColorGreen(color), GetGFXColorBlue(color),
                        Rules::ToUnitColorComponent(Rules::GetNumber(state, 3)));
}

int PushRGB(lua_State* state, const GFXCurve* curve, GFXColor (GFXCurve::*color)() const) {
    if (!curve) return Rules::PushNumbers(state, 0.0f, 3);
    const GFXColor value = (curve->*color)();
    Rules::PushNumber(state, Rules::FromUnitColorComponent(GetGFXColorRed(value)));
    Rules::PushNumber(state, Rules::FromUnitColorComponent(GetGFXColorGreen(value)));
    Rules::PushNumber(state, Rules::FromUnitColorComponent(GetGFXColorBlue(value)));
    return 3;
}

// start + t (end - start) on bytes taken as fractions of 255.
float LerpChannel(u8 start, u8 end, float t) {
    const float from = start / 255.0f;
    return from + t * (end / 255.0f - from);
}

}  // namespace

int AIScriptAPI_shape_addCurve(lua_State* state) {
    Object* object = Rules::GetObject(state, 1);
    if (object && !object->IsKindOf(Object::kTypeShape)) object->CreateAttributes(Object::kTypeShape);
    ObjectShapeAttributes* shape = GetShape(state);
    GFXCurve* curve = shape ? shape->AddCurve() : nullptr;
    if (!curve) {
        lua_pushnil(state);
        return 1;
    }
    // Any byte is stored; one outside the constants evaluates as a poly-line.
    curve->oCurve.SetType(static_cast<Curve3::Type>(Rules::GetUnsignedInteger(state, 2) & 0xFF));
    // The index, not a boolean: 0 is a true value in Lua too.
    Rules::PushUnsigned(state, shape->GetCurveCount() - 1);
    return 1;
}

int AIScriptAPI_shape_removeCurve(lua_State* state) {
    if (ObjectShapeAttributes* shape = GetShapeWithCurves(state)) shape->RemoveCurveAt(Rules::GetUnsignedInteger(state, 2));
    return 0;
}

int AIScriptAPI_shape_getCurveCount(lua_State* state) {
    const ObjectShapeAttributes* shape = GetShape(state);
    Rules::PushUnsigned(state, shape ? shape->GetCurveCount() : 0);
    return 1;
}

int AIScriptAPI_shape_addCurvePoint(lua_State* state) {
    GFXCurve* curve = GetCurve(state);
    if (!curve) return 0;
    curve->oCurve.AddPoint(Rules::GetVector3(state, 3));
    UpdateObject(state);
    return 0;
}

int AIScriptAPI_shape_removeCurvePoint(lua_State* state) {
    GFXCurve* curve = GetCurve(GetShapeWithCurves(state), state);
    if (!curve) return 0;
    curve->oCurve.RemovePointAt(Rules::GetUnsignedInteger(state, 3));
    UpdateObject(state);
    return 0;
}

int AIScriptAPI_shape_getCurvePointCount(lua_State* state) {
    const GFXCurve* curve = GetCurve(state);
    Rules::PushUnsigned(state, curve ? curve->oCurve.GetPointCount() : 0);
    return 1;
}

int AIScriptAPI_shape_getCurvePoint(lua_State* state) {
    const Vector3* point = GetPoint(GetCurve(state), state);
    return point ? Rules::PushVector3(state, *point) : Rules::PushNumbers(state, 0.0f, 3);
}

int AIScriptAPI_shape_setCurvePoint(lua_State* state) {
    GFXCurve* curve = GetCurve(state);
    if (!GetPoint(curve, state)) return 0;
    curve->oCurve.SetPointAt(Rules::GetUnsignedInteger(state, 3), Rules::GetVector3(state, 4));
    UpdateObject(state);
    return 0;
}

int AIScriptAPI_shape_setCurveStartColor(lua_State* state) {
    if (GFXCurve* curve = GetCurve(state)) curve->SetStartColor(WithArgumentRGB(state, 3, curve->GetStartColor()));
    return 0;
}

int AIScriptAPI_shape_setCurveEndColor(lua_State* state) {
    if (GFXCurve* curve = GetCurve(state)) curve->SetEndColor(WithArgumentRGB(state, 3, curve->GetEndColor()));
    return 0;
}

int AIScriptAPI_shape_setCurveStartOpacity(lua_State* state) {
    if (GFXCurve* curve = GetCurve(state)) curve->SetStartColor(WithArgumentOpacity(state, curve->GetStartColor()));
    return 0;
}

int AIScriptAPI_shape_setCurveEndOpacity(lua_State* state) {
    if (GFXCurve* curve = GetCurve(state)) curve->SetEndColor(WithArgumentOpacity(state, curve->GetEndColor()));
    return 0;
}

int AIScriptAPI_shape_getCurveStartColor(lua_State* state) {
    return PushRGB(state, GetCurve(state), &GFXCurve::GetStartColor);
}

int AIScriptAPI_shape_getCurveEndColor(lua_State* state) {
    return PushRGB(state, GetCurve(state), &GFXCurve::GetEndColor);
}

int AIScriptAPI_shape_evaluateCurve(lua_State* state) {
    const GFXCurve* curve = GetCurve(GetShapeWithCurves(state), state);
    if (!curve) return Rules::PushNumbers(state, 0.0f, kEvaluateResultCount);
    const float factor = Rules::GetNumber(state, 3);
    const float t = factor > 0.0f ? std::min(factor, 1.0f) : 0.0f;
    Rules::PushVector3(state, curve->oCurve.Evaluate(t));
    const GFXColor start = curve->GetStartColor();
    const GFXColor end = curve->GetEndColor();
    Rules::PushNumber(state, LerpChannel(GetGFXColorRed(start), GetGFXColorRed(end), t));
    Rules::PushNumber(state, LerpChannel(GetGFXColorGreen(start), GetGFXColorGreen(end), t));
    Rules::PushNumber(state, LerpChannel(GetGFXColorBlue(start), GetGFXColorBlue(end), t));
    Rules::PushNumber(state, LerpChannel(GetGFXColorAlpha(start), GetGFXColorAlpha(end), t));
    return kEvaluateResultCount;
}

}  // namespace EngineCore
}  // namespace Veltane
