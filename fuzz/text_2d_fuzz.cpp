// Lays arbitrary bytes out as a 2D label, as a script's text reaches the
// device: the first eight bytes choose the font type, the layout switches,
// alignments, cell height, spacing, clipping and caret, the rest is the text
// (NUL-terminated as callers hand it over). The device has its 2D ring in
// memory and no GL context, so everything but the draw call runs. Whatever
// the bytes, nothing is read outside the text, and the glyphs written stay
// inside the ring.
//
// The seeds in fuzz/corpus/text_2d are written by fuzz/make_fuzz_corpus.cpp.

#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"

#include <cstddef>
#include <cstdint>
#include <vector>

using namespace Veltane::EngineCore;

namespace {

const size_t kParameterBytes = 8;

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

// A device with its 2D ring in memory and two fonts (texture and numeric) on a texture record of no GL name.
struct Device {
    GFXDevice oDevice;
    GFXTexture* pTexture = nullptr;
    GFXFont* apFonts[2] = {nullptr, nullptr};

    Device() {
        oDevice.eDriver = GFXDevice::kDriverGL;
        oDevice.oCaps.bAlwaysTrue1 = true;
        oDevice.oCaps.bQuadPrimitives = true;
        oDevice.oInputDatas.fViewportAspect = 0.75f;
        Check(oDevice.Create2DRenderingBuffer(GFXDevice::k2DRenderingVertexCount));
        Check(GFXTexture::CreateEmpty(pTexture));
        const GFXFont::FontType types[2] = {GFXFont::kFontTypeTexture, GFXFont::kFontTypeNumericTexture};
        for (u32 i = 0; i < 2; ++i) {
            Check(GFXFont::Create(types[i], apFonts[i]));
            apFonts[i]->StaticFontSetTexture(pTexture);
            apFonts[i]->StaticFontSetCodePage(GFXFont::kCodePageISO8859_6);
            for (u32 g = 0; g < GFXFont::kGlyphCount; g += 3) apFonts[i]->StaticFontSetGlyphWidth(u8(g), 0.4f);
        }
    }
};

Device& TheDevice() {
    static Device* device = new Device;
    return *device;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kParameterBytes) return 0;
    Device& d = TheDevice();
    GFXDevice& device = d.oDevice;
    const uint8_t* p = data;
    // Only the text's own bytes and its NUL exist: a read past them is reported.
    std::vector<char> text(data + kParameterBytes, data + size);
    text.push_back(0);

    const u8 flags = p[0];
    device.oCaps.bQuadPrimitives = (flags & 0x20) == 0;
    device.i2DNextVertex = u32(p[7]) * 16;
    const bool drawn = device.Draw2DText(
        Vector2(-1.0f, -1.0f), Vector2(-1.0f + float(p[1]) / 64.0f, -1.0f + float(p[2]) / 64.0f),
        (flags & 0x40) ? 0.5f : 0.0f, text.data(), (flags & 1) != 0, (flags & 2) != 0, d.apFonts[(flags >> 2) & 1],
        0x808080FFu, p[3] % 4, float(p[4] % 32 + 1) / 64.0f, p[3] / 4 % 5, p[3] / 20 % 2 ? 4 : 0, (flags & 8) != 0,
        float(p[5] % 8) / 16.0f, float(p[5] / 8 % 8) / 32.0f, p[6] == 255 ? GFXFont::kNoCaret : u16(p[6] * 3), 0, 0,
        0, 0.0f, 0.0f, (flags & 16) ? 0.4f : 0.0f, (flags & 0x80) ? 0.3f : 0.0f, false, nullptr);
    Check(drawn);
    Check(device.i2DNextVertex <= device.p2DRenderingBuffer->GetVertexCount());
    return 0;
}
