// The tour's media: the scene's music, the chime the walker plays from its sound bank when the sensor box meets it,
// and, on the right of the HUD, a panel playing a short Theora movie over a panel showing the pile of boxes as a
// second camera sees it from above. The music, the chime and the movie are encoded here, when the demo is written.
#include "demo/DemoWriter.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <vector>

#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/HUD/HUDElement.h"
#include "EngineCore/HighLevel/HUD/HUDTemplate.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneSoundManager.h"
#include "EngineCore/HighLevel/Sound/SoundBank.h"
#include "EngineCore/HighLevel/Sound/SoundController.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Vector2.h"
#include "EngineCore/LowLevel/Core/Vector3.h"
#include "EngineCore/LowLevel/Graphics/GFXColor.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Sound/SNDMusic.h"
#include "EngineCore/LowLevel/Sound/SNDSound.h"
#include "Support/Movie/OggTheoraWriter.h"
#include "Support/Sound/OggVorbisWriter.h"
#include "demo/DemoWriterSupport.h"

namespace Veltane {
namespace Demo {

using namespace EngineCore;
using Testing::OggTheoraWriter;
using Testing::OggVorbisWriter;

namespace {

// The folders of the media's files, which the savers never make.
const char* const kMediaFolders[] = {"Resources/Musics/", "Resources/Sounds/", "Resources/SoundBanks/",
                                     "Resources/Movies/", "Resources/RenderMaps/"};

// The music: a tune of pure tones, all below 500 Hz, an eighth of a second apart, four seconds long; the scene's
// sound manager loops it. The walker's chime: a single tone of 1500 Hz, far above every note of the tune, so that
// the two can be told apart in what the device mixes.
const char kMusicName[] = "DemoTune";
const char kChimeName[] = "WalkerChime";
const char kWalkerSounds[] = "WalkerSounds";
const long kSoundFrequency = 22050;
const float kNoteSeconds = 0.25f;
const float kTuneHertz[] = {262, 330, 392, 440, 392, 330, 294, 262, 220, 262, 294, 330, 392, 330, 294, 247};
const float kTuneAmplitude = 0.35f;
const float kChimeHertz = 1500.0f;
const float kChimeSeconds = 1.0f;
const float kChimeAmplitude = 0.6f;
const float kVorbisQuality = 0.3f;
// Each note and the chime rise and fall over this much at its ends, so that no step clicks.
const float kRampSeconds = 0.01f;
const float kTwoPi = 6.2831853f;
// The chime is the bank's sound of ID 0, the one the sensor box's AI plays.
const u32 kChimeID = 0;

// The movie: colour bars over a band whose shades move every frame, four seconds at 25 frames a second.
const char kMovieName[] = "DemoMovie";
const int kMovieWidth = 160;
const int kMovieHeight = 96;
const int kMovieFrames = 100;

// The second camera: above the pile and in front of it, looking down at it, drawing into a square map.
const char kViewName[] = "PileView";
const char kViewCameraTag[] = "PileCamera";
const u16 kViewSide = 128;
const Vector3 kViewCameraPosition(2.0f, 5.5f, -2.5f);
const Vector3 kViewCameraTarget(2.4f, 1.0f, -6.8f);
const float kViewHalfAngle = 0.5f;  // radians
const float kViewNear = 0.5f;
const float kViewFar = 30.0f;

// The HUD of the media, on the right of the view in the sky, clear of the label and the cube: the movie above the
// second camera's view. Viewport units, -1 to 1, centres given.
const char kMediaHUD[] = "MediaHUD";
const char kMovieTag[] = "Movie";
const char kViewTag[] = "View";
const Vector2 kMoviePosition(0.75f, 0.5f), kMovieSize(0.36f, 0.3f);
const Vector2 kViewPosition(0.75f, 0.17f), kViewSize(0.36f, 0.26f);
// Half scale, as every HUD colour: the panels show their pictures' texels as they are, on black while the movie
// has no picture (as when it starts again).
const GFXColor kTexelsAsTheyAre = MakeGFXColor(0x80, 0x80, 0x80, 0xFF);
const GFXColor kPanelBack = MakeGFXColor(0x00, 0x00, 0x00, 0xFF);
const u8 kOpaque = 255;
const char kMediaAI[] = "MediaAI";

// Appends `seconds` of a tone of `hertz` at `amplitude` to mono samples, ramped at its ends.
void AppendTone(std::vector<short>& samples, float hertz, float seconds, float amplitude) {
    const size_t count = size_t(seconds * kSoundFrequency), ramp = size_t(kRampSeconds * kSoundFrequency);
    for (size_t i = 0; i < count; ++i) {
        const float edge = float(std::min(i, count - 1 - i));
        const float gain = edge < ramp ? edge / ramp : 1.0f;
        samples.push_back(short(32767.0f * amplitude * gain * std::sin(kTwoPi * hertz * i / kSoundFrequency)));
    }
}

// Makes an element of the media HUD visible and opaque where given, showing its picture as it is.
void PlaceElement(HUDTemplate::ElementDesc& element, const Vector2& position, const Vector2& size) {
    element.iFlags = HUDElement::kFlagVisible | HUDElement::kFlagIgnoredByMouse;
    element.iOpacity = kOpaque;
    element.oPosition = position;
    element.oSize = size;
    element.oBackgroundColor = kPanelBack;
    element.oForegroundColor = kTexelsAsTheyAre;
}

}  // namespace

bool DemoWriter::WriteResourceFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(sWorkFolder + path, std::ios::binary);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return (!bytes.empty() && out.good()) || Fail("cannot write " + sWorkFolder + path);
}

AIModel* DemoWriter::WriteMediaResources() {
    for (const char* folder : kMediaFolders)
        if (!FileUtils::CreateDirectory(String((sWorkFolder + folder).c_str()))) {
            Fail("cannot create " + sWorkFolder + folder);
            return nullptr;
        }

    // The tune, the chime and the movie, encoded.
    std::vector<short> tune, chime;
    for (float hertz : kTuneHertz) AppendTone(tune, hertz, kNoteSeconds, kTuneAmplitude);
    AppendTone(chime, kChimeHertz, kChimeSeconds, kChimeAmplitude);
    OggTheoraWriter::Clip clip;
    clip.iWidth = kMovieWidth;
    clip.iHeight = kMovieHeight;
    clip.iFrames = kMovieFrames;
    clip.bMoving = true;
    if (!WriteResourceFile(std::string("Resources/Musics/") + kMusicName + ".mus",
                           OggVorbisWriter::Encode(tune, 1, kSoundFrequency, kVorbisQuality)) ||
        !WriteResourceFile(std::string("Resources/Sounds/") + kChimeName + ".snd",
                           OggVorbisWriter::Encode(chime, 1, kSoundFrequency, kVorbisQuality)) ||
        !WriteResourceFile(std::string("Resources/Movies/") + kMovieName + ".ogg", OggTheoraWriter::Encode(clip)))
        return nullptr;

    // The walker's bank, holding the chime; the render map; the HUD showing the movie and the map.
    ResourceFactory* factory = Resources();
    Held<SNDSound> sound(static_cast<SNDSound*>(factory->CreatePersistantResource(Resource::kTypeSound,
                                                                                  String(kChimeName))));
    Held<SoundBank> bank(static_cast<SoundBank*>(factory->CreatePersistantResource(Resource::kTypeSoundBank,
                                                                                   String(kWalkerSounds))));
    Held<GFXRenderMap> view(static_cast<GFXRenderMap*>(factory->CreatePersistantResource(Resource::kTypeRenderMap,
                                                                                         String(kViewName))));
    Held<MOVMovie> movie(static_cast<MOVMovie*>(factory->CreatePersistantResource(Resource::kTypeMovie,
                                                                                  String(kMovieName))));
    Held<HUDTemplate> hud(static_cast<HUDTemplate*>(factory->CreatePersistantResource(Resource::kTypeHUDTemplate,
                                                                                      String(kMediaHUD))));
    if (!sound.Get() || !bank.Get() || !view.Get() || !movie.Get() || !hud.Get()) {
        Fail("cannot create the media's resources");
        return nullptr;
    }
    bank.Get()->SetSound(kChimeID, sound.Get());
    view.Get()->SetDesiredWidth(kViewSide);
    view.Get()->SetDesiredHeight(kViewSide);
    HUDTemplate::ElementDesc* moviePanel = hud.Get()->CreateElement(String(kMovieTag), HUDElement::kTypeMovie);
    HUDTemplate::ElementDesc* viewPanel = hud.Get()->CreateElement(String(kViewTag), HUDElement::kTypeRenderMap);
    if (!moviePanel || !viewPanel) {
        Fail("cannot fill the media's HUD template");
        return nullptr;
    }
    PlaceElement(*moviePanel, kMoviePosition, kMovieSize);
    moviePanel->SetMovieClip(movie.Get());
    PlaceElement(*viewPanel, kViewPosition, kViewSize);
    viewPanel->SetRenderMap(view.Get());
    if (!bank.Get()->Save() || !view.Get()->Save() || !hud.Get()->Save()) {
        Fail("cannot save the media's resources");
        return nullptr;
    }

    static const HandlerDesc kMediaHandlers[] = {{"onInit", "", false}, {"onEnterFrame", "", false}};
    return WriteAIModel(kMediaAI, kMediaHandlers, 2);
}

bool DemoWriter::WriteMediaScene(Scene* scene) {
    ResourceFactory* factory = Resources();
    Held<SNDMusic> music(static_cast<SNDMusic*>(factory->CreatePersistantResource(Resource::kTypeMusic,
                                                                                  String(kMusicName))));
    Held<GFXRenderMap> view(
        static_cast<GFXRenderMap*>(factory->GetResource(Resource::kTypeRenderMap, String(kViewName))));
    if (!music.Get() || !view.Get() || !scene->pSoundManager) return Fail("cannot find the media's files");
    // The media AI plays the scene's first music.
    scene->pSoundManager->AddReferencedMusic(music.Get());

    Object* camera = scene->CreateObject(Object::kTypeCamera);
    if (!camera) return Fail("cannot make the second camera");
    ObjectCameraAttributes* lens = static_cast<ObjectCameraAttributes*>(camera->GetAttributes(Object::kTypeCamera));
    lens->fFieldOfView = kViewHalfAngle;
    lens->fNearDistance = kViewNear;
    lens->fFarDistance = kViewFar;
    lens->SetRenderMap(view.Get());
    camera->oTransform.SetTranslation(kViewCameraPosition, kParentSpace);
    camera->oTransform.Target(kViewCameraTarget, Vector3(0.0f, 1.0f, 0.0f), 1.0f, kGlobalSpace);
    camera->iStatusFlags |= Object::kStatusVisible;
    // Its panel is wider than high: the media AI widens the camera's view to match, by its tag.
    return scene->AddObjectTag(String(kViewCameraTag), camera->GetID()) || Fail("cannot tag the second camera");
}

bool DemoWriter::AddWalkerSound(Object* walker) {
    Held<SoundBank> bank(
        static_cast<SoundBank*>(Resources()->GetResource(Resource::kTypeSoundBank, String(kWalkerSounds))));
    if (!bank.Get() || !walker->CreateSoundController()) return Fail("cannot give the walker its sounds");
    walker->pSoundController->SetSoundBank(bank.Get());
    return true;
}

}  // namespace Demo
}  // namespace Veltane
