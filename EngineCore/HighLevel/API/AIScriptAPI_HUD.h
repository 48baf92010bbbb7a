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
// Texts, fonts, icons, actions and states of labels, edit boxes, check boxes and buttons (AIScriptAPI_HUD_Texts.cpp).
// setLabelText(hComponent, sText).
int AIScriptAPI_HUD_setLabelText(lua_State* state);
// setCheckText(hComponent, sText).
int AIScriptAPI_HUD_setCheckText(lua_State* state);
// setButtonText(hComponent, sText).
int AIScriptAPI_HUD_setButtonText(lua_State* state);
// setEditText(hComponent, sText).
int AIScriptAPI_HUD_setEditText(lua_State* state);
// getLabelText(hComponent): sText.
int AIScriptAPI_HUD_getLabelText(lua_State* state);
// getEditText(hComponent): sText.
int AIScriptAPI_HUD_getEditText(lua_State* state);
// setLabelTextHeight(hComponent, nTextHeight).
int AIScriptAPI_HUD_setLabelTextHeight(lua_State* state);
// setEditTextHeight(hComponent, nHeight).
int AIScriptAPI_HUD_setEditTextHeight(lua_State* state);
// setButtonTextHeight(hComponent, nTextHeight).
int AIScriptAPI_HUD_setButtonTextHeight(lua_State* state);
// setCheckTextHeight(hComponent, nTextHeight).
int AIScriptAPI_HUD_setCheckTextHeight(lua_State* state);
// setLabelTextLetterSpacing(hComponent, nSpacing).
int AIScriptAPI_HUD_setLabelTextLetterSpacing(lua_State* state);
// setEditTextLetterSpacing(hComponent, nSpacing).
int AIScriptAPI_HUD_setEditTextLetterSpacing(lua_State* state);
// setCheckTextLetterSpacing(hComponent, nSpacing).
int AIScriptAPI_HUD_setCheckTextLetterSpacing(lua_State* state);
// setButtonTextLetterSpacing(hComponent, nSpacing).
int AIScriptAPI_HUD_setButtonTextLetterSpacing(lua_State* state);
// setLabelTextLineSpacing(hComponent, nSpacing).
int AIScriptAPI_HUD_setLabelTextLineSpacing(lua_State* state);
// setEditTextLineSpacing(hComponent, nSpacing).
int AIScriptAPI_HUD_setEditTextLineSpacing(lua_State* state);
// setCheckTextLineSpacing(hComponent, nSpacing).
int AIScriptAPI_HUD_setCheckTextLineSpacing(lua_State* state);
// setButtonTextLineSpacing(hComponent, nSpacing).
int AIScriptAPI_HUD_setButtonTextLineSpacing(lua_State* state);
// setLabelTextAlignment(hComponent, kHAlignment, kVAlignment).
int AIScriptAPI_HUD_setLabelTextAlignment(lua_State* state);
// setEditTextAlignment(hComponent, kHAlignment, kVAlignment).
int AIScriptAPI_HUD_setEditTextAlignment(lua_State* state);
// setCheckTextAlignment(hComponent, kHAlignment, kVAlignment).
int AIScriptAPI_HUD_setCheckTextAlignment(lua_State* state);
// setButtonTextAlignment(hComponent, kHAlignment, kVAlignment).
int AIScriptAPI_HUD_setButtonTextAlignment(lua_State* state);
// setLabelTextCase(hComponent, kCase).
int AIScriptAPI_HUD_setLabelTextCase(lua_State* state);
// setEditTextCase(hComponent, kCase).
int AIScriptAPI_HUD_setEditTextCase(lua_State* state);
// setCheckTextCase(hComponent, kCase).
int AIScriptAPI_HUD_setCheckTextCase(lua_State* state);
// setButtonTextCase(hComponent, kCase).
int AIScriptAPI_HUD_setButtonTextCase(lua_State* state);
// setLabelTextEncoding(hComponent, kEncoding).
int AIScriptAPI_HUD_setLabelTextEncoding(lua_State* state);
// setEditTextEncoding(hComponent, kEncoding).
int AIScriptAPI_HUD_setEditTextEncoding(lua_State* state);
// setCheckTextEncoding(hComponent, kEncoding).
int AIScriptAPI_HUD_setCheckTextEncoding(lua_State* state);
// setButtonTextEncoding(hComponent, kEncoding).
int AIScriptAPI_HUD_setButtonTextEncoding(lua_State* state);
// setLabelTextDirection(hComponent, kDirection).
int AIScriptAPI_HUD_setLabelTextDirection(lua_State* state);
// setEditTextDirection(hComponent, kDirection).
int AIScriptAPI_HUD_setEditTextDirection(lua_State* state);
// setCheckTextDirection(hComponent, kDirection).
int AIScriptAPI_HUD_setCheckTextDirection(lua_State* state);
// setButtonTextDirection(hComponent, kDirection).
int AIScriptAPI_HUD_setButtonTextDirection(lua_State* state);
// setLabelFont(hComponent, sFontName).
int AIScriptAPI_HUD_setLabelFont(lua_State* state);
// setEditFont(hComponent, sFontName).
int AIScriptAPI_HUD_setEditFont(lua_State* state);
// setCheckFont(hComponent, sFontName).
int AIScriptAPI_HUD_setCheckFont(lua_State* state);
// setButtonFont(hComponent, sFontName).
int AIScriptAPI_HUD_setButtonFont(lua_State* state);
// setLabelIcon(hComponent, sIconName).
int AIScriptAPI_HUD_setLabelIcon(lua_State* state);
// setCheckIcons(hComponent, sCheckedIconName, sUncheckedIconName).
int AIScriptAPI_HUD_setCheckIcons(lua_State* state);
// setButtonOnClickAction(hComponent, hAction).
int AIScriptAPI_HUD_setButtonOnClickAction(lua_State* state);
// setButtonOnClickedAction(hComponent, hAction).
int AIScriptAPI_HUD_setButtonOnClickedAction(lua_State* state);
// setCheckOnCheckedAction(hComponent, hAction).
int AIScriptAPI_HUD_setCheckOnCheckedAction(lua_State* state);
// setCheckOnUncheckedAction(hComponent, hAction).
int AIScriptAPI_HUD_setCheckOnUncheckedAction(lua_State* state);
// setEditOnChangedAction(hComponent, hAction).
int AIScriptAPI_HUD_setEditOnChangedAction(lua_State* state);
// getCheckState(hComponent): bChecked.
int AIScriptAPI_HUD_getCheckState(lua_State* state);
// setCheckState(hComponent, bChecked).
int AIScriptAPI_HUD_setCheckState(lua_State* state);
// setEditSecure(hComponent, bSecure).
int AIScriptAPI_HUD_setEditSecure(lua_State* state);
// setEditTextMaxLength(hComponent, nLength).
int AIScriptAPI_HUD_setEditTextMaxLength(lua_State* state);
// enableLabelTextAntialiasing, enableEditTextAntialiasing, enableButtonTextAntialiasing and
// enableListTextAntialiasing(hComponent, bEnable).
int AIScriptAPI_HUD_enableTextAntialiasing(lua_State* state);
// Movies, render maps, pixel maps, progress bars and sliders (AIScriptAPI_HUD_Media.cpp).
// setMovieClip(hComponent, sMovieName).
int AIScriptAPI_HUD_setMovieClip(lua_State* state);
// setMovieExternalClip(hComponent, sMoviePath).
int AIScriptAPI_HUD_setMovieExternalClip(lua_State* state);
// setMovieOnStopAction(hComponent, hAction).
int AIScriptAPI_HUD_setMovieOnStopAction(lua_State* state);
// getMovieBufferingProgress(hComponent): nProgress.
int AIScriptAPI_HUD_getMovieBufferingProgress(lua_State* state);
// getMoviePlaybackProgress(hComponent): nProgress.
int AIScriptAPI_HUD_getMoviePlaybackProgress(lua_State* state);
// getMoviePlaybackCursor(hComponent): nCursor.
int AIScriptAPI_HUD_getMoviePlaybackCursor(lua_State* state);
// setMovieTransparentColor(hComponent, nRed, nGreen, nBlue, nTolerance).
int AIScriptAPI_HUD_setMovieTransparentColor(lua_State* state);
// playMovie(hComponent).
int AIScriptAPI_HUD_playMovie(lua_State* state);
// pauseMovie(hComponent).
int AIScriptAPI_HUD_pauseMovie(lua_State* state);
// stopMovie(hComponent).
int AIScriptAPI_HUD_stopMovie(lua_State* state);
// setRenderMap(hComponent, sRenderMap).
int AIScriptAPI_HUD_setRenderMap(lua_State* state);
// setPixelMap(hComponent, sPixelMap).
int AIScriptAPI_HUD_setPixelMap(lua_State* state);
// getPixelMap(hComponent): hPixelMap.
int AIScriptAPI_HUD_getPixelMap(lua_State* state);
// setProgressValue(hComponent, nValue).
int AIScriptAPI_HUD_setProgressValue(lua_State* state);
// setProgressType(hComponent, kType).
int AIScriptAPI_HUD_setProgressType(lua_State* state);
// setSliderType(hComponent, kType).
int AIScriptAPI_HUD_setSliderType(lua_State* state);
// setSliderRange(hComponent, nRangeMin, nRangeMax).
int AIScriptAPI_HUD_setSliderRange(lua_State* state);
// getSliderRange(hComponent): nRangeMin, nRangeMax.
int AIScriptAPI_HUD_getSliderRange(lua_State* state);
// setSliderValue(hComponent, nValue).
int AIScriptAPI_HUD_setSliderValue(lua_State* state);
// getSliderValue(hComponent): nValue.
int AIScriptAPI_HUD_getSliderValue(lua_State* state);
// Lists: items, columns, selection, scrolling and their look (AIScriptAPI_HUD_Lists.cpp).
// getListItemCount(hComponent): nCount.
int AIScriptAPI_HUD_getListItemCount(lua_State* state);
// addListItem(hComponent, sText): nIndex.
int AIScriptAPI_HUD_addListItem(lua_State* state);
// removeListItemAt(hComponent, nItem).
int AIScriptAPI_HUD_removeListItemAt(lua_State* state);
// removeListAllItems(hComponent).
int AIScriptAPI_HUD_removeListAllItems(lua_State* state);
// selectListItemAt(hComponent, nItem, bSelect).
int AIScriptAPI_HUD_selectListItemAt(lua_State* state);
// selectListAllItems(hComponent, bSelect).
int AIScriptAPI_HUD_selectListAllItems(lua_State* state);
// getListItemTextAt(hComponent, nItem, nColumn): sText.
int AIScriptAPI_HUD_getListItemTextAt(lua_State* state);
// getListItemIconAt(hComponent, nItem, nColumn): sIcon.
int AIScriptAPI_HUD_getListItemIconAt(lua_State* state);
// setListItemTextAt(hComponent, nItem, nColumn, sText).
int AIScriptAPI_HUD_setListItemTextAt(lua_State* state);
// setListItemIconAt(hComponent, nItem, nColumn, sIcon).
int AIScriptAPI_HUD_setListItemIconAt(lua_State* state);
// getListColumnCount(hComponent): nCount.
int AIScriptAPI_HUD_getListColumnCount(lua_State* state);
// addListColumn(hComponent): nIndex.
int AIScriptAPI_HUD_addListColumn(lua_State* state);
// removeListColumnAt(hComponent, nColumn).
int AIScriptAPI_HUD_removeListColumnAt(lua_State* state);
// setListColumnTextAlignmentAt(hComponent, nColumn, kHAlignment, kVAlignment).
int AIScriptAPI_HUD_setListColumnTextAlignmentAt(lua_State* state);
// setListColumnWidthAt(hComponent, nColumn, nWidth).
int AIScriptAPI_HUD_setListColumnWidthAt(lua_State* state);
// enableListSelection(hComponent, bEnable).
int AIScriptAPI_HUD_enableListSelection(lua_State* state);
// enableListSingleSelection(hComponent, bEnable).
int AIScriptAPI_HUD_enableListSingleSelection(lua_State* state);
// enableListSingleSelectionToggling(hComponent, bEnable).
int AIScriptAPI_HUD_enableListSingleSelectionToggling(lua_State* state);
// enableListSmoothScrolling(hComponent, bEnable).
int AIScriptAPI_HUD_enableListSmoothScrolling(lua_State* state);
// enableListMouseWheelHandling(hComponent, bEnable).
int AIScriptAPI_HUD_enableListMouseWheelHandling(lua_State* state);
// getListSelectedItemCount(hComponent): nCount.
int AIScriptAPI_HUD_getListSelectedItemCount(lua_State* state);
// getListSelectedItemAt(hComponent, nIndex): nItem.
int AIScriptAPI_HUD_getListSelectedItemAt(lua_State* state);
// setListOnSelectionChangedAction(hComponent, hAction).
int AIScriptAPI_HUD_setListOnSelectionChangedAction(lua_State* state);
// getListVerticalScrollPos(hComponent): nValue.
int AIScriptAPI_HUD_getListVerticalScrollPos(lua_State* state);
// setListVerticalScrollPos(hComponent, nValue).
int AIScriptAPI_HUD_setListVerticalScrollPos(lua_State* state);
// setListItemsHeight(hComponent, nHeight).
int AIScriptAPI_HUD_setListItemsHeight(lua_State* state);
// setListIconsHeight(hComponent, nHeight).
int AIScriptAPI_HUD_setListIconsHeight(lua_State* state);
// setListTextLeftMargin(hComponent, nMargin).
int AIScriptAPI_HUD_setListTextLeftMargin(lua_State* state);
// setListTextRightMargin(hComponent, nMargin).
int AIScriptAPI_HUD_setListTextRightMargin(lua_State* state);
// setListTextHeight(hComponent, nHeight).
int AIScriptAPI_HUD_setListTextHeight(lua_State* state);
// setListTextLetterSpacing(hComponent, nSpacing).
int AIScriptAPI_HUD_setListTextLetterSpacing(lua_State* state);
// setListTextLineSpacing(hComponent, nSpacing).
int AIScriptAPI_HUD_setListTextLineSpacing(lua_State* state);
// setListVerticalScrollBarWidth(hComponent, nWidth).
int AIScriptAPI_HUD_setListVerticalScrollBarWidth(lua_State* state);
// setListVerticalScrollBarArrowHeight(hComponent, nHeight).
int AIScriptAPI_HUD_setListVerticalScrollBarArrowHeight(lua_State* state);
// setListTextFont(hComponent, sFont).
int AIScriptAPI_HUD_setListTextFont(lua_State* state);
// setListTextCase(hComponent, kCase).
int AIScriptAPI_HUD_setListTextCase(lua_State* state);
// setListTextEncoding(hComponent, kEncoding).
int AIScriptAPI_HUD_setListTextEncoding(lua_State* state);
// setListTextDirection(hComponent, kDirection).
int AIScriptAPI_HUD_setListTextDirection(lua_State* state);
// setListItemsBackgroundColor(hComponent, nRed, nGreen, nBlue, nAlpha).
int AIScriptAPI_HUD_setListItemsBackgroundColor(lua_State* state);
// setListItemsBackgroundColorOdd(hComponent, nRed, nGreen, nBlue, nAlpha).
int AIScriptAPI_HUD_setListItemsBackgroundColorOdd(lua_State* state);
// setListItemsBackgroundColorEven(hComponent, nRed, nGreen, nBlue, nAlpha).
int AIScriptAPI_HUD_setListItemsBackgroundColorEven(lua_State* state);
// setListItemsBackgroundColorSelected(hComponent, nRed, nGreen, nBlue, nAlpha).
int AIScriptAPI_HUD_setListItemsBackgroundColorSelected(lua_State* state);
// setListItemsForegroundColorSelected(hComponent, nRed, nGreen, nBlue, nAlpha).
int AIScriptAPI_HUD_setListItemsForegroundColorSelected(lua_State* state);
// setListScrollBarBackgroundColor(hComponent, nRed, nGreen, nBlue, nAlpha).
int AIScriptAPI_HUD_setListScrollBarBackgroundColor(lua_State* state);
// setListScrollBarForegroundColor(hComponent, nRed, nGreen, nBlue, nAlpha).
int AIScriptAPI_HUD_setListScrollBarForegroundColor(lua_State* state);
// setListScrollBarArrowColor(hComponent, nRed, nGreen, nBlue, nAlpha).
int AIScriptAPI_HUD_setListScrollBarArrowColor(lua_State* state);
// setListItemsBackgroundImage(hComponent, sImage).
int AIScriptAPI_HUD_setListItemsBackgroundImage(lua_State* state);
// setListItemsBackgroundImageSelected(hComponent, sImage).
int AIScriptAPI_HUD_setListItemsBackgroundImageSelected(lua_State* state);
// setListScrollBarBackgroundImages(hComponent, sTop, sMiddle, sBottom).
int AIScriptAPI_HUD_setListScrollBarBackgroundImages(lua_State* state);
// setListScrollBarForegroundImages(hComponent, sTop, sMiddle, sBottom).
int AIScriptAPI_HUD_setListScrollBarForegroundImages(lua_State* state);
// setListScrollBarArrowImages(hComponent, sTop, sBottom).
int AIScriptAPI_HUD_setListScrollBarArrowImages(lua_State* state);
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

}  // namespace EngineCore
}  // namespace Veltane
