#include "demo/DemoWriter.h"

#include <lua.hpp>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTemplate.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectLightAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/HighLevel/Animation/AnimBank.h"
#include "EngineCore/HighLevel/Animation/AnimClip.h"
#include "EngineCore/HighLevel/Animation/AnimController.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"
#include "demo/DemoWriterSupport.h"

namespace Veltane {
namespace Demo {

using namespace EngineCore;

namespace {

const char kDemoGame[] = "Demo";
const char kDemoAI[] = "DemoAI";
const char kCubeAI[] = "CubeAI";
const char kSceneName[] = "Main";
const char kMeshName[] = "Cube";
const char kMaterialName[] = "CubeMaterial";
const char kTextureName[] = "CubeTexture";
const char kHUDName[] = "DemoHUD";
const char kFontName[] = "DemoFont";
const char kClipName[] = "CubeBob";
const char kBankName[] = "CubeMoves";
// The clip channel that moves the cube itself.
const char kCubeChannel[] = "Cube";

// The folders the savers write into; they never make them.
const char* const kResourceFolders[] = {"Games/",         "Scenes/",          "Resources/AIModels/",
                                        "Resources/Scripts/", "Resources/Meshes/", "Resources/Materials/",
                                        "Resources/Textures/", "Resources/HUD/", "Resources/Fonts/",
                                        "Resources/AnimClips/", "Resources/AnimBanks/", "Resources/Skeletons/",
                                        "Resources/Particles/", "Resources/Trails/"};

// The scene's clear colour, the dim ambient that leaves the cube's sides darker than its lit top, and the light.
const GFXColor kClearColor = MakeGFXColor(0x30, 0x38, 0x48, 0xFF);
const GFXColor kAmbientColor = MakeGFXColor(0x40, 0x40, 0x40, 0xFF);
const GFXColor kLightColor = MakeGFXColor(0xFF, 0xFF, 0xFF, 0xFF);
const GFXColor kWhite = MakeGFXColor(0xFF, 0xFF, 0xFF, 0xFF);

// The texture's four colours, one per quarter, rows of two: red and green, then yellow and blue (no magenta,
// the missing-texture colour, which a test must be able to tell apart). Red and blue sit on a diagonal, so that
// filtering across a border never mixes the two into a magenta.
const u8 kTextureColors[4][3] = {{0xE0, 0x20, 0x20}, {0x20, 0xC0, 0x20}, {0xF0, 0xD0, 0x20}, {0x20, 0x40, 0xE0}};
const u32 kBytesPerPixel = 3;

// The cube: half its side, and where it turns: in the sky, above the camera's eye and ahead of it, so that the sky
// box alone lies behind it.
const float kCubeHalfSide = 1.0f;
const Vector3 kCubePosition(0.0f, 6.8f, 0.0f);
// The cube's clip: how far it rises, and the key frames of one rise and fall (its AI plays them at 30 a second).
const float kBobHeight = 0.5f;
const u32 kBobKeyFrames = 60;
// The camera stands four units above the terrain's plateau and looks level along -Z: the horizon crosses the
// middle of the view, the sky and the cube above it; the sea, the terrain and the boxes, which never rise to the
// camera's eye, below it.
const Vector3 kCameraPosition(0.0f, 5.0f, 10.0f);
const Vector3 kCameraTarget(0.0f, 5.0f, 0.0f);
// The camera's field of view is the angle from its axis to the top of the view: 30 degrees leaves the cube
// clear of the HUD's label above it.
const float kCameraHalfViewDegrees = 30.0f;
const float kCameraNear = 0.1f;
const float kCameraFar = 100.0f;
const float kPi = 3.14159265f;
const Vector3 kUp(0.0f, 1.0f, 0.0f);
// The sun: low, shining to the right and away from the camera, so that the cube's sides turned to the camera are
// lit and its bottom is not, and the boxes' shadows fall long to their right on the terrain.
const Vector3 kLightPosition(0.0f, 20.0f, 10.0f);
const Vector3 kLightDirection(1.0f, -0.75f, -0.35f);

// The HUD: a translucent label across the top, a blue button low in the middle, and the button's action.
const char kLabelTag[] = "Title";
const char kButtonTag[] = "Button";
const char kTurnOrangeAction[] = "TurnOrange";
const char kLabelText[] = "Veltane demo";
const char kButtonText[] = "Click me";
// The device draws the HUD's colours on a half scale, 0x80 being full intensity, and an element weighs its
// background's alpha twice (opacity times alpha, then alpha again): the label shows white at half cover, the
// button blue (0x20, 0x40, 0xFF) and its text white.
const GFXColor kLabelBackground = MakeGFXColor(0x80, 0x80, 0x80, 0xB5);
const GFXColor kLabelForeground = MakeGFXColor(0x08, 0x08, 0x08, 0xFF);
const GFXColor kButtonBlue = MakeGFXColor(0x10, 0x20, 0x80, 0xFF);
const GFXColor kButtonForeground = MakeGFXColor(0x80, 0x80, 0x80, 0xFF);
const u8 kOpaque = 255;
const float kTextHeight = 0.6f;
// Where an element lies, in the viewport's units: -1 to 1 across, its centre given.
struct ElementBox {
    float fX, fY, fWidth, fHeight;
};
const ElementBox kLabelBox = {0.0f, 0.82f, 1.2f, 0.2f};
const ElementBox kButtonBox = {0.0f, -0.75f, 0.7f, 0.2f};
// The settings panel low on the left, over the grass, clear of the walker and the boxes: a list whose rows the
// user's AI fills, an edit box, a slider and a check box, stacked.
const char kListTag[] = "Rows";
const char kEditTag[] = "Name";
const char kSliderTag[] = "Volume";
const char kCheckTag[] = "Shadows";
const char kEditText[] = "Veltane";
const char kCheckText[] = "Click me";
const ElementBox kListBox = {-0.7f, -0.42f, 0.5f, 0.36f};
const ElementBox kEditBox = {-0.7f, -0.69f, 0.5f, 0.12f};
const ElementBox kSliderBox = {-0.7f, -0.8f, 0.5f, 0.06f};
const ElementBox kCheckBox = {-0.7f, -0.91f, 0.5f, 0.1f};
// A row a quarter of the list high, even rows pale, odd rows slate, the list's back dark: on the screen (224, 224,
// 224), (64, 96, 160) and (32, 32, 32).
const float kListRowHeight = 0.25f;
const GFXColor kListBack = MakeGFXColor(0x10, 0x10, 0x10, 0xFF);
const GFXColor kRowEven = MakeGFXColor(0x70, 0x70, 0x70, 0xFF);
const GFXColor kRowOdd = MakeGFXColor(0x20, 0x30, 0x50, 0xFF);
const GFXColor kFieldBack = MakeGFXColor(0x78, 0x78, 0x70, 0xFF);
const GFXColor kDarkText = MakeGFXColor(0x08, 0x08, 0x08, 0xFF);
const s16 kSliderMax = 100;
const s16 kSliderValue = 60;

// The cube's clip places it: up by kBobHeight from where it turns at the middle key frame and back down at the last.
bool AddBobKeys(AnimCurve& curve) {
    curve.SetKeyType(AnimCurve::kKeyTypeVector3);
    return curve.AddKey(0, kCubePosition) &&
           curve.AddKey(kBobKeyFrames / 2, kCubePosition + Vector3(0, kBobHeight, 0)) &&
           curve.AddKey(kBobKeyFrames, kCubePosition);
}

// Makes an element opaque, with antialiased text, where the box says and in these colours.
void FillElement(HUDTemplate::ElementDesc& element, u32 flags, const ElementBox& box, GFXColor background,
                 GFXColor foreground) {
    element.iFlags = flags | HUDElement::kFlagTextAntialiasing;
    element.iOpacity = kOpaque;
    element.oPosition = Vector2(box.fX, box.fY);
    element.oSize = Vector2(box.fWidth, box.fHeight);
    element.oBackgroundColor = background;
    element.oForegroundColor = foreground;
}

// Centres the text in its element, in the font, which the text holds a reference on.
void FillText(HUDTemplate::TextDesc& text, const char* content, GFXFont* font) {
    text.oText = content;
    text.fHeight = kTextHeight;
    text.iAlignmentH = HUDElement::kAlignCenter;
    text.iAlignmentV = HUDElement::kAlignCenter;
    text.pFont = font;
}

// The action's one command: the button's background becomes orange, (255, 136, 0) on the screen, opaque: half
// scale as every HUD colour. Each argument is its kind and length in angle brackets, then its text; kind 4 is a
// tag, kind 1 a number.
std::string TurnOrangeCommand() {
    char command[96];
    std::snprintf(command, sizeof(command), "<%u><4,%u>%s<1,3>128<1,2>68<1,1>0<1,3>255",
                  unsigned(HUDAction::kCommandTypeSetBackgroundColor), unsigned(std::strlen(kButtonTag)),
                  kButtonTag);
    return command;
}

// The font: a picture of 16 x 16 cells, one per glyph code (the code page's byte), glyph 0 at the top left. The
// demo draws its glyphs from a 5 x 7 dot pattern, each dot 2 x 2 pixels, in white with an alpha channel, so the
// HUD's text colour tints them.
const u32 kFontCellsPerRow = 16;
const u32 kFontCellSize = 16;
const u32 kFontPictureSize = kFontCellsPerRow * kFontCellSize;
const u32 kFontBytesPerPixel = 4;
const u32 kGlyphColumns = 5;
const u32 kGlyphRows = 7;
const u32 kGlyphDotSize = 2;
const u32 kGlyphLeft = 2;
const u32 kGlyphTop = 1;
// The used part of a cell: the glyph and a column of dots on each side; a space is narrower.
const float kGlyphWidth = float(kGlyphLeft * 2 + kGlyphColumns * kGlyphDotSize) / kFontCellSize;
const float kSpaceWidth = 0.4f;
// The dots of the characters of the demo's texts, a row of five bits each, the top row first.
struct GlyphDots {
    char cCharacter;
    u8 aRows[kGlyphRows];
};
const GlyphDots kGlyphs[] = {
    {'C', {0x0E, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0E}}, {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0A, 0x04}},
    {'a', {0x00, 0x00, 0x0E, 0x01, 0x0F, 0x11, 0x0F}}, {'c', {0x00, 0x00, 0x0E, 0x10, 0x10, 0x11, 0x0E}},
    {'d', {0x01, 0x01, 0x0D, 0x13, 0x11, 0x11, 0x0F}}, {'e', {0x00, 0x00, 0x0E, 0x11, 0x1F, 0x10, 0x0E}},
    {'i', {0x04, 0x00, 0x0C, 0x04, 0x04, 0x04, 0x0E}}, {'k', {0x10, 0x10, 0x12, 0x14, 0x18, 0x14, 0x12}},
    {'l', {0x0C, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0E}}, {'m', {0x00, 0x00, 0x1A, 0x15, 0x15, 0x11, 0x11}},
    {'n', {0x00, 0x00, 0x16, 0x19, 0x11, 0x11, 0x11}}, {'o', {0x00, 0x00, 0x0E, 0x11, 0x11, 0x11, 0x0E}},
    {'t', {0x08, 0x08, 0x1C, 0x08, 0x08, 0x09, 0x06}},
};


// One face of the cube: its outward normal and two edges, chosen so that the corners run counter-clockwise seen
// from outside.
struct CubeFace {
    float aNormal[3];
    float aRight[3];
    float aUp[3];
};
const CubeFace kCubeFaces[] = {
    {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},    // front
    {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}},  // back
    {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}},   // right
    {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},   // left
    {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}},   // top
    {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},   // bottom
};
const u32 kCornersPerFace = 4;
const u32 kIndicesPerFace = 6;
const u32 kFaceCount = sizeof(kCubeFaces) / sizeof(kCubeFaces[0]);
// The two triangles of a face over its corners 0 (bottom left), 1, 2 and 3 (top left).
const u16 kFaceIndices[kIndicesPerFace] = {0, 1, 2, 0, 2, 3};
const float kCornerSigns[kCornersPerFace][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};

// The texture coordinate of a face's edge (-1 or 1): the centre of the first or the last texel.
float TexelCentreCoordinate(float edge) {
    const float texel = 1.0f / float(DemoWriter::kTextureSize);
    return 0.5f * texel + 0.5f * (edge + 1.0f) * (1.0f - texel);
}

// Writes `count` floats into a component of one vertex.
void SetComponent(GFXVertexBuffer* buffer, u32 vertex, u32 component, const float* values, u32 count) {
    u8* at = buffer->GetVertexData() + vertex * buffer->GetStride() + buffer->GetComponentOffset(component);
    std::memcpy(at, values, count * sizeof(float));
}

}  // namespace

DemoWriter::DemoWriter(const std::string& scriptFolder, const std::string& outputFolder)
    : sScriptFolder(scriptFolder + "/"), sOutputFolder(outputFolder + "/") {}

bool DemoWriter::WriteDemo() {
    if (!BeginGame(kDemoGame)) return false;
    // The user's AI hears from the sensor box and from the other players of its session by events of the game's
    // own; it steps into the session its network configuration names a frame at a time.
    static const HandlerDesc kUserHandlers[] = {{"onInit", "", false},
                                                {"onTriggerEntered", "nOtherSensorID", true},
                                                {"onEnterFrame", "", false},
                                                {"onUserEnterSession", "nUserID", false},
                                                {"onUserLeaveSession", "nUserID", false},
                                                {"onPeerMessage", "nFromUserID, sText", true}};
    static const HandlerDesc kCubeHandlers[] = {{"onInit", "", false}, {"onEnterFrame", "", false}};
    Held<AIModel> userAI(WriteAIModel(kDemoAI, kUserHandlers, sizeof(kUserHandlers) / sizeof(kUserHandlers[0])));
    Held<AIModel> cubeAI(WriteAIModel(kCubeAI, kCubeHandlers, 2));
    if (!userAI.Get() || !cubeAI.Get() || !WriteTexture(kTextureName) || !WriteFont(kFontName) ||
        !WriteTourResources())
        return false;
    Held<AIModel> mediaAI(WriteMediaResources());
    Held<GFXMaterial> material(WriteMaterial(kMaterialName, kTextureName));
    Held<GFXMesh> mesh(WriteCubeMesh(kMeshName, kCubeHalfSide));
    Held<AnimBank> bank(WriteAnimBank(kBankName, kClipName, kCubeChannel, AnimTrack::kTypeTranslation, AddBobKeys));
    return mediaAI.Get() && material.Get() && mesh.Get() && bank.Get() && WriteHUDTemplate(kHUDName) &&
           WriteMainScene(mesh.Get(), material.Get(), cubeAI.Get(), bank.Get()) &&
           WriteGame(kDemoGame, userAI.Get(), kSceneName, mediaAI.Get());
}

bool DemoWriter::BeginGame(const std::string& folder) {
    sWorkFolder = sOutputFolder + folder + "/";
    for (const char* resourceFolder : kResourceFolders) {
        if (!FileUtils::CreateDirectory(String((sWorkFolder + resourceFolder).c_str())))
            return Fail("cannot create " + sWorkFolder + resourceFolder);
    }
    Kernel::GetInstance()->SetWorkPath(String(sWorkFolder.c_str()));
    return true;
}

AIModel* DemoWriter::WriteAIModel(const char* name, const HandlerDesc* handlers, unsigned handlerCount) {
    AIModel* model = static_cast<AIModel*>(Resources()->CreatePersistantResource(Resource::kTypeAIModel, String(name)));
    if (!model) {
        Fail(std::string("cannot create the AI model ") + name);
        return nullptr;
    }
    bool written = true;
    for (unsigned i = 0; i < handlerCount && written; ++i) {
        const HandlerDesc& handler = handlers[i];
        const std::string memberName = std::string(name) + "_" + handler.sName;
        std::string body;
        written = ReadText(sScriptFolder + memberName + ".lua", body) &&
                  model->AddHandler(String(handler.sName), String(handler.sParameters), handler.bCustom,
                                    String("Veltane"), String(body.c_str())) &&
                  CompileScript(std::string(name) + "_Handler_" + handler.sName);
        if (!written) Fail("cannot write the handler " + memberName);
    }
    if (written && !model->Save()) written = Fail(std::string("cannot save the AI model ") + name);
    if (!written) {
        model->Release();
        return nullptr;
    }
    return model;
}

bool DemoWriter::CompileScript(const std::string& scriptName) {
    const std::string source = sWorkFolder + "Resources/Scripts/" + scriptName + ".lua";
    std::string text;
    if (!ReadText(source, text)) return false;
    lua_State* state = luaL_newstate();
    if (!state) return Fail("cannot start Lua");
    std::string byteCode;
    const bool compiled = luaL_loadbuffer(state, text.data(), text.size(), scriptName.c_str()) == 0;
    if (!compiled) {
        Fail(std::string(lua_tostring(state, -1)));
    } else {
        lua_dump(
            state,
            [](lua_State*, const void* data, size_t size, void* out) {
                static_cast<std::string*>(out)->append(static_cast<const char*>(data), size);
                return 0;
            },
            &byteCode);
    }
    lua_close(state);
    if (!compiled) return false;
    std::string target = source;
    target.back() = 'b';
    std::ofstream out(target, std::ios::binary);
    out.write(byteCode.data(), std::streamsize(byteCode.size()));
    out.close();
    return out.good() || Fail("cannot write " + target);
}

bool DemoWriter::WriteTexture(const char* name) {
    std::vector<u8> pixels(kTextureSize * kTextureSize * kBytesPerPixel);
    const unsigned half = kTextureSize / 2;
    for (unsigned y = 0; y < kTextureSize; ++y) {
        for (unsigned x = 0; x < kTextureSize; ++x) {
            const unsigned quarter = (y >= half ? 2 : 0) + (x >= half ? 1 : 0);
            std::memcpy(&pixels[(y * kTextureSize + x) * kBytesPerPixel], kTextureColors[quarter], kBytesPerPixel);
        }
    }
    return WriteImage(name, kTextureSize, kTextureSize, kBytesPerPixel, pixels.data());
}

bool DemoWriter::WriteImage(const char* name, unsigned width, unsigned height, unsigned channels,
                            const unsigned char* pixels) {
    const std::string path = sWorkFolder + "Resources/Textures/" + name + ".tga";
    if (!ImageUtils::WriteTGA(path.c_str(), width, height, channels, pixels, false, false))
        return Fail("cannot write " + path);
    return true;
}

bool DemoWriter::WriteFont(const char* name) {
    // The picture, rows from its top; the file stores them from the bottom.
    std::vector<u8> picture(kFontPictureSize * kFontPictureSize * kFontBytesPerPixel, 0);
    Held<GFXFont> font(static_cast<GFXFont*>(Resources()->CreatePersistantResource(Resource::kTypeFont, String(name))));
    Held<GFXTexture> texture(
        static_cast<GFXTexture*>(Resources()->CreatePersistantResource(Resource::kTypeTexture, String(name))));
    if (!font.Get() || !texture.Get()) return Fail(std::string("cannot create the font ") + name);
    font.Get()->SetType(GFXFont::kFontTypeTexture);
    font.Get()->StaticFontSetCodePage(GFXFont::kCodePageANSI);
    font.Get()->StaticFontSetTexture(texture.Get());
    for (u32 glyph = 0; glyph < GFXFont::kGlyphCount; ++glyph) font.Get()->StaticFontSetGlyphWidth(u8(glyph), 0.0f);
    font.Get()->StaticFontSetGlyphWidth(u8(' '), kSpaceWidth);
    for (const GlyphDots& dots : kGlyphs) {
        const u8 glyph = u8(dots.cCharacter);
        font.Get()->StaticFontSetGlyphWidth(glyph, kGlyphWidth);
        const u32 cellLeft = (glyph % kFontCellsPerRow) * kFontCellSize + kGlyphLeft;
        const u32 cellTop = (glyph / kFontCellsPerRow) * kFontCellSize + kGlyphTop;
        for (u32 row = 0; row < kGlyphRows * kGlyphDotSize; ++row)
            for (u32 column = 0; column < kGlyphColumns * kGlyphDotSize; ++column) {
                if (!(dots.aRows[row / kGlyphDotSize] & (0x10 >> (column / kGlyphDotSize)))) continue;
                const u32 top = cellTop + row;
                u8* pixel = &picture[((kFontPictureSize - 1 - top) * kFontPictureSize + cellLeft + column) *
                                     kFontBytesPerPixel];
                std::memset(pixel, 0xFF, kFontBytesPerPixel);
            }
    }
    const std::string path = sWorkFolder + "Resources/Textures/" + name + ".tga";
    if (!ImageUtils::WriteTGA(path.c_str(), kFontPictureSize, kFontPictureSize, kFontBytesPerPixel, picture.data(),
                              false, false))
        return Fail("cannot write " + path);
    return font.Get()->Save() || Fail(std::string("cannot save the font ") + name);
}

GFXMaterial* DemoWriter::WriteMaterial(const char* name, const char* textureName, bool castsShadows) {
    GFXMaterial* material =
        static_cast<GFXMaterial*>(Resources()->CreatePersistantResource(Resource::kTypeMaterial, String(name)));
    if (!material) {
        Fail(std::string("cannot create the material ") + name);
        return nullptr;
    }
    // The texture's file is already written: the material only names it.
    Held<GFXTexture> texture(static_cast<GFXTexture*>(
        Resources()->CreatePersistantResource(Resource::kTypeTexture, String(textureName))));
    material->SetBaseMap(texture.Get());
    material->SetDynLightingReceiver(true);
    material->SetDynLightingShadowCaster(castsShadows);
    material->SetUseDepthWrite(true);
    material->SetDiffuseColor(kWhite);
    material->SetAmbientColor(kWhite);
    material->SetOpacity(kOpaque);
    if (!texture.Get() || !material->Save()) {
        Fail(std::string("cannot save the material ") + name);
        material->Release();
        return nullptr;
    }
    return material;
}

GFXMesh* DemoWriter::WriteCubeMesh(const char* name, float halfSide) {
    return WriteBoxMesh(name, Vector3(halfSide, halfSide, halfSide), Vector3(0, 0, 0), nullptr);
}

GFXMesh* DemoWriter::WriteBoxMesh(const char* name, const Vector3& halfSize, const Vector3& centre,
                                  GFXSkeleton* skeleton) {
    GFXMesh* mesh = static_cast<GFXMesh*>(Resources()->CreatePersistantResource(Resource::kTypeMesh, String(name)));
    GFXVertexBuffer* vertices = nullptr;
    GFXIndexBuffer* indices = nullptr;
    const u32 vertexCount = kFaceCount * kCornersPerFace;
    const u32 indexCount = kFaceCount * kIndicesPerFace;
    const bool skinned = skeleton && skeleton->GetJointCount() >= 2;
    const u8 format = skinned ? GFXVertexBuffer::kVertexFormatPNT0W : GFXVertexBuffer::kVertexFormatPNT0;
    bool written = mesh && GFXVertexBuffer::Create(format, GFXVertexBuffer::kUsageStatic, vertexCount, vertices) &&
                   GFXIndexBuffer::Create(sizeof(u16), GFXIndexBuffer::kUsageStatic, indexCount, indices) &&
                   indices->Lock(GFXIndexBuffer::kLockModeWrite, 0, 0, 0);
    if (written) {
        u16* index = reinterpret_cast<u16*>(indices->GetLockPointer());
        for (u32 face = 0; face < kFaceCount; ++face) {
            const CubeFace& f = kCubeFaces[face];
            for (u32 corner = 0; corner < kCornersPerFace; ++corner) {
                const float s = kCornerSigns[corner][0], t = kCornerSigns[corner][1];
                const float halves[3] = {halfSize.x, halfSize.y, halfSize.z};
                const float centres[3] = {centre.x, centre.y, centre.z};
                float position[3];
                for (int axis = 0; axis < 3; ++axis)
                    position[axis] =
                        centres[axis] + halves[axis] * (f.aNormal[axis] + s * f.aRight[axis] + t * f.aUp[axis]);
                // The whole texture on every face, from the first texel's centre to the last one's: the
                // filter never reaches across the edge into the texels of the other side.
                const float uv[2] = {TexelCentreCoordinate(s), TexelCentreCoordinate(t)};
                const u32 vertex = face * kCornersPerFace + corner;
                SetComponent(vertices, vertex, GFXVertexBuffer::kComponentPosition, position, 3);
                SetComponent(vertices, vertex, GFXVertexBuffer::kComponentNormal, f.aNormal, 3);
                SetComponent(vertices, vertex, GFXVertexBuffer::kComponentTexCoord0, uv, 2);
                if (skinned) {
                    // Wholly the lower joint below the middle, wholly the upper one above it.
                    u8* at = vertices->GetVertexData() + vertex * vertices->GetStride();
                    const u8 weights[4] = {255, 0, 0, 0};
                    const u8 joints[4] = {u8(position[1] < centre.y ? 0 : 1), 0, 0, 0};
                    std::memcpy(at + vertices->GetComponentOffset(GFXVertexBuffer::kComponentWeights), weights, 4);
                    std::memcpy(at + vertices->GetComponentOffset(GFXVertexBuffer::kComponentJointIndices), joints,
                                4);
                }
            }
            for (u32 i = 0; i < kIndicesPerFace; ++i) *index++ = u16(face * kCornersPerFace + kFaceIndices[i]);
        }
        indices->Unlock();
        GFXMeshSubset* subset = mesh->CreateSubset();
        written = subset != nullptr;
        if (written) {
            subset->SetPrimitiveType(GFXMeshSubset::kPrimitiveTypeTriangleList);
            subset->SetVB(vertices);
            subset->SetIB(indices);
            subset->ComputeBoundingBox();
            if (skinned) {
                // The subset's joint 0 is the skeleton's lowest joint in the bind pose, its joint 1 the highest.
                u32 lowest = 0, highest = 0;
                for (u32 j = 1; j < skeleton->GetJointCount(); ++j) {
                    const float y = skeleton->GetJointAt(j).vAbsoluteTranslation.y;
                    if (y < skeleton->GetJointAt(lowest).vAbsoluteTranslation.y) lowest = j;
                    if (y > skeleton->GetJointAt(highest).vAbsoluteTranslation.y) highest = j;
                }
                written = subset->AddInfluencingJoint(skeleton->GetJointKeyAt(lowest)) &&
                          subset->AddInfluencingJoint(skeleton->GetJointKeyAt(highest));
                subset->ComputeInfluencingJointsIndices(skeleton);
                mesh->SetSkeleton(skeleton);
            }
        }
    }
    if (vertices) vertices->Release();
    if (indices) indices->Release();
    if (written && !mesh->Save()) written = false;
    if (!written) {
        Fail(std::string("cannot write the mesh ") + name);
        if (mesh) mesh->Release();
        return nullptr;
    }
    return mesh;
}

bool DemoWriter::WriteHUDTemplate(const char* name) {
    Held<HUDTemplate> hud(
        static_cast<HUDTemplate*>(Resources()->CreatePersistantResource(Resource::kTypeHUDTemplate, String(name))));
    if (!hud.Get()) return Fail(std::string("cannot create the HUD template ") + name);

    HUDTemplate::ElementDesc* label = hud.Get()->CreateElement(String(kLabelTag), HUDElement::kTypeLabel);
    HUDTemplate::ElementDesc* button = hud.Get()->CreateElement(String(kButtonTag), HUDElement::kTypeButton);
    HUDTemplate::ActionDesc* turnOrange = hud.Get()->CreateAction(String(kTurnOrangeAction));
    if (!label || !button || !turnOrange) return Fail("cannot fill the HUD template");
    // Each text holds a reference of its own on the font: the lookup gives one, the second is taken here.
    GFXFont* font = static_cast<GFXFont*>(Resources()->GetResource(Resource::kTypeFont, String(kFontName)));
    if (!font) return Fail("cannot find the font of the HUD template");
    font->AddRef();

    FillElement(*label, HUDElement::kFlagVisible | HUDElement::kFlagIgnoredByMouse, kLabelBox, kLabelBackground,
                kLabelForeground);
    FillText(label->oLabel, kLabelText, font);
    FillElement(*button, HUDElement::kFlagVisible | HUDElement::kFlagActive, kButtonBox, kButtonBlue,
                kButtonForeground);
    FillText(button->oButton, kButtonText, font);
    button->oButtonOnClickAction = kTurnOrangeAction;
    turnOrange->aCommands.Add(String(TurnOrangeCommand().c_str()));
    if (!WriteHUDSettings(*hud.Get(), font) || !WriteHUDSession(*hud.Get(), font)) return false;

    return hud.Get()->Save() || Fail(std::string("cannot save the HUD template ") + name);
}

bool DemoWriter::WriteHUDSettings(HUDTemplate& hud, GFXFont* font) {
    HUDTemplate::ElementDesc* list = hud.CreateElement(String(kListTag), HUDElement::kTypeList);
    HUDTemplate::ElementDesc* edit = hud.CreateElement(String(kEditTag), HUDElement::kTypeEdit);
    HUDTemplate::ElementDesc* slider = hud.CreateElement(String(kSliderTag), HUDElement::kTypeSlider);
    HUDTemplate::ElementDesc* check = hud.CreateElement(String(kCheckTag), HUDElement::kTypeCheck);
    if (!list || !edit || !slider || !check) return Fail("cannot fill the HUD template's settings");
    const u32 shown = HUDElement::kFlagVisible | HUDElement::kFlagActive;

    FillElement(*list, shown, kListBox, kListBack, kDarkText);
    list->SetListFont(font);
    list->fListTextHeight = kTextHeight;
    list->fListItemsHeight = kListRowHeight;
    list->oListItemsBackgroundColorEven = kRowEven;
    list->oListItemsBackgroundColorOdd = kRowOdd;
    list->oListItemsBackgroundColorSelected = kButtonBlue;
    list->oListItemsForegroundColorSelected = kWhite;
    list->iListFlags = HUDElement::kListFlagSingleSelection;

    // The setters take references of their own; the texts filled above hold the one they were given.
    FillElement(*edit, shown | HUDElement::kFlagFocusable, kEditBox, kFieldBack, kDarkText);
    FillText(edit->oEdit, kEditText, nullptr);
    edit->oEdit.iAlignmentH = HUDElement::kAlignLeft;
    edit->SetEditFont(font);

    FillElement(*slider, shown, kSliderBox, kFieldBack, kButtonBlue);
    slider->iSliderMax = kSliderMax;
    slider->iSliderValue = kSliderValue;

    FillElement(*check, shown, kCheckBox, kFieldBack, kDarkText);
    FillText(check->oCheck, kCheckText, nullptr);
    check->oCheck.iAlignmentH = HUDElement::kAlignLeft;
    check->SetCheckFont(font);
    return true;
}

AnimBank* DemoWriter::WriteAnimBank(const char* name, const char* clipName, const char* channelName,
                                     unsigned trackType, bool (*addKeys)(AnimCurve& curve)) {
    Held<AnimClip> clip(
        static_cast<AnimClip*>(Resources()->CreatePersistantResource(Resource::kTypeAnimClip, String(clipName))));
    AnimBank* bank = static_cast<AnimBank*>(Resources()->CreatePersistantResource(Resource::kTypeAnimBank, String(name)));
    bool written = clip.Get() && bank && clip.Get()->AddChannel(String(channelName));
    AnimChannel* channel = written ? clip.Get()->GetChannel(Crc32::Compute(String(channelName))) : nullptr;
    const AnimTrack::Type type = AnimTrack::Type(trackType);
    written = channel && channel->AddTrack(type);
    if (written) {
        written = addKeys(channel->GetTrack(type)->GetCurve());
        clip.Get()->ComputeKeyFrameRange();
    }
    written = written && clip.Get()->Save() && bank->SetClip(0, clip.Get()) && bank->Save();
    if (!written) {
        if (bank) bank->Release();
        Fail(std::string("cannot write the animation bank ") + name);
        return nullptr;
    }
    return bank;
}

bool DemoWriter::WriteMainScene(GFXMesh* mesh, GFXMaterial* material, AIModel* cubeAI, AnimBank* bank) {
    Scene* scene = Kernel::GetInstance()->pSceneFactory->GetScene(String(kSceneName));
    if (!scene) return Fail("cannot create the scene Main");
    scene->oBackgroundColor = kClearColor;
    scene->oAmbientColor = kAmbientColor;

    // Cameras and lights look along their -Z.
    Object* camera = scene->CreateObject(Object::kTypeCamera);
    Object* light = scene->CreateObject(Object::kTypeLight);
    Object* cube = scene->CreateObject(Object::kTypeShape);
    bool written = camera && light && cube;
    if (written) {
        ObjectCameraAttributes* lens = static_cast<ObjectCameraAttributes*>(camera->GetAttributes(Object::kTypeCamera));
        lens->fFieldOfView = kCameraHalfViewDegrees * kPi / 180.0f;
        lens->fNearDistance = kCameraNear;
        lens->fFarDistance = kCameraFar;
        camera->oTransform.SetTranslation(kCameraPosition, kParentSpace);
        camera->oTransform.Target(kCameraTarget, kUp, 1.0f, kGlobalSpace);
        camera->iStatusFlags |= Object::kStatusVisible;
        scene->SetActiveCamera(camera);

        ObjectLightAttributes* lamp = static_cast<ObjectLightAttributes*>(light->GetAttributes(Object::kTypeLight));
        lamp->SetType(GFXLight::kLightTypeDirectional);
        lamp->iFlags = ObjectLightAttributes::kFlagDynamic | ObjectLightAttributes::kFlagDynamicSetting |
                       ObjectLightAttributes::kFlagActive;
        lamp->iColor = kLightColor;
        light->oTransform.SetTranslation(kLightPosition, kParentSpace);
        light->oTransform.Target(kLightPosition + kLightDirection, kUp, 1.0f, kGlobalSpace);
        light->iStatusFlags |= Object::kStatusVisible;

        ObjectShapeAttributes* shape = static_cast<ObjectShapeAttributes*>(cube->GetAttributes(Object::kTypeShape));
        written = shape->CreateMeshInstance(mesh);
        if (written) shape->GetMeshInstance()->SetMaterial(0, material);
        cube->oTransform.SetTranslation(kCubePosition, kParentSpace);
        cube->iStatusFlags |= Object::kStatusVisible;
        written = written && cube->CreateAIController() && cube->GetAIController()->AddAIInstance(cubeAI);
        // The cube bobs up and down by the bank's clip; its AI sets the speed and mode when it starts.
        written = written && cube->CreateAnimController();
        if (written) {
            cube->pAnimController->SetAnimBank(bank);
            cube->pAnimController->SetObjectChannel(String(kCubeChannel));
        }
        cube->UpdateBoundingBox();
    }
    written = written && WriteTour(scene) && scene->Save();
    scene->Release();
    return written || Fail("cannot write the scene Main");
}

bool DemoWriter::WriteGame(const char* name, AIModel* userAI, const char* sceneName, AIModel* secondUserAI) {
    Game* game = new Game;
    game->oName = name;
    // Scripts reach only the scenes their game references.
    if (sceneName) game->AddReferencedScene(String(sceneName), 0);
    const bool written = game->AddPlayerMainAIModel(userAI) &&
                         (!secondUserAI || game->AddPlayerMainAIModel(secondUserAI)) && game->Save();
    game->Release();
    return written || Fail(std::string("cannot save the game ") + name);
}

bool DemoWriter::ReadText(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Fail("cannot read " + path);
    std::ostringstream content;
    content << in.rdbuf();
    text = content.str();
    return true;
}

bool DemoWriter::Fail(const std::string& message) {
    std::fprintf(stderr, "vyrdemo: %s\n", message.c_str());
    return false;
}

}  // namespace Demo
}  // namespace Veltane
