/*
 * Checks how a material is saved, loaded, changed and searched for references, against bytes and
 * reference counts worked out by hand. OldFile writes a file of a chosen version through
 * MaterialBytes, a test puts it on disk, and a material loads it and is compared field by field.
 * The kSetters table drives the tests that treat the map setters alike, with KindBits reading the
 * flag words back as setter names and Refs turning a reference search into comparable lines. The
 * tests share one Kernel, so a device, pack name or file manager placed there has to be taken out
 * again.
 */
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "EngineCore/LowLevel/Core/FileManager.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GFXDevice.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterialTestSupport.h"
#include "EngineCore/LowLevel/Resource/ResourceTestSupport.h"

using namespace Veltane::EngineCore;
using namespace Veltane::EngineCore::MaterialTestSupport;
using FileManagerTestSupport::ReadFile;
using FileManagerTestSupport::WriteFile;
using ResourceTestSupport::LogRecorder;

namespace {

typedef GFXMaterial M;

// A space follows each byte, the last one too, so a literal compared with the result must end in a
// space, as the diffuse colour check further down does. Comparing text instead of raw strings
// makes a failing test print readable bytes.
std::string Hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    // The unsigned type matters: where char is signed, a byte such as 0xFF would be negative and
    // the shift would index before the table.
    for (unsigned char c : bytes) {
        text += digits[c >> 4];
        text += digits[c & 15];
        text += ' ';
    }
    return text;
}

// Reads pairs of digits and skips the spaces between them. Pairs may also touch, which kGolden
// needs: its literals are joined, so the last byte of one row meets the first byte of the next
// without a space. The text must consist of whole pairs of hex digits; std::stoi throws where it
// finds no digit.
std::string Unhex(const char* text) {
    std::string bytes;
    for (const char* p = text; *p;) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        bytes += static_cast<char>(std::stoi(std::string(p, 2), nullptr, 16));
        p += 2;
    }
    return bytes;
}

// Little-endian bytes of a file, field by field.
struct MaterialBytes {
    std::string s;
    // The writers return the object so that calls chain in file order, and the wider ones are
    // built from this one.
    MaterialBytes& U8(u8 v) {
        s += static_cast<char>(v);
        return *this;
    }
    // Low byte first, whatever order the machine itself uses: 0x1234 goes out as 34 12.
    MaterialBytes& U16(u16 v) { return U8(u8(v)).U8(u8(v >> 8)); }
    MaterialBytes& U32(u32 v) { return U16(u16(v)).U16(u16(v >> 16)); }
    MaterialBytes& F32(float v) {
        u32 bits;
        // Copying the bits keeps the exact pattern of the float, a NaN's as well, where a cast
        // would convert the value.
        std::memcpy(&bits, &v, 4);
        return U32(bits);
    }
    // The length comes first as four bytes, then the characters without a closing zero, so
    // "quadTex" takes 4 + 7 = 11 bytes.
    MaterialBytes& Name(const std::string& name) {
        U32(u32(name.size()));
        s += name;
        return *this;
    }
    // A colour as material files store it: red, green, blue, alpha.
    MaterialBytes& Color(GFXColor c) { return U8(u8(c >> 24)).U8(u8(c >> 16)).U8(u8(c >> 8)).U8(u8(c)); }
    // One wave record of 20 bytes. The four floats rise by one from the base, so a reader that
    // mixes up two of them gets a wrong value: a base of 100 makes the last float 103.
    MaterialBytes& WaveOf(float base) { return U8(1).U8(2).U16(3).F32(base).F32(base + 1).F32(base + 2).F32(base + 3); }
};

// A material file of any version, written field by field as the format lays them out: the oracle for the reader,
// independent of the saver.
struct OldFile {
    u8 iVersion = M::kFileVersion;
    // The effect type and the byte settings below differ from what a new material saves according
    // to kGolden, such as effect type 3 against 1 and addressing 2 against 0. A check can
    // therefore tell a field read from the file from one left alone.
    u8 iEffectType = 3;
    float afParameters[4] = {0.25f, 0.5f, 0.75f, 2.0f};
    u32 iFlags = 0;
    u32 iFlags2 = 0;
    GFXColor aColors[4] = {0x10203040, 0x50607080, 0x90A0B0C0, 0xD0E0F001};
    // The float pair is written below version 12 and the byte pair from 12 on. The two do not
    // correspond (0.5 loads as 127, the byte is 64), so a check shows which pair was read.
    float fShininess = 0.5f;
    float fOpacity = 1.0f;
    u8 iShininess = 64;
    u8 iOpacity = 200;
    u8 aExtra[4] = {11, 22, 33, 44};  // first extra byte, second extra byte, threshold, third extra byte
    float fExtraFloat = 5.5f;
    u8 iAddressing = 2;
    u8 iFiltering = 3;
    // Written in the order given and not compared with the flag bits, so a test must list just the
    // names the reader will expect for its flags, in the reader's order.
    std::vector<std::string> aNames;
    float afWaveBases[2] = {10.0f, 60.0f};  // first wave of the base and effect records; the others follow by 10
    GFXColor iFifthColor = 0x0A0B0C0D;

    // The order of the statements is the order in the file, while each condition tells from or up
    // to which version a field is present. Without names or modifiers, version 1 comes to 8 + 4 +
    // 4 + 16 + 8 = 40 bytes and version 20 to 65.
    std::string Write() const {
        MaterialBytes b;
        b.Name("QmX").U8(iVersion);
        if (iVersion < 6) {
            // A word the reader has to step over; the flags and all that follows would otherwise
            // be read from the wrong place.
            b.U32(0xDEADBEEF);
        } else {
            b.U8(iEffectType);
        }
        if (iVersion >= 14)
            for (float p : afParameters) b.F32(p);
        b.U32(iFlags);
        if (iVersion >= 20) b.U32(iFlags2);
        for (GFXColor c : aColors) b.Color(c);
        if (iVersion < 12) {
            b.F32(fShininess).F32(fOpacity);
        } else {
            b.U8(iShininess).U8(iOpacity);
        }
        if (iVersion >= 11) b.U8(aExtra[0]);
        if (iVersion >= 12) b.U8(aExtra[1]);
        if (iVersion >= 15) b.U8(aExtra[2]);
        // Present from version 17 on, yet placed before the float that is present from 16 on. A
        // version 16 file therefore goes from the threshold straight to the float.
        if (iVersion >= 17) b.U8(aExtra[3]);
        if (iVersion >= 16) b.F32(fExtraFloat);
        if (iVersion >= 4) b.U8(iAddressing).U8(iFiltering);
        for (const std::string& name : aNames) b.Name(name);
        for (int slot = 0; slot < 2; ++slot) {
            // The shift works because the effect modifier's bit lies directly above the base
            // modifier's. Below version 7 no record is written even when the bit is set, which the
            // version 5 case relies on.
            if (iVersion < 7 || !(iFlags & (M::kFlagBaseMapModifier << slot))) continue;
            if (iVersion >= 9) b.U8(7);
            if (iVersion >= 10) b.U8(0x0F);
            // With steps of 10 the base record has 10, 20, 30, 40 and 50 and the effect record 60
            // to 100. No two waves share a base, so a swapped pair shows.
            for (int wave = 0; wave < 5; ++wave) b.WaveOf(afWaveBases[slot] + 10.0f * wave);
        }
        if (iVersion >= 18) b.Color(iFifthColor);
        return b.s;
    }
};

// The rows are, in order: signature, version 20 and effect type; four parameters of 1.0; the two
// flag words; four colours; the byte settings around one float; the texture name; the fifth
// colour. That makes 9 + 16 + 8 + 16 + 12 + 11 + 4 = 76 bytes.
const char* const kGolden =
    "03 00 00 00 51 6d 58 14 01"
    "00 00 80 3f 00 00 80 3f 00 00 80 3f 00 00 80 3f"
    "21 00 00 00 01 00 00 00"
    "00 00 00 ff 3f 3f 3f ff 7f 7f 7f ff 00 00 00 ff"
    "80 ff 7f 00 00 00 00 00 80 3f 00 01"
    "07 00 00 00 71 75 61 64 54 65 78"
    "00 00 00 00";

// The references a search appends, as "type name" lines.
std::vector<std::string> Refs(const GFXMaterial* material, Resource::Type filter = Resource::kTypeAll,
                              bool onlyModified = false) {
    Array<ResourceRef, 0> references;
    material->SearchReferencedResources(filter, references, onlyModified, true);
    std::vector<std::string> lines;
    // The search's own order is kept, so the tests can check order and duplicates as well as
    // content.
    for (u32 i = 0; i < references.GetCount(); ++i)
        lines.push_back(std::to_string(references[i].iType) + " " + references[i].oName.CStr());
    return lines;
}

// Ties the current layout to fixed bytes and then closes the loop by loading the file and saving
// it again. The second save matching the first shows that the load lost nothing the saver writes.
TEST(GFXMaterial, NewMaterialWithABaseTextureSavesTheGoldenFileAndReadsItBack) {
    MaterialWorld world;
    GFXTexture* quad = world.Get<GFXTexture>(Resource::kTypeTexture, "quadTex");
    GFXMaterial* material = world.NewMaterial("golden");
    material->SetBaseMap(quad);
    ASSERT_TRUE(material->Save());
    const std::string golden = Unhex(kGolden);
    // A wrong length here points to a slip in the literal, not to the saver.
    ASSERT_EQ(golden.size(), 76u);
    EXPECT_EQ(Hex(ReadFile(world.MaterialPath("golden"))), Hex(golden));

    GFXMaterial* loaded = world.Get<GFXMaterial>(Resource::kTypeMaterial, "golden");
    ASSERT_NE(loaded, nullptr);
    // A plain texture is not animated, so fractional, negative and large times all have to give
    // the same pointer.
    for (float t : {0.0f, 0.3f, 2.75f, -0.25f, 1000.5f}) EXPECT_EQ(loaded->GetBaseMap(t), quad) << "time " << t;
    EXPECT_EQ(loaded->GetBaseMapType(), M::kTextureMapTypeTexture);
    EXPECT_EQ(loaded->GetDiffuseColor(), 0x7F7F7FFFu);
    EXPECT_EQ(loaded->GetAmbientColor(), 0x3F3F3FFFu);
    // Loading fills the fields but must not leave the material marked as changed.
    EXPECT_FALSE(loaded->HasBeenModified());
    EXPECT_EQ(Refs(loaded), std::vector<std::string>{"1 quadTex"});
    EXPECT_EQ(quad->GetRefCount(), 3u) << "the world, the new material and the loaded one";

    ASSERT_TRUE(loaded->Save());
    EXPECT_EQ(Hex(ReadFile(world.MaterialPath("golden"))), Hex(golden)) << "save, load, save";

    GFXMaterial* imported = world.NewMaterial("imported");
    // The prefix belongs to the name the texture is fetched under. The file still has to equal the
    // golden bytes, where the stored name is just quadTex.
    imported->SetBaseMap(world.Get<GFXTexture>(Resource::kTypeTexture, "@@ImPOrT@@quadTex"));
    ASSERT_TRUE(imported->Save());
    EXPECT_EQ(Hex(ReadFile(world.MaterialPath("imported"))), Hex(golden)) << "names are saved without the prefix";
}

// For each row, fFile shapes an OldFile, its bytes go to disk, fBefore gives a new material some
// state, and fCheck looks at the result of the load. State set beforehand separates three outcomes
// for a field: read from the file, kept, or reset by the loader.
TEST(GFXMaterial, OlderFilesLoadWithTheirConversions) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Row {
        const char* sCase;
        std::function<void(OldFile&)> fFile;
        std::function<void(GFXMaterial*)> fBefore;  // the material's state before it loads
        // A failed ASSERT inside a check returns from that lambda alone, so the loop goes on with
        // the next row. This also needs the lambda to return nothing.
        std::function<void(const GFXMaterial*)> fCheck;
    };
    const auto none = [](GFXMaterial*) {};
    const Row rows[] = {
        {"v1: no effect type, no modes, float settings, depth write forced",
         [](OldFile& f) { f.iVersion = 1; },
         [](GFXMaterial* m) {
             // Files below version 4 have no addressing mode, so finding this unusual value
             // afterwards proves that the load left the field alone.
             m->SetTextureAddressingMode(9);
             // The file's flags are zero as well, so if depth write is on after the load, the
             // conversion turned it on.
             m->SetUseDepthWrite(false);
         },
         [](const GFXMaterial* m) {
             EXPECT_EQ(m->GetTextureEffectType(), 1);
             EXPECT_EQ(m->GetTextureAddressingMode(), 9) << "kept";
             EXPECT_EQ(m->GetTextureFilteringMode(), 1) << "kept";
             // The file has 0.5, and 0.5 * 255 = 127.5 loses its fraction. Opacity 1.0 becomes 255
             // by the same rule.
             EXPECT_EQ(m->GetShininess(), 127);
             EXPECT_EQ(m->GetOpacity(), 255);
             EXPECT_TRUE(m->GetMaterialFlags() & M::kFlagDepthWrite);
         }},
        {"v5: obsolete word dropped, effect type 1, modes read, no modifier before version 7",
         [](OldFile& f) {
             f.iVersion = 5;
             f.iFlags = M::kFlagBaseMapModifier;
         },
         none,
         [](const GFXMaterial* m) {
             EXPECT_EQ(m->GetBaseMapModifier(), nullptr);
             EXPECT_EQ(m->GetMaterialFlags() & M::kFlagBaseMapModifier, 0u) << "no modifier bit without a modifier";
             EXPECT_EQ(m->GetTextureEffectType(), 1);
             EXPECT_EQ(m->GetTextureAddressingMode(), 2);
             EXPECT_EQ(m->GetTextureFilteringMode(), 3);
             // This colour follows the flags, so a right value shows that the reader took exactly
             // the four bytes of the old word and no effect type byte.
             EXPECT_EQ(m->GetEmissiveColor(), 0x10203040u);
             EXPECT_EQ(m->GetExtraByte1(), 127) << "not in the file";
         }},
        {"v7: stored effect 0 becomes 1, parameter 0 reset, modifier without mapping type or active waves",
         [](OldFile& f) {
             f.iVersion = 7;
             f.iEffectType = 0;
             f.iFlags = M::kFlagBaseMapModifier;
         },
         [](GFXMaterial* m) { m->SetTextureEffectParameter(0, 0.3f); },
         [](const GFXMaterial* m) {
             EXPECT_EQ(m->GetTextureEffectType(), 1);
             // This version stores no parameters, yet the 0.3 set before the load is gone, so the
             // reset is done by the loader.
             EXPECT_EQ(m->GetTextureEffectParameter(0), 1.0f);
             const M::TextureMappingModifier* mod = m->GetBaseMapModifier();
             ASSERT_NE(mod, nullptr);
             EXPECT_EQ(mod->iMappingType, 0);
             EXPECT_EQ(mod->iActiveWaves, 0) << "no wave applies";
             EXPECT_EQ(mod->oUOffsetWave.fBase, 10.0f);
             // The fifth wave has the base 10 + 4 * 10 = 50, so the waves are read even though
             // none is active.
             EXPECT_EQ(mod->oFifthWave.fBase, 50.0f);
             EXPECT_EQ(m->GetEffectMapModifier(), nullptr);
         }},
        {"v8: the effect type is stored as it is",
         [](OldFile& f) { f.iVersion = 8; },
         none,
         [](const GFXMaterial* m) { EXPECT_EQ(m->GetTextureEffectType(), 3); }},
        {"v9: mapping type read, no active waves",
         [](OldFile& f) {
             f.iVersion = 9;
             f.iFlags = M::kFlagEffectMapModifier;
         },
         none,
         [](const GFXMaterial* m) {
             ASSERT_NE(m->GetEffectMapModifier(), nullptr);
             EXPECT_EQ(m->GetEffectMapModifier()->iMappingType, 7);
             EXPECT_EQ(m->GetEffectMapModifier()->iActiveWaves, 0);
             // The base modifier's bit is clear, so the effect record comes first in the file and
             // its first wave has the base 60.
             EXPECT_EQ(m->GetEffectMapModifier()->oUOffsetWave.fBase, 60.0f);
             EXPECT_EQ(m->GetBaseMapModifier(), nullptr);
         }},
        {"v10: mapping type and active waves",
         [](OldFile& f) {
             f.iVersion = 10;
             f.iFlags = M::kFlagBaseMapModifier;
         },
         none,
         [](const GFXMaterial* m) {
             ASSERT_NE(m->GetBaseMapModifier(), nullptr);
             EXPECT_EQ(m->GetBaseMapModifier()->iMappingType, 7);
             EXPECT_EQ(m->GetBaseMapModifier()->iActiveWaves, 0x0F);
         }},
        {"v11: opacity 0.5 is 127, the first extra byte is read, depth write forced",
         [](OldFile& f) {
             f.iVersion = 11;
             // Gives 127.5, stored as 127. The rows after this one go past the ends of the range:
             // -1 and NaN end at 0, and 1.5 ends at 255.
             f.fOpacity = 0.5f;
             f.fShininess = 0.0f;
         },
         none,
         [](const GFXMaterial* m) {
             EXPECT_EQ(m->GetOpacity(), 127);
             EXPECT_EQ(m->GetShininess(), 0);
             EXPECT_EQ(m->GetExtraByte1(), 11);
             EXPECT_TRUE(m->GetMaterialFlags() & M::kFlagDepthWrite);
         }},
        {"v11: opacity -1 is 0", [](OldFile& f) { f.iVersion = 11, f.fOpacity = -1.0f; }, none,
         [](const GFXMaterial* m) { EXPECT_EQ(m->GetOpacity(), 0); }},
        {"v11: opacity NaN is 0", [nan](OldFile& f) { f.iVersion = 11, f.fOpacity = nan; }, none,
         [](const GFXMaterial* m) { EXPECT_EQ(m->GetOpacity(), 0); }},
        {"v11: opacity 1.5 is 255", [](OldFile& f) { f.iVersion = 11, f.fOpacity = 1.5f; }, none,
         [](const GFXMaterial* m) { EXPECT_EQ(m->GetOpacity(), 255); }},
        {"v12: byte settings, depth write as stored",
         [](OldFile& f) { f.iVersion = 12; },
         none,
         [](const GFXMaterial* m) {
             EXPECT_EQ(m->GetShininess(), 64);
             EXPECT_EQ(m->GetOpacity(), 200);
             EXPECT_EQ(m->GetExtraByte2(), 22);
             // The file's flags are zero and stay so from version 12 on, while the same zero bits
             // came back with depth write on in the version 11 case.
             EXPECT_FALSE(m->GetMaterialFlags() & M::kFlagDepthWrite);
         }},
        {"v13: parameters kept, parameter 0 reset",
         [](OldFile& f) { f.iVersion = 13; },
         [](GFXMaterial* m) {
             m->SetTextureEffectParameter(0, 0.3f);
             m->SetTextureEffectParameter(2, 0.4f);
         },
         [](const GFXMaterial* m) {
             // Parameter 0 is reset although the file has no parameters, while parameter 2 keeps
             // the 0.4 set before the load. The next case shows that effect type 5 is exempt from
             // the reset.
             EXPECT_EQ(m->GetTextureEffectParameter(0), 1.0f);
             EXPECT_EQ(m->GetTextureEffectParameter(2), 0.4f);
         }},
        {"v13: effect type 5 keeps parameter 0",
         [](OldFile& f) { f.iVersion = 13, f.iEffectType = 5; },
         [](GFXMaterial* m) { m->SetTextureEffectParameter(0, 0.3f); },
         [](const GFXMaterial* m) { EXPECT_EQ(m->GetTextureEffectParameter(0), 0.3f); }},
        {"v14: parameters read, parameter 0 still reset",
         [](OldFile& f) { f.iVersion = 14; },
         none,
         [](const GFXMaterial* m) {
             // The file has 0.25 here, which the reset replaces with 1.0, while parameter 3 keeps
             // the file's 2.0. In the version 19 case the 0.25 stays.
             EXPECT_EQ(m->GetTextureEffectParameter(0), 1.0f);
             EXPECT_EQ(m->GetTextureEffectParameter(3), 2.0f);
         }},
        {"v16: extra float without the third extra byte",
         [](OldFile& f) { f.iVersion = 16; },
         none,
         [](const GFXMaterial* m) {
             EXPECT_EQ(m->GetOpacityThreshold(), 33);
             EXPECT_EQ(m->GetExtraFloat(), 5.5f);
             EXPECT_EQ(m->GetExtraByte3(), 0);
             // Addressing comes right after the float, so a right value shows that no byte was
             // consumed for the extra byte this version lacks.
             EXPECT_EQ(m->GetTextureAddressingMode(), 2);
         }},
        {"v17: third extra byte before the float",
         [](OldFile& f) { f.iVersion = 17; },
         none,
         [](const GFXMaterial* m) {
             EXPECT_EQ(m->GetExtraByte3(), 44);
             EXPECT_EQ(m->GetExtraFloat(), 5.5f);
             EXPECT_EQ(m->GetFifthColor(), 0u) << "not in the file";
         }},
        {"v19: no second word, no pixel map name, parameters as stored",
         [](OldFile& f) {
             f.iVersion = 19;
             f.iFlags = M::kFlagBaseMapTexture;
             f.aNames = {"quadTex"};
         },
         [](GFXMaterial* m) {
             m->SetUseZShellForTransparency(false);
             // Loading over a material that shows a pixel map: the file cannot name one.
             Resource* pix = Kernel::GetInstance()->pResourceFactory->GetResource(Resource::kTypePixelMap, "pix");
             m->SetBasePixelMap(static_cast<GFXPixelMap*>(pix));
             // The setter took a reference of its own, so the one GetResource returned is given
             // back here.
             pix->Release();
         },
         [](const GFXMaterial* m) {
             EXPECT_FALSE(m->GetMaterialFlags2() & M::kFlag2ZShellForTransparency) << "kept";
             // The z-shell bit was cleared beforehand, so zero also means that the pixel map's bit
             // went when the texture took over the slot.
             EXPECT_EQ(m->GetMaterialFlags2(), 0u);
             EXPECT_EQ(m->GetBaseMapType(), M::kTextureMapTypeTexture);
             EXPECT_EQ(m->GetTextureEffectParameter(0), 0.25f);
             EXPECT_EQ(m->GetFifthColor(), 0x0A0B0C0Du);
         }},
        {"v20: a texture bit beside another kind of the slot names no texture",
         [](OldFile& f) {
             f.iFlags = M::kFlagBaseMapTexture | M::kFlagBaseMapClip;
             // One name for two kind bits. A reader that took a name for the texture bit as well
             // would run on into the fifth colour, and the check of that colour would fail.
             f.aNames = {"clip2"};
         },
         none,
         [](const GFXMaterial* m) {
             EXPECT_EQ(m->GetBaseMapType(), M::kTextureMapTypeTextureClip);
             EXPECT_EQ(m->GetMaterialFlags() & M::kFlagBaseMapTexture, 0u);
             EXPECT_EQ(m->GetFifthColor(), 0x0A0B0C0Du);
         }},
        {"v20: five waves of each record in file order",
         [](OldFile& f) { f.iFlags = M::kFlagBaseMapModifier | M::kFlagEffectMapModifier | M::kFlagFog; },
         none,
         [](const GFXMaterial* m) {
             const M::TextureMappingModifier* base = m->GetBaseMapModifier();
             const M::TextureMappingModifier* effect = m->GetEffectMapModifier();
             ASSERT_TRUE(base && effect);
             const float bases[] = {base->oUOffsetWave.fBase, base->oVOffsetWave.fBase, base->oUScaleWave.fBase,
                                    base->oVScaleWave.fBase, base->oFifthWave.fBase};
             EXPECT_EQ(std::vector<float>(bases, bases + 5), (std::vector<float>{10, 20, 30, 40, 50}));
             EXPECT_EQ(effect->oVScaleWave.fBase, 90.0f);
             EXPECT_EQ(effect->oFifthWave.iReserved16, 3);
             // The fifth wave of the effect record has the base 60 + 40 = 100, and the frequency
             // is its last float, 100 + 3 = 103.
             EXPECT_EQ(effect->oFifthWave.fFrequency, 103.0f);
             EXPECT_TRUE(m->GetMaterialFlags() & M::kFlagFog);
             EXPECT_EQ(m->GetSpecularColor(), 0xD0E0F001u);
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.sCase);
        // A new world for each row keeps the maps and counts of one case out of the next.
        MaterialWorld world;
        world.Get<GFXTexture>(Resource::kTypeTexture, "quadTex");
        OldFile file;
        row.fFile(file);
        const std::string bytes = file.Write();
        ASSERT_TRUE(WriteFile(world.MaterialPath("old"), bytes));
        GFXMaterial* material = world.NewMaterial("old");
        // Has to run between creating and loading the material; the checks for kept and reset
        // values mean nothing otherwise.
        row.fBefore(material);
        ASSERT_TRUE(material->Load());
        row.fCheck(material);
        // An older file would be saved in the current layout and could not match its source. A
        // current file with names is left out too, because the one case of that sort sets a
        // texture bit that the load drops.
        if (file.iVersion == M::kFileVersion && file.aNames.empty()) {
            ASSERT_TRUE(material->Save());
            EXPECT_EQ(Hex(ReadFile(world.MaterialPath("old"))), Hex(bytes)) << "the saver writes the same layout";
        }
    }
}

// One map setter: the slot's kind bit it sets, and the type its objects have.
struct SetterRow {
    const char* sName;
    int iSlot;
    M::TextureMapType eKind;
    // Index of the flag word: 0 for GetMaterialFlags, 1 for GetMaterialFlags2. Both pixel map bits
    // and the effect movie's bit are in the second word, while the base movie's bit is in the
    // first.
    int iWord;
    u32 iMask;
    Resource::Type eType;
    // A plain function pointer is enough, as the macro's lambdas capture nothing and convert to
    // it.
    void (*fSet)(GFXMaterial*, Resource*);
};

// The cast is not checked at run time, so the type and cls of a row must name the same kind of
// object. A null passes through it unchanged. The setter's name is also kept as text, which the
// tests use in traces, in comparisons and as a resource name.
#define SETTER(name, slot, kind, word, mask, type, cls) \
    {#name, slot, M::kind, word, M::mask, Resource::type, [](GFXMaterial* m, Resource* r) { m->name(static_cast<cls*>(r)); }}
// Slots are numbered 0 for base, 1 for effect, 2 for normal and 3 for specular. The first two take
// five kinds of object, the last two textures and clips. A new map setter needs a row here to be
// covered by the tests that loop over this table.
const SetterRow kSetters[] = {
    SETTER(SetBaseMap, 0, kTextureMapTypeTexture, 0, kFlagBaseMapTexture, kTypeTexture, GFXTexture),
    SETTER(SetBaseMapClip, 0, kTextureMapTypeTextureClip, 0, kFlagBaseMapClip, kTypeTextureClip, GFXTextureClip),
    SETTER(SetBaseRenderMap, 0, kTextureMapTypeRenderMap, 0, kFlagBaseRenderMap, kTypeRenderMap, GFXRenderMap),
    SETTER(SetBasePixelMap, 0, kTextureMapTypePixelMap, 1, kFlag2BasePixelMap, kTypePixelMap, GFXPixelMap),
    SETTER(SetBaseMapMovie, 0, kTextureMapTypeMovie, 0, kFlagBaseMapMovie, kTypeMovie, MOVMovie),
    SETTER(SetEffectMap, 1, kTextureMapTypeTexture, 0, kFlagEffectMapTexture, kTypeTexture, GFXTexture),
    SETTER(SetEffectMapClip, 1, kTextureMapTypeTextureClip, 0, kFlagEffectMapClip, kTypeTextureClip, GFXTextureClip),
    SETTER(SetEffectRenderMap, 1, kTextureMapTypeRenderMap, 0, kFlagEffectRenderMap, kTypeRenderMap, GFXRenderMap),
    SETTER(SetEffectPixelMap, 1, kTextureMapTypePixelMap, 1, kFlag2EffectPixelMap, kTypePixelMap, GFXPixelMap),
    SETTER(SetEffectMapMovie, 1, kTextureMapTypeMovie, 1, kFlag2EffectMapMovie, kTypeMovie, MOVMovie),
    SETTER(SetNormalMap, 2, kTextureMapTypeTexture, 0, kFlagNormalMapTexture, kTypeTexture, GFXTexture),
    SETTER(SetNormalMapClip, 2, kTextureMapTypeTextureClip, 0, kFlagNormalMapClip, kTypeTextureClip, GFXTextureClip),
    SETTER(SetSpecularMap, 3, kTextureMapTypeTexture, 0, kFlagSpecularMapTexture, kTypeTexture, GFXTexture),
    SETTER(SetSpecularMapClip, 3, kTextureMapTypeTextureClip, 0, kFlagSpecularMapClip, kTypeTextureClip,
           GFXTextureClip),
};
#undef SETTER

// The kind bits of a slot that are set, as setter names.
std::vector<std::string> KindBits(const GFXMaterial* m, int slot) {
    // Indexed by a row's iWord. An empty result means a free slot, and more than one name means
    // that two kinds claim it at once.
    const u32 words[2] = {m->GetMaterialFlags(), m->GetMaterialFlags2()};
    std::vector<std::string> set;
    for (const SetterRow& row : kSetters)
        if (row.iSlot == slot && (words[row.iWord] & row.iMask)) set.push_back(row.sName);
    return set;
}

// A map object of its own, which only the world holds.
Resource* Fresh(MaterialWorld& world, Resource::Type type) {
    // The counter lives as long as the program, so a call does not get a name that an earlier call
    // used, and a reference count is not disturbed by another test step.
    static int made = 0;
    return world.Get<Resource>(type, ("object" + std::to_string(++made)).c_str());
}

// Starts from each setter in turn and tries it against the other kinds of its slot. A count of 1
// means that the world alone holds an object, and 2 means the world and the slot.
TEST(GFXMaterial, MapSettersKeepOneKindAndOneReferencePerSlot) {
    MaterialWorld world;
    for (const SetterRow& row : kSetters) {
        SCOPED_TRACE(row.sName);
        Resource* a = Fresh(world, row.eType);
        Resource* b = Fresh(world, row.eType);
        GFXMaterial* m = world.NewMaterial("slots");
        const u32 flagsBefore = m->GetMaterialFlags();

        row.fSet(m, a);
        EXPECT_EQ(KindBits(m, row.iSlot), std::vector<std::string>{row.sName});
        EXPECT_EQ(a->GetRefCount(), 2u);
        row.fSet(m, a);
        EXPECT_EQ(a->GetRefCount(), 2u) << "the same object twice keeps one reference";
        row.fSet(m, b);
        EXPECT_EQ(a->GetRefCount(), 1u);
        EXPECT_EQ(b->GetRefCount(), 2u);

        // Any other kind of the slot replaces it, and a null through any setter of the slot empties it.
        for (const SetterRow& other : kSetters) {
            if (other.iSlot != row.iSlot || &other == &row) continue;
            Resource* o = Fresh(world, other.eType);
            // Set again on each pass, because the null at the end of the pass before left the slot
            // empty.
            row.fSet(m, b);
            other.fSet(m, o);
            EXPECT_EQ(b->GetRefCount(), 1u) << other.sName;
            EXPECT_EQ(KindBits(m, row.iSlot), std::vector<std::string>{other.sName});
            // The slot now holds an object of the other kind, so the null has to release what is
            // really there, whatever type this setter normally takes.
            row.fSet(m, nullptr);
            EXPECT_EQ(o->GetRefCount(), 1u) << other.sName << " released by a null " << row.sName;
            EXPECT_TRUE(KindBits(m, row.iSlot).empty());
        }
        row.fSet(m, b);
        row.fSet(m, nullptr);
        EXPECT_EQ(b->GetRefCount(), 1u);
        EXPECT_EQ(m->GetMaterialFlags(), flagsBefore) << "no other bit moved";
        // The z-shell bit is on in a new material. Comparing the whole word also catches a pixel
        // map or movie bit left behind.
        EXPECT_EQ(m->GetMaterialFlags2(), u32(M::kFlag2ZShellForTransparency));
        row.fSet(m, a);  // held until the material goes
    }
    // Once the materials are gone, only the world holds the map objects.
    std::vector<Resource*> objects;
    for (Resource* held : world.aHeld) {
        if (held->GetType() == Resource::kTypeMaterial) {
            // Gives up the world's reference to the material, which then goes and has to release
            // the object left in its slot. Had it kept that reference, the final loop would find a
            // count of 2.
            held->Release();
        } else {
            objects.push_back(held);
        }
    }
    // The released materials have to leave the list, since their pointers may no longer be used.
    world.aHeld = objects;
    for (Resource* held : world.aHeld) EXPECT_EQ(held->GetRefCount(), 1u) << held->GetName().CStr();
}

TEST(GFXMaterial, SwitchesTouchOnlyTheirBits) {
    MaterialWorld world;
    const struct {
        const char* sName;
        void (*fSet)(GFXMaterial*, bool);
        u32 iMask;
    } switches[] = {
        {"SharpDynLighting", [](GFXMaterial* m, bool on) { m->SetUseSharpDynLighting(on); }, M::kFlagSharpDynLighting},
        {"DepthWrite", [](GFXMaterial* m, bool on) { m->SetUseDepthWrite(on); }, M::kFlagDepthWrite},
        {"AdditiveBlending", [](GFXMaterial* m, bool on) { m->SetUseAdditiveBlending(on); }, M::kFlagAdditiveBlending},
        {"DoubleSided", [](GFXMaterial* m, bool on) { m->SetDoubleSided(on); }, M::kFlagDoubleSided},
        {"Fog", [](GFXMaterial* m, bool on) { m->SetUseFog(on); }, M::kFlagFog},
        {"PreLightingReceiver", [](GFXMaterial* m, bool on) { m->SetPreLightingReceiver(on); },
         M::kFlagPreLightingReceiver},
        {"DynLightingReceiver", [](GFXMaterial* m, bool on) { m->SetDynLightingReceiver(on); },
         M::kFlagDynLightingReceiver},
        {"DynLightingShadowCaster", [](GFXMaterial* m, bool on) { m->SetDynLightingShadowCaster(on); },
         M::kFlagDynLightingShadowCaster},
        {"DynLightingShadowReceiver", [](GFXMaterial* m, bool on) { m->SetDynLightingShadowReceiver(on); },
         M::kFlagDynLightingShadowReceiver},
        {"PreLightingShadowCaster", [](GFXMaterial* m, bool on) { m->SetPreLightingShadowCaster(on); },
         M::kFlagPreLightingShadowCaster},
        {"PerPixelDynLighting", [](GFXMaterial* m, bool on) { m->SetUsePerPixelDynLighting(on); },
         M::kFlagPerPixelDynLighting},
        {"Outline", [](GFXMaterial* m, bool on) { m->SetUseOutline(on); }, M::kFlagOutline},
        {"NormalMapUseBaseMapUVs", [](GFXMaterial* m, bool on) { m->SetNormalMapUseBaseMapUVs(on); },
         M::kFlagNormalMapUseBaseMapUVs},
        {"SpecularMapUseBaseMapUVs", [](GFXMaterial* m, bool on) { m->SetSpecularMapUseBaseMapUVs(on); },
         M::kFlagSpecularMapUseBaseMapUVs},
    };
    GFXMaterial* m = world.NewMaterial("switches");
    for (const auto& s : switches) {
        SCOPED_TRACE(s.sName);
        // Some switches are on in a new material, so the switch's own bit is masked out to get the
        // expected off state. Adding the mask gives the expected on state, whatever the start was.
        const u32 before = m->GetMaterialFlags() & ~s.iMask;
        s.fSet(m, true);
        EXPECT_EQ(m->GetMaterialFlags(), before | s.iMask);
        s.fSet(m, false);
        EXPECT_EQ(m->GetMaterialFlags(), before);
    }
    m->SetUseZShellForTransparency(false);
    EXPECT_EQ(m->GetMaterialFlags2(), 0u);

    // Fresnel opacity and its inversion.
    m->SetUseFresnelInvOpacity(true);
    // Bit 30 is Fresnel opacity and bit 31 its inversion. Turning the inversion on sets both,
    // turning it off leaves bit 30, and turning opacity off clears both. Through the calls here
    // the top digit goes C, 4, C, 0, 4.
    EXPECT_EQ(m->GetMaterialFlags() & 0xC0000000u, 0xC0000000u);
    m->SetUseFresnelInvOpacity(false);
    EXPECT_EQ(m->GetMaterialFlags() & 0xC0000000u, 0x40000000u) << "Fresnel opacity stays on";
    m->SetUseFresnelInvOpacity(true);
    m->SetUseFresnelOpacity(false);
    EXPECT_EQ(m->GetMaterialFlags() & 0xC0000000u, 0u) << "both off";
    m->SetUseFresnelOpacity(true);
    EXPECT_EQ(m->GetMaterialFlags() & 0xC0000000u, 0x40000000u);

    // Pre-lighting type: bit 16 exactly for type 2.
    m->SetPreLightingType(2);
    EXPECT_TRUE(m->GetMaterialFlags() & M::kFlagPreLightingType2);
    m->SetPreLightingType(1);
    EXPECT_FALSE(m->GetMaterialFlags() & M::kFlagPreLightingType2);

    // A script's alpha mode or effect parameter index out of range writes nowhere else.
    const u32 flags = m->GetMaterialFlags();
    m->SetBaseMapAlphaMode(1);
    EXPECT_EQ(m->GetBaseMapAlphaMode(), 1);
    m->SetBaseMapAlphaMode(0xFF);
    EXPECT_EQ(m->GetBaseMapAlphaMode(), 3);
    EXPECT_EQ(m->GetMaterialFlags() & ~u32(M::kFlagBaseMapAlphaModeMask), flags & ~u32(M::kFlagBaseMapAlphaModeMask))
        << "the Fresnel bits are untouched";
    m->SetTextureEffectParameter(3, 0.5f);
    // Valid indices are 0 to 3. Index 4 is the first past the end and 255 lies far beyond it; both
    // writes have to be ignored, and reading index 4 gives 0.
    m->SetTextureEffectParameter(4, 9.0f);
    m->SetTextureEffectParameter(255, 9.0f);
    EXPECT_EQ(m->GetTextureEffectParameter(3), 0.5f);
    EXPECT_EQ(m->GetExtraFloat(), 1.0f) << "the field behind the parameters";
    EXPECT_EQ(m->GetTextureEffectParameter(4), 0.0f);
}

// A drawer keeps (material, revision) to skip its set-up: every change must show in the revision, and a setter
// repeating the value it holds must not, or the per-draw re-set of a shared material would defeat the skip.
TEST(GFXMaterial, EveryChangeGivesANewRevisionAndARepeatKeepsIt) {
    MaterialWorld world;
    GFXTexture* texture = world.Get<GFXTexture>(Resource::kTypeTexture, "revisionTex");
    M::TextureMappingModifier waving = {};
    waving.iActiveWaves = M::kActiveWaveUOffset;
    waving.oUOffsetWave.fAmplitude = 0.5f;
    // Each value has to differ from that of a new material, or the first call would not count as a
    // change. Filtering starts at 1, so 0 is used, and depth write starts on, so it is switched
    // off.
    const struct {
        const char* sName;
        std::function<void(GFXMaterial*)> fChange;
    } changes[] = {
        {"switch", [](GFXMaterial* m) { m->SetUseOutline(true); }},
        {"switch off", [](GFXMaterial* m) { m->SetUseDepthWrite(false); }},
        {"z-shell", [](GFXMaterial* m) { m->SetUseZShellForTransparency(false); }},
        {"fresnel", [](GFXMaterial* m) { m->SetUseFresnelInvOpacity(true); }},
        {"pre-lighting type", [](GFXMaterial* m) { m->SetPreLightingType(2); }},
        {"alpha mode", [](GFXMaterial* m) { m->SetBaseMapAlphaMode(2); }},
        {"effect parameter", [](GFXMaterial* m) { m->SetTextureEffectParameter(2, 0.25f); }},
        {"addressing", [](GFXMaterial* m) { m->SetTextureAddressingMode(3); }},
        {"filtering", [](GFXMaterial* m) { m->SetTextureFilteringMode(0); }},
        {"effect type", [](GFXMaterial* m) { m->SetTextureEffectType(7); }},
        {"emissive", [](GFXMaterial* m) { m->SetEmissiveColor(0x10203040u); }},
        {"ambient", [](GFXMaterial* m) { m->SetAmbientColor(0x10203040u); }},
        {"diffuse", [](GFXMaterial* m) { m->SetDiffuseColor(0x10203040u); }},
        {"specular", [](GFXMaterial* m) { m->SetSpecularColor(0x10203040u); }},
        {"opacity", [](GFXMaterial* m) { m->SetOpacity(7); }},
        {"threshold", [](GFXMaterial* m) { m->SetOpacityThreshold(7); }},
        {"shininess", [](GFXMaterial* m) { m->SetShininess(7); }},
        {"priority", [](GFXMaterial* m) { m->SetPriority(7); }},
        {"depth offset", [](GFXMaterial* m) { m->SetDepthOffset(7); }},
        {"base map", [texture](GFXMaterial* m) { m->SetBaseMap(texture); }},
        {"specular map", [texture](GFXMaterial* m) { m->SetSpecularMap(texture); }},
        {"modifier made", [](GFXMaterial* m) { m->CreateEffectMapModifier(); }},
        {"modifier set", [waving](GFXMaterial* m) { m->SetBaseMapModifier(waving); }},
    };
    std::vector<u64> seen;
    for (const auto& c : changes) {
        SCOPED_TRACE(c.sName);
        GFXMaterial* m = world.NewMaterial("revision");
        const u64 fresh = m->GetRevision();
        // Revisions are compared across materials as well. A new material can be given the address
        // of a deleted one, and a repeated revision would then make a drawer's stored pair match
        // the wrong material.
        for (u64 old : seen) EXPECT_NE(fresh, old) << "a new material repeats a revision";
        c.fChange(m);
        const u64 changed = m->GetRevision();
        EXPECT_NE(changed, fresh);
        // Stricter than the check before it: a change has to give a higher number, not just a
        // different one.
        EXPECT_GT(changed, fresh);
        c.fChange(m);
        // Setting an equal modifier again may or may not give a new revision; the test leaves that
        // open for this row.
        if (std::string(c.sName) != "modifier set") {
            EXPECT_EQ(m->GetRevision(), changed) << "the same value again";
        }
        seen.push_back(fresh);
        seen.push_back(changed);
    }

    // Taking a modifier away and emptying a slot are changes too; emptying them again is not.
    GFXMaterial* m = world.NewMaterial("revision");
    m->CreateBaseMapModifier();
    m->SetEffectMap(texture);
    u64 before = m->GetRevision();
    m->DestroyBaseMapModifier();
    EXPECT_NE(m->GetRevision(), before);
    // Read again so that the next comparison starts from the state without a modifier. It shows
    // that destroying what is already gone changes nothing.
    before = m->GetRevision();
    m->DestroyBaseMapModifier();
    EXPECT_EQ(m->GetRevision(), before);
    m->SetEffectMap(nullptr);
    EXPECT_NE(m->GetRevision(), before);
    before = m->GetRevision();
    m->SetEffectMap(nullptr);
    EXPECT_EQ(m->GetRevision(), before);

    // A modifier that exists already, changed through its setter, shows in the revision; the copy is what is kept.
    ASSERT_TRUE(m->SetBaseMapModifier(waving));
    // Changes the caller's struct alone. The material goes on with its copy of 0.5 until the next
    // call hands over 0.75.
    waving.oUOffsetWave.fAmplitude = 0.75f;
    before = m->GetRevision();
    ASSERT_TRUE(m->SetBaseMapModifier(waving));
    EXPECT_NE(m->GetRevision(), before);
    EXPECT_TRUE(m->GetMaterialFlags() & M::kFlagBaseMapModifier);
    EXPECT_EQ(m->GetBaseMapModifier()->oUOffsetWave.fAmplitude, 0.75f);

    // Reading a file writes the fields behind the setters' backs: with no map or modifier to move, only the
    // load itself can give the new revision.
    GFXMaterial* plain = world.NewMaterial("revisionPlain");
    plain->SetOpacity(7);
    ASSERT_TRUE(plain->Save());
    // Makes the value in memory differ from the file, so a 7 after Reload has come from the file.
    // The revision to compare with is taken after this change, so the change itself cannot satisfy
    // the check.
    plain->SetOpacity(9);
    before = plain->GetRevision();
    ASSERT_TRUE(plain->Reload());
    EXPECT_EQ(plain->GetOpacity(), 7);
    EXPECT_NE(plain->GetRevision(), before);
}

TEST(GFXMaterial, MapsGiveTheTextureToDraw) {
    MaterialWorld world;
    GFXTextureClip* clip = world.Get<GFXTextureClip>(Resource::kTypeTextureClip, "clip4");
    ASSERT_EQ(clip->GetTextureCount(), 4u);
    // The four frames share one second and then repeat, so the frame is the fraction of the time
    // multiplied by 4 and rounded down. 0.24 gives 0.96 and frame 0, 0.99 gives 3.96 and frame 3,
    // and -0.01 wraps to 0.99 and frame 3. A float as large as 1e30 has no fraction, which gives
    // frame 0, and NaN gives frame 0 too.
    const struct {
        float fTime;
        u32 iFrame;
    } frames[] = {{0.0f, 0},  {0.24f, 0}, {0.25f, 1},  {0.99f, 3},  {1.0f, 0},
                  {-0.01f, 3}, {2.75f, 3}, {-0.25f, 3}, {1e30f, 0}, {std::numeric_limits<float>::quiet_NaN(), 0}};
    GFXMaterial* m = world.NewMaterial("maps");
    m->SetBaseMapClip(clip);
    m->SetEffectMapClip(clip);
    for (const auto& f : frames) {
        EXPECT_EQ(clip->GetTextureAtTime(f.fTime), clip->GetTextureAt(f.iFrame)) << "time " << f.fTime;
        EXPECT_EQ(m->GetBaseMap(f.fTime), clip->GetTextureAt(f.iFrame)) << "time " << f.fTime;
        EXPECT_EQ(m->GetEffectMap(f.fTime), clip->GetTextureAt(f.iFrame)) << "time " << f.fTime;
    }
    GFXTextureClip* empty = world.Get<GFXTextureClip>(Resource::kTypeTextureClip, "clip0");
    m->SetBaseMapClip(empty);
    // A clip without frames has to give null and not index a frame that does not exist.
    EXPECT_EQ(m->GetBaseMap(0.5f), nullptr);

    GFXRenderMap* renderMap = world.Get<GFXRenderMap>(Resource::kTypeRenderMap, "rmap");
    // Checked first, because two nulls would compare equal afterwards and prove nothing.
    ASSERT_NE(renderMap->GetColorTexture(), nullptr);
    m->SetBaseRenderMap(renderMap);
    EXPECT_EQ(m->GetBaseMap(0.5f), renderMap->GetColorTexture());
    GFXPixelMap* pixelMap = world.Get<GFXPixelMap>(Resource::kTypePixelMap, "pix");
    ASSERT_NE(pixelMap->GetTexture(), nullptr);
    m->SetEffectPixelMap(pixelMap);
    EXPECT_EQ(m->GetEffectMap(0.5f), pixelMap->GetTexture());
    MOVMovie* movie = world.Get<MOVMovie>(Resource::kTypeMovie, "film");
    m->SetBaseMapMovie(movie);
    EXPECT_EQ(m->GetBaseMap(0.5f), movie->GetTexture());

    m->SetNormalMapClip(clip);
    // One frame of the clip is used here as a plain texture, so the slot has to return that very
    // frame and not the clip's first.
    m->SetSpecularMap(clip->GetTextureAt(2));
    EXPECT_EQ(m->GetNormalMap(), clip->GetTextureAt(0)) << "clips in the normal slot are not animated";
    EXPECT_EQ(m->GetSpecularMap(), clip->GetTextureAt(2));
    m->SetNormalMapClip(empty);
    m->SetSpecularMap(nullptr);
    EXPECT_EQ(m->GetNormalMap(), nullptr);
    EXPECT_EQ(m->GetSpecularMap(), nullptr);
}

TEST(GFXMaterial, EachMapRowIsLookedUpUnderThePackName) {
    MaterialWorld world;
    Kernel* kernel = Kernel::GetInstance();
    for (const SetterRow& row : kSetters) {
        SCOPED_TRACE(row.sName);
        // No pack name is pushed while this material is saved, so its file has the bare map name,
        // which is the setter's name. The loads below must put the pack name in front of it.
        GFXMaterial* saved = world.NewMaterial("rows");
        row.fSet(saved, world.Get<Resource>(row.eType, row.sName));
        ASSERT_TRUE(saved->Save());

        const std::string packed = std::string("Pack/") + row.sName;
        // Created before the load so that the lookup finds this very object. Its count of 2 below
        // is the world and the slot.
        Resource* inPack = world.Get<Resource>(row.eType, packed.c_str());
        kernel->PushPackName(String("Pack/"));
        GFXMaterial* loaded = world.NewMaterial("rows");
        const bool ok = loaded->Load();
        // Popped before the assertion, whose early return would otherwise leave the pack name in
        // place for later tests.
        kernel->PopPackName();
        ASSERT_TRUE(ok);
        EXPECT_EQ(KindBits(loaded, row.iSlot), std::vector<std::string>{row.sName});
        // A reference search reports a pixel map under the texture type, so the expected line
        // starts with 1 for both. The other kinds are listed under their own type number.
        const bool asTexture = row.eType == Resource::kTypeTexture || row.eType == Resource::kTypePixelMap;
        EXPECT_EQ(Refs(loaded), std::vector<std::string>{(asTexture ? "1 " : std::to_string(row.eType) + " ") + packed});
        EXPECT_EQ(inPack->GetRefCount(), 2u);

        // A map the factory loads for the material is held by its slot alone.
        kernel->PushPackName(String("Fresh/"));
        // Nothing has been fetched under this pack name for the row yet, so the factory has to
        // load the map. The count of 1 below shows that the reference taken during loading was
        // given up once the slot had its own.
        GFXMaterial* fresh = world.NewMaterial("rows");
        const bool freshOk = fresh->Load();
        kernel->PopPackName();
        ASSERT_TRUE(freshOk);
        const std::string freshName = std::string("Fresh/") + row.sName;
        // The search adds no reference of its own, which the expected count of 1 depends on.
        Resource* loadedMap = world.oFactory.SearchResource(row.eType, String(freshName.c_str()));
        ASSERT_NE(loadedMap, nullptr);
        EXPECT_EQ(loadedMap->GetRefCount(), 1u);
    }
}

TEST(GFXMaterial, MissingMapsWarnAndLeaveTheSlotEmpty) {
    const struct {
        u32 iFlags;
        u32 iFlags2;
        const char* sWarning;
    } rows[] = {
        {M::kFlagBaseMapTexture, 0, "Could not load texture : 'missing'"},
        {M::kFlagBaseMapClip, 0, "Could not load texture clip : 'missing'"},
        {M::kFlagBaseRenderMap, 0, "Could not load render map : 'missing'"},
        {0, M::kFlag2BasePixelMap, "Could not load pixel map : 'missing'"},
        {M::kFlagBaseMapMovie, 0, "Could not load movie : 'missing'"},
        {M::kFlagEffectMapTexture, 0, "Could not load texture : 'missing'"},
        {M::kFlagEffectMapClip, 0, "Could not load texture clip : 'missing'"},
        {M::kFlagEffectRenderMap, 0, "Could not load render map : 'missing'"},
        {0, M::kFlag2EffectPixelMap, "Could not load pixel map : 'missing'"},
        {0, M::kFlag2EffectMapMovie, "Could not load movie : 'missing'"},
        {M::kFlagNormalMapTexture, 0, "Could not load texture : 'missing'"},
        {M::kFlagNormalMapClip, 0, "Could not load texture clip : 'missing'"},
        {M::kFlagSpecularMapTexture, 0, "Could not load texture : 'missing'"},
        {M::kFlagSpecularMapClip, 0, "Could not load texture clip : 'missing'"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.sWarning);
        MaterialWorld world;
        OldFile file;
        // Fog has nothing to do with maps. It has to survive while the kind bit beside it is
        // cleared, which shows that the load does not simply drop the whole word.
        file.iFlags = row.iFlags | M::kFlagFog;
        file.iFlags2 = row.iFlags2;
        // One name is enough for all rows, because each sets a single kind bit and so the reader
        // expects a single name.
        file.aNames = {"missing"};
        ASSERT_TRUE(WriteFile(world.MaterialPath("m"), file.Write()));
        GFXMaterial* m = world.NewMaterial("m");
        // Has to exist before the load in order to record its warnings.
        LogRecorder log;
        ASSERT_TRUE(m->Load());
        EXPECT_TRUE(LogRecorder::Has(std::string("3 ") + row.sWarning));
        EXPECT_EQ(m->GetMaterialFlags(), u32(M::kFlagFog)) << "no kind bit without an object";
        EXPECT_EQ(m->GetMaterialFlags2(), 0u);
        EXPECT_TRUE(Refs(m).empty());
        EXPECT_EQ(m->GetFifthColor(), 0x0A0B0C0Du) << "loading went on";
    }
}

TEST(GFXMaterial, PlayersWithoutFragmentProgramsDropPerPixelMapsSilently) {
    OldFile file;
    // The names of the normal and specular maps cannot be found, so a lookup of either leaves a
    // trace in the log. That is how the cases tell a map that was passed over from one that was
    // tried.
    file.iFlags = M::kFlagBaseMapTexture | M::kFlagNormalMapTexture | M::kFlagSpecularMapClip;
    file.aNames = {"quadTex", "missingNormal", "missingSpecular"};
    const std::string bytes = file.Write();
    GFXDevice device;
    // Maps are passed over in the runtime mode on a device without fragment programs. The editor
    // looks them up even on such a device.
    const struct {
        const char* sCase;
        Kernel::Mode eMode;
        bool bFragmentPrograms;
        bool bLookedUp;
    } cases[] = {{"player without fragment programs", Kernel::kModeRuntime, false, false},
                 {"player with fragment programs", Kernel::kModeRuntime, true, true},
                 {"editor", Kernel::kModeEditor, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sCase);
        MaterialWorld world(c.eMode);
        device.oCaps.bFragmentPrograms = c.bFragmentPrograms;
        GFXDevice* previous = Kernel::GetInstance()->pGFXDevice;
        Kernel::GetInstance()->pGFXDevice = &device;
        ASSERT_TRUE(WriteFile(world.MaterialPath("m"), bytes));
        GFXMaterial* m = world.NewMaterial("m");
        LogRecorder log;
        const bool ok = m->Load();
        // Put back before the next assertion, whose early return would otherwise leave the kernel
        // pointing at this test's local device.
        Kernel::GetInstance()->pGFXDevice = previous;
        ASSERT_TRUE(ok);
        EXPECT_EQ(LogRecorder::Has("missingNormal"), c.bLookedUp);
        EXPECT_EQ(LogRecorder::Has("Could not load texture clip : 'missingSpecular'"), c.bLookedUp);
        EXPECT_EQ(m->GetNormalMap(), nullptr);
        // Holds in all three cases: the maps are either passed over or not found, and a slot
        // without an object must not keep its bit.
        EXPECT_EQ(m->GetMaterialFlags() & (M::kFlagNormalMapTexture | M::kFlagSpecularMapClip), 0u);
        EXPECT_EQ(Refs(m), std::vector<std::string>{"1 quadTex"});
    }
}

TEST(GFXMaterial, ReferenceSearchReportsEachResourceOnce) {
    MaterialWorld world;
    GFXTextureClip* clip = world.Get<GFXTextureClip>(Resource::kTypeTextureClip, "clip2");
    GFXMaterial* m = world.NewMaterial("refs");
    m->SetBasePixelMap(world.Get<GFXPixelMap>(Resource::kTypePixelMap, "pix"));
    m->SetEffectMapClip(clip);
    m->SetNormalMap(clip->GetTextureAt(1));
    m->SetSpecularMapClip(clip);
    // The clip is in both the effect and the specular slot, and the normal slot has its frame 1.
    // The effect slot already reports the clip and both frames, so the two later slots add
    // nothing.
    const std::vector<std::string> all = {"1 pix", "17 clip2", "1 clip2#0", "1 clip2#1"};
    EXPECT_EQ(Refs(m), all) << "slot order, a clip's frames after it, each once";
    // Filtering out the clip itself does not hide its frames, since they are textures in their own
    // right.
    EXPECT_EQ(Refs(m, Resource::kTypeTexture), (std::vector<std::string>{"1 pix", "1 clip2#0", "1 clip2#1"}));
    EXPECT_EQ(Refs(m, Resource::kTypeTextureClip), std::vector<std::string>{"17 clip2"});
    EXPECT_TRUE(Refs(m, Resource::kTypePixelMap).empty()) << "a pixel map counts as a texture";

    Array<ResourceRef, 0> references;
    EXPECT_TRUE(m->SearchReferencedResources(Resource::kTypeAll, references, false, true));
    // Searches into the array that is already filled. Entries found there are not appended again,
    // and the result tells whether anything was added.
    EXPECT_FALSE(m->SearchReferencedResources(Resource::kTypeAll, references, false, true)) << "nothing new";
    EXPECT_EQ(references.GetCount(), 4u);

    EXPECT_TRUE(Refs(m, Resource::kTypeAll, true).empty());
    // Marks a single frame. The search for modified resources then lists that frame, but neither
    // the clip around it nor its other frame.
    clip->GetTextureAt(0)->SetFlags(Resource::kFlagModified);
    EXPECT_EQ(Refs(m, Resource::kTypeAll, true), std::vector<std::string>{"1 clip2#0"});

    m->SetBaseRenderMap(world.Get<GFXRenderMap>(Resource::kTypeRenderMap, "rmap"));
    m->SetEffectMapMovie(world.Get<MOVMovie>(Resource::kTypeMovie, "film"));
    // With the clip gone from the effect slot, the normal slot reports frame 1 first. The clip in
    // the specular slot then adds itself and frame 0, as frame 1 is already listed.
    EXPECT_EQ(Refs(m), (std::vector<std::string>{"22 rmap", "16 film", "1 clip2#1", "17 clip2", "1 clip2#0"}));
}

TEST(GFXMaterial, AColourCutShortKeepsTheChannelsBeforeTheCut) {
    MaterialWorld world;
    GFXMaterial* saved = world.NewMaterial("whole");
    saved->SetDiffuseColor(0x11223344);
    ASSERT_TRUE(saved->Save());
    // Header 8, effect type 1, parameters 16, flag words 8, emissive and ambient 8: the diffuse colour is at 41.
    const size_t kDiffuseAt = 41;
    const std::string whole = ReadFile(world.MaterialPath("whole"));
    // Guards the offset: if the layout ever moves, this fails before the cuts below give
    // misleading results.
    ASSERT_EQ(Hex(whole.substr(kDiffuseAt, 4)), "11 22 33 44 ");
    // Channels after the cut become zero and do not keep the 7F of a new material. With three of
    // the bytes 11 22 33 44 left, the colour is 0x11223300.
    const struct {
        size_t iChannels;  // how many of the colour's bytes the cut file keeps
        GFXColor iExpected;
    } cuts[] = {{0, 0x00000000}, {1, 0x11000000}, {3, 0x11223300}};
    for (const auto& cut : cuts) {
        ASSERT_TRUE(WriteFile(world.MaterialPath("cut"), whole.substr(0, kDiffuseAt + cut.iChannels)));
        GFXMaterial* loaded = world.NewMaterial("cut");
        // The load reports failure and yet has stored what it read up to the cut, so a material
        // that failed to load must not be taken as unchanged.
        EXPECT_FALSE(loaded->Load()) << cut.iChannels;
        EXPECT_EQ(loaded->GetDiffuseColor(), cut.iExpected) << cut.iChannels;
    }
}

TEST(GFXMaterial, EveryTruncationFailsCleanlyAndReleasesWhatItTook) {
    MaterialWorld world;
    // The world holds the objects that the fixtures name, so their reference counts can be watched
    // while materials come and go.
    world.Get<GFXTexture>(Resource::kTypeTexture, "quadTex");
    world.Get<GFXTextureClip>(Resource::kTypeTextureClip, "clip2");
    world.Get<GFXRenderMap>(Resource::kTypeRenderMap, "rmap");
    world.Get<GFXPixelMap>(Resource::kTypePixelMap, "pix");
    world.Get<MOVMovie>(Resource::kTypeMovie, "film");
    world.Get<GFXTexture>(Resource::kTypeTexture, "fx");

    // The saver's full file: every slot filled and both modifiers.
    GFXMaterial* full = world.NewMaterial("full");
    full->SetBaseMapClip(world.Get<GFXTextureClip>(Resource::kTypeTextureClip, "clip2"));
    full->SetEffectPixelMap(world.Get<GFXPixelMap>(Resource::kTypePixelMap, "pix"));
    full->SetNormalMap(world.Get<GFXTexture>(Resource::kTypeTexture, "quadTex"));
    full->SetSpecularMap(world.Get<GFXTexture>(Resource::kTypeTexture, "fx"));
    full->CreateBaseMapModifier();
    full->CreateEffectMapModifier();
    ASSERT_TRUE(full->Save());
    std::vector<std::string> fixtures = {ReadFile(world.MaterialPath("full"))};
    // These versions fall on different layouts. 1 and 5 have the modifier's bit but no record, 7
    // has the waves alone, and 10 has the mapping type and active waves in front of them.
    for (u8 version : {1, 5, 7, 10, 11, 13, 16, 19}) {
        OldFile file;
        file.iVersion = version;
        file.iFlags = M::kFlagBaseRenderMap | M::kFlagEffectMapTexture | M::kFlagBaseMapModifier;
        file.aNames = {"rmap", "fx"};
        fixtures.push_back(file.Write());
    }
    OldFile movie;
    movie.iFlags = M::kFlagBaseMapMovie | M::kFlagEffectMapModifier;
    // Two kinds claim the base slot, each with a name of its own. The counts below would show a
    // reference to either object that was not given back.
    movie.iFlags2 = M::kFlag2BasePixelMap;
    movie.aNames = {"pix", "film"};
    fixtures.push_back(movie.Write());

    // The cuts are served from the precache: a thousand disk writes would make the test slow for nothing.
    struct ManagerScope {
        FileManager oManager;
        ManagerScope() { Kernel::GetInstance()->pFileManager = &oManager; }
        // Runs on the early return of a failed ASSERT as well, and before oManager itself is
        // destroyed, so the kernel is not left with a pointer to it.
        ~ManagerScope() { Kernel::GetInstance()->pFileManager = nullptr; }
    } scope;
    FileManager& manager = scope.oManager;
    const String path(world.MaterialPath("cut").c_str());
    // Taken after the full material got its maps, so its references are part of the baseline.
    std::vector<u32> counts;
    for (Resource* held : world.aHeld) counts.push_back(held->GetRefCount());
    for (const std::string& fixture : fixtures) {
        // Goes up to and including the full size: the last pass serves the whole file and is the
        // one that has to load.
        for (size_t size = 0; size <= fixture.size(); ++size) {
            SCOPED_TRACE(Hex(fixture.substr(0, size)));
            ASSERT_TRUE(manager.PushEntry(path, u32(size), fixture.data()));
            // The same name is used throughout, so a failed or released material must not stay
            // with the factory. Otherwise the empty file that starts the next fixture would seem
            // to load.
            Resource* loaded = world.oFactory.GetResource(Resource::kTypeMaterial, String("cut"));
            EXPECT_EQ(loaded != nullptr, size == fixture.size());
            // GetResource returned a reference that belongs to this loop. If it were kept, the
            // material would go on holding its maps and the comparison of counts would fail.
            if (loaded) loaded->Release();
            // Stops at the first leak, because one lost reference would make each later comparison
            // with the baseline fail too.
            for (size_t i = 0; i < counts.size(); ++i) ASSERT_EQ(world.aHeld[i]->GetRefCount(), counts[i]);
        }
    }
}

}  // namespace
