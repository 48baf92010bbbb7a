#pragma once

// A graphics device that records the HUD's 2D calls with their arguments, and
// a kernel world around a renderer whose HUD manager draws into it: a main
// render target of the test's size, a resource factory and a HUD tree.

#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDOutput.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Rendering/RendererHUDManager.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDeviceContext.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXRenderTarget.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Resource/ResourceFactory.h"

#include <string>
#include <vector>

namespace HUDDrawTest {

using namespace Veltane::EngineCore;

// One recorded call.
struct DrawCall {
    std::string sKind;  // "rect", "round", "ellipse", "text", "begin2D", "end2D", "beginScene", "endScene",
                        // "toTexture", "fromTexture"
    Vector2 oMin, oMax;
    float fAngle = 0.0f;
    bool bFilled = false;
    GFXColor oColor = 0;
    u8 iBlendMode = 0;
    const GFXTexture* pTexture = nullptr;
    float aCrops[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // left, right, top, bottom
    Vector2 oUVOffset, oUVScale;
    u8 iAddressingU = 0, iAddressingV = 0, iFiltering = 0;
    float fRadius = 0.0f;
    std::string sText;
    bool bUTF8 = false, bRightToLeft = false, bFixedCase = false, bAntialiased = false;
    const GFXFont* pFont = nullptr;
    float fTextHeight = 0.0f, fLetterSpacing = 0.0f, fLineSpacing = 0.0f;
    u8 iAlignH = 0, iAlignV = 0;
    u16 iCursor = 0, iSelectionStart = 0, iSelectionEnd = 0;
    GFXColor oCursorColor = 0;
    float aViewport[2] = {0.0f, 0.0f};  // the render target's viewport width and height when 2D drawing began
};

// A device that is never initialised: the 2D bracket runs the device's own (so that its matrices change as in a
// frame) and every shape and text is recorded instead of drawn.
class RecordingDevice : public GFXDevice {
public:
    RecordingDevice() { oCaps.bAlwaysTrue1 = true; }  // fixed-function stages: the bracket needs no programs

    bool Draw2DBegin() override {
        DrawCall call;
        call.sKind = "begin2D";
        if (GFXRenderTarget* target = GetRenderTarget()) {
            call.aViewport[0] = target->afViewport[2];
            call.aViewport[1] = target->afViewport[3];
        }
        aCalls.push_back(call);
        if (bRefuse2D) return false;
        return GFXDevice::Draw2DBegin();
    }
    bool Draw2DEnd() override {
        Mark("end2D");
        return GFXDevice::Draw2DEnd();
    }
    bool BeginScene(bool) override {
        Mark("beginScene");
        return !bRefuseScene;
    }
    bool EndScene() override {
        Mark("endScene");
        return true;
    }
    bool EnableRenderToTexture(GFXTexture*, GFXTexture*) override {
        Mark("toTexture");
        return bRenderToTexture;
    }
    bool DisableRenderToTexture() override {
        Mark("fromTexture");
        return true;
    }
    bool Draw2DRectangle(const Vector2& a, const Vector2& b, float angle, bool filled, GFXColor colour, u8 mode,
                         const GFXTexture* texture, float cl, float cr, float ct, float cb, float ou, float ov,
                         float su, float sv, u8 au, u8 av, u8 filtering) override {
        Shape("rect", a, b, angle, filled, colour, mode, texture, cl, cr, ct, cb, ou, ov, su, sv, au, av, filtering);
        return true;
    }
    bool Draw2DEllipsoid(const Vector2& a, const Vector2& b, float angle, bool filled, GFXColor colour, u8 mode,
                         const GFXTexture* texture, float cl, float cr, float ct, float cb, float ou, float ov,
                         float su, float sv, u8 au, u8 av, u8 filtering) override {
        Shape("ellipse", a, b, angle, filled, colour, mode, texture, cl, cr, ct, cb, ou, ov, su, sv, au, av, filtering);
        return true;
    }
    bool Draw2DRoundRectangle(const Vector2& a, const Vector2& b, float angle, bool filled, GFXColor colour, u8 mode,
                              const GFXTexture* texture, float cl, float cr, float ct, float cb, float ou, float ov,
                              float su, float sv, u8 au, u8 av, u8 filtering, float radius) override {
        Shape("round", a, b, angle, filled, colour, mode, texture, cl, cr, ct, cb, ou, ov, su, sv, au, av, filtering);
        aCalls.back().fRadius = radius;
        return true;
    }
    bool Draw2DText(const Vector2& a, const Vector2& b, float angle, const char* text, bool utf8, bool rightToLeft,
                    GFXFont* font, GFXColor colour, u8 mode, float height, u8 alignH, u8 alignV, bool fixedCase,
                    float letterSpacing, float lineSpacing, u16 cursor, GFXColor cursorColour, u16 selectionStart,
                    u16 selectionEnd, float, float, float clipTop, float clipBottom, bool antialiased,
                    GFXVertexBuffer*) override {
        DrawCall call;
        call.sKind = "text";
        call.oMin = a;
        call.oMax = b;
        call.fAngle = angle;
        call.sText = text ? text : "";
        call.bUTF8 = utf8;
        call.bRightToLeft = rightToLeft;
        call.pFont = font;
        call.oColor = colour;
        call.iBlendMode = mode;
        call.fTextHeight = height;
        call.iAlignH = alignH;
        call.iAlignV = alignV;
        call.bFixedCase = fixedCase;
        call.fLetterSpacing = letterSpacing;
        call.fLineSpacing = lineSpacing;
        call.iCursor = cursor;
        call.oCursorColor = cursorColour;
        call.iSelectionStart = selectionStart;
        call.iSelectionEnd = selectionEnd;
        call.bAntialiased = antialiased;
        call.aCrops[2] = clipTop;
        call.aCrops[3] = clipBottom;
        aCalls.push_back(call);
        return true;
    }

    // The recorded calls of one kind or more ("rect", "text", ...), in order; an empty list means every shape and
    // text.
    std::vector<DrawCall> Drawn(const std::vector<std::string>& kinds = {}) const {
        std::vector<DrawCall> drawn;
        for (const DrawCall& call : aCalls) {
            const bool shape =
                call.sKind == "rect" || call.sKind == "round" || call.sKind == "ellipse" || call.sKind == "text";
            bool wanted = kinds.empty() ? shape : false;
            for (const std::string& kind : kinds) wanted |= call.sKind == kind;
            if (wanted) drawn.push_back(call);
        }
        return drawn;
    }
    // The kinds of every recorded call, in order, separated by spaces.
    std::string Kinds() const {
        std::string kinds;
        for (const DrawCall& call : aCalls) kinds += (kinds.empty() ? "" : " ") + call.sKind;
        return kinds;
    }

    std::vector<DrawCall> aCalls;
    bool bRefuse2D = false;
    bool bRefuseScene = false;
    bool bRenderToTexture = false;

private:
    void Mark(const char* kind) {
        DrawCall call;
        call.sKind = kind;
        aCalls.push_back(call);
    }
    void Shape(const char* kind, const Vector2& a, const Vector2& b, float angle, bool filled, GFXColor colour, u8 mode,
               const GFXTexture* texture, float cl, float cr, float ct, float cb, float ou, float ov, float su,
               float sv, u8 au, u8 av, u8 filtering) {
        DrawCall call;
        call.sKind = kind;
        call.oMin = a;
        call.oMax = b;
        call.fAngle = angle;
        call.bFilled = filled;
        call.oColor = colour;
        call.iBlendMode = mode;
        call.pTexture = texture;
        call.aCrops[0] = cl;
        call.aCrops[1] = cr;
        call.aCrops[2] = ct;
        call.aCrops[3] = cb;
        call.oUVOffset = Vector2(ou, ov);
        call.oUVScale = Vector2(su, sv);
        call.iAddressingU = au;
        call.iAddressingV = av;
        call.iFiltering = filtering;
        aCalls.push_back(call);
    }
};

// A render map whose colour and depth textures the test chooses (each one reference, taken over).
class TestRenderMap : public GFXRenderMap {
public:
    TestRenderMap(GFXTexture* colour, GFXTexture* depth) {
        if (pColorTexture) pColorTexture->Release();
        pColorTexture = colour;
        pDepthTexture = depth;
    }
};

// The kernel's device is the recording device, with a resource factory and a main render target of the size;
// a renderer made last, whose HUD manager is the one tested; and a tree that the test fills.
struct HUDDrawWorld {
    explicit HUDDrawWorld(u16 width = 320, u16 height = 240, s16 rotation = 0) {
        Kernel* kernel = Kernel::GetInstance();
        pPreviousDevice = kernel->pGFXDevice;
        pPreviousFactory = kernel->pResourceFactory;
        pPreviousTarget = kernel->pMainRenderTarget;
        kernel->pGFXDevice = &oDevice;
        kernel->pResourceFactory = &oFactory;
        pTarget = GFXRenderTarget::CreateWindowTarget();
        pTarget->pDeviceContext->iWidth = width;
        pTarget->pDeviceContext->iHeight = height;
        kernel->pMainRenderTarget = pTarget;
        oDevice.oInputDatas.pRenderTarget = pTarget;
        oDevice.oInputDatas.iViewportRotation = rotation;
        pRenderer = new Renderer;
        pHUD = pRenderer->GetHUDManager();
        pTree = new HUDTree;
    }
    ~HUDDrawWorld() {
        pTree->Release();
        delete pRenderer;
        oDevice.oInputDatas.pRenderTarget = nullptr;
        Kernel* kernel = Kernel::GetInstance();
        kernel->pMainRenderTarget = pPreviousTarget;
        pTarget->Release();
        kernel->pGFXDevice = pPreviousDevice;
        kernel->pResourceFactory = pPreviousFactory;
    }
    // Queues the tree and draws the frame's HUD; the recorded calls are those of this frame only.
    void DrawFrame() {
        oDevice.aCalls.clear();
        pHUD->DrawTree(pTree);
        pHUD->Draw();
    }
    // A new top-level element of the type, placed and sized in HUD units.
    HUDElement* Add(HUDElement::Type type, const Vector2& position = Vector2(0.0f, 0.0f),
                    const Vector2& size = Vector2(1.0f, 1.0f)) {
        HUDElement* element = pTree->CreateElement(type, nullptr);
        element->oPosition = position;
        element->oSize = size;
        return element;
    }
    // Moves a top-level element into the named output of the tree, made over the render map (referenced).
    HUDOutput* PutInOutput(HUDElement* element, const char* name, GFXRenderMap* map) {
        HUDOutput* output = nullptr;
        if (HUDOutput** existing = pTree->oOffscreenOutputs.Get(String(name))) {
            output = *existing;
        } else if (Memory::Alloc(output, true, __FILE__, __LINE__, 0)) {
            pTree->oOffscreenOutputs.Add(String(name), output);
            output->SetRenderMap(map);
        }
        output->AddTopLevelElement(element);
        pTree->RemoveRootElement(element);
        return output;
    }

    ResourceFactory oFactory;  // made before the renderer's resources and destroyed after them
    RecordingDevice oDevice;
    GFXRenderTarget* pTarget = nullptr;
    Renderer* pRenderer = nullptr;
    RendererHUDManager* pHUD = nullptr;
    HUDTree* pTree = nullptr;
    GFXDevice* pPreviousDevice;
    ResourceFactory* pPreviousFactory;
    GFXRenderTarget* pPreviousTarget;
};

}  // namespace HUDDrawTest
