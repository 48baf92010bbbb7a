/*
 * Binds the HUD functions and constants to the names that scripts use. A function record pairs a
 * name with the C function that Lua calls, plus text for its results, arguments and help; a
 * constant record pairs a name with a number. Several names can share one function, as the four
 * text antialiasing records do, so a change to it reaches all of them. Record positions matter
 * too: a new function goes after 226 and before the closing empty record, since inserting one
 * earlier shifts the later indexes. Constant values are distinct only within a family: kKeyDown
 * and kEventTypeKeyUp are both 1.
 */
#include "EngineCore/HighLevel/API/AIScriptAPI_HUD.h"

namespace Veltane {
namespace EngineCore {

// Stands behind the eleven records 214 to 224: the default key actions and the highlighted,
// focused and clicked default colors. Because those names still lead to a real function, a script
// that calls one carries on, where a removed record would make Lua raise an error for calling nil.
// The arguments are neither read nor checked, so wrong ones pass unnoticed. The 0 is the number of
// results, so a script that assigns the result gets nil. Records 212 and 213 are also described as
// deprecated but have functions of their own, so a change here doesn't reach them.
int AIScriptAPI_HUD_deprecatedFunction(lua_State*) { return 0; }

// Backs record 225 alone, so it can be given a body without changing what the deprecated names do.
// Until then a call has no effect: whatever the script passes, kUnitTypePixels included, is
// dropped, and the way setComponentPosition takes nPosX and nPosY stays as it was. It reports no
// results, so a script can't learn from the call that nothing was set.
int AIScriptAPI_HUD_setComponentPositionUnits(lua_State*) { return 0; }

// The counterpart for sizes, bound to record 226, the last one before the closing empty record. It
// ignores its arguments and returns no results in the same way, so calling it before
// setComponentSize makes no difference to nSizeX and nSizeY. The record has to stay even while the
// function does nothing: without it, scripts that use the name would fail on a nil call, and the
// next function added would take over index 226.
int AIScriptAPI_HUD_setComponentSizeUnits(lua_State*) { return 0; }

// Scripts reach every record by name; tools also rely on the index, which the trailing numbers give.
const ScriptAPIFunctionDesc AIScriptAPI_HUD::aTheFunctions[] = {
    {"checkValidity", AIScriptAPI_HUD_checkValidity, "bOK", "hUser", "", 0},  // 0
    {"newTemplateInstance", AIScriptAPI_HUD_newTemplateInstance, "bOK", "hUser, sTemplate, sPrefix", "Use this function to create an instance of the specified HUDTemplate. You can instanciate multiple times a same template, but prefixes must be unique. Tags of the template instance will be prefixed by 'sPrefix.'.", 0},  // 1
    {"destroyTemplateInstance", AIScriptAPI_HUD_destroyTemplateInstance, "", "hUser, sPrefix", "", 0},  // 2
    {"newComponent", AIScriptAPI_HUD_newComponent, "", "hUser, kType, sOptionalTag", "Crée un nouveau composant HUD du type spécifié, avec un tag optionnel.", 0},  // 3
    {"newAction", AIScriptAPI_HUD_newAction, "", "hUser, sOptionalTag", "Crée une nouvelle action HUD, avec un tag optionnel.", 0},  // 4
    {"newTimer", AIScriptAPI_HUD_newTimer, "", "hUser", "", 0},  // 5
    {"destroyComponent", AIScriptAPI_HUD_destroyComponent, "", "hComponent", "", 0},  // 6
    {"destroyAction", AIScriptAPI_HUD_destroyAction, "", "hAction", "", 0},  // 7
    {"destroyTimer", AIScriptAPI_HUD_destroyTimer, "", "hTimer", "", 0},  // 8
    {"getComponentCount", AIScriptAPI_HUD_getComponentCount, "nCount", "hUser", "", 0},  // 9
    {"getActionCount", AIScriptAPI_HUD_getActionCount, "nCount", "hUser", "", 0},  // 10
    {"getTimerCount", AIScriptAPI_HUD_getTimerCount, "nCount", "hUser", "", 0},  // 11
    {"getComponentAt", AIScriptAPI_HUD_getComponentAt, "hComponent", "hUser, nIndex", "", 0},  // 12
    {"getActionAt", AIScriptAPI_HUD_getActionAt, "hAction", "hUser, nIndex", "", 0},  // 13
    {"getTimerAt", AIScriptAPI_HUD_getTimerAt, "hTimer", "hUser, nIndex", "", 0},  // 14
    {"setInitialAction", AIScriptAPI_HUD_setInitialAction, "", "hUser, hAction", "", 0},  // 15
    {"setDefaultFont", AIScriptAPI_HUD_setDefaultFont, "", "hUser, sFont", "", 0},  // 16
    {"setDefaultTextShadowColor", AIScriptAPI_HUD_setDefaultTextShadowColor, "", "hUser, nRed, nGreen, nBlue, nAlpha", "", 0},  // 17
    {"getComponent", AIScriptAPI_HUD_getComponent, "hComponent", "hUser, sTag", "", 0},  // 18
    {"getAction", AIScriptAPI_HUD_getAction, "hAction", "hUser, sTag", "", 0},  // 19
    {"setFocus", AIScriptAPI_HUD_setFocus, "bOK", "hComponent", "", 0},  // 20
    {"setSoundBank", AIScriptAPI_HUD_setSoundBank, "", "hUser, sSoundBank", "", 0},  // 21
    {"playSound", AIScriptAPI_HUD_playSound, "", "hUser, nSoundIndex, nVolume, bLoop", "", 0},  // 22
    {"pauseSound", AIScriptAPI_HUD_pauseSound, "", "hUser, nSoundIndex", "", 0},  // 23
    {"resumeSound", AIScriptAPI_HUD_resumeSound, "", "hUser, nSoundIndex", "", 0},  // 24
    {"stopSound", AIScriptAPI_HUD_stopSound, "", "hUser, nSoundIndex", "", 0},  // 25
    {"setSoundVolume", AIScriptAPI_HUD_setSoundVolume, "", "hUser, nSoundIndex, nVolume", "", 0},  // 26
    {"getSoundPlaybackProgress", AIScriptAPI_HUD_getSoundPlaybackProgress, "nProgress", "hUser, nSoundIndex", "", 0},  // 27
    {"setCursorVisible", AIScriptAPI_HUD_setCursorVisible, "", "hUser, bVisible", "", 0},  // 28
    {"setCursorPosition", AIScriptAPI_HUD_setCursorPosition, "", "hUser, nPosX, nPosY", "", 0},  // 29
    {"getCursorPosition", AIScriptAPI_HUD_getCursorPosition, "nPosX, nPosY", "hUser", "", 0},  // 30
    {"forceCursorShape", AIScriptAPI_HUD_forceCursorShape, "", "hUser, kCursorShape", "", 0},  // 31
    {"getComponentType", AIScriptAPI_HUD_getComponentType, "kType", "hComponent", "", 0},  // 32
    {"getComponentZOrder", AIScriptAPI_HUD_getComponentZOrder, "nZOrder", "hComponent", "", 0},  // 33
    {"setComponentContainer", AIScriptAPI_HUD_setComponentContainer, "", "hComponent, hContainer", "", 0},  // 34
    {"getComponentContainer", AIScriptAPI_HUD_getComponentContainer, "hContainer", "hComponent", "", 0},  // 35
    {"setComponentOrigin", AIScriptAPI_HUD_setComponentOrigin, "", "hComponent, kOrigin", "", 0},  // 36
    {"setComponentOffscreenOutput", AIScriptAPI_HUD_setComponentOffscreenOutput, "", "hComponent, sRenderMap", "", 0},  // 37
    {"setComponentPosition", AIScriptAPI_HUD_setComponentPosition, "", "hComponent, nPosX, nPosY", "", 0},  // 38
    {"setComponentSize", AIScriptAPI_HUD_setComponentSize, "", "hComponent, nSizeX, nSizeY", "", 0},  // 39
    {"setComponentRotation", AIScriptAPI_HUD_setComponentRotation, "", "hComponent, nAngle", "", 0},  // 40
    {"setComponentOpacity", AIScriptAPI_HUD_setComponentOpacity, "", "hComponent, nOpacity", "", 0},  // 41
    {"setComponentVisible", AIScriptAPI_HUD_setComponentVisible, "", "hComponent, bVisible", "", 0},  // 42
    {"setComponentActive", AIScriptAPI_HUD_setComponentActive, "", "hComponent, bActive", "", 0},  // 43
    {"setComponentBackgroundImage", AIScriptAPI_HUD_setComponentBackgroundImage, "", "hComponent, sImageName", "", 0},  // 44
    {"setComponentBackgroundColor", AIScriptAPI_HUD_setComponentBackgroundColor, "", "hComponent, nRed, nGreen, nBlue, nAlpha", "", 0},  // 45
    {"setComponentForegroundColor", AIScriptAPI_HUD_setComponentForegroundColor, "", "hComponent, nRed, nGreen, nBlue, nAlpha", "", 0},  // 46
    {"setComponentBorderColor", AIScriptAPI_HUD_setComponentBorderColor, "", "hComponent, nRed, nGreen, nBlue, nAlpha", "", 0},  // 47
    {"setComponentFillMode", AIScriptAPI_HUD_setComponentFillMode, "", "hComponent, kFillMode", "", 0},  // 48
    {"setComponentBlendMode", AIScriptAPI_HUD_setComponentBlendMode, "", "hComponent, kBlendMode", "", 0},  // 49
    {"setComponentShapeType", AIScriptAPI_HUD_setComponentShapeType, "", "hComponent, kShapeType", "", 0},  // 50
    {"setComponentShapeRoundRectangleCornerRadius", AIScriptAPI_HUD_setComponentShapeRoundRectangleCornerRadius, "", "hComponent, nRadius", "", 0},  // 51
    {"setComponentOpacityWaveModifier", AIScriptAPI_HUD_setComponentOpacityWaveModifier, "", "hComponent, kWaveType, nWaveBase, nWaveAmplitude, nWavePhase, nWaveFrequency", "", 0},  // 52
    {"setComponentZOrder", AIScriptAPI_HUD_setComponentZOrder, "", "hComponent, nZOrder", "", 0},  // 53
    {"setComponentAspectInvariant", AIScriptAPI_HUD_setComponentAspectInvariant, "", "hComponent, bInvariant", "", 0},  // 54
    {"setComponentIgnoredByMouse", AIScriptAPI_HUD_setComponentIgnoredByMouse, "", "hComponent, bIgnored", "", 0},  // 55
    {"addComponentEventHandler", AIScriptAPI_HUD_addComponentEventHandler, "", "hComponent, kEventType, hAction", "", 0},  // 56
    {"getComponentScreenSpaceCenter", AIScriptAPI_HUD_getComponentScreenSpaceCenter, "x, y", "hComponent", "", 0},  // 57
    {"getComponentScreenSpaceBottomLeftCorner", AIScriptAPI_HUD_getComponentScreenSpaceBottomLeftCorner, "x, y", "hComponent", "", 0},  // 58
    {"getComponentScreenSpaceTopLeftCorner", AIScriptAPI_HUD_getComponentScreenSpaceTopLeftCorner, "x, y", "hComponent", "", 0},  // 59
    {"getComponentScreenSpaceBottomRightCorner", AIScriptAPI_HUD_getComponentScreenSpaceBottomRightCorner, "x, y", "hComponent", "", 0},  // 60
    {"getComponentScreenSpaceTopRightCorner", AIScriptAPI_HUD_getComponentScreenSpaceTopRightCorner, "x, y", "hComponent", "", 0},  // 61
    {"matchComponentScreenSpaceCenter", AIScriptAPI_HUD_matchComponentScreenSpaceCenter, "", "hComponent, hOtherComponent", "", 0},  // 62
    {"matchComponentScreenSpaceBottomLeftCorner", AIScriptAPI_HUD_matchComponentScreenSpaceBottomLeftCorner, "", "hComponent, hOtherComponent", "", 0},  // 63
    {"matchComponentScreenSpaceTopLeftCorner", AIScriptAPI_HUD_matchComponentScreenSpaceTopLeftCorner, "", "hComponent, hOtherComponent", "", 0},  // 64
    {"matchComponentScreenSpaceBottomRightCorner", AIScriptAPI_HUD_matchComponentScreenSpaceBottomRightCorner, "", "hComponent, hOtherComponent", "", 0},  // 65
    {"matchComponentScreenSpaceTopRightCorner", AIScriptAPI_HUD_matchComponentScreenSpaceTopRightCorner, "", "hComponent, hOtherComponent", "", 0},  // 66
    {"setComponentBackgroundImageUVOffset", AIScriptAPI_HUD_setComponentBackgroundImageUVOffset, "", "hComponent, nOffsetU, nOffsetV", "", 0},  // 67
    {"setComponentBackgroundImageUVScale", AIScriptAPI_HUD_setComponentBackgroundImageUVScale, "", "hComponent, nScaleU, nScaleV", "", 0},  // 68
    {"setComponentBackgroundImageAddressingMode", AIScriptAPI_HUD_setComponentBackgroundImageAddressingMode, "", "hComponent, kAddressingModeU, kAddressingModeV", "", 0},  // 69
    {"isComponentVisible", AIScriptAPI_HUD_isComponentVisible, "bVisible", "hComponent", "", 0},  // 70
    {"isComponentActive", AIScriptAPI_HUD_isComponentActive, "bActive", "hComponent", "", 0},  // 71
    {"getComponentTag", AIScriptAPI_HUD_getComponentTag, "sTag", "hComponent", "Call this function to get the component tag. If the component has no tag, the function returns nil.", 0},  // 72
    {"setLabelText", AIScriptAPI_HUD_setLabelText, "", "hComponent, sText", "", 0},  // 73
    {"getLabelText", AIScriptAPI_HUD_getLabelText, "sText", "hComponent", "", 0},  // 74
    {"setLabelTextHeight", AIScriptAPI_HUD_setLabelTextHeight, "", "hComponent, nTextHeight", "", 0},  // 75
    {"setLabelTextLetterSpacing", AIScriptAPI_HUD_setLabelTextLetterSpacing, "", "hComponent, nSpacing", "", 0},  // 76
    {"setLabelTextLineSpacing", AIScriptAPI_HUD_setLabelTextLineSpacing, "", "hComponent, nSpacing", "", 0},  // 77
    {"setLabelTextAlignment", AIScriptAPI_HUD_setLabelTextAlignment, "", "hComponent, kHAlignment, kVAlignment", "", 0},  // 78
    {"setLabelTextCase", AIScriptAPI_HUD_setLabelTextCase, "", "hComponent, kCase", "", 0},  // 79
    {"setLabelTextEncoding", AIScriptAPI_HUD_setLabelTextEncoding, "", "hComponent, kEncoding", "", 0},  // 80
    {"setLabelTextDirection", AIScriptAPI_HUD_setLabelTextDirection, "", "hComponent, kDirection", "", 0},  // 81
    {"setLabelIcon", AIScriptAPI_HUD_setLabelIcon, "", "hComponent, sIconName", "", 1},  // 82
    {"setLabelFont", AIScriptAPI_HUD_setLabelFont, "", "hComponent, sFontName", "", 0},  // 83
    {"enableLabelTextAntialiasing", AIScriptAPI_HUD_enableTextAntialiasing, "", "hComponent, bEnable", "", 0},  // 84
    {"setEditText", AIScriptAPI_HUD_setEditText, "", "hComponent, sText", "", 0},  // 85
    {"getEditText", AIScriptAPI_HUD_getEditText, "sText", "hComponent", "", 0},  // 86
    {"setEditTextHeight", AIScriptAPI_HUD_setEditTextHeight, "", "hComponent, nHeight", "", 0},  // 87
    {"setEditTextLetterSpacing", AIScriptAPI_HUD_setEditTextLetterSpacing, "", "hComponent, nSpacing", "", 0},  // 88
    {"setEditTextLineSpacing", AIScriptAPI_HUD_setEditTextLineSpacing, "", "hComponent, nSpacing", "", 0},  // 89
    {"setEditTextAlignment", AIScriptAPI_HUD_setEditTextAlignment, "", "hComponent, kHAlignment, kVAlignment", "", 0},  // 90
    {"setEditTextCase", AIScriptAPI_HUD_setEditTextCase, "", "hComponent, kCase", "", 0},  // 91
    {"setEditTextEncoding", AIScriptAPI_HUD_setEditTextEncoding, "", "hComponent, kEncoding", "", 0},  // 92
    {"setEditTextDirection", AIScriptAPI_HUD_setEditTextDirection, "", "hComponent, kDirection", "", 0},  // 93
    {"setEditTextMaxLength", AIScriptAPI_HUD_setEditTextMaxLength, "", "hComponent, nLength", "", 0},  // 94
    {"setEditFont", AIScriptAPI_HUD_setEditFont, "", "hComponent, sFontName", "", 0},  // 95
    {"setEditOnChangedAction", AIScriptAPI_HUD_setEditOnChangedAction, "", "hComponent, hAction", "", 0},  // 96
    {"setEditSecure", AIScriptAPI_HUD_setEditSecure, "", "hComponent, bSecure", "", 0},  // 97
    {"enableEditTextAntialiasing", AIScriptAPI_HUD_enableTextAntialiasing, "", "hComponent, bEnable", "", 0},  // 98
    {"setCheckText", AIScriptAPI_HUD_setCheckText, "", "hComponent, sText", "", 0},  // 99
    {"setCheckTextHeight", AIScriptAPI_HUD_setCheckTextHeight, "", "hComponent, nTextHeight", "", 0},  // 100
    {"setCheckTextLetterSpacing", AIScriptAPI_HUD_setCheckTextLetterSpacing, "", "hComponent, nSpacing", "", 0},  // 101
    {"setCheckTextLineSpacing", AIScriptAPI_HUD_setCheckTextLineSpacing, "", "hComponent, nSpacing", "", 0},  // 102
    {"setCheckTextAlignment", AIScriptAPI_HUD_setCheckTextAlignment, "", "hComponent, kHAlignment, kVAlignment", "", 0},  // 103
    {"setCheckTextCase", AIScriptAPI_HUD_setCheckTextCase, "", "hComponent, kCase", "", 0},  // 104
    {"setCheckTextEncoding", AIScriptAPI_HUD_setCheckTextEncoding, "", "hComponent, kEncoding", "", 0},  // 105
    {"setCheckTextDirection", AIScriptAPI_HUD_setCheckTextDirection, "", "hComponent, kDirection", "", 0},  // 106
    {"setCheckIcons", AIScriptAPI_HUD_setCheckIcons, "", "hComponent, sCheckedIconName, sUncheckedIconName", "", 0},  // 107
    {"setCheckFont", AIScriptAPI_HUD_setCheckFont, "", "hComponent, sFontName", "", 0},  // 108
    {"setCheckOnCheckedAction", AIScriptAPI_HUD_setCheckOnCheckedAction, "", "hComponent, hAction", "", 0},  // 109
    {"setCheckOnUncheckedAction", AIScriptAPI_HUD_setCheckOnUncheckedAction, "", "hComponent, hAction", "", 0},  // 110
    {"getCheckState", AIScriptAPI_HUD_getCheckState, "bChecked", "hComponent", "", 0},  // 111
    {"setCheckState", AIScriptAPI_HUD_setCheckState, "", "hComponent", "bChecked", 0},  // 112
    {"setButtonText", AIScriptAPI_HUD_setButtonText, "", "hComponent, sText", "", 0},  // 113
    {"setButtonTextHeight", AIScriptAPI_HUD_setButtonTextHeight, "", "hComponent, nTextHeight", "", 0},  // 114
    {"setButtonTextLetterSpacing", AIScriptAPI_HUD_setButtonTextLetterSpacing, "", "hComponent, nSpacing", "", 0},  // 115
    {"setButtonTextLineSpacing", AIScriptAPI_HUD_setButtonTextLineSpacing, "", "hComponent, nSpacing", "", 0},  // 116
    {"setButtonTextAlignment", AIScriptAPI_HUD_setButtonTextAlignment, "", "hComponent, kHAlignment, kVAlignment", "", 0},  // 117
    {"setButtonTextCase", AIScriptAPI_HUD_setButtonTextCase, "", "hComponent, kCase", "", 0},  // 118
    {"setButtonTextEncoding", AIScriptAPI_HUD_setButtonTextEncoding, "", "hComponent, kEncoding", "", 0},  // 119
    {"setButtonTextDirection", AIScriptAPI_HUD_setButtonTextDirection, "", "hComponent, kDirection", "", 0},  // 120
    {"setButtonFont", AIScriptAPI_HUD_setButtonFont, "", "hComponent, sFontName", "", 0},  // 121
    {"setButtonOnClickAction", AIScriptAPI_HUD_setButtonOnClickAction, "", "hComponent, hAction", "", 0},  // 122
    {"setButtonOnClickedAction", AIScriptAPI_HUD_setButtonOnClickedAction, "", "hComponent, hAction", "", 0},  // 123
    {"enableButtonTextAntialiasing", AIScriptAPI_HUD_enableTextAntialiasing, "", "hComponent, bEnable", "", 0},  // 124
    {"setMovieClip", AIScriptAPI_HUD_setMovieClip, "", "hComponent, sMovieName", "", 0},  // 125
    {"setMovieExternalClip", AIScriptAPI_HUD_setMovieExternalClip, "", "hComponent, sMoviePath", "", 0},  // 126
    {"setMovieOnStopAction", AIScriptAPI_HUD_setMovieOnStopAction, "", "hComponent, hAction", "", 1},  // 127
    {"getMovieBufferingProgress", AIScriptAPI_HUD_getMovieBufferingProgress, "nProgress", "hComponent", "Between 0 and 255.", 0},  // 128
    {"getMoviePlaybackProgress", AIScriptAPI_HUD_getMoviePlaybackProgress, "nProgress", "hComponent", "Between 0 and 255.", 0},  // 129
    {"getMoviePlaybackCursor", AIScriptAPI_HUD_getMoviePlaybackCursor, "nCursor", "hComponent", "In ms.", 0},  // 130
    {"setMovieTransparentColor", AIScriptAPI_HUD_setMovieTransparentColor, "", "hComponent, nRed, nGreen, nBlue, nTolerance", "", 0},  // 131
    {"playMovie", AIScriptAPI_HUD_playMovie, "", "hComponent", "", 0},  // 132
    {"pauseMovie", AIScriptAPI_HUD_pauseMovie, "", "hComponent", "", 0},  // 133
    {"stopMovie", AIScriptAPI_HUD_stopMovie, "", "hComponent", "", 0},  // 134
    {"setRenderMap", AIScriptAPI_HUD_setRenderMap, "", "hComponent, sRenderMap", "", 0},  // 135
    {"setPixelMap", AIScriptAPI_HUD_setPixelMap, "", "hComponent, sPixelMap", "", 0},  // 136
    {"getPixelMap", AIScriptAPI_HUD_getPixelMap, "hPixelMap", "hComponent", "", 0},  // 137
    {"setProgressValue", AIScriptAPI_HUD_setProgressValue, "", "hComponent, nValue", "", 0},  // 138
    {"setProgressType", AIScriptAPI_HUD_setProgressType, "", "hComponent, kType", "", 0},  // 139
    {"getListItemCount", AIScriptAPI_HUD_getListItemCount, "nCount", "hComponent", "", 0},  // 140
    {"addListItem", AIScriptAPI_HUD_addListItem, "nIndex", "hComponent, sText", "", 0},  // 141
    {"removeListItemAt", AIScriptAPI_HUD_removeListItemAt, "", "hComponent, nItem", "", 0},  // 142
    {"selectListItemAt", AIScriptAPI_HUD_selectListItemAt, "", "hComponent, nItem, bSelect", "", 0},  // 143
    {"removeListAllItems", AIScriptAPI_HUD_removeListAllItems, "", "hComponent", "", 0},  // 144
    {"selectListAllItems", AIScriptAPI_HUD_selectListAllItems, "", "hComponent, bSelect", "", 0},  // 145
    {"getListItemTextAt", AIScriptAPI_HUD_getListItemTextAt, "sText", "hComponent, nItem, nColumn", "", 0},  // 146
    {"getListItemIconAt", AIScriptAPI_HUD_getListItemIconAt, "sIcon", "hComponent, nItem, nColumn", "", 1},  // 147
    {"setListItemTextAt", AIScriptAPI_HUD_setListItemTextAt, "", "hComponent, nItem, nColumn, sText", "", 0},  // 148
    {"setListItemIconAt", AIScriptAPI_HUD_setListItemIconAt, "", "hComponent, nItem, nColumn, sIcon", "", 0},  // 149
    {"setListItemsHeight", AIScriptAPI_HUD_setListItemsHeight, "", "hComponent, nHeight", "", 0},  // 150
    {"setListItemsBackgroundImage", AIScriptAPI_HUD_setListItemsBackgroundImage, "", "hComponent, sImage", "", 0},  // 151
    {"setListItemsBackgroundColor", AIScriptAPI_HUD_setListItemsBackgroundColor, "", "hComponent, nRed, nGreen, nBlue, nAlpha", "", 0},  // 152
    {"setListItemsBackgroundColorOdd", AIScriptAPI_HUD_setListItemsBackgroundColorOdd, "", "hComponent, nRed, nGreen, nBlue, nAlpha", "", 0},  // 153
    {"setListItemsBackgroundColorEven", AIScriptAPI_HUD_setListItemsBackgroundColorEven, "", "hComponent, nRed, nGreen, nBlue, nAlpha", "", 0},  // 154
    {"setListItemsBackgroundImageSelected", AIScriptAPI_HUD_setListItemsBackgroundImageSelected, "", "hComponent, sImage", "", 0},  // 155
    {"setListItemsBackgroundColorSelected", AIScriptAPI_HUD_setListItemsBackgroundColorSelected, "", "hComponent, nRed, nGreen, nBlue, nAlpha", "", 0},  // 156
    {"setListItemsForegroundColorSelected", AIScriptAPI_HUD_setListItemsForegroundColorSelected, "", "hComponent, nRed, nGreen, nBlue, nAlpha", "", 0},  // 157
    {"setListTextLeftMargin", AIScriptAPI_HUD_setListTextLeftMargin, "", "hComponent, nMargin", "", 0},  // 158
    {"setListTextRightMargin", AIScriptAPI_HUD_setListTextRightMargin, "", "hComponent, nMargin", "", 0},  // 159
    {"setListTextHeight", AIScriptAPI_HUD_setListTextHeight, "", "hComponent, nHeight", "", 0},  // 160
    {"setListTextLetterSpacing", AIScriptAPI_HUD_setListTextLetterSpacing, "", "hComponent, nSpacing", "", 0},  // 161
    {"setListTextLineSpacing", AIScriptAPI_HUD_setListTextLineSpacing, "", "hComponent, nSpacing", "", 0},  // 162
    {"setListTextFont", AIScriptAPI_HUD_setListTextFont, "", "hComponent, sFont", "", 0},  // 163
    {"setListTextCase", AIScriptAPI_HUD_setListTextCase, "", "hComponent, kCase", "", 0},  // 164
    {"setListTextEncoding", AIScriptAPI_HUD_setListTextEncoding, "", "hComponent, kEncoding", "", 0},  // 165
    {"setListTextDirection", AIScriptAPI_HUD_setListTextDirection, "", "hComponent, kDirection", "", 0},  // 166
    {"enableListTextAntialiasing", AIScriptAPI_HUD_enableTextAntialiasing, "", "hComponent, bEnable", "", 0},  // 167
    {"setListIconsHeight", AIScriptAPI_HUD_setListIconsHeight, "", "hComponent, nHeight", "", 1},  // 168
    {"getListColumnCount", AIScriptAPI_HUD_getListColumnCount, "nCount", "hComponent", "", 0},  // 169
    {"addListColumn", AIScriptAPI_HUD_addListColumn, "nIndex", "hComponent", "", 0},  // 170
    {"removeListColumnAt", AIScriptAPI_HUD_removeListColumnAt, "", "hComponent, nColumn", "", 1},  // 171
    {"setListColumnTextAlignmentAt", AIScriptAPI_HUD_setListColumnTextAlignmentAt, "", "hComponent, nColumn, kHAlignment, kVAlignment", "", 0},  // 172
    {"setListColumnWidthAt", AIScriptAPI_HUD_setListColumnWidthAt, "", "hComponent, nColumn, nWidth", "", 0},  // 173
    {"enableListSelection", AIScriptAPI_HUD_enableListSelection, "", "hComponent, bEnable", "", 0},  // 174
    {"enableListSingleSelection", AIScriptAPI_HUD_enableListSingleSelection, "", "hComponent, bEnable", "", 0},  // 175
    {"enableListSingleSelectionToggling", AIScriptAPI_HUD_enableListSingleSelectionToggling, "", "hComponent, bEnable", "", 0},  // 176
    {"enableListSmoothScrolling", AIScriptAPI_HUD_enableListSmoothScrolling, "", "hComponent, bEnable", "", 0},  // 177
    {"enableListMouseWheelHandling", AIScriptAPI_HUD_enableListMouseWheelHandling, "", "hComponent, bEnable", "", 0},  // 178
    {"getListSelectedItemCount", AIScriptAPI_HUD_getListSelectedItemCount, "nCount", "hComponent", "", 0},  // 179
    {"getListSelectedItemAt", AIScriptAPI_HUD_getListSelectedItemAt, "nItem", "hComponent, nIndex", "", 0},  // 180
    {"getListVerticalScrollPos", AIScriptAPI_HUD_getListVerticalScrollPos, "nValue", "hComponent", "", 0},  // 181
    {"setListVerticalScrollPos", AIScriptAPI_HUD_setListVerticalScrollPos, "", "hComponent, nValue", "", 0},  // 182
    {"setListVerticalScrollBarWidth", AIScriptAPI_HUD_setListVerticalScrollBarWidth, "", "hComponent, nWidth", "", 0},  // 183
    {"setListVerticalScrollBarArrowHeight", AIScriptAPI_HUD_setListVerticalScrollBarArrowHeight, "", "hComponent, nHeight", "", 0},  // 184
    {"setListScrollBarBackgroundColor", AIScriptAPI_HUD_setListScrollBarBackgroundColor, "", "hComponent, nRed, nGreen, nBlue, nAlpha", "", 0},  // 185
    {"setListScrollBarForegroundColor", AIScriptAPI_HUD_setListScrollBarForegroundColor, "", "hComponent, nRed, nGreen, nBlue, nAlpha", "", 0},  // 186
    {"setListScrollBarArrowColor", AIScriptAPI_HUD_setListScrollBarArrowColor, "", "hComponent, nRed, nGreen, nBlue, nAlpha", "", 0},  // 187
    {"setListScrollBarBackgroundImages", AIScriptAPI_HUD_setListScrollBarBackgroundImages, "", "hComponent, sTop, sMiddle, sBottom", "", 0},  // 188
    {"setListScrollBarForegroundImages", AIScriptAPI_HUD_setListScrollBarForegroundImages, "", "hComponent, sTop, sMiddle, sBottom", "", 0},  // 189
    {"setListScrollBarArrowImages", AIScriptAPI_HUD_setListScrollBarArrowImages, "", "hComponent, sTop, sBottom", "", 0},  // 190
    {"setListOnSelectionChangedAction", AIScriptAPI_HUD_setListOnSelectionChangedAction, "", "hComponent, hAction", "", 0},  // 191
    {"setSliderType", AIScriptAPI_HUD_setSliderType, "", "hComponent, kType", "", 0},  // 192
    {"setSliderRange", AIScriptAPI_HUD_setSliderRange, "", "hComponent, nRangeMin, nRangeMax", "", 0},  // 193
    {"getSliderRange", AIScriptAPI_HUD_getSliderRange, "nRangeMin, nRangeMax", "hComponent", "", 0},  // 194
    {"setSliderValue", AIScriptAPI_HUD_setSliderValue, "", "hComponent, nValue", "", 0},  // 195
    {"getSliderValue", AIScriptAPI_HUD_getSliderValue, "nValue", "hComponent", "", 0},  // 196
    {"beginActionCommand", AIScriptAPI_HUD_beginActionCommand, "", "hAction, kCommandType", "", 0},  // 197
    {"pushActionCommandArgument", AIScriptAPI_HUD_pushActionCommandArgument, "", "hAction, argument", "", 0},  // 198
    {"pushActionCommandRuntimeArgument", AIScriptAPI_HUD_pushActionCommandRuntimeArgument, "", "hAction, kRuntimeArgument", "", 0},  // 199
    {"endActionCommand", AIScriptAPI_HUD_endActionCommand, "", "hAction", "", 0},  // 200
    {"setTimerOnTickAction", AIScriptAPI_HUD_setTimerOnTickAction, "", "hTimer, hAction", "", 0},  // 201
    {"setTimerTickTime", AIScriptAPI_HUD_setTimerTickTime, "", "hTimer, nTime", "", 0},  // 202
    {"callAction", AIScriptAPI_HUD_callAction, "", "hUser, sActionTag, ...", "Lance l'action HUD dont le tag est passé en paramètre.", 0},  // 203
    {"stopAction", AIScriptAPI_HUD_stopAction, "", "hUser, sActionTag", "Stoppe l'action HUD dont le tag est passé en paramètre si cette dernière est en train de tourner.", 0},  // 204
    {"isActionRunning", AIScriptAPI_HUD_isActionRunning, "bRunning", "hUser, sActionTag", "Retourne si l'action HUD dont le tag est passé en paramètre est en cours d'exécution.", 0},  // 205
    {"getUnderCursorComponent", AIScriptAPI_HUD_getUnderCursorComponent, "hComponent", "hUser", "", 0},  // 206
    {"getUnderCursorListItem", AIScriptAPI_HUD_getUnderCursorListItem, "nIndex", "hUser", "", 0},  // 207
    {"getFocusedComponent", AIScriptAPI_HUD_getFocusedComponent, "hComponent", "hUser", "", 0},  // 208
    {"enterModalMode", AIScriptAPI_HUD_enterModalMode, "bOK", "hComponent", "", 0},  // 209
    {"leaveModalMode", AIScriptAPI_HUD_leaveModalMode, "", "hComponent", "", 0},  // 210
    {"getComponentAtPoint", AIScriptAPI_HUD_getComponentAtPoint, "hComponent", "hUser, nPointX, nPointY", "", 0},  // 211
    {"setDefaultOnClickAction", AIScriptAPI_HUD_setDefaultOnClickAction, "", "", "Deprecated", 1},  // 212
    {"setDefaultOnClickedAction", AIScriptAPI_HUD_setDefaultOnClickedAction, "", "", "Deprecated", 1},  // 213
    {"setDefaultOnKeyUpAction", AIScriptAPI_HUD_deprecatedFunction, "", "", "Deprecated", 1},  // 214
    {"setDefaultOnKeyDownAction", AIScriptAPI_HUD_deprecatedFunction, "", "", "Deprecated", 1},  // 215
    {"setDefaultHilightedBackgroundColor", AIScriptAPI_HUD_deprecatedFunction, "", "hUser, nRed, nGreen, nBlue, nAlpha", "Fixe la couleur ki sera ajoutée aux composants lors de l'action spécifiée", 1},  // 216
    {"setDefaultHilightedForegroundColor", AIScriptAPI_HUD_deprecatedFunction, "", "hUser, nRed, nGreen, nBlue, nAlpha", "Fixe la couleur ki sera ajoutée aux composants lors de l'action spécifiée", 1},  // 217
    {"setDefaultHilightedBorderColor", AIScriptAPI_HUD_deprecatedFunction, "", "hUser, nRed, nGreen, nBlue, nAlpha", "Fixe la couleur ki sera ajoutée aux composants lors de l'action spécifiée", 1},  // 218
    {"setDefaultFocusedBackgroundColor", AIScriptAPI_HUD_deprecatedFunction, "", "hUser, nRed, nGreen, nBlue, nAlpha", "Fixe la couleur ki sera ajoutée aux composants lors de l'action spécifiée", 1},  // 219
    {"setDefaultFocusedForegroundColor", AIScriptAPI_HUD_deprecatedFunction, "", "hUser, nRed, nGreen, nBlue, nAlpha", "Fixe la couleur ki sera ajoutée aux composants lors de l'action spécifiée", 1},  // 220
    {"setDefaultFocusedBorderColor", AIScriptAPI_HUD_deprecatedFunction, "", "hUser, nRed, nGreen, nBlue, nAlpha", "Fixe la couleur ki sera ajoutée aux composants lors de l'action spécifiée", 1},  // 221
    {"setDefaultClickedBackgroundColor", AIScriptAPI_HUD_deprecatedFunction, "", "hUser, nRed, nGreen, nBlue, nAlpha", "Fixe la couleur ki sera ajoutée aux composants lors de l'action spécifiée", 1},  // 222
    {"setDefaultClickedForegroundColor", AIScriptAPI_HUD_deprecatedFunction, "", "hUser, nRed, nGreen, nBlue, nAlpha", "Fixe la couleur ki sera ajoutée aux composants lors de l'action spécifiée", 1},  // 223
    {"setDefaultClickedBorderColor", AIScriptAPI_HUD_deprecatedFunction, "", "hUser, nRed, nGreen, nBlue, nAlpha", "Fixe la couleur ki sera ajoutée aux composants lors de l'action spécifiée", 1},  // 224
    {"setComponentPositionUnits", AIScriptAPI_HUD_setComponentPositionUnits, "", "", "Not already available", 1},  // 225
    {"setComponentSizeUnits", AIScriptAPI_HUD_setComponentSizeUnits, "", "", "Not already available", 1},  // 226
    {},
};

// By family: component types, addressing modes, event types, command types (three names share 3 and two share 23),
// interpolators, runtime values, fill and blend modes, shapes, units, keys, text alignments, cases, encodings and
// directions, origins, progress and slider types, waves and cursor shapes.
const ScriptAPIConstantDesc AIScriptAPI_HUD::aTheConstants[] = {
    ScriptAPIConstantDesc::Number("kComponentTypeContainer", 1.0f),
    ScriptAPIConstantDesc::Number("kComponentTypeButton", 2.0f),
    ScriptAPIConstantDesc::Number("kComponentTypeList", 3.0f),
    ScriptAPIConstantDesc::Number("kComponentTypeLabel", 4.0f),
    ScriptAPIConstantDesc::Number("kComponentTypePicture", 5.0f),
    ScriptAPIConstantDesc::Number("kComponentTypeEdit", 6.0f),
    ScriptAPIConstantDesc::Number("kComponentTypeMovie", 7.0f),
    ScriptAPIConstantDesc::Number("kComponentTypeProgress", 8.0f),
    ScriptAPIConstantDesc::Number("kComponentTypeSlider", 11.0f),
    ScriptAPIConstantDesc::Number("kComponentTypeRenderMap", 12.0f),
    ScriptAPIConstantDesc::Number("kComponentTypePixelMap", 14.0f),
    ScriptAPIConstantDesc::Number("kComponentTypeCheck", 15.0f),
    ScriptAPIConstantDesc::Number("kAddressingModeClamp", 1.0f),
    ScriptAPIConstantDesc::Number("kAddressingModeRepeat", 0.0f),
    {"kEventTypeKeyUp", ScriptAPIConstantDesc::kTypeNumber, {1.0f}, 1},
    {"kEventTypeKeyDown", ScriptAPIConstantDesc::kTypeNumber, {2.0f}, 1},
    {"kEventTypeKeyRight", ScriptAPIConstantDesc::kTypeNumber, {3.0f}, 1},
    {"kEventTypeKeyLeft", ScriptAPIConstantDesc::kTypeNumber, {4.0f}, 1},
    ScriptAPIConstantDesc::Number("kEventTypeMouseEnter", 5.0f),
    ScriptAPIConstantDesc::Number("kEventTypeMouseLeave", 6.0f),
    ScriptAPIConstantDesc::Number("kEventTypeGainFocus", 7.0f),
    ScriptAPIConstantDesc::Number("kEventTypeLooseFocus", 8.0f),
    {"kCommandTypeSetViewMode", ScriptAPIConstantDesc::kTypeNumber, {1.0f}, 1},
    ScriptAPIConstantDesc::Number("kCommandTypeCallAction", 2.0f),
    {"kCommandTypeSendMetaEvent", ScriptAPIConstantDesc::kTypeNumber, {3.0f}, 1},
    {"kCommandTypeSendMetaEventToObject", ScriptAPIConstantDesc::kTypeNumber, {3.0f}, 1},
    {"kCommandTypeSendEventToObject", ScriptAPIConstantDesc::kTypeNumber, {3.0f}, 1},
    ScriptAPIConstantDesc::Number("kCommandTypeSetVisible", 4.0f),
    ScriptAPIConstantDesc::Number("kCommandTypeSetActive", 5.0f),
    ScriptAPIConstantDesc::Number("kCommandTypeSetFocus", 6.0f),
    ScriptAPIConstantDesc::Number("kCommandTypeSetPosition", 7.0f),
    ScriptAPIConstantDesc::Number("kCommandTypeSetSize", 8.0f),
    ScriptAPIConstantDesc::Number("kCommandTypeSetOpacity", 9.0f),
    ScriptAPIConstantDesc::Number("kCommandTypeInterpolatePosition", 10.0f),
    ScriptAPIConstantDesc::Number("kCommandTypeInterpolateSize", 11.0f),
    ScriptAPIConstantDesc::Number("kCommandTypeInterpolateOpacity", 12.0f),
    ScriptAPIConstantDesc::Number("kCommandTypeSleep", 13.0f),
    ScriptAPIConstantDesc::Number("kCommandTypeSetCursorVisible", 14.0f),
    ScriptAPIConstantDesc::Number("kCommandTypeStartTimer", 15.0f),
    ScriptAPIConstantDesc::Number("kCommandTypePauseTimer", 16.0f),
    ScriptAPIConstantDesc::Number("kCommandTypeStopTimer", 17.0f),
    ScriptAPIConstantDesc::Number("kCommandTypeSetCursorPosition", 18.0f),
    ScriptAPIConstantDesc::Number("kCommandTypePlayMovie", 19.0f),
    ScriptAPIConstantDesc::Number("kCommandTypePauseMovie", 20.0f),
    ScriptAPIConstantDesc::Number("kCommandTypeStopMovie", 21.0f),
    ScriptAPIConstantDesc::Number("kCommandTypeInterpolateProgressValue", 22.0f),
    {"kCommandTypeSendMetaEventToUser", ScriptAPIConstantDesc::kTypeNumber, {23.0f}, 1},
    ScriptAPIConstantDesc::Number("kCommandTypeSendEventToUser", 23.0f),
    ScriptAPIConstantDesc::Number("kCommandTypeStopAction", 24.0f),
    ScriptAPIConstantDesc::Number("kCommandTypePlaySound", 25.0f),
    ScriptAPIConstantDesc::Number("kCommandTypeSetBackgroundColor", 26.0f),
    ScriptAPIConstantDesc::Number("kCommandTypeSetForegroundColor", 27.0f),
    ScriptAPIConstantDesc::Number("kCommandTypeSetBorderColor", 28.0f),
    ScriptAPIConstantDesc::Number("kCommandTypeSetLabelText", 29.0f),
    ScriptAPIConstantDesc::Number("kCommandTypeSetBackgroundImage", 30.0f),
    ScriptAPIConstantDesc::Number("kCommandTypeInterpolateBackgroundColor", 31.0f),
    ScriptAPIConstantDesc::Number("kCommandTypeInterpolateForegroundColor", 32.0f),
    ScriptAPIConstantDesc::Number("kCommandTypeInterpolateBorderColor", 33.0f),
    ScriptAPIConstantDesc::Number("kCommandTypeSetButtonText", 34.0f),
    ScriptAPIConstantDesc::Number("kCommandTypeSetEditText", 35.0f),
    ScriptAPIConstantDesc::Number("kCommandTypeEnterModalMode", 36.0f),
    ScriptAPIConstantDesc::Number("kCommandTypeLeaveModalMode", 37.0f),
    ScriptAPIConstantDesc::Number("kCommandTypeSetCheckText", 38.0f),
    ScriptAPIConstantDesc::Number("kCommandTypeSetCheckState", 39.0f),
    ScriptAPIConstantDesc::Number("kCommandTypeMatchScreenSpaceCenter", 40.0f),
    ScriptAPIConstantDesc::Number("kCommandTypeMatchScreenSpaceBottomLeftCorner", 41.0f),
    ScriptAPIConstantDesc::Number("kCommandTypeMatchScreenSpaceTopLeftCorner", 42.0f),
    ScriptAPIConstantDesc::Number("kCommandTypeMatchScreenSpaceBottomRightCorner", 43.0f),
    ScriptAPIConstantDesc::Number("kCommandTypeMatchScreenSpaceTopRightCorner", 44.0f),
    ScriptAPIConstantDesc::Number("kCommandTypeInterpolateWidth", 45.0f),
    ScriptAPIConstantDesc::Number("kCommandTypeInterpolateHeight", 46.0f),
    ScriptAPIConstantDesc::Number("kCommandTypeSetWidth", 47.0f),
    ScriptAPIConstantDesc::Number("kCommandTypeSetHeight", 48.0f),
    ScriptAPIConstantDesc::Number("kCommandTypeMatchScreenSpaceWidth", 49.0f),
    ScriptAPIConstantDesc::Number("kCommandTypeMatchScreenSpaceHeight", 50.0f),
    ScriptAPIConstantDesc::Number("kCommandTypeCopyEditTextToRegister", 51.0f),
    ScriptAPIConstantDesc::Number("kCommandTypeCopyTagToRegister", 52.0f),
    ScriptAPIConstantDesc::Number("kCommandTypeCopyCheckStateToRegister", 53.0f),
    ScriptAPIConstantDesc::Number("kCommandTypeCopyListItemTextToRegister", 54.0f),
    ScriptAPIConstantDesc::Number("kCommandTypeCopyListLastSelectedItemToRegister", 55.0f),
    ScriptAPIConstantDesc::Number("kInterpolatorTypeLinear", 1.0f),
    ScriptAPIConstantDesc::Number("kInterpolatorTypePower2", 2.0f),
    ScriptAPIConstantDesc::Number("kInterpolatorTypePower3", 3.0f),
    ScriptAPIConstantDesc::Number("kInterpolatorTypePower4", 4.0f),
    ScriptAPIConstantDesc::Number("kInterpolatorTypeRoot2", 5.0f),
    ScriptAPIConstantDesc::Number("kInterpolatorTypeRoot3", 6.0f),
    ScriptAPIConstantDesc::Number("kInterpolatorTypeRoot4", 7.0f),
    ScriptAPIConstantDesc::Number("kInterpolatorTypeSpring1", 8.0f),
    ScriptAPIConstantDesc::Number("kInterpolatorTypeSpring2", 9.0f),
    ScriptAPIConstantDesc::Number("kInterpolatorTypeSpring3", 10.0f),
    ScriptAPIConstantDesc::Number("kInterpolatorTypeSpring4", 11.0f),
    ScriptAPIConstantDesc::Number("kInterpolatorTypeSpring5", 12.0f),
    ScriptAPIConstantDesc::Number("kInterpolatorTypeSpring6", 13.0f),
    {"kRuntimeValueLastClickedZoneObject", ScriptAPIConstantDesc::kTypeNumber, {1.0f}, 1},
    {"kRuntimeValueLastClickedZoneID", ScriptAPIConstantDesc::kTypeNumber, {2.0f}, 1},
    {"kRuntimeValueLastClickedScreenPointX", ScriptAPIConstantDesc::kTypeNumber, {3.0f}, 1},
    {"kRuntimeValueLastClickedScreenPointY", ScriptAPIConstantDesc::kTypeNumber, {4.0f}, 1},
    {"kRuntimeValueCurrentUserMainObject", ScriptAPIConstantDesc::kTypeNumber, {5.0f}, 1},
    ScriptAPIConstantDesc::Number("kRuntimeValueCurrentUserMainCamera", 6.0f),
    ScriptAPIConstantDesc::Number("kRuntimeValueCallArgument0", 7.0f),
    ScriptAPIConstantDesc::Number("kRuntimeValueCallArgument1", 8.0f),
    ScriptAPIConstantDesc::Number("kRuntimeValueCallArgument2", 9.0f),
    ScriptAPIConstantDesc::Number("kRuntimeValueCallArgument3", 10.0f),
    {"kRuntimeValueCurrentCursorScreenPointX", ScriptAPIConstantDesc::kTypeNumber, {11.0f}, 1},
    {"kRuntimeValueCurrentCursorScreenPointY", ScriptAPIConstantDesc::kTypeNumber, {12.0f}, 1},
    ScriptAPIConstantDesc::Number("kRuntimeValueCurrentUser", 13.0f),
    ScriptAPIConstantDesc::Number("kRuntimeValueRegister0", 14.0f),
    ScriptAPIConstantDesc::Number("kRuntimeValueRegister1", 15.0f),
    ScriptAPIConstantDesc::Number("kRuntimeValueRegister2", 16.0f),
    ScriptAPIConstantDesc::Number("kRuntimeValueRegister3", 17.0f),
    ScriptAPIConstantDesc::Number("kFillModeSolid", 0.0f),
    {"kFillModeHorizontalGradient", ScriptAPIConstantDesc::kTypeNumber, {1.0f}, 1},
    {"kFillModeVerticalGradient", ScriptAPIConstantDesc::kTypeNumber, {2.0f}, 1},
    ScriptAPIConstantDesc::Number("kBlendModeDefault", 0.0f),
    ScriptAPIConstantDesc::Number("kBlendModeModulate", 1.0f),
    ScriptAPIConstantDesc::Number("kBlendModeAdd", 2.0f),
    ScriptAPIConstantDesc::Number("kShapeTypeRectangle", 0.0f),
    ScriptAPIConstantDesc::Number("kShapeTypeRoundRectangle", 1.0f),
    ScriptAPIConstantDesc::Number("kShapeTypeEllipsoid", 2.0f),
    {"kUnitTypePercents", ScriptAPIConstantDesc::kTypeNumber, {0.0f}, 1},
    {"kUnitTypePixels", ScriptAPIConstantDesc::kTypeNumber, {1.0f}, 1},
    ScriptAPIConstantDesc::Number("kKeyUp", 0.0f),
    ScriptAPIConstantDesc::Number("kKeyDown", 1.0f),
    ScriptAPIConstantDesc::Number("kKeyRight", 2.0f),
    ScriptAPIConstantDesc::Number("kKeyLeft", 3.0f),
    ScriptAPIConstantDesc::Number("kAlignCenter", 0.0f),
    ScriptAPIConstantDesc::Number("kAlignLeft", 1.0f),
    ScriptAPIConstantDesc::Number("kAlignRight", 2.0f),
    ScriptAPIConstantDesc::Number("kAlignJustify", 3.0f),
    ScriptAPIConstantDesc::Number("kAlignTop", 4.0f),
    ScriptAPIConstantDesc::Number("kCaseVariable", 0.0f),
    ScriptAPIConstantDesc::Number("kCaseFixed", 1.0f),
    ScriptAPIConstantDesc::Number("kEncodingASCII", 0.0f),
    ScriptAPIConstantDesc::Number("kEncodingUTF8", 1.0f),
    ScriptAPIConstantDesc::Number("kDirectionLeftToRight", 0.0f),
    ScriptAPIConstantDesc::Number("kDirectionRightToLeft", 1.0f),
    ScriptAPIConstantDesc::Number("kOriginCenter", 0.0f),
    ScriptAPIConstantDesc::Number("kOriginLeft", 1.0f),
    ScriptAPIConstantDesc::Number("kOriginRight", 2.0f),
    ScriptAPIConstantDesc::Number("kOriginTop", 3.0f),
    ScriptAPIConstantDesc::Number("kOriginBottom", 4.0f),
    ScriptAPIConstantDesc::Number("kOriginTopLeft", 5.0f),
    ScriptAPIConstantDesc::Number("kOriginTopRight", 6.0f),
    ScriptAPIConstantDesc::Number("kOriginBottomLeft", 7.0f),
    ScriptAPIConstantDesc::Number("kOriginBottomRight", 8.0f),
    ScriptAPIConstantDesc::Number("kProgressTypeLeftToRight", 0.0f),
    ScriptAPIConstantDesc::Number("kProgressTypeRightToLeft", 1.0f),
    ScriptAPIConstantDesc::Number("kProgressTypeBottomToTop", 2.0f),
    ScriptAPIConstantDesc::Number("kProgressTypeTopToBottom", 3.0f),
    ScriptAPIConstantDesc::Number("kSliderTypeLeftToRight", 0.0f),
    ScriptAPIConstantDesc::Number("kSliderTypeRightToLeft", 1.0f),
    ScriptAPIConstantDesc::Number("kSliderTypeBottomToTop", 2.0f),
    ScriptAPIConstantDesc::Number("kSliderTypeTopToBottom", 3.0f),
    ScriptAPIConstantDesc::Number("kWaveTypeConstant", 0.0f),
    ScriptAPIConstantDesc::Number("kWaveTypeSinus", 1.0f),
    ScriptAPIConstantDesc::Number("kWaveTypeTriangle", 2.0f),
    ScriptAPIConstantDesc::Number("kWaveTypeSquare", 3.0f),
    ScriptAPIConstantDesc::Number("kWaveTypeSawtooth", 4.0f),
    ScriptAPIConstantDesc::Number("kWaveTypeSawtoothInv", 5.0f),
    ScriptAPIConstantDesc::Number("kWaveTypeSinusNoise", 6.0f),
    ScriptAPIConstantDesc::Number("kCursorShapeNone", 1.0f),
    ScriptAPIConstantDesc::Number("kCursorShapeDefault", 0.0f),
    ScriptAPIConstantDesc::Number("kCursorShapeHandPointing", 2.0f),
    ScriptAPIConstantDesc::Number("kCursorShapeWaiting", 6.0f),
    ScriptAPIConstantDesc::Number("kCursorShapeCross", 5.0f),
    ScriptAPIConstantDesc::Number("kCursorShapeIBeam", 7.0f),
    {},
};

// Needs no arguments because both tables are static members of the class: records can be added or
// changed above without touching this definition, and the object holds no copy of them that could
// fall out of step.
AIScriptAPI_HUD oAIScriptAPI_HUD;

}  // namespace EngineCore
}  // namespace Veltane
