#pragma once

#include "EngineCore/HighLevel/API/ScriptAPIPackage.h"

namespace Veltane {
namespace EngineCore {

// The "hud" script package: scripts build and drive the users' HUDs. They create, find and destroy components,
// actions and timers, instantiate templates, lay out and colour components, call actions with arguments, run
// timers, play the HUD's sounds and steer the cursor. Positions and sizes are percentages, angles degrees,
// colours, opacities and volumes bytes. A function finds its HUD tree through the current user, through a local
// user handle, or through the component, action or timer it is given; a handle that names nothing of the kind
// expected gives the function its failure values.
class AIScriptAPI_HUD : public ScriptAPIStaticPackage<AIScriptAPI_HUD> {
public:
    // The package's Lua table name.
    static constexpr const char* kName = "hud";
    // The number of function records.
    static constexpr u32 kFunctionsCount = 227;
    // The number of constant records.
    static constexpr u32 kConstantsCount = 166;
    // The function records, closed by an all-zero record.
    static const ScriptAPIFunctionDesc aTheFunctions[kFunctionsCount + 1];
    // The constant records, closed by an all-zero record.
    static const ScriptAPIConstantDesc aTheConstants[kConstantsCount + 1];
};

// The package's one instance, which AIScriptAPI registers.
extern AIScriptAPI_HUD oAIScriptAPI_HUD;

// The script functions, one per record, as Lua calls them: each returns the number of results it pushed.
// Components, templates and the frame (AIScriptAPI_HUD_Components.cpp).
// checkValidity(hUser): bOK.
int AIScriptAPI_HUD_checkValidity(lua_State* state);
// newTemplateInstance(hUser, sTemplate, sPrefix): bOK.
int AIScriptAPI_HUD_newTemplateInstance(lua_State* state);
// destroyTemplateInstance(hUser, sPrefix).
int AIScriptAPI_HUD_destroyTemplateInstance(lua_State* state);
// newComponent(hUser, kType, sOptionalTag).
int AIScriptAPI_HUD_newComponent(lua_State* state);
// destroyComponent(hComponent).
int AIScriptAPI_HUD_destroyComponent(lua_State* state);
// getComponentCount(hUser): nCount.
int AIScriptAPI_HUD_getComponentCount(lua_State* state);
// getComponentAt(hUser, nIndex): hComponent.
int AIScriptAPI_HUD_getComponentAt(lua_State* state);
// getComponent(hUser, sTag): hComponent.
int AIScriptAPI_HUD_getComponent(lua_State* state);
// getComponentType(hComponent): kType.
int AIScriptAPI_HUD_getComponentType(lua_State* state);
// getComponentZOrder(hComponent): nZOrder.
int AIScriptAPI_HUD_getComponentZOrder(lua_State* state);
// setComponentContainer(hComponent, hContainer).
int AIScriptAPI_HUD_setComponentContainer(lua_State* state);
// getComponentContainer(hComponent): hContainer.
int AIScriptAPI_HUD_getComponentContainer(lua_State* state);
// setComponentOrigin(hComponent, kOrigin).
int AIScriptAPI_HUD_setComponentOrigin(lua_State* state);
// setComponentOffscreenOutput(hComponent, sRenderMap).
int AIScriptAPI_HUD_setComponentOffscreenOutput(lua_State* state);
// setComponentPosition(hComponent, nPosX, nPosY).
int AIScriptAPI_HUD_setComponentPosition(lua_State* state);
// setComponentSize(hComponent, nSizeX, nSizeY).
int AIScriptAPI_HUD_setComponentSize(lua_State* state);
// setComponentRotation(hComponent, nAngle).
int AIScriptAPI_HUD_setComponentRotation(lua_State* state);
// setComponentOpacity(hComponent, nOpacity).
int AIScriptAPI_HUD_setComponentOpacity(lua_State* state);
// setComponentVisible(hComponent, bVisible).
int AIScriptAPI_HUD_setComponentVisible(lua_State* state);
// setComponentActive(hComponent, bActive).
int AIScriptAPI_HUD_setComponentActive(lua_State* state);
// setComponentBackgroundImage(hComponent, sImageName).
int AIScriptAPI_HUD_setComponentBackgroundImage(lua_State* state);
// setComponentBackgroundColor(hComponent, nRed, nGreen, nBlue, nAlpha).
int AIScriptAPI_HUD_setComponentBackgroundColor(lua_State* state);
// setComponentForegroundColor(hComponent, nRed, nGreen, nBlue, nAlpha).
int AIScriptAPI_HUD_setComponentForegroundColor(lua_State* state);
// setComponentBorderColor(hComponent, nRed, nGreen, nBlue, nAlpha).
int AIScriptAPI_HUD_setComponentBorderColor(lua_State* state);
// setComponentFillMode(hComponent, kFillMode).
int AIScriptAPI_HUD_setComponentFillMode(lua_State* state);
// setComponentBlendMode(hComponent, kBlendMode).
int AIScriptAPI_HUD_setComponentBlendMode(lua_State* state);
// setComponentShapeType(hComponent, kShapeType).
int AIScriptAPI_HUD_setComponentShapeType(lua_State* state);
// setComponentShapeRoundRectangleCornerRadius(hComponent, nRadius).
int AIScriptAPI_HUD_setComponentShapeRoundRectangleCornerRadius(lua_State* state);
// setComponentOpacityWaveModifier(hComponent, kWaveType, nWaveBase, nWaveAmplitude, nWavePhase, nWaveFrequency).
int AIScriptAPI_HUD_setComponentOpacityWaveModifier(lua_State* state);
// setComponentZOrder(hComponent, nZOrder).
int AIScriptAPI_HUD_setComponentZOrder(lua_State* state);
// setComponentAspectInvariant(hComponent, bInvariant).
int AIScriptAPI_HUD_setComponentAspectInvariant(lua_State* state);
// setComponentIgnoredByMouse(hComponent, bIgnored).
int AIScriptAPI_HUD_setComponentIgnoredByMouse(lua_State* state);
// addComponentEventHandler(hComponent, kEventType, hAction).
int AIScriptAPI_HUD_addComponentEventHandler(lua_State* state);
// getComponentScreenSpaceCenter(hComponent): x, y.
int AIScriptAPI_HUD_getComponentScreenSpaceCenter(lua_State* state);
// getComponentScreenSpaceBottomLeftCorner(hComponent): x, y.
int AIScriptAPI_HUD_getComponentScreenSpaceBottomLeftCorner(lua_State* state);
// getComponentScreenSpaceTopLeftCorner(hComponent): x, y.
int AIScriptAPI_HUD_getComponentScreenSpaceTopLeftCorner(lua_State* state);
// getComponentScreenSpaceBottomRightCorner(hComponent): x, y.
int AIScriptAPI_HUD_getComponentScreenSpaceBottomRightCorner(lua_State* state);
// getComponentScreenSpaceTopRightCorner(hComponent): x, y.
int AIScriptAPI_HUD_getComponentScreenSpaceTopRightCorner(lua_State* state);
// matchComponentScreenSpaceCenter(hComponent, hOtherComponent).
int AIScriptAPI_HUD_matchComponentScreenSpaceCenter(lua_State* state);
// matchComponentScreenSpaceBottomLeftCorner(hComponent, hOtherComponent).
int AIScriptAPI_HUD_matchComponentScreenSpaceBottomLeftCorner(lua_State* state);
// matchComponentScreenSpaceTopLeftCorner(hComponent, hOtherComponent).
int AIScriptAPI_HUD_matchComponentScreenSpaceTopLeftCorner(lua_State* state);
// matchComponentScreenSpaceBottomRightCorner(hComponent, hOtherComponent).
int AIScriptAPI_HUD_matchComponentScreenSpaceBottomRightCorner(lua_State* state);
// matchComponentScreenSpaceTopRightCorner(hComponent, hOtherComponent).
int AIScriptAPI_HUD_matchComponentScreenSpaceTopRightCorner(lua_State* state);
// setComponentBackgroundImageUVOffset(hComponent, nOffsetU, nOffsetV).
int AIScriptAPI_HUD_setComponentBackgroundImageUVOffset(lua_State* state);
// setComponentBackgroundImageUVScale(hComponent, nScaleU, nScaleV).
int AIScriptAPI_HUD_setComponentBackgroundImageUVScale(lua_State* state);
// setComponentBackgroundImageAddressingMode(hComponent, kAddressingModeU, kAddressingModeV).
int AIScriptAPI_HUD_setComponentBackgroundImageAddressingMode(lua_State* state);
// isComponentVisible(hComponent): bVisible.
int AIScriptAPI_HUD_isComponentVisible(lua_State* state);
// isComponentActive(hComponent): bActive.
int AIScriptAPI_HUD_isComponentActive(lua_State* state);
// getComponentTag(hComponent): sTag.
int AIScriptAPI_HUD_getComponentTag(lua_State* state);
// Actions, timers, focus, defaults, sounds and the cursor (AIScriptAPI_HUD_Actions.cpp).
// newAction(hUser, sOptionalTag).
int AIScriptAPI_HUD_newAction(lua_State* state);
// newTimer(hUser).
int AIScriptAPI_HUD_newTimer(lua_State* state);
// destroyAction(hAction).
int AIScriptAPI_HUD_destroyAction(lua_State* state);
// destroyTimer(hTimer).
int AIScriptAPI_HUD_destroyTimer(lua_State* state);
// getActionCount(hUser): nCount.
int AIScriptAPI_HUD_getActionCount(lua_State* state);
// getTimerCount(hUser): nCount.
int AIScriptAPI_HUD_getTimerCount(lua_State* state);
// getActionAt(hUser, nIndex): hAction.
int AIScriptAPI_HUD_getActionAt(lua_State* state);
// getTimerAt(hUser, nIndex): hTimer.
int AIScriptAPI_HUD_getTimerAt(lua_State* state);
// setInitialAction(hUser, hAction).
int AIScriptAPI_HUD_setInitialAction(lua_State* state);
// setDefaultFont(hUser, sFont).
int AIScriptAPI_HUD_setDefaultFont(lua_State* state);
// setDefaultTextShadowColor(hUser, nRed, nGreen, nBlue, nAlpha).
int AIScriptAPI_HUD_setDefaultTextShadowColor(lua_State* state);
// getAction(hUser, sTag): hAction.
int AIScriptAPI_HUD_getAction(lua_State* state);
// setFocus(hComponent): bOK.
int AIScriptAPI_HUD_setFocus(lua_State* state);
// setSoundBank(hUser, sSoundBank).
int AIScriptAPI_HUD_setSoundBank(lua_State* state);
// playSound(hUser, nSoundIndex, nVolume, bLoop).
int AIScriptAPI_HUD_playSound(lua_State* state);
// pauseSound(hUser, nSoundIndex).
int AIScriptAPI_HUD_pauseSound(lua_State* state);
// resumeSound(hUser, nSoundIndex).
int AIScriptAPI_HUD_resumeSound(lua_State* state);
// stopSound(hUser, nSoundIndex).
int AIScriptAPI_HUD_stopSound(lua_State* state);
// setSoundVolume(hUser, nSoundIndex, nVolume).
int AIScriptAPI_HUD_setSoundVolume(lua_State* state);
// getSoundPlaybackProgress(hUser, nSoundIndex): nProgress.
int AIScriptAPI_HUD_getSoundPlaybackProgress(lua_State* state);
// setCursorVisible(hUser, bVisible).
int AIScriptAPI_HUD_setCursorVisible(lua_State* state);
// setCursorPosition(hUser, nPosX, nPosY).
int AIScriptAPI_HUD_setCursorPosition(lua_State* state);
// getCursorPosition(hUser): nPosX, nPosY.
int AIScriptAPI_HUD_getCursorPosition(lua_State* state);
// forceCursorShape(hUser, kCursorShape).
int AIScriptAPI_HUD_forceCursorShape(lua_State* state);
// callAction(hUser, sActionTag, ...).
int AIScriptAPI_HUD_callAction(lua_State* state);
// stopAction(hUser, sActionTag).
int AIScriptAPI_HUD_stopAction(lua_State* state);
// isActionRunning(hUser, sActionTag): bRunning.
int AIScriptAPI_HUD_isActionRunning(lua_State* state);

// Action commands, timers' ticks, what lies under the cursor or has the focus, modal mode and the default click
// actions (AIScriptAPI_HUD_Commands.cpp).
// beginActionCommand(hAction, kCommandType): bOK.
int AIScriptAPI_HUD_beginActionCommand(lua_State* state);
// pushActionCommandArgument(hAction, argument): bOK.
int AIScriptAPI_HUD_pushActionCommandArgument(lua_State* state);
// pushActionCommandRuntimeArgument(hAction, kRuntimeArgument): bOK.
int AIScriptAPI_HUD_pushActionCommandRuntimeArgument(lua_State* state);
// endActionCommand(hAction).
int AIScriptAPI_HUD_endActionCommand(lua_State* state);
// setTimerOnTickAction(hTimer, hAction): bOK.
int AIScriptAPI_HUD_setTimerOnTickAction(lua_State* state);
// setTimerTickTime(hTimer, nTime): bOK.
int AIScriptAPI_HUD_setTimerTickTime(lua_State* state);
// getUnderCursorComponent(hUser): hComponent.
int AIScriptAPI_HUD_getUnderCursorComponent(lua_State* state);
// getUnderCursorListItem(hUser): nIndex.
int AIScriptAPI_HUD_getUnderCursorListItem(lua_State* state);
// getFocusedComponent(hUser): hComponent.
int AIScriptAPI_HUD_getFocusedComponent(lua_State* state);
// enterModalMode(hComponent): bOK.
int AIScriptAPI_HUD_enterModalMode(lua_State* state);
// leaveModalMode(hComponent).
int AIScriptAPI_HUD_leaveModalMode(lua_State* state);
// getComponentAtPoint(hUser, nPointX, nPointY): hComponent.
int AIScriptAPI_HUD_getComponentAtPoint(lua_State* state);
// setDefaultOnClickAction(hUser, hAction).
int AIScriptAPI_HUD_setDefaultOnClickAction(lua_State* state);
// setDefaultOnClickedAction(hUser, hAction).
int AIScriptAPI_HUD_setDefaultOnClickedAction(lua_State* state);

// The rows kept for old scripts (default key actions and highlight colours) and the unit selectors, which only
// percentages answer: each reads nothing, changes nothing and returns nothing.
int AIScriptAPI_HUD_deprecatedFunction(lua_State* state);
// setComponentPositionUnits(): nothing.
int AIScriptAPI_HUD_setComponentPositionUnits(lua_State* state);
// setComponentSizeUnits(): nothing.
int AIScriptAPI_HUD_setComponentSizeUnits(lua_State* state);
// The rows of text components, movies, maps, progress bars, sliders, lists, action commands, focus and modal mode,
// whose functions are not built yet: each reads nothing, changes nothing and returns nothing.
int AIScriptAPI_HUD_pendingFunction(lua_State* state);

}  // namespace EngineCore
}  // namespace Veltane
