#pragma once

#include <string>

namespace Veltane {
namespace EngineCore {
class AIModel;
class AnimBank;
class AnimCurve;
class Box;
class GFXFont;
class GFXMaterial;
class GFXMesh;
class GFXSkeleton;
class HUDTemplate;
class Object;
class Scene;
class Vector3;
}  // namespace EngineCore

namespace Demo {

// Writes the two games of the demo with the engine's own savers, as the
// editor would: the loading game "Startup", whose user AI installs and
// launches the pack the start-up document names and shows its download on a
// bar, and the game "Demo": in the
// scene "Main", a lit and textured cube turning in the sky over a terrain
// with material and vegetation layers and grass, under a sky box and fog,
// with an ocean at its edges and a directional light casting shadows, where a
// pile of boxes falls and comes to rest under the dynamics world, and where a
// skinned figure sways by its clip while it walks the path the navigation
// mesh finds, sparks rising above it and a ribbon trailing behind it,
// through the sensor of a red box beside its path, which tells the user's
// AI when the figure enters it, and the figure chimes from its sound bank; a tune plays over it all; over it all a
// HUD with a label and a button, whose texts use a font of the demo's own, and a second HUD with a movie panel and
// a second camera's view of the pile.
// Given a network configuration naming a server, the user's AI hosts or
// joins a session there and greets the other players through it.
// Each game goes into a folder of its own, ready for the pack tool.
// The kernel must be started in editing mode: the player never writes these
// files.
class DemoWriter {
public:
    // Reads the handler bodies from `scriptFolder` (one "<Model>_<handler>.lua" file each) and writes the games
    // under `outputFolder` ("Startup/" and "Demo/").
    DemoWriter(const std::string& scriptFolder, const std::string& outputFolder);

    // Writes the loading game's files under "Startup/"; false, with one line on standard error, on any failure.
    bool WriteStartup();
    // Writes the demo game's files under "Demo/"; false, with one line on standard error, on any failure.
    bool WriteDemo();

    // One handler of an AI model: its name, its Lua parameters, and whether it answers a user event of the game's
    // own rather than an engine event.
    struct HandlerDesc {
        const char* sName;
        const char* sParameters;
        bool bCustom;
    };

    // Side of the square texture in pixels: each of its four colours fills whole 4 x 4 blocks, so that a block
    // compression on upload keeps every colour exact.
    static constexpr unsigned kTextureSize = 8;

private:
    // The loading game's HUD (DemoWriter_Startup.cpp): a bar across the middle that its user AI fills as the data
    // pack arrives.
    bool WriteStartupHUD();
    // Makes `folder` the work folder and creates the resource folders the savers write into.
    bool BeginGame(const std::string& folder);
    // Creates an AI model with one handler per body file named; compiles every handler to byte code beside it.
    EngineCore::AIModel* WriteAIModel(const char* name, const HandlerDesc* handlers, unsigned handlerCount);
    // Compiles a saved script's text into the "lub" file beside it, under the script's name.
    bool CompileScript(const std::string& scriptName);
    // Writes the four-colour texture file with the image writer.
    bool WriteTexture(const char* name);
    // Writes a texture file with the image writer: `channels` bytes a pixel (3 or 4), rows from the top.
    bool WriteImage(const char* name, unsigned width, unsigned height, unsigned channels, const unsigned char* pixels);
    // Writes the font the HUD's texts use: its glyph picture with the image writer, then the font file.
    bool WriteFont(const char* name);
    // Creates and saves a material lit by dynamic lights, showing the texture; a shadow caster when asked.
    EngineCore::GFXMaterial* WriteMaterial(const char* name, const char* textureName, bool castsShadows = false);
    // Creates and saves a cube's mesh of that half side: 24 vertices (four per face, each face its own normal) and
    // 36 indices.
    EngineCore::GFXMesh* WriteCubeMesh(const char* name, float halfSide);
    // Creates and saves a box's mesh of those half sides about the centre, as WriteCubeMesh does; with a skeleton
    // of two joints or more, the mesh is skinned on it: the vertices below the centre follow its lowest joint, the
    // others its highest.
    EngineCore::GFXMesh* WriteBoxMesh(const char* name, const EngineCore::Vector3& halfSize,
                                      const EngineCore::Vector3& centre, EngineCore::GFXSkeleton* skeleton);
    // Creates and saves the HUD template: a label at the top, a blue button that turns orange when clicked, and
    // the settings panel.
    bool WriteHUDTemplate(const char* name);
    // Adds the HUD's settings panel: a list, an edit box, a slider and a check box, their texts in the font.
    bool WriteHUDSettings(EngineCore::HUDTemplate& hud, EngineCore::GFXFont* font);
    // Adds the hidden label where the user's AI shows the network session: who else is in it and what they said
    // (DemoWriter_Session.cpp).
    bool WriteHUDSession(EngineCore::HUDTemplate& hud, EngineCore::GFXFont* font);
    // Fills the scene "Main": camera, the shadow-casting light, the cube and the tour around it, then saves it.
    bool WriteMainScene(EngineCore::GFXMesh* mesh, EngineCore::GFXMaterial* material, EngineCore::AIModel* cubeAI,
                        EngineCore::AnimBank* bank);

    // The tour around the cube (DemoWriter_Tour.cpp). Writes the files the tour's scene names: the sky box, the
    // terrain's baked albedo and grass tuft, the boxes' textures, materials and mesh, and the sensor's AI model.
    bool WriteTourResources();
    // Gives the scene its sky box, fog, shadow colour, terrain with its layers, ocean and pile of boxes.
    bool WriteTour(EngineCore::Scene* scene);
    // Makes the terrain: one chunk of the height field, its material layers and the albedo baked from them, and a
    // grass layer with its tufts; its chunks collide and receive shadows.
    bool WriteTerrain(EngineCore::Scene* scene);
    // Drops the boxes above the terrain as bodies of the dynamics world; the first one, beside the walker's path,
    // has a sensor across that path whose AI tells the user's when the walker enters it.
    bool WriteBoxPile(EngineCore::Scene* scene);
    // Writes the walker's skeleton, skinned mesh, material, walking clip and bank, and its AI model.
    bool WriteWalkerResources();
    // Writes the particle system of the walker's sparks and the polygon trail of its ribbon.
    bool WriteWalkerSfx();
    // Gives the walker (made with the sfx type) its sparks above its head and its ribbon behind it.
    bool AddWalkerSfx(EngineCore::Object* walker);
    // Lays the navigation mesh on the terrain, an L-shaped walk, and puts the walker at one end of it, walking to
    // the tagged object at the other.
    bool WriteWalker(EngineCore::Scene* scene);
    // The tour's media (DemoWriter_Media.cpp). Writes the music, the walker's sound and its bank, the movie, the
    // second camera's render map, the HUD that shows both and the user's media AI, which plays them; returns that
    // AI model with one reference, or null after the failure line.
    EngineCore::AIModel* WriteMediaResources();
    // Lists the music in the scene and stands the second camera over the pile, drawing into its render map.
    bool WriteMediaScene(EngineCore::Scene* scene);
    // Gives the walker (made with its sound controller) the bank of the sound its sensor meeting plays.
    bool AddWalkerSound(EngineCore::Object* walker);
    // Writes a file of the game's resources as it stands: encoded sounds and movies have no saver of the engine.
    bool WriteResourceFile(const std::string& path, const std::string& bytes);
    // Gives the object (made with the sensor type) one box sensor of that ID and volume in its own frame.
    static bool AddBoxSensor(EngineCore::Object* object, unsigned id, const EngineCore::Box& volume);
    // Makes a shape of the scene with an instance of the mesh in the material; null after the failure line.
    static EngineCore::Object* AddShape(EngineCore::Scene* scene, EngineCore::GFXMesh* mesh,
                                        EngineCore::GFXMaterial* material, unsigned extraTypes);
    // Writes a clip of one track of that type on the named channel, its keys added by `addKeys`, then the bank
    // holding it at index 0; returns the bank with one reference, or null after the failure line.
    EngineCore::AnimBank* WriteAnimBank(const char* name, const char* clipName, const char* channelName,
                                        unsigned trackType, bool (*addKeys)(EngineCore::AnimCurve& curve));
    // Saves a game with its user's main AI model (and a second one, when not null) and the scene its scripts may
    // enter (none for null).
    bool WriteGame(const char* name, EngineCore::AIModel* userAI, const char* sceneName,
                   EngineCore::AIModel* secondUserAI = nullptr);
    // Reads a whole text file; false when it cannot.
    static bool ReadText(const std::string& path, std::string& text);
    // Prints one line on standard error and returns false.
    static bool Fail(const std::string& message);

    std::string sScriptFolder;  // ends in "/"
    std::string sOutputFolder;  // ends in "/"
    std::string sWorkFolder;    // the game being written, ends in "/"
};

}  // namespace Demo
}  // namespace Veltane
