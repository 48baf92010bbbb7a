#pragma once

#include <string>

namespace Veltane {
namespace EngineCore {
class AIModel;
class AnimBank;
class GFXMaterial;
class GFXMesh;
class HUDTemplate;
class Scene;
}  // namespace EngineCore

namespace Demo {

// Writes the two games of the demo with the engine's own savers, as the
// editor would: the loading game "Startup", whose user AI installs and
// launches the pack the start-up document names, and the game "Demo", a lit
// and textured cube turning in the scene "Main" under a HUD with a label and
// a button, whose texts use a font of the demo's own. Each game goes into a folder of its own, ready for the pack tool.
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

    // Side of the square texture in pixels: each of its four colours fills whole 4 x 4 blocks, so that a block
    // compression on upload keeps every colour exact.
    static constexpr unsigned kTextureSize = 8;

private:
    // Makes `folder` the work folder and creates the resource folders the savers write into.
    bool BeginGame(const std::string& folder);
    // Creates an AI model with one handler per body file named; compiles every handler to byte code beside it.
    EngineCore::AIModel* WriteAIModel(const char* name, const char* const* handlers, unsigned handlerCount);
    // Compiles a saved script's text into the "lub" file beside it, under the script's name.
    bool CompileScript(const std::string& scriptName);
    // Writes the four-colour texture file with the image writer.
    bool WriteTexture(const char* name);
    // Writes the font the HUD's texts use: its glyph picture with the image writer, then the font file.
    bool WriteFont(const char* name);
    // Creates and saves the material of the cube: lit by dynamic lights, showing the texture.
    EngineCore::GFXMaterial* WriteMaterial(const char* name, const char* textureName);
    // Creates and saves the cube's mesh: 24 vertices (four per face, each face its own normal) and 36 indices.
    EngineCore::GFXMesh* WriteCubeMesh(const char* name);
    // Creates and saves the HUD template: a label at the top and a blue button that turns orange when clicked.
    bool WriteHUDTemplate(const char* name);
    // Fills the scene "Main": camera, light from above and the cube, then saves it.
    bool WriteMainScene(EngineCore::GFXMesh* mesh, EngineCore::GFXMaterial* material, EngineCore::AIModel* cubeAI,
                        EngineCore::AnimBank* bank);
    // Writes the clip that moves the cube up and back on its object channel, then the bank holding it at index 0;
    // returns the bank with one reference, or null after the failure line.
    EngineCore::AnimBank* WriteAnimBank(const char* name, const char* clipName);
    // Saves a game with its user's main AI model and the scene its scripts may enter (none for null).
    bool WriteGame(const char* name, EngineCore::AIModel* userAI, const char* sceneName);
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
