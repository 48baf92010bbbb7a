#include "EngineCore/HighLevel/API/AIScriptAPI_HUD.h"

#include <lua.hpp>

#include "EngineCore/HighLevel/API/ScriptAPIHUDConventions.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Movie/MOVPlayer.h"

namespace Veltane {
namespace EngineCore {

namespace {

typedef ScriptAPIHUDConventions Rules;

// Movie progress goes to scripts as 0 to 255, the cursor in milliseconds.
const float kProgressToByte = 255.0f;
const float kSecondsToMilliseconds = 1000.0f;

// Returns the component argument when it is of `type`; null otherwise.
HUDElement* GetComponentOfType(lua_State* state, HUDElement::Type type) {
    HUDElement* component = Rules::GetComponent(state, 1);
    return component && component->iType == type ? component : nullptr;
}

// Returns the clip of the movie component argument; null for another component or one without a clip.
MOVMovie* GetClip(lua_State* state) {
    const HUDElement* movie = GetComponentOfType(state, HUDElement::kTypeMovie);
    return movie ? movie->pMovie : nullptr;
}

// Replaces the clip of the component argument with the movie `open` gives; the old clip goes first, so a movie
// that fails to open leaves the component without one.
int SetClip(lua_State* state, MOVMovie* (MOVPlayer::*open)(const String&)) {
    HUDElement* component = Rules::GetComponent(state, 1);
    if (!component) {
        Rules::PushBoolean(state, false);
        return 1;
    }
    component->MovieSetClip(nullptr);
    MOVPlayer* player = Kernel::GetInstance()->pMOVPlayer;
    MOVMovie* movie = player ? (player->*open)(Rules::GetText(state, 2)) : nullptr;
    if (movie) {
        component->MovieSetClip(movie);
        movie->Release();
    }
    Rules::PushBoolean(state, movie != nullptr);
    return 1;
}

// Pushes a reading of the movie component's clip, scaled; 0 without one.
int PushClipReading(lua_State* state, float (MOVMovie::*reading)() const, float scale) {
    const MOVMovie* clip = GetClip(state);
    Rules::PushNumber(state, clip ? (clip->*reading)() * scale : 0.0f);
    return 1;
}

// Runs a playback control on the movie component's clip; nothing without one.
template <class Control>
int ControlClip(lua_State* state, Control control) {
    MOVMovie* clip = GetClip(state);
    if (clip) control(*clip);
    return 0;
}

// Gives the component the named resource of `type` through `setter`; a name that finds nothing changes nothing.
template <class T>
int SetMap(lua_State* state, Resource::Type type, void (HUDElement::*setter)(T*)) {
    HUDElement* component = Rules::GetComponent(state, 1);
    if (component) Rules::GiveNamedResource(*component, setter, type, Rules::GetText(state, 2));
    return 0;
}

// Stores the low byte of a signed integer argument into a field of a component of `type`; false for another type.
int SetTypedByte(lua_State* state, HUDElement::Type type, u8 HUDElement::*field) {
    HUDElement* component = GetComponentOfType(state, type);
    if (component) component->*field = static_cast<u8>(Rules::GetSignedInteger(state, 2));
    Rules::PushBoolean(state, component != nullptr);
    return 1;
}

// Returns the low 16 bits of a signed integer argument as a signed 16-bit number.
s16 GetShort(lua_State* state, int index) { return static_cast<s16>(Rules::GetSignedInteger(state, index)); }

}  // namespace

// ---------------------------------------------------------------------------
// Movies

int AIScriptAPI_HUD_setMovieClip(lua_State* state) { return SetClip(state, &MOVPlayer::OpenMovie); }

int AIScriptAPI_HUD_setMovieExternalClip(lua_State* state) { return SetClip(state, &MOVPlayer::OpenExternalMovie); }

// Answers for a movie component but stores nothing: scripts give movies no on-stop action.
int AIScriptAPI_HUD_setMovieOnStopAction(lua_State* state) {
    Rules::PushBoolean(state, GetComponentOfType(state, HUDElement::kTypeMovie) != nullptr);
    return 1;
}

int AIScriptAPI_HUD_getMovieBufferingProgress(lua_State* state) {
    return PushClipReading(state, &MOVMovie::GetBufferringProgress, kProgressToByte);
}

int AIScriptAPI_HUD_getMoviePlaybackProgress(lua_State* state) {
    return PushClipReading(state, &MOVMovie::GetPlaybackProgress, kProgressToByte);
}

int AIScriptAPI_HUD_getMoviePlaybackCursor(lua_State* state) {
    return PushClipReading(state, &MOVMovie::GetPlaybackCursorInSeconds, kSecondsToMilliseconds);
}

int AIScriptAPI_HUD_setMovieTransparentColor(lua_State* state) {
    return ControlClip(state, [state](MOVMovie& clip) {
        // A negative tolerance, 65535 included (read as 16 signed bits), turns the key off.
        const s16 tolerance = GetShort(state, 5);
        if (tolerance < 0) {
            clip.DisableTransparentColorKey();
            return;
        }
        clip.EnableTransparentColorKey(Rules::PackColor(
            Rules::ToByteColorComponent(lua_tonumber(state, 2)), Rules::ToByteColorComponent(lua_tonumber(state, 3)),
            Rules::ToByteColorComponent(lua_tonumber(state, 4)), static_cast<u8>(tolerance)));
    });
}

int AIScriptAPI_HUD_playMovie(lua_State* state) {
    return ControlClip(state, [](MOVMovie& clip) { clip.Play(); });
}

int AIScriptAPI_HUD_pauseMovie(lua_State* state) {
    return ControlClip(state, [](MOVMovie& clip) { clip.Pause(); });
}

int AIScriptAPI_HUD_stopMovie(lua_State* state) {
    return ControlClip(state, [](MOVMovie& clip) { clip.Stop(); });
}

// ---------------------------------------------------------------------------
// Render maps and pixel maps

int AIScriptAPI_HUD_setRenderMap(lua_State* state) {
    return SetMap(state, Resource::kTypeRenderMap, &HUDElement::RenderMapSetRenderMap);
}

int AIScriptAPI_HUD_setPixelMap(lua_State* state) {
    return SetMap(state, Resource::kTypePixelMap, &HUDElement::PixelMapSetPixelMap);
}

int AIScriptAPI_HUD_getPixelMap(lua_State* state) {
    const HUDElement* component = Rules::GetComponent(state, 1);
    Rules::PushHandle(state, AIStack::kHandleTypePixelMap, component ? component->pPixelMap : nullptr);
    return 1;
}

// ---------------------------------------------------------------------------
// Progress bars

int AIScriptAPI_HUD_setProgressValue(lua_State* state) {
    return SetTypedByte(state, HUDElement::kTypeProgress, &HUDElement::iProgressValue);
}

int AIScriptAPI_HUD_setProgressType(lua_State* state) {
    return SetTypedByte(state, HUDElement::kTypeProgress, &HUDElement::iProgressType);
}

// ---------------------------------------------------------------------------
// Sliders

int AIScriptAPI_HUD_setSliderType(lua_State* state) {
    // A slider keeps its direction where a progress bar keeps its own.
    HUDElement* slider = GetComponentOfType(state, HUDElement::kTypeSlider);
    if (slider) slider->iProgressType = static_cast<u8>(Rules::GetSignedInteger(state, 2));
    return 0;
}

int AIScriptAPI_HUD_setSliderRange(lua_State* state) {
    // The value stays where it is, even outside the new range, until it is set again.
    HUDElement* slider = GetComponentOfType(state, HUDElement::kTypeSlider);
    if (!slider) return 0;
    slider->iSliderMin = GetShort(state, 2);
    slider->iSliderMax = GetShort(state, 3);
    return 0;
}

int AIScriptAPI_HUD_getSliderRange(lua_State* state) {
    const HUDElement* slider = GetComponentOfType(state, HUDElement::kTypeSlider);
    if (!slider) {
        lua_pushnil(state);
        lua_pushnil(state);
        return 2;
    }
    lua_pushnumber(state, slider->iSliderMin);
    lua_pushnumber(state, slider->iSliderMax);
    return 2;
}

int AIScriptAPI_HUD_setSliderValue(lua_State* state) {
    HUDElement* slider = GetComponentOfType(state, HUDElement::kTypeSlider);
    if (!slider) return 0;
    // A range whose maximum is at or below its minimum pins the value at the minimum.
    const s16 value = GetShort(state, 2);
    const s16 lo = slider->iSliderMin, hi = slider->iSliderMax;
    if ((value < hi ? value : hi) <= lo) {
        slider->iSliderValue = lo;
    } else {
        slider->iSliderValue = value >= hi ? hi : value;
    }
    return 0;
}

int AIScriptAPI_HUD_getSliderValue(lua_State* state) {
    const HUDElement* slider = GetComponentOfType(state, HUDElement::kTypeSlider);
    lua_pushnumber(state, slider ? slider->iSliderValue : 0);
    return 1;
}

}  // namespace EngineCore
}  // namespace Veltane
