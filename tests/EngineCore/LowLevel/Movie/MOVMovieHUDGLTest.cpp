// A HUD movie element drawing its clip through the renderer on llvmpipe: the
// bars in order along the top, the band along the bottom.
#include "EngineCore/LowLevel/Movie/MOVMovie.h"

#include <gtest/gtest.h>

#include <memory>

#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTree.h"
#include "EngineCore/HighLevel/Rendering/Renderer.h"
#include "EngineCore/HighLevel/Rendering/RendererHUDManager.h"
#include "EngineCore/LowLevel/Graphics/GFXDevice/GL/GFXDevice2DTestSupport.h"
#include "MovieTestSupport.h"

namespace Veltane {
namespace EngineCore {
namespace {

using MovieTestSupport::MovieWorld;
using MovieTestSupport::TestMovie;
using Testing::OggTheoraWriter;

class MOVMovieHUDGLTest : public Device2DTestSupport::Device2DTest {};

TEST_F(MOVMovieHUDGLTest, AMovieElementShowsTheClip) {
    const u16 width = 320, height = 240;
    Open(width, height);
    ASSERT_FALSE(HasFatalFailure());
    Kernel::GetInstance()->pMainRenderTarget = oDevice.GetRenderTarget();
    {
        MovieWorld world;
        OggTheoraWriter::Clip clip;
        clip.iHeight = 180;
        clip.iPictureY = 12;
        clip.iFrames = 2;
        TestMovie* movie = world.Open(clip);
        ASSERT_NE(movie, nullptr);
        world.Pass(0.0f);
        // Paused, the converted picture reaches the texture at the renderer's first look.
        movie->Pause();

        std::unique_ptr<Renderer> renderer(new Renderer);
        renderer->SetDefaultClearColor(0x000000FFu);
        HUDTree* tree = new HUDTree;
        HUDElement* element = tree->CreateElement(HUDElement::kTypeMovie, nullptr);
        element->oPosition = Vector2(0.0f, 0.0f);  // the centre
        element->oSize = Vector2(2.0f, 2.0f);
        element->oForegroundColor = 0x808080FFu;  // HUD colours are half-scale: this draws the texels as they are
        element->MovieSetClip(movie);
        tree->RunOneFrame(0.0f);
        renderer->GetHUDManager()->DrawTree(tree);
        EXPECT_TRUE(renderer->Draw(static_cast<Scene*>(nullptr), true));
        Dump("hud_movie");
        const Device2DTestSupport::Bytes frame = ReadFrame();

        // The top row of the picture is the top of the element; the band lies along its bottom quarter.
        for (int bar = 0; bar < 8; ++bar) {
            SCOPED_TRACE(bar);
            const std::vector<int> pixel = Pixel(frame, u32(bar * 40 + 20), u32(height * 0.85));
            const OggTheoraWriter::RGB colour = OggTheoraWriter::kBars[bar];
            EXPECT_NEAR(pixel[0], colour.r, 16);
            EXPECT_NEAR(pixel[1], colour.g, 16);
            EXPECT_NEAR(pixel[2], colour.b, 16);
        }
        const std::vector<int> band = Pixel(frame, width / 2, u32(height * 0.1));
        EXPECT_NEAR(band[0], OggTheoraWriter::kBand.r, 16);
        EXPECT_NEAR(band[1], OggTheoraWriter::kBand.g, 16);
        EXPECT_NEAR(band[2], OggTheoraWriter::kBand.b, 16);

        tree->Release();
        renderer.reset();
        world.Drop(movie);
    }
    Kernel::GetInstance()->pMainRenderTarget = nullptr;
}

}  // namespace
}  // namespace EngineCore
}  // namespace Veltane
