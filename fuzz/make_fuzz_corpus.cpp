// Writes the seed corpus of every fuzz target into fuzz/corpus/<reader>/,
// each seed made by the engine's own writers: the pack builder, the zlib
// compressor, the URL and HTML encoders, the UTF-8 encoder, the command
// buffer's writers, the XML writer, the game file writer, the image encoders,
// the vertex and index buffers' savers, the configuration file writer, the
// AI model saver, the AI controller's saver, the font saver, the mesh and
// skeleton savers, the animation clip and bank savers, the material saver, the mesh instance saver, the HUD template saver and the player's
// configuration writer;
// Lua chunk names as AI models name their scripts; input event records as the
// input fuzz target reads them; runs of script calls through the ai package;
// cache headers and files as the cache writes them, and the download body
// processors' inputs; the camera and shape blocks' sections from their savers; HUD
// action code from the action's builders; object records and object model
// files from their savers; mesh instance sections from the instance's saver.
// HTTP responses as servers send them, cut into slices for the request's receive path.
// Voice streams for the ADPCM codec from the engine's own encoder.
// Ogg Vorbis samples from the reference encoder, VAG frames as the format lays them out, and sound banks from
// the bank's saver.
// NRV2B streams come from libucl, since the engine only reads them.
// Usage: make_fuzz_corpus <corpus folder>
#include <dirent.h>
#include <sys/stat.h>
#include <lua.hpp>
#include <ucl/ucl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "ClientCore/Cache/CacheEntry.h"
#include "ClientCore/Cache/CacheManager.h"
#include "ClientCore/Engine/Config.h"
#include "ClientCore/Game/GameManager.h"
#include "ClientCore/Messaging/MessageBuilder.h"
#include "ClientCore/Network/NetworkManager.h"
#include "ClientCore/Network/ZVBIN/ZVBINConnectionManager.h"
#include "ClientCore/Network/ZVBIN/ZVBINRequest.h"
#include "EngineCore/EditionLevel/Scene/SceneEditionManager.h"
#include "EngineCore/EditionLevel/EditionData.h"
#include "EngineCore/EditionLevel/GameEditionData.h"
#include "EngineCore/EditionLevel/Object/ObjectEditionData.h"
#include "EngineCore/HighLevel/AI/AIController.h"
#include "EngineCore/HighLevel/Animation/AnimBank.h"
#include "EngineCore/HighLevel/Animation/AnimClip.h"
#include "EngineCore/HighLevel/AI/AIInstance.h"
#include "EngineCore/HighLevel/AI/AIModel.h"
#include "EngineCore/HighLevel/AI/AIVariable.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectOccluderAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectProjectorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectReflectorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSensorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/HighLevel/HUD/HUDAction.h"
#include "EngineCore/HighLevel/HUD/HUDTemplate.h"
#include "EngineCore/HighLevel/Scene/SceneFactory.h"
#include "EngineCore/HighLevel/Sound/SoundBank.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/CommandBuffer.h"
#include "EngineCore/LowLevel/Core/Compressor.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/ImageUtils.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/PakFile.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Unicode.h"
#include "EngineCore/LowLevel/Graphics/GFXFont.h"
#include "EngineCore/LowLevel/Graphics/GFXIndexBuffer.h"
#include "EngineCore/HighLevel/Terrain/TerrainGeometryMap.h"
#include "EngineCore/HighLevel/Terrain/TerrainHeightMap.h"
#include "EngineCore/HighLevel/Terrain/TerrainMaskMap.h"
#include "fuzz/TerrainChunkTreeFuzz.h"
#include "EngineCore/LowLevel/Graphics/GFXMaterial.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystem.h"
#include "EngineCore/LowLevel/Graphics/GFXParticleSystemInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrail.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrailInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMesh.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshInstance.h"
#include "EngineCore/LowLevel/Graphics/GFXMeshSubset.h"
#include "EngineCore/LowLevel/Graphics/GFXPixelMap.h"
#include "EngineCore/LowLevel/Graphics/GFXRenderMap.h"
#include "EngineCore/LowLevel/Graphics/GFXSkeleton.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"
#include "EngineCore/LowLevel/Graphics/GFXTextureClip.h"
#include "EngineCore/LowLevel/Graphics/GFXVertexBuffer.h"
#include "EngineCore/LowLevel/Movie/MOVMovie.h"
#include "EngineCore/LowLevel/Resource/Resource.h"
#include "EngineCore/LowLevel/Sound/SNDSound.h"
#include "EngineCore/LowLevel/Sound/SNDStream.h"
#include "EngineCore/HighLevel/API/AIScriptAPI.h"
#include "EngineCore/LowLevel/Input/INPDevice.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "fuzz/AIControllerFuzz.h"
#include "fuzz/CacheFuzz.h"
#include "fuzz/ObjectRecordFuzz.h"
#include "EngineCore/HighLevel/Dynamics/DYNController.h"
#include "fuzz/SceneFileFuzz.h"
#include "fuzz/GameFileFuzz.h"
#include "fuzz/ScriptAPIFuzz.h"
#include "fuzz/MeshInstanceFuzz.h"
#include "tests/EngineCore/HighLevel/HUD/HUDTemplateTestSupport.h"
#include "tests/Support/Lua/LuaChunkWriter.h"
#include "tests/Support/Lua/LuaProgramGenerator.h"
#include "tests/Support/Sound/OggVorbisWriter.h"
#include "tests/Support/Movie/OggTheoraWriter.h"

using namespace Veltane::EngineCore;
using Veltane::ClientCore::GameManager;
using Veltane::ClientCore::MessageBuilder;
using Veltane::ClientCore::NetworkManager;
using Veltane::ClientCore::ZVBINRequest;

namespace {

typedef std::vector<unsigned char> Bytes;

const char* const kSampleTexts[] = {
    "",
    "scene.mesh.bone texture sound texture sound texture",
    "http://example.com/path with spaces/file?name=a&b={c}|d^e~f[g]`h+100%",
    "A & B < C > D \"quoted\" 'single' caf\xE9 na\xEFve \xA9 \x80  double  spaces &#38;",
};

bool sFailed = false;

void WriteSeed(const std::string& folder, const std::string& reader, const std::string& name, const Bytes& bytes) {
    const std::string directory = folder + "/" + reader;
    mkdir(directory.c_str(), 0755);
    const std::string path = directory + "/" + name;
    FILE* file = fopen(path.c_str(), "wb");
    if (!file || (!bytes.empty() && fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size())) sFailed = true;
    if (file && fclose(file) != 0) sFailed = true;
    if (sFailed) fprintf(stderr, "make_fuzz_corpus: cannot write %s\n", path.c_str());
}

Bytes BytesOf(const String& text) { return Bytes(text.GetBuffer(), text.GetBuffer() + text.GetLength()); }

Bytes BytesOf(const char* text) { return Bytes(text, text + strlen(text)); }

// The capacity prefix the decoding targets read: two bytes, low first.
Bytes WithCapacity(size_t capacity, const Bytes& stream) {
    Bytes seed = {static_cast<unsigned char>(capacity), static_cast<unsigned char>(capacity >> 8)};
    seed.insert(seed.end(), stream.begin(), stream.end());
    return seed;
}

Bytes Repeated(const char* text, size_t size) {
    Bytes data;
    while (data.size() < size) data.insert(data.end(), text, text + strlen(text));
    data.resize(size);
    return data;
}

void WriteCompressedSeeds(const std::string& folder) {
    const Bytes samples[] = {BytesOf(kSampleTexts[1]), BytesOf(kSampleTexts[3]), Repeated("mesh bone ", 3000)};
    int n = 0;
    for (const Bytes& data : samples) {
        Bytes stream(data.size() + data.size() / 8 + 256);
        unsigned int length = static_cast<unsigned int>(stream.size());
        if (!Compressor::CompressZLIB(data.data(), static_cast<unsigned int>(data.size()), stream.data(), &length)) {
            sFailed = true;
            continue;
        }
        stream.resize(length);
        WriteSeed(folder, "zlib", "seed-" + std::to_string(n), WithCapacity(data.size(), stream));

        Bytes ucl(data.size() + data.size() / 8 + 256);
        ucl_uint uclLength = static_cast<ucl_uint>(ucl.size());
        if (ucl_nrv2b_99_compress(data.data(), static_cast<ucl_uint>(data.size()), ucl.data(), &uclLength, nullptr, 10,
                                  nullptr, nullptr) != UCL_E_OK) {
            sFailed = true;
            continue;
        }
        ucl.resize(uclLength);
        WriteSeed(folder, "nrv2b", "seed-" + std::to_string(n), WithCapacity(data.size(), ucl));
        ++n;
    }
}

void WriteTextSeeds(const std::string& folder) {
    int n = 0;
    for (const char* sample : kSampleTexts) {
        if (!*sample) continue;
        String url(sample);
        url.URLEncode();
        WriteSeed(folder, "url_decode", "seed-" + std::to_string(n), BytesOf(url));
        String html(sample);
        html.HTMLEncode();
        WriteSeed(folder, "html_decode", "seed-" + std::to_string(n), BytesOf(html));
        ++n;
    }
    WriteSeed(folder, "html_decode", "seed-named", BytesOf("&amp;&lt;&gt;&quot;&nbsp;&copy;&eacute x &#233; &#; &"));
}

void WriteContextMenuSeeds(const std::string& folder) {
    const char* const texts[] = {"Plein &eacute;cran|Muet|Options&hellip;|", "|x|y|z|", "A|B", "abc|",
                                 "&euro;\x81|\x9F||", "A||C|D|"};
    int n = 0;
    for (const char* text : texts) WriteSeed(folder, "context_menu", "seed-" + std::to_string(n++), BytesOf(text));
}

void WriteUTF8Seeds(const std::string& folder) {
    // Every length of the encoder, its boundaries, and a text of mixed lengths.
    const unsigned int values[] = {0x41, 0x7F, 0x80, 0xE9, 0x7FF, 0x800, 0x20AC, 0xD800, 0xFFFF, 0x10000, 0x1F600,
                                   0x10FFFF, 0x1FFFFF};
    Bytes text;
    for (unsigned int value : values) {
        unsigned char bytes[4];
        const unsigned int length = Unicode::UCS4toUTF8(value, bytes);
        text.insert(text.end(), bytes, bytes + length);
    }
    WriteSeed(folder, "utf8", "seed-boundaries", text);
    WriteSeed(folder, "utf8", "seed-text", BytesOf("Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC \xF0\x9F\x98\x80 ok"));
}

// 2D labels: eight layout bytes (flags, box width and height, blend and alignments, cell height, spacings,
// caret, ring position), then the text.
void WriteText2DSeeds(const std::string& folder) {
    const struct {
        const char* name;
        Bytes layout;
        std::string text;
    } seeds[] = {
        {"seed-wrapped", {0x00, 128, 128, 4, 7, 9, 5, 0}, "The quick brown fox\njumps over the lazy dog"},
        {"seed-utf8-rtl", {0x13, 100, 90, 41, 3, 0, 2, 250}, "Gr\xC3\xBC\xC3\x9F" "e \xD8\xB3\xD9\x84\xD8\xA7\xD9\x85 12"},
        {"seed-numeric", {0x0C, 64, 64, 0, 15, 17, 255, 3}, "-12.5%\n+3/4"},
        {"seed-clipped", {0x90, 128, 40, 2, 31, 0, 0, 0}, "A\nB\nC\nD"},
    };
    for (const auto& seed : seeds) {
        Bytes bytes = seed.layout;
        bytes.insert(bytes.end(), seed.text.begin(), seed.text.end());
        WriteSeed(folder, "text_2d", seed.name, bytes);
    }
}

void WriteCommandBufferSeeds(const std::string& folder) {
    // Each record is the operation byte the target reads, then its operand.
    enum { kReadU8, kReadU16, kReadU32, kReadFloat, kReadString, kReadData, kSetCursor };
    CommandBuffer buffer;
    buffer.Write_u8(kReadU8);
    buffer.Write_u8(200);
    buffer.Write_u8(kReadU16);
    buffer.Write_u16(0xBEEF);
    buffer.Write_u8(kReadU32);
    buffer.Write_u32(0xDEADBEEFu);
    buffer.Write_u8(kReadFloat);
    buffer.Write_float(1.5f);
    buffer.Write_u8(kReadString);
    buffer.Write_string("onInit");
    buffer.Write_u8(kReadData);
    buffer.Write_u32(3);
    buffer.Write_u8(1);
    buffer.Write_u8(2);
    buffer.Write_u8(3);
    buffer.Write_u8(kSetCursor);
    buffer.Write_u16(static_cast<u16>(buffer.GetSize() + 2));
    buffer.Write_u8(kReadString);
    buffer.Write_string("");
    WriteSeed(folder, "command_buffer", "seed-records",
              Bytes(buffer.GetData(), buffer.GetData() + buffer.GetSize()));
}

// HUD action input: a mode byte, then byte code from the action's own builders (a sleep, a call of no action with
// values, a timer command, an interpolation driven by a runtime value, a register command, then bytes that are no
// command), or command texts, one a line, as templates hold them.
void WriteHUDActionSeeds(const std::string& folder) {
    const u8 kByteCodeMode = 0;
    const u8 kTextMode = 1;
    HUDAction action;
    action.oCommandBuffer.Write_u8(kByteCodeMode);
    const float sleep = 60.0f;
    action.BeginCommand(HUDAction::kCommandTypeSleep);
    action.PushCommandArgument(sleep);
    action.EndCommand();
    action.BeginCommand(HUDAction::kCommandTypeCallAction);
    action.PushCommandArgument(static_cast<const void*>(nullptr));
    action.PushCommandArgument(false);
    action.PushCommandArgument(sleep);
    action.PushCommandArgument("text");
    action.PushCommandRuntimeArgument(HUDAction::kRuntimeValueCallArgument0);
    action.EndCommand();
    action.BeginCommand(HUDAction::kCommandTypeStopTimer);
    action.PushCommandArgument(static_cast<const void*>(nullptr));
    action.EndCommand();
    action.BeginCommand(HUDAction::kCommandTypeInterpolatePosition);
    action.PushCommandRuntimeArgument(HUDAction::kRuntimeValueCurrentUser);
    action.PushCommandRuntimeArgument(HUDAction::kRuntimeValueCurrentCursorScreenPointX);
    action.PushCommandArgument(50.0f);
    action.PushCommandArgument(9.0f);
    action.PushCommandArgument(100.0f);
    action.EndCommand();
    action.BeginCommand(HUDAction::kCommandTypeCopyListItemTextToRegister);
    action.PushCommandArgument(static_cast<const void*>(nullptr));
    action.PushCommandArgument(0.0f);
    action.PushCommandArgument(0.0f);
    action.PushCommandArgument(2.0f);
    action.EndCommand();
    action.oCommandBuffer.Write_u8(1);
    action.oCommandBuffer.Write_u8(0);
    const u8* code = action.oCommandBuffer.GetData();
    WriteSeed(folder, "hud_action", "seed-commands", Bytes(code, code + action.oCommandBuffer.GetSize()));

    const std::string texts = std::string(1, char(kTextMode)) +
                              "<10><4,5>label<1,2>50<7,2>50<1,1>2<1,3>100\n"
                              "<2><6,6>second<3,1>1<1,3>1.5<2,1>x\n"
                              "<15><5,5>timer\n"
                              "<54><4,4>list<8,2>11<1,1>0<1,1>1\n"
                              "<13><1,2>60\n"
                              "<4><4,9>list<3,1>1";
    WriteSeed(folder, "hud_action", "seed-texts", Bytes(texts.begin(), texts.end()));
}

// Packs from the builder: plain and scrambled, with a game file, a raw entry
// long enough for windows past its scrambled head, twins that merge and an
// empty file; and the empty pack.
void WritePackSeeds(const std::string& folder) {
    Crc32::Init();
    char work[] = "/tmp/make_fuzz_corpusXXXXXX";
    if (!mkdtemp(work)) {
        sFailed = true;
        return;
    }
    const std::string source = std::string(work) + "/";
    const struct {
        const char* name;
        Bytes bytes;
        bool raw;
    } files[] = {{"Games/Demo.gam", BytesOf("demo game"), false},
                 {"music/theme.ogg", Repeated("ogg stream ", 5000), true},
                 {"text.txt", BytesOf(kSampleTexts[1]), false},
                 {"copy.txt", BytesOf(kSampleTexts[1]), false},
                 {"empty.txt", Bytes(), false}};
    const struct {
        const char* seed;
        bool withFiles;
        bool scramble;
    } packs[] = {{"plain.zvk", true, false}, {"scrambled.zvk", true, true}, {"empty.zvk", false, true}};
    for (const auto& pack : packs) {
        Kernel::GetInstance()->SetWorkPath(source.c_str());
        PakFile builder;
        builder.SetName("seed");
        for (const auto& file : files) {
            if (!pack.withFiles) break;
            mkdir((source + "Games").c_str(), 0755);
            mkdir((source + "music").c_str(), 0755);
            Buffer bytes;
            bytes.AddData(static_cast<u32>(file.bytes.size()), file.bytes.data());
            if (!bytes.DumpToFile((source + file.name).c_str()) || !builder.AddFile(file.name, file.raw))
                sFailed = true;
        }
        Buffer built;
        if (!builder.BuildPakFile("seed", work, false, pack.scramble) ||
            !built.LoadFromFile((source + "seed-seed.zvk").c_str(), 0, 0)) {
            sFailed = true;
            continue;
        }
        WriteSeed(folder, "pak_file", pack.seed, Bytes(built.GetData(), built.GetData() + built.GetSize()));
        remove((source + "seed-seed.zvk").c_str());
    }
    for (const auto& file : files) remove((source + file.name).c_str());
    rmdir((source + "Games").c_str());
    rmdir((source + "music").c_str());
    rmdir(work);
    Kernel::GetInstance()->SetWorkPath(String());
}

// Documents written by the engine's XML writer: a localization file, a nested
// configuration with every kind of node, and a deep chain of elements.
void WriteXMLSeeds(const std::string& folder) {
    XMLObject localization;
    XMLNode* root = localization.GetDocument()->AppendChild("Localization", nullptr);
    root->AppendChild("S", "English")->SetAttribute("Ref", "Short_Language_Description_1");
    XMLNode* category = root->AppendChild("L", nullptr)->AppendChild("C", nullptr);
    category->SetAttribute("Cat", "Menu");
    category->AppendChild("S", "Quit & \"leave\" <now>")->SetAttribute("Ref", "Quit");
    category->AppendChild("S", nullptr)->SetAttribute("Ref", "Untranslated");

    XMLObject configuration;
    XMLDoc* doc = configuration.GetDocument();
    XMLNode* instruction = doc->AppendChild("xml", nullptr);
    instruction->SetType(XMLNode::kTypeProcessingInstruction);
    instruction->SetAttribute("version", "1.0");
    doc->AppendChild("#DOCTYPE", " Config")->SetType(XMLNode::kTypeDocType);
    doc->AppendChild("#COMMENT", " servers ")->SetType(XMLNode::kTypeComment);
    XMLNode* config = doc->AppendChild("Config", nullptr);
    for (int i = 0; i < 3; ++i) {
        XMLNode* server = config->AppendChild("Server", nullptr);
        server->SetAttribute("id", i);
        server->SetAttribute("weight", 0.25f * static_cast<float>(i));
        server->SetAttribute("empty", "");
        server->AppendChild("#CDATA", "raw <text> ]]")->SetType(XMLNode::kTypeCDATA);
        server->AppendChild("Address", "127.0.0.1");
    }
    // Values ending in a backslash, and an instruction as an element's last child.
    config->AppendChild("Path", "C:\\games\\")->SetAttribute("dir", "D:\\x\\");
    config->AppendChild("pi", nullptr)->SetType(XMLNode::kTypeProcessingInstruction);
    config->SetValue("text after the children");

    XMLObject chain;
    XMLNode* tip = chain.GetDocument()->AppendChild("Level", nullptr);
    for (int i = 0; i < 40; ++i) tip = tip->AppendChild("Level", nullptr);
    tip->SetValue("bottom");

    XMLObject* const documents[] = {&localization, &configuration, &chain};
    const char* const names[] = {"seed-localization", "seed-configuration", "seed-chain"};
    for (int i = 0; i < 3; ++i) {
        String text;
        if (!documents[i]->DumpToString(text)) sFailed = true;
        WriteSeed(folder, "xml_parser", names[i], BytesOf(text));
    }

    // Other writers (servers' answers among them) write characters as numeric references, which the engine's writer
    // never does: these seeds are written as they write them, one with references that name characters, one with
    // references that name none.
    const char* const answer =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<answer status=\"ok&#9;&#x41;\" note=\"&#xE9;&#8364;&#x1F600;&amp;#38;\">\n"
        "\t<line>a&#9;b&#10;c&#13;&#x10FFFF;</line>\n"
        "\t<line id=\"&#0065;&#x4a;\">&#32;</line>\n"
        "</answer>\n";
    WriteSeed(folder, "xml_parser", "seed-references", BytesOf(answer));
    WriteSeed(folder, "xml_parser", "seed-bad-references",
              BytesOf("<answer a=\"&#xD800;\"><bad>&#0;&#x110000;&#;&#x;&#65&#X41;</bad></answer>"));
}

// Player environments as an environment server sends them back: the start-up document the client writes and
// an element of every variable type, written with the engine's XML writer.
void WritePlayerEnvironmentSeeds(const std::string& folder) {
    XMLObject startUp;
    XMLNode* environment = startUp.GetDocument()->AppendChild("VyrStartUp", nullptr)->AppendChild("VE", nullptr);
    environment->SetAttribute("i", "0");
    environment->SetAttribute("n", "Startup");
    XMLNode* pack = environment->AppendChild("V", "file:///games/main.zvk");
    pack->SetAttribute("t", "2");
    pack->SetAttribute("n", "VyrStartUpOptions.PackURI");

    XMLObject variables;
    XMLNode* element = variables.GetDocument()->AppendChild("VE", nullptr);
    element->SetAttribute("userId", "7");
    element->SetAttribute("name", "save1");
    const char* const rows[][4] = {{"V", "t", "1", "3.000000"}, {"V", "t", "2", "Bob"},   {"Var", "type", "BOOLEAN", "1"},
                                   {"V", "t", "3", "false"},    {"V", "t", "7", ""},      {"Var", "type", "STRING", "x"}};
    int n = 0;
    for (const auto& row : rows) {
        XMLNode* variable = element->AppendChild(row[0], row[3]);
        variable->SetAttribute(row[1], row[2]);
        variable->SetAttribute(row[0][1] ? "name" : "n", ("v" + std::to_string(n++)).c_str());
    }
    XMLNode* table = element->AppendChild("V", nullptr);
    table->SetAttribute("t", "4");
    table->SetAttribute("n", "list");
    for (const char* item : {"1.000000", "2.000000"}) table->AppendChild("V", item)->SetAttribute("t", "1");
    table->AppendChild("V", nullptr)->SetAttribute("t", "4");

    XMLObject* const documents[] = {&startUp, &variables};
    const char* const names[] = {"seed-startup", "seed-variables"};
    for (int i = 0; i < 2; ++i) {
        String text;
        if (!documents[i]->DumpToString(text)) sFailed = true;
        WriteSeed(folder, "player_environment", names[i], BytesOf(text));
    }
}

// Local player environment files as the game manager writes them (a binary list of every type), and one holding
// an environment written as XML (format 1), which older players wrote.
void WritePlayerEnvironmentFileSeeds(const std::string& folder) {
    StringHashTable<AIVariable> variables;
    AIVariable value;
    value.SetNumberValue(3.0f);
    variables.Add(String("lives"), value);
    value.SetStringValue("Bob");
    variables.Add(String("name"), value);
    value.SetBooleanValue(true);
    variables.Add(String("ok"), value);
    value.SetType(AIVariable::kTypeTable);
    variables.Add(String("list"), value);
    Buffer list, file;
    GameManager::BuildEnvironmentList(variables, list);
    if (!GameManager::BuildEnvironmentFile(list, file)) sFailed = true;
    WriteSeed(folder, "player_environment_file", "seed-binary",
              Bytes(file.GetData(), file.GetData() + file.GetSize()));

    const char text[] =
        "<R><VE><V t=\"1\" n=\"x\" >2.000000</V><V t=\"4\" n=\"t\" ><V t=\"3\" >true</V></V></VE></R>";
    Buffer xml, xmlFile;
    xml.AddData(sizeof(text) - 1, text);
    if (!GameManager::BuildEnvironmentFile(xml, xmlFile)) sFailed = true;
    xmlFile.GetData()[0] = GameManager::kEnvironmentFileXML;
    WriteSeed(folder, "player_environment_file", "seed-xml",
              Bytes(xmlFile.GetData(), xmlFile.GetData() + xmlFile.GetSize()));
}

// Texture files: TGA and JPG from the image encoders; DDS, DDZ and PVR files
// (which the engine reads but does not write) laid out field by field, DDZ
// bodies deflated by the compressor.
void PutWord(Bytes& bytes, size_t offset, unsigned int value) {
    for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<unsigned char>(value >> (8 * i));
}

Bytes DDSFile(const char* magic, unsigned int width, unsigned int height, unsigned int mipCount, unsigned int flags,
              const char* fourCC, unsigned int bitCount, const Bytes& body) {
    Bytes file(128, 0);
    memcpy(file.data(), magic, 4);
    PutWord(file, 4, 124);
    PutWord(file, 12, height);
    PutWord(file, 16, width);
    PutWord(file, 28, mipCount);
    PutWord(file, 80, flags);
    memcpy(&file[84], fourCC, 4);
    PutWord(file, 88, bitCount);
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

Bytes Deflated(const Bytes& data) {
    Bytes stream(data.size() + 256);
    unsigned int length = static_cast<unsigned int>(stream.size());
    if (!Compressor::CompressZLIB(data.data(), static_cast<unsigned int>(data.size()), stream.data(), &length)) sFailed = true;
    stream.resize(length);
    return stream;
}

Bytes Pixels(size_t count, unsigned int seed) {
    Bytes pixels(count);
    for (size_t i = 0; i < count; ++i) pixels[i] = static_cast<unsigned char>((i * 7 + seed) * 2654435761u >> 24);
    return pixels;
}

void WriteTextureSeeds(const std::string& folder) {
    for (unsigned int bytesPerPixel : {3u, 4u}) {
        for (bool runLength : {false, true}) {
            // 12 × 6 is resampled to 8 × 4; 8 × 4 goes straight in.
            for (unsigned int width : {8u, 12u}) {
                const unsigned int height = width / 2;
                const Bytes pixels = Pixels(width * height * bytesPerPixel, width);
                Bytes file(ImageUtils::GetTGAWorstCaseSize(width, height, bytesPerPixel, runLength));
                u32 size = static_cast<u32>(file.size());
                if (!ImageUtils::CompressTGA(width, height, bytesPerPixel, pixels.data(), file.data(), size, runLength,
                                             false))
                    sFailed = true;
                file.resize(size);
                WriteSeed(folder, "texture_tga",
                          "seed-" + std::to_string(width) + "-" + std::to_string(bytesPerPixel * 8) +
                              (runLength ? "-rle" : "-raw"),
                          file);
            }
        }
    }
    for (unsigned int width : {16u, 24u}) {
        const Bytes pixels = Pixels(width * 8 * 3, width);
        Bytes stream(pixels.size() + 4096);
        u32 size = static_cast<u32>(stream.size());
        if (!ImageUtils::CompressJPG(width, 8, 3, pixels.data(), stream.data(), size, 90, false)) sFailed = true;
        stream.resize(size);
        WriteSeed(folder, "texture_jpg", "seed-" + std::to_string(width), stream);
    }

    const Bytes rgb = Pixels(8 * 8 * 3, 1);
    WriteSeed(folder, "texture_dds", "seed-rgb", DDSFile("DDS ", 8, 8, 0, 0x40, "\0\0\0\0", 24, rgb));
    WriteSeed(folder, "texture_dds", "seed-argb", DDSFile("DDS ", 4, 4, 3, 0x41, "\0\0\0\0", 32, Pixels(84, 2)));
    WriteSeed(folder, "texture_dds", "seed-dxt1", DDSFile("DDS ", 4, 4, 3, 0x4, "DXT1", 0, Pixels(24, 3)));
    WriteSeed(folder, "texture_dds", "seed-dxt3", DDSFile("DDS ", 8, 4, 0, 0x4, "DXT3", 0, Pixels(32, 4)));
    WriteSeed(folder, "texture_dds", "seed-dxt5", DDSFile("DDS ", 6, 6, 2, 0x4, "DXT5", 0, Pixels(80, 5)));
    WriteSeed(folder, "texture_dds", "seed-ddz", DDSFile("DDZ ", 8, 8, 0, 0x40, "\0\0\0\0", 24, Deflated(rgb)));
    WriteSeed(folder, "texture_dds", "seed-ddz-dxt5",
              DDSFile("DDZ ", 8, 8, 4, 0x4, "DXT5", 0, Deflated(Pixels(64 + 16 + 16 + 16, 6))));

    for (unsigned int type : {13u, 24u}) {
        Bytes pvr(52, 0);
        PutWord(pvr, 0, 52);
        PutWord(pvr, 4, 8);
        PutWord(pvr, 8, type == 13 ? 8 : 16);
        PutWord(pvr, 16, type);
        PutWord(pvr, 20, 32);
        PutWord(pvr, 40, type == 13 ? 0 : 0xFF);
        memcpy(&pvr[44], "PVR!", 4);
        const Bytes data = Pixels(32, type);
        pvr.insert(pvr.end(), data.begin(), data.end());
        WriteSeed(folder, "texture_pvr", "seed-" + std::to_string(type), pvr);
    }
}

// A binary File kept in memory, into which the buffers write their blocks.
class BlockFile : public File {
public:
    BlockFile() { bBinary = true; }
    Bytes GetBytes() const { return Bytes(GetStream().GetData(), GetStream().GetData() + GetStream().GetSize()); }
};

// The older block form is the newer one without its marker and header byte.
Bytes WithoutMarker(const Bytes& block) { return Bytes(block.begin() + 5, block.end()); }

// Vertex blocks of plain, skinned, colour, widest and reversed formats, each
// vertex's bytes different; index blocks of both sizes; and the older forms.
void WriteBufferSeeds(const std::string& folder) {
    const u32 formats[] = {GFXVertexBuffer::kVertexFormatPNT0, GFXVertexBuffer::kVertexFormatPNT0W,
                           GFXVertexBuffer::kVertexFormatC, GFXVertexBuffer::kVertexFormatPNCT0T1T2W,
                           GFXVertexBuffer::kVertexFormatT0NP};
    for (u32 format : formats) {
        GFXVertexBuffer* buffer = nullptr;
        BlockFile file;
        if (!GFXVertexBuffer::Create(format, GFXVertexBuffer::kUsageStatic, 3, buffer) ||
            !buffer->Lock(GFXVertexBuffer::kLockModeWrite, 0, 0, 0)) {
            sFailed = true;
            if (buffer) buffer->Release();
            continue;
        }
        for (u32 i = 0; i < 3u * buffer->GetStride(); ++i) buffer->GetLockPointer()[i] = static_cast<u8>(i * 37);
        buffer->Unlock();
        if (!buffer->Save(file)) sFailed = true;
        buffer->Release();
        const std::string name = "format-" + std::to_string(format);
        WriteSeed(folder, "vertex_buffer", name, file.GetBytes());
        if (format == GFXVertexBuffer::kVertexFormatC)
            WriteSeed(folder, "vertex_buffer", name + "-older", WithoutMarker(file.GetBytes()));
    }
    for (u32 size : {2u, 4u}) {
        GFXIndexBuffer* buffer = nullptr;
        BlockFile file;
        if (!GFXIndexBuffer::Create(size, GFXIndexBuffer::kUsageStatic, 6, buffer) ||
            !buffer->Lock(GFXIndexBuffer::kLockModeWrite, 0, 0, 0)) {
            sFailed = true;
            if (buffer) buffer->Release();
            continue;
        }
        for (u32 i = 0; i < 6u * size; ++i) buffer->GetLockPointer()[i] = static_cast<u8>(i % size ? 0 : 5 * i);
        buffer->Unlock();
        if (!buffer->Save(file)) sFailed = true;
        buffer->Release();
        const std::string name = "size-" + std::to_string(size);
        WriteSeed(folder, "index_buffer", name, file.GetBytes());
        WriteSeed(folder, "index_buffer", name + "-older", WithoutMarker(file.GetBytes()));
    }
}

// Game files from Game::Save: an empty game, a full one, and the full one under a newer version byte (read as the
// current version).
void WriteGameFileSeeds(const std::string& folder) {
    Crc32::Init();
    SceneFactory scenes;
    Kernel::GetInstance()->pSceneFactory = &scenes;
    Game* empty = new Game;
    Game* full = new Game;
    full->AddReferencedScene(String("Level"), Game::kSceneRefExternal);
    full->AddReferencedScene(String("Menu"), 0);
    full->AddAdditionalResourceReference(Resource::kTypeTexture, String("Rock"));
    full->AddAdditionalObjectModelReference(String("Tree"));
    AIVariable score;
    score.SetNumberValue(7.0f);
    full->SetPlayerInitialEnvironmentVariable(String("score"), score);
    AIVariable title;
    title.SetStringValue(String("Knight"));
    full->SetPlayerInitialEnvironmentVariable(String("title"), title);
    full->SetOption(Game::kOptionTexturesQuality, 3, false);
    full->pEditionData->AddTestScriptCommand(String("run all"));
    full->iGameIdentifier = 0xCAFEF00Du;
    const struct {
        Game* pGame;
        u8 iVersion;
        const char* sName;
    } seeds[] = {{empty, Game::kGameFileVersion, "empty-v12"},
                 {full, Game::kGameFileVersion, "full-v12"},
                 {full, Game::kGameFileVersion + 1, "full-v13"}};
    for (const auto& seed : seeds) {
        GameFileFuzz::FuzzFile file;
        Resource::WriteFileHeader(file, Resource::kHeaderKindX, seed.iVersion);
        seed.pGame->Save(file);
        const Buffer& bytes = file.GetStream();
        WriteSeed(folder, "game_file", seed.sName, Bytes(bytes.GetData(), bytes.GetData() + bytes.GetSize()));
    }
    full->Release();
    empty->Release();
    Kernel::GetInstance()->pSceneFactory = nullptr;
}

// Model files written by the model's own saver: an empty one, one with a member of every kind, and the same one
// under the next version (whose gates are all open).
void WriteAIModelSeeds(const std::string& folder) {
    AIModel* empty = nullptr;
    AIModel* full = nullptr;
    if (!AIModel::Create(empty) || !AIModel::Create(full)) return;
    const char* names[] = {"speed", "title", "alive", "path", "map", "doc", "target"};
    for (const char* name : names) full->aVariables.AddEmpty(String(name));
    full->SetVariableNumberInitValue(0, 2.5f);
    full->SetVariableDescription(0, String("how fast"));
    full->SetVariableDesignerViewParams(0, String("0;10"));
    full->SetVariableStringInitValue(1, String("Knight"));
    full->SetVariableBooleanInitValue(2, true);
    AIVariable::Table items;
    AIVariable item;
    item.SetNumberValue(1.0f);
    items.Add(item);
    item.SetStringValue(String("two"));
    items.Add(item);
    full->SetVariableTableInitValue(3, &items);
    full->SetVariableType(4, AIVariable::kTypeHashtable);
    XMLObject xml;
    xml.CreateFromString("<route><step x=\"1\"/></route>");
    full->SetVariableXMLObjectInitValue(5, &xml);
    full->SetVariableType(6, AIVariable::kTypeObject);
    full->aFunctions.AddEmpty(String("jump"));
    full->aStates.AddEmpty(String("Idle"));
    full->aStates.AddEmpty(String("Walk"));
    full->SetStateAsInitial(0);
    full->aHandlers.AddEmpty(String("onInit"));
    full->aHandlers.AddEmpty(String("onPing"));
    full->aHandlers.GetValueAt(1).SetAsCustom(true);
    const struct {
        AIModel* pModel;
        u8 iVersion;
        const char* sName;
    } seeds[] = {{empty, AIModel::kFileVersion, "empty-v9"},
                 {full, AIModel::kFileVersion, "full-v9"},
                 {full, AIModel::kFileVersion + 1, "full-v10"}};
    for (const auto& seed : seeds) {
        GameFileFuzz::FuzzFile file;
        Resource::WriteFileHeader(file, Resource::kHeaderKindX, seed.iVersion);
        seed.pModel->SaveContent(file);
        const Buffer& bytes = file.GetStream();
        WriteSeed(folder, "ai_model", seed.sName, Bytes(bytes.GetData(), bytes.GetData() + bytes.GetSize()));
    }
    full->Release();
    empty->Release();
}

// Controller sections written by the controller's saver: none, and Enemy, Hero and a model the target does not
// have, with stored values of each kind the models declare.
void WriteAIControllerSeeds(const std::string& folder) {
    AIModel* models[] = {AIControllerFuzz::MakeModel("Enemy"), AIControllerFuzz::MakeModel("Hero"),
                         AIControllerFuzz::MakeModel("Gone")};
    AIController empty;
    AIController full;
    for (AIModel* model : models) {
        if (!model) return;
        full.AddAIInstance(model);
    }
    AIVariable value;
    value.SetNumberValue(12.0f);
    full.GetAIInstanceAt(0)->aStoredVariables.Add(String("life"), value);
    value.SetStringValue(String("grunt"));
    full.GetAIInstanceAt(0)->aStoredVariables.Add(String("name"), value);
    AIVariable::Table steps;
    steps.Add(value);
    value.SetTableValue(&steps);
    full.GetAIInstanceAt(0)->aStoredVariables.Add(String("path"), value);
    value.SetBooleanValue(false);
    full.GetAIInstanceAt(1)->aStoredVariables.Add(String("brave"), value);
    const struct {
        AIController* pController;
        const char* sName;
    } seeds[] = {{&empty, "empty-v3"}, {&full, "three-v3"}};
    for (const auto& seed : seeds) {
        GameFileFuzz::FuzzFile file;
        seed.pController->Save(file);
        const Buffer& bytes = file.GetStream();
        WriteSeed(folder, "ai_controller", seed.sName, Bytes(bytes.GetData(), bytes.GetData() + bytes.GetSize()));
    }
    for (AIModel* model : models) model->Release();
}

// Object records written by Object::Save: a dummy, a point light, and the group fixture of
// fuzz/ObjectRecordFuzz.h (lights, an AI instance, a nested group), an animated dummy; and the model files ObjectModel::SaveToDisk
// writes with that fixture and with a dummy as default object.
void WriteObjectRecordSeeds(const std::string& folder) {
    ObjectRecordFuzz::InstallWorld();
    // The model saver writes under the work path: a fresh folder, removed once the seeds are read back.
    char pattern[] = "/tmp/veltane-object-seeds-XXXXXX";
    if (!mkdtemp(pattern)) {
        sFailed = true;
        return;
    }
    const std::string work = std::string(pattern) + "/";
    Kernel::GetInstance()->SetWorkPath(String(work.c_str()));
    ObjectFactory* factory = Object::GetFactory();
    Object* dummy = factory->CreateObject(0u, 9);
    Object* light = factory->CreateObject(static_cast<u32>(Object::kTypeLight), 8);
    Object* group = ObjectRecordFuzz::MakeFixture();
    Object* animated = ObjectRecordFuzz::MakeAnimatedFixture();
    Object* sounding = ObjectRecordFuzz::MakeSoundFixture();
    Object* sfx = ObjectRecordFuzz::MakeSfxFixture();
    // A body with settings of its own, so that the dynamics section is not all defaults.
    Object* body = factory->CreateObject(0u, 10);
    body->CreateDYNController();
    body->pDYNController->CreateBoxBody(Vector3(1.0f, 2.0f, 3.0f));
    body->pDYNController->fMass = 12.5f;
    body->pDYNController->iBehaviourFlags |= DYNController::kDynamicsEnabled | DYNController::kGuardBoxEnabled;
    const struct {
        Object* pObject;
        const char* sName;
    } seeds[] = {{dummy, "dummy-v40"}, {light, "light-v40"}, {group, "group-v40"}, {body, "dynamics-v40"},
                   {animated, "animated-v40"}, {sounding, "sound-v40"}, {sfx, "sfx-v40"}};
    for (const auto& seed : seeds) {
        GameFileFuzz::FuzzFile file;
        seed.pObject->Save(file);
        const Buffer& bytes = file.GetStream();
        WriteSeed(folder, "object_record", seed.sName, Bytes(bytes.GetData(), bytes.GetData() + bytes.GetSize()));
        // The same record in a holder, whole and with its holder 16 bytes short of it.
        for (u8 cut : {0, 16}) {
            Bytes held(1, cut);
            held.insert(held.end(), bytes.GetData(), bytes.GetData() + bytes.GetSize());
            WriteSeed(folder, "held_object_record", std::string(seed.sName) + "-cut" + std::to_string(cut), held);
        }
    }
    mkdir((work + ObjectModelFactory::kModelsFolder).c_str(), 0755);
    for (const auto& seed : {seeds[0], seeds[2]}) {
        ObjectModel* model = ObjectModel::GetFactory()->CreateObjectModel(0);
        model->SetName(String(seed.sName));
        model->UpdateDefaultObject(*seed.pObject);
        if (!model->SaveToDisk()) sFailed = true;
        const std::string path = work + ObjectModelFactory::kModelsFolder + seed.sName + "." + ObjectModel::kFileExtension;
        FILE* in = fopen(path.c_str(), "rb");
        Bytes bytes;
        for (int c; in && (c = fgetc(in)) != EOF;) bytes.push_back(static_cast<unsigned char>(c));
        if (in) fclose(in);
        remove(path.c_str());
        WriteSeed(folder, "object_model", std::string("model-") + seed.sName, bytes);
        model->Release();
    }
    rmdir((work + ObjectModelFactory::kModelsFolder).c_str());
    rmdir(work.c_str());
    for (const auto& seed : seeds) seed.pObject->Release();
    // A collider's record ends with the block's empty section; the second seed gives that section content, which
    // the reader skips.
    Object* collider = factory->CreateObject(static_cast<u32>(Object::kTypeCollider), 11);
    GameFileFuzz::FuzzFile file;
    collider->Save(file);
    collider->Release();
    const Buffer& saved = file.GetStream();
    Bytes bytes(saved.GetData(), saved.GetData() + saved.GetSize());
    WriteSeed(folder, "object_record", "collider-v40", bytes);
    if (bytes.size() < 4) {
        sFailed = true;
        return;
    }
    bytes[bytes.size() - 4] = 3;
    bytes.insert(bytes.end(), {0x11, 0x22, 0x33});
    WriteSeed(folder, "object_record", "collider-content-v40", bytes);
}

// Edition files written by EditionData's own writer behind its header: an empty table, one entry of every type,
// and a table read as "QmI".
void WriteEditionDataSeeds(const std::string& folder) {
    EditionData every;
    const char* names[] = {"s", "u8", "u16", "u32", "i8", "i16", "i32", "f", "as", "au8", "au16", "au32", "ai8",
                           "ai16", "ai32", "af", "none"};
    for (const char* name : names) every.AddEntry(name);
    Array<String> texts;
    texts.Add(String("first"));
    texts.Add(String());
    every.SetEntryValueAsString("s", "text");
    every.SetEntryValueAsUInt8("u8", 0xFF);
    every.SetEntryValueAsUInt16("u16", 0x1234);
    every.SetEntryValueAsUInt32("u32", 0xDEADBEEFu);
    every.SetEntryValueAsInt8("i8", -5);
    every.SetEntryValueAsInt16("i16", -300);
    every.SetEntryValueAsInt32("i32", -70000);
    every.SetEntryValueAsFloat32("f", 1.5f);
    every.SetEntryValueAsArrayOfString("as", texts);
    Array<u8> bytes;
    Array<u16> shorts;
    Array<u32> words;
    Array<s8> signedBytes;
    Array<s16> signedShorts;
    Array<s32> ints;
    Array<float> floats;
    for (u32 i = 0; i < 3; ++i) {
        bytes.Add(u8(i));
        shorts.Add(u16(i * 1000));
        words.Add(i * 100000u);
        signedBytes.Add(s8(-s32(i)));
        signedShorts.Add(s16(-1000 * s32(i)));
        ints.Add(-100000 * s32(i));
        floats.Add(0.25f * float(i));
    }
    every.SetEntryValueAsArrayOfUInt8("au8", bytes);
    every.SetEntryValueAsArrayOfUInt16("au16", shorts);
    every.SetEntryValueAsArrayOfUInt32("au32", words);
    every.SetEntryValueAsArrayOfInt8("ai8", signedBytes);
    every.SetEntryValueAsArrayOfInt16("ai16", signedShorts);
    every.SetEntryValueAsArrayOfInt32("ai32", ints);
    every.SetEntryValueAsArrayOfFloat32("af", floats);
    EditionData empty;
    const struct {
        EditionData* pTable;
        u8 iKind;
        const char* sName;
    } seeds[] = {{&empty, Resource::kHeaderKindX, "empty"}, {&every, Resource::kHeaderKindX, "every-type"},
                 {&every, Resource::kHeaderKindI, "every-type-qmi"}};
    for (const auto& seed : seeds) {
        GameFileFuzz::FuzzFile file;
        Resource::WriteFileHeader(file, seed.iKind, EditionData::kVersion);
        if (!seed.pTable->SaveContent(file)) sFailed = true;
        const Buffer& saved = file.GetStream();
        WriteSeed(folder, "edition_data", seed.sName, Bytes(saved.GetData(), saved.GetData() + saved.GetSize()));
    }
}

// The kernel in editing mode with an object factory made in that mode, while it lives: the world's factory builds
// its pooled objects without edition records. Objects made meanwhile must be gone before it is.
struct EditorObjectFactory {
    EditorObjectFactory() : iMode(Kernel::GetInstance()->GetMode()), pWorld(Kernel::GetInstance()->pObjectFactory) {
        Kernel::GetInstance()->iMode = Kernel::kModeEditor;
        pFactory = new ObjectFactory;
        Kernel::GetInstance()->pObjectFactory = pFactory;
    }
    ~EditorObjectFactory() {
        delete pFactory;
        Kernel::GetInstance()->pObjectFactory = pWorld;
        Kernel::GetInstance()->iMode = iMode;
    }
    Kernel::Mode iMode;
    ObjectFactory* pWorld;
    ObjectFactory* pFactory;
};

// Object records written by Object::Save in editing mode, their edition records filled: a dummy with a name, flags
// and shape settings of three levels, and the group fixture of fuzz/ObjectRecordFuzz.h with named members.
void WriteObjectEditionSeeds(const std::string& folder) {
    ObjectRecordFuzz::InstallWorld();
    EditorObjectFactory editor;
    Object* dummy = Object::GetFactory()->CreateObject(0u, 3);
    dummy->pEditionData->oName = "Lamp";
    dummy->pEditionData->iFlags = ObjectEditionData::kFlagSelected | 0x80000000u;
    ObjectShapeEditionData& shape = dummy->pEditionData->oShapeEditionData;
    shape.SetLODCount(3);
    shape.SetLODFactorAt(1, 40);
    shape.SetCustomLightmapTexCoords(true);
    shape.SetCustomLightmapWidth(256);
    shape.SetCustomLightmapHeight(128);
    Object* group = ObjectRecordFuzz::MakeFixture();
    group->pEditionData->oName = "Group";
    const struct {
        Object* pObject;
        const char* sName;
    } seeds[] = {{dummy, "dummy-edition-v40"}, {group, "group-edition-v40"}};
    for (const auto& seed : seeds) {
        GameFileFuzz::FuzzFile file;
        seed.pObject->Save(file);
        const Buffer& bytes = file.GetStream();
        WriteSeed(folder, "object_edition", seed.sName, Bytes(bytes.GetData(), bytes.GetData() + bytes.GetSize()));
        seed.pObject->Release();
    }
}

// Edition sections written by SceneEditionManager::Save: a new manager's, and three layers (one hidden, one frozen,
// the last the default) over objects 1 to 6, as the scene of the scene_edition target has them.
void WriteSceneEditionSeeds(const std::string& folder) {
    ObjectRecordFuzz::InstallWorld();
    EditorObjectFactory editor;
    {
        SceneEditionManager fresh;
        SceneEditionManager layered;
        u16 index = 0;
        if (!layered.AddLayer(index) || !layered.AddLayer(index)) sFailed = true;
        layered.SetLayerName(1, String("Props"));
        layered.SetLayerHide(1, true);
        layered.SetLayerFreeze(2, true);
        layered.SetDefaultLayer(2);
        layered.SetGridCellCount(40);
        layered.SetPrelightingAmbientOcclusionQuality(80);
        std::vector<Object*> objects;
        for (u32 id = 1; id <= 6; ++id) {
            objects.push_back(editor.pFactory->CreateObject(0u, id));
            layered.SetObjectLayer(objects.back(), static_cast<u16>(id % 3));
        }
        const struct {
            const SceneEditionManager* pManager;
            const char* sName;
        } seeds[] = {{&fresh, "new-v8"}, {&layered, "layers-v8"}};
        for (const auto& seed : seeds) {
            GameFileFuzz::FuzzFile file;
            seed.pManager->Save(file);
            const Buffer& bytes = file.GetStream();
            WriteSeed(folder, "scene_edition", seed.sName, Bytes(bytes.GetData(), bytes.GetData() + bytes.GetSize()));
        }
        for (Object* object : objects) {
            layered.SetObjectLayer(object, SceneEditionManager::kNoLayer);
            object->Release();
        }
    }
}

// The fixture of fuzz/SceneFileFuzz.h saved by the editor: its objects carry edition records and spread over three
// layers, one hidden and one frozen, the last the default.
void WriteEditorSceneFileSeed(const std::string& folder) {
    SceneFileFuzz::InstallMusics();
    EditorObjectFactory editor;
    Scene* scene = SceneFileFuzz::MakeFixture();
    SceneEditionManager* edition = scene->GetEditionManager();
    u16 layer = 0;
    if (!edition || !edition->AddLayer(layer) || !edition->AddLayer(layer)) sFailed = true;
    if (edition) {
        edition->SetLayerName(1, String("Props"));
        edition->SetLayerHide(1, true);
        edition->SetLayerFreeze(2, true);
        for (u32 i = 0; i < scene->oObjects.GetCount(); ++i) {
            edition->SetObjectLayer(scene->oObjects.GetValueAt(i), static_cast<u16>(i % 3));
        }
        edition->SetDefaultLayer(2);
    }
    GameFileFuzz::FuzzFile file;
    Resource::WriteFileHeader(file, Resource::kHeaderKindX, Scene::kFileVersion);
    if (!scene->Save(file)) sFailed = true;
    const Buffer& bytes = file.GetStream();
    WriteSeed(folder, "scene_file", "fixture-edition-v33", Bytes(bytes.GetData(), bytes.GetData() + bytes.GetSize()));
    scene->Release();
}

// Scene files written by Scene::Save(File&) after the header: an empty scene, and the fixture of
// fuzz/SceneFileFuzz.h under each file kind.
void WriteSceneFileSeeds(const std::string& folder) {
    Scene* empty = new Scene;
    Scene* fixture = SceneFileFuzz::MakeFixture();
    const struct {
        Scene* pScene;
        u8 iKind;
        const char* sName;
    } seeds[] = {{empty, Resource::kHeaderKindX, "empty-v33"},
                 {fixture, Resource::kHeaderKindX, "fixture-v33"},
                 {fixture, Resource::kHeaderKindP, "fixture-kind-p-v33"}};
    for (const auto& seed : seeds) {
        GameFileFuzz::FuzzFile file;
        Resource::WriteFileHeader(file, seed.iKind, Scene::kFileVersion);
        if (!seed.pScene->Save(file)) sFailed = true;
        const Buffer& bytes = file.GetStream();
        WriteSeed(folder, "scene_file", seed.sName, Bytes(bytes.GetData(), bytes.GetData() + bytes.GetSize()));
    }
    fixture->Release();
    empty->Release();
    WriteEditorSceneFileSeed(folder);
}

// Navigation mesh sections written by SceneNavigationManager::Save: an empty mesh and the two-floor grid of
// fuzz/SceneFileFuzz.h.
void WriteNavigationMeshSeeds(const std::string& folder) {
    SceneNavigationManager empty;
    SceneNavigationManager grid;
    SceneFileFuzz::AddNavigationGrid(grid);
    const struct {
        SceneNavigationManager* pMesh;
        const char* sName;
    } seeds[] = {{&empty, "empty-v6"}, {&grid, "grid-v6"}};
    for (const auto& seed : seeds) {
        GameFileFuzz::FuzzFile file;
        if (!seed.pMesh->Save(file)) sFailed = true;
        const Buffer& bytes = file.GetStream();
        WriteSeed(folder, "navigation_mesh", seed.sName, Bytes(bytes.GetData(), bytes.GetData() + bytes.GetSize()));
    }
}

// Terrain geometry map records written by the map's own saver: empty, each height encoding, border normals only.
void WriteTerrainGeometryMapSeeds(const std::string& folder) {
    const struct {
        const char* sName;
        u8 iSize;
        float fSpan;
        u8 iFlags;
    } seeds[] = {{"empty", 0, 0.0f, 0}, {"offsets8", 3, 2.0f, 0}, {"offsets16", 4, 100.0f, 0},
                 {"floats", 3, 1000.0f, 0}, {"border-normals", 5, 7.0f, 8}};
    for (const auto& seed : seeds) {
        TerrainGeometryMap map;
        map.SetSize(seed.iSize);
        map.Clear(0.0f, Vector3(0.0f, 1.0f, 0.0f));
        for (u32 e = 0; e < static_cast<u32>(seed.iSize) * seed.iSize; ++e)
            map.SetHeight(static_cast<u8>(e % seed.iSize), static_cast<u8>(e / seed.iSize),
                          seed.fSpan * static_cast<float>(e) / static_cast<float>(seed.iSize * seed.iSize));
        map.ComputeNormals(false);
        map.SetFlags(seed.iFlags);
        GameFileFuzz::FuzzFile file;
        map.Save(file);
        const Buffer& bytes = file.GetStream();
        WriteSeed(folder, "terrain_geometry_map", seed.sName, Bytes(bytes.GetData(), bytes.GetData() + bytes.GetSize()));
        // The same record behind the byte that makes the collision target read a geometry map.
        Bytes tagged(1, 1);
        tagged.insert(tagged.end(), bytes.GetData(), bytes.GetData() + bytes.GetSize());
        WriteSeed(folder, "collision_geometry", std::string("map-") + seed.sName, tagged);
    }
}

// Terrain chunk tree sections written by the tree's own saver over the target's terrain: as built, and with
// texture names and flags on its nodes.
void WriteTerrainChunkTreeSeeds(const std::string& folder) {
    TerrainChunkTree& tree = TerrainChunkTreeFuzz::Fixture().oChunkTree;
    for (const char* name : {"built", "named"}) {
        if (std::string(name) == "named") {
            for (u32 n = 0; n < tree.GetNodeCount(); ++n) {
                tree.SetNodeAlbedoMapNameAt(n, String("albedo"));
                tree.GetNodeAt(n).iFlags |= 0x100;
            }
        }
        GameFileFuzz::FuzzFile file;
        tree.Save(file);
        const Buffer& bytes = file.GetStream();
        WriteSeed(folder, "terrain_chunk_tree", name, Bytes(bytes.GetData(), bytes.GetData() + bytes.GetSize()));
    }
}

// Terrain sections written by the terrain's own saver: no chunks, and 2 × 2 chunks with anchors, a geometry
// modifier, material, vegetation and road layers and their tree, with all normals and with border normals only.
void WriteTerrainSectionSeeds(const std::string& folder) {
    TerrainChunkTreeFuzz::Fixture();  // installs the object and resource factories
    for (const std::string name : {"empty", "grid", "border-normals"}) {
        Terrain terrain;
        for (u32 c = 0; c < 4 && name != "empty"; ++c) {
            u32 index = 0;
            terrain.AddChunk(index);
            const Vector3 low((c % 2) * 32.0f, 0.0f, (c / 2) * 32.0f);
            terrain.SetChunkBoundingBoxAt(index, Box(low, low + Vector3(32.0f, 4.0f, 32.0f)));
            terrain.SetChunkPositionAt(index, low + Vector3(16.0f, 0.0f, 16.0f));
            terrain.GetChunkAt(index).oGeometryMap.SetSize(3);
            terrain.GetChunkAt(index).oGeometryMap.Clear(static_cast<float>(c), Vector3(0.0f, 1.0f, 0.0f));
            terrain.SetChunkAlbedoMapNameAt(index, String("albedo"));
        }
        if (name != "empty") {
            u32 layer = 0;
            for (u32 l = 0; l < 3; ++l) terrain.AddVegetationLayer(layer);
            terrain.SetVegetationLayerTypeAt(1, 1);
            terrain.AddChunkVegetationLayerInfluence(1, 2);
            terrain.AddChunkVegetationAnchor(1, 2, Vector3(1.0f, 0.0f, 1.0f), Vector3(1.0f, 0.0f, 0.0f),
                                             Vector3(0.0f, 1.0f, 0.0f), Vector3(0.0f, 0.0f, 1.0f), 0.5f, 0x80808080u);
            terrain.aVegetationLayers[2].oMasks.Get(1)->SetSize(2);
            terrain.AddMaterialLayer(layer);
            terrain.AddChunkMaterialLayerInfluence(0, layer);
            terrain.AddChunkMaterialLayerInfluence(2, layer);
            terrain.aMaterialLayers[layer].oMasks.Get(2)->SetSize(3);
            terrain.SetMaterialLayerNameAt(layer, String("rock"));
            u32 curve = 0;
            terrain.AddRoadLayer(layer);
            terrain.AddRoadLayerCurveAt(layer, curve);
            for (float x : {0.0f, 20.0f, 40.0f}) terrain.AddRoadLayerCurvePointAt(layer, curve, Vector3(x, 1.0f, x * 0.5f));
            terrain.aRoadLayers[layer].aIndices.Add(7u);
            u32 modifier = 0;
            terrain.AddGeometryModifier(modifier);
            terrain.AddGeometryModifierAffectedChunkAt(modifier, 3);
            terrain.aGeometryModifiers[modifier].oChunkMasks.Get(3)->SetSize(2);
            terrain.RebuildChunkTree();
            terrain.iFlags = name == "border-normals" ? 0x44 : 0x04;
        }
        GameFileFuzz::FuzzFile file;
        terrain.Save(file);
        const Buffer& bytes = file.GetStream();
        WriteSeed(folder, "terrain_section", name, Bytes(bytes.GetData(), bytes.GetData() + bytes.GetSize()));
    }
}

// Height map file bodies written by the map's own saver: empty, one row, and a grid with option bytes.
void WriteTerrainHeightMapSeeds(const std::string& folder) {
    const struct {
        const char* sName;
        u16 iWidth, iHeight;
    } seeds[] = {{"empty", 0, 0}, {"row", 4, 1}, {"grid", 3, 5}};
    for (const auto& seed : seeds) {
        TerrainHeightMap* map = nullptr;
        if (!TerrainHeightMap::Create(map)) continue;
        map->SetSize(seed.iWidth, seed.iHeight);
        for (u32 e = 0; e < static_cast<u32>(seed.iWidth) * seed.iHeight; ++e)
            map->SetValue(static_cast<u16>(e % seed.iWidth), static_cast<u16>(e / seed.iWidth), 0.5f * e);
        map->iFirstOption = 3;
        GameFileFuzz::FuzzFile file;
        map->SaveContent(file);
        map->Release();
        const Buffer& bytes = file.GetStream();
        WriteSeed(folder, "terrain_height_map", seed.sName, Bytes(bytes.GetData(), bytes.GetData() + bytes.GetSize()));
    }
}

// Pixel map files: the engine header, then the flags and the size as the map's saver lays them out (a map is only
// sized on a device, which this program has not), and brush texture files written by the image writers, each
// behind the byte that picks its extension (0 tga, 1 jpg, 2 dds).
void WritePixelMapSeeds(const std::string& folder) {
    const struct {
        const char* sName;
        u32 iFlags;
        u16 iWidth, iHeight;
    } maps[] = {{"empty", 0, 0, 0}, {"board", 0x12345678u, 64, 32}, {"odd", 1, 100, 50}};
    for (const auto& seed : maps) {
        GameFileFuzz::FuzzFile file;
        Resource::WriteFileHeader(file, Resource::kHeaderKindX, GFXPixelMap::kFileVersion);
        file << seed.iFlags << seed.iWidth << seed.iHeight;
        const Buffer& bytes = file.GetStream();
        WriteSeed(folder, "pixel_map", seed.sName, Bytes(bytes.GetData(), bytes.GetData() + bytes.GetSize()));
    }
    const auto brush = [&](const char* name, u8 extension, const Bytes& body) {
        Bytes seed(1, extension);
        seed.insert(seed.end(), body.begin(), body.end());
        WriteSeed(folder, "pixel_map_brush", name, seed);
    };
    for (unsigned int bytesPerPixel : {3u, 4u}) {
        const Bytes pixels = Pixels(5 * 3 * bytesPerPixel, bytesPerPixel);
        Bytes file(ImageUtils::GetTGAWorstCaseSize(5, 3, bytesPerPixel, true));
        u32 size = static_cast<u32>(file.size());
        if (!ImageUtils::CompressTGA(5, 3, bytesPerPixel, pixels.data(), file.data(), size, true, false)) sFailed = true;
        file.resize(size);
        brush(bytesPerPixel == 3 ? "tga-24" : "tga-32", 0, file);
    }
    const Bytes rgb = Pixels(8 * 8 * 3, 9);
    Bytes stream(ImageUtils::GetJPGWorstCaseSize(8, 8));
    u32 size = static_cast<u32>(stream.size());
    if (!ImageUtils::CompressJPG(8, 8, 3, rgb.data(), stream.data(), size, 90, false)) sFailed = true;
    stream.resize(size);
    brush("jpg", 1, stream);
    brush("dds-rgb", 2, DDSFile("DDS ", 8, 8, 0, 0x40, "\0\0\0\0", 24, rgb));
    brush("dds-dxt1", 2, DDSFile("DDS ", 4, 4, 1, 0x4, "DXT1", 0, Pixels(8, 3)));
}

// Terrain mask records written by the mask's own saver: full (the byte 0), painted, and two records in a row.
void WriteTerrainMaskMapSeeds(const std::string& folder) {
    TerrainMaskMap full, painted;
    painted.SetSize(5);
    for (u32 i = 0; i < 25; ++i) painted.GetValues()[i] = static_cast<u8>(i * 10);
    const struct {
        const char* sName;
        std::vector<TerrainMaskMap*> aMaps;
    } seeds[] = {{"full", {&full}}, {"painted", {&painted}}, {"two", {&painted, &full}}};
    for (const auto& seed : seeds) {
        GameFileFuzz::FuzzFile file;
        for (TerrainMaskMap* map : seed.aMaps) map->Save(file);
        const Buffer& bytes = file.GetStream();
        WriteSeed(folder, "terrain_mask_map", seed.sName, Bytes(bytes.GetData(), bytes.GetData() + bytes.GetSize()));
    }
}

// Font files written by the font's own saver: a texture font with its glyph texture's name and widths, one
// without a texture, a numeric font, a dynamic font with its data, a font of no glyphs, and the texture font
// under version 1 (whose reader skips the widths).
void WriteFontSeeds(const std::string& folder) {
    GFXTexture* glyphs = nullptr;
    if (!GFXTexture::CreateEmpty(glyphs)) return;
    glyphs->SetName(String("Glyphs"));
    struct Seed {
        const char* sName;
        GFXFont::FontType iType;
        GFXFont::CodePage iCodePage;
        bool bTexture;
        u8 iVersion;
    };
    const Seed seeds[] = {
        {"texture-v2", GFXFont::kFontTypeTexture, GFXFont::kCodePageISO8859_15, true, GFXFont::kFileVersion},
        {"no-texture-v2", GFXFont::kFontTypeTexture, GFXFont::kCodePageISO8859_6, false, GFXFont::kFileVersion},
        {"numeric-v2", GFXFont::kFontTypeNumericTexture, GFXFont::kCodePageANSI, true, GFXFont::kFileVersion},
        {"dynamic-v2", GFXFont::kFontTypeDynamic, GFXFont::kCodePageANSI, false, GFXFont::kFileVersion},
        {"none-v2", GFXFont::kFontTypeNone, GFXFont::kCodePageISO8859_5, false, GFXFont::kFileVersion},
        {"texture-v1", GFXFont::kFontTypeTexture, GFXFont::kCodePageISO8859_2, true, 1},
    };
    const std::string dataPath = folder + "/font.tmp";
    FILE* data = fopen(dataPath.c_str(), "wb");
    if (data) {
        fputs("OTTO a font file's bytes", data);
        fclose(data);
    }
    for (const Seed& seed : seeds) {
        GFXFont* font = nullptr;
        if (!GFXFont::Create(seed.iType, font)) continue;
        font->StaticFontSetCodePage(seed.iCodePage);
        if (seed.bTexture) font->StaticFontSetTexture(glyphs);
        for (u32 g = 0; g < GFXFont::kGlyphCount; g += 3) font->StaticFontSetGlyphWidth(u8(g), float(g % 7) / 6.0f);
        if (seed.iType == GFXFont::kFontTypeDynamic && !font->DynamicFontImportData(String(dataPath.c_str())))
            sFailed = true;
        GameFileFuzz::FuzzFile file;
        Resource::WriteFileHeader(file, Resource::kHeaderKindX, seed.iVersion);
        font->SaveContent(file);
        const Buffer& bytes = file.GetStream();
        WriteSeed(folder, "font", seed.sName, Bytes(bytes.GetData(), bytes.GetData() + bytes.GetSize()));
        font->Release();
    }
    unlink(dataPath.c_str());
    glyphs->Release();
}

// Material files written by the material's own saver, naming the map objects the fuzz target registers: a new
// material with a base texture, one with a clip, a pixel map, both per-pixel maps and both modifiers, and one
// with a render map and a movie.
void WriteMaterialSeeds(const std::string& folder) {
    GFXTexture* quad = nullptr;
    GFXTexture* fx = nullptr;
    GFXTexture* normal = nullptr;
    GFXTextureClip* clip = nullptr;
    GFXRenderMap* renderMap = nullptr;
    GFXPixelMap* pixelMap = nullptr;
    MOVMovie* movie = nullptr;
    GFXMaterial* materials[3] = {nullptr, nullptr, nullptr};
    if (!GFXTexture::CreateEmpty(quad) || !GFXTexture::CreateEmpty(fx) || !GFXTexture::CreateEmpty(normal) ||
        !GFXTextureClip::Create(clip) || !GFXRenderMap::Create(renderMap) || !GFXPixelMap::Create(pixelMap) ||
        !MOVMovie::Create(movie) || !GFXMaterial::Create(materials[0]) || !GFXMaterial::Create(materials[1]) ||
        !GFXMaterial::Create(materials[2])) {
        sFailed = true;
        return;
    }
    quad->SetName(String("quadTex"));
    fx->SetName(String("fx"));
    normal->SetName(String("normal"));
    clip->SetName(String("clip2"));
    renderMap->SetName(String("rmap"));
    pixelMap->SetName(String("pix"));
    movie->SetName(String("film"));
    materials[0]->SetBaseMap(quad);
    materials[1]->SetBaseMapClip(clip);
    materials[1]->SetEffectPixelMap(pixelMap);
    materials[1]->SetNormalMap(normal);
    materials[1]->SetSpecularMap(fx);
    materials[1]->CreateBaseMapModifier();
    materials[1]->CreateEffectMapModifier();
    GFXMaterial::TextureMappingModifier waving = *materials[1]->GetBaseMapModifier();
    waving.iActiveWaves = GFXMaterial::kActiveWaveUOffset;
    materials[1]->SetBaseMapModifier(waving);
    materials[1]->SetBaseMapAlphaMode(1);
    materials[1]->SetUseFresnelInvOpacity(true);
    materials[2]->SetBaseRenderMap(renderMap);
    materials[2]->SetEffectMapMovie(movie);
    materials[2]->SetTextureEffectType(GFXMaterial::kTextureEffectTypeOwnIntensity);
    const char* names[3] = {"base-texture-v20", "clip-pixel-maps-modifiers-v20", "render-map-movie-v20"};
    for (int i = 0; i < 3; ++i) {
        GameFileFuzz::FuzzFile file;
        Resource::WriteFileHeader(file, Resource::kHeaderKindX, GFXMaterial::kFileVersion);
        materials[i]->SaveContent(file);
        const Buffer& bytes = file.GetStream();
        WriteSeed(folder, "material", names[i], Bytes(bytes.GetData(), bytes.GetData() + bytes.GetSize()));
        materials[i]->Release();
    }
    Resource* objects[] = {quad, fx, normal, clip, renderMap, pixelMap, movie};
    for (Resource* object : objects) object->Release();
}

// Particle system and trail files and their instance sections written by their own savers, behind the fuzz
// target's selector byte (0 and 2 files, 1 and 3 sections), naming what the target registers.
void WriteParticleSeeds(const std::string& folder) {
    GFXTexture* texture = nullptr;
    GFXParticleSystem* systems[2] = {nullptr, nullptr};
    if (!GFXTexture::CreateEmpty(texture) || !GFXParticleSystem::Create(systems[0]) ||
        !GFXParticleSystem::Create(systems[1])) {
        sFailed = true;
        return;
    }
    texture->SetName(String("sparks"));
    systems[1]->SetName(String("fire"));
    systems[1]->SetParticleTexture(texture);
    systems[1]->SetEmitterType(GFXParticleSystem::kEmitterTypeSphere);
    systems[1]->SetEmitterParam(1, 3.0f);
    systems[1]->SetParticleRotationSpeed(0.5f);
    systems[1]->SetSystemGenerateIsosurface(true);
    const char* names[2] = {"defaults-v6", "textured-sphere-v6"};
    for (int i = 0; i < 2; ++i) {
        GameFileFuzz::FuzzFile file;
        Resource::WriteFileHeader(file, Resource::kHeaderKindX, GFXParticleSystem::kFileVersion);
        systems[i]->SaveContent(file);
        const Buffer& bytes = file.GetStream();
        Bytes seed(1, 0);
        seed.insert(seed.end(), bytes.GetData(), bytes.GetData() + bytes.GetSize());
        WriteSeed(folder, "particle_system", names[i], seed);
    }
    {
        GFXParticleSystemInstance emitter;
        emitter.SetParticleSystem(systems[1]);
        emitter.oTranslation = Vector3(1.0f, 2.0f, 3.0f);
        GameFileFuzz::FuzzFile file;
        emitter.Save(file);
        const Buffer& bytes = file.GetStream();
        Bytes seed(1, 1);
        seed.insert(seed.end(), bytes.GetData(), bytes.GetData() + bytes.GetSize());
        WriteSeed(folder, "particle_system", "emitter-section", seed);
    }
    GFXPolygonTrail* trail = nullptr;
    if (!GFXPolygonTrail::Create(trail)) {
        sFailed = true;
    } else {
        trail->SetName(String("ribbon"));
        trail->SetTexture(texture);
        trail->SetUseTextureWrapping(true);
        trail->SetSegmentMaxCount(64);
        GameFileFuzz::FuzzFile file;
        Resource::WriteFileHeader(file, Resource::kHeaderKindX, GFXPolygonTrail::kFileVersion);
        trail->SaveContent(file);
        const Buffer& bytes = file.GetStream();
        Bytes seed(1, 2);
        seed.insert(seed.end(), bytes.GetData(), bytes.GetData() + bytes.GetSize());
        WriteSeed(folder, "particle_system", "textured-trail-v1", seed);
        GFXPolygonTrailInstance instance;
        instance.SetPolygonTrail(trail);
        GameFileFuzz::FuzzFile section;
        instance.Save(section);
        const Buffer& sectionBytes = section.GetStream();
        Bytes sectionSeed(1, 3);
        sectionSeed.insert(sectionSeed.end(), sectionBytes.GetData(), sectionBytes.GetData() + sectionBytes.GetSize());
        WriteSeed(folder, "particle_system", "trail-section", sectionSeed);
        trail->Release();
    }
    systems[0]->Release();
    systems[1]->Release();
    texture->Release();
}

// HUD template files written by the template's own saver: an empty template, one element of each type with
// every field off its default, actions and a timer, and one naming a resource of each kind the fuzz target
// registers.
void WriteHUDTemplateSeeds(const std::string& folder) {
    GFXTexture* texture = nullptr;
    GFXFont* font = nullptr;
    MOVMovie* movie = nullptr;
    GFXRenderMap* renderMap = nullptr;
    GFXPixelMap* pixelMap = nullptr;
    HUDTemplate* templates[3] = {nullptr, nullptr, nullptr};
    if (!GFXTexture::CreateEmpty(texture) || !GFXFont::Create(GFXFont::kFontTypeTexture, font) ||
        !MOVMovie::Create(movie) || !GFXRenderMap::Create(renderMap) || !GFXPixelMap::Create(pixelMap) ||
        !HUDTemplate::Create(templates[0]) || !HUDTemplate::Create(templates[1]) ||
        !HUDTemplate::Create(templates[2])) {
        sFailed = true;
        return;
    }
    texture->SetName(String("tex"));
    font->SetName(String("font"));
    movie->SetName(String("film"));
    renderMap->SetName(String("rmap"));
    pixelMap->SetName(String("pix"));
    HUDTemplateTest::FillEveryType(*templates[1]);
    HUDTemplateTest::FillEveryType(*templates[2]);
    // Each descriptor field holds a reference of its own.
    auto hold = [](auto*& field, auto* resource) {
        field = resource;
        resource->AddRef();
    };
    for (u32 i = 0; i < templates[2]->aElements.GetCount(); ++i) {
        HUDTemplate::ElementDesc& e = *templates[2]->aElements.GetValueAt(i);
        hold(e.pBackgroundImage, texture);
        if (e.iType == HUDElement::kTypeLabel) hold(e.oLabel.pFont, font);
        if (e.iType == HUDElement::kTypeButton) hold(e.oButton.pFont, font);
        if (e.iType == HUDElement::kTypeEdit) hold(e.oEdit.pFont, font);
        if (e.iType == HUDElement::kTypeCheck) {
            hold(e.oCheck.pFont, font);
            hold(e.pCheckCheckedIcon, texture);
        }
        if (e.iType == HUDElement::kTypeList) {
            hold(e.pListFont, font);
            hold(e.apListScrollBarImages[HUDTemplate::kListScrollBarForegroundMiddle], texture);
        }
        if (e.iType == HUDElement::kTypeSlider) hold(e.pSliderThumbImage, texture);
        if (e.iType == HUDElement::kTypeMovie) hold(e.pMovie, movie);
        if (e.iType == HUDElement::kTypeRenderMap) hold(e.pRenderMap, renderMap);
        if (e.iType == HUDElement::kTypePixelMap) hold(e.pPixelMap, pixelMap);
    }
    const char* names[3] = {"empty-v11", "every-type-v11", "references-v11"};
    for (int i = 0; i < 3; ++i) {
        GameFileFuzz::FuzzFile file;
        Resource::WriteFileHeader(file, Resource::kHeaderKindX, HUDTemplate::kFileVersion);
        if (!templates[i]->SaveContent(file)) sFailed = true;
        const Buffer& bytes = file.GetStream();
        WriteSeed(folder, "hud_template", names[i], Bytes(bytes.GetData(), bytes.GetData() + bytes.GetSize()));
        templates[i]->Release();
    }
    // Parent tags that loop (a pair, an element its own parent) beside a short chain, for the editor's removals.
    HUDTemplate* loops = nullptr;
    if (!HUDTemplate::Create(loops)) sFailed = true;
    const char* const parents[][2] = {{"a", "b"}, {"b", "a"}, {"s", "s"}, {"c0", ""}, {"c1", "c0"}, {"c2", "c1"}};
    for (const auto& pair : parents) {
        HUDTemplate::ElementDesc* element = loops ? loops->CreateElement(String(pair[0]), HUDElement::kTypeLabel) : nullptr;
        if (element) element->oParentTag = pair[1];
    }
    if (loops) {
        GameFileFuzz::FuzzFile file;
        Resource::WriteFileHeader(file, Resource::kHeaderKindX, HUDTemplate::kFileVersion);
        if (!loops->SaveContent(file)) sFailed = true;
        const Buffer& bytes = file.GetStream();
        WriteSeed(folder, "hud_template", "parent-loops-v11", Bytes(bytes.GetData(), bytes.GetData() + bytes.GetSize()));
        loops->Release();
    }
    Resource* objects[] = {texture, font, movie, renderMap, pixelMap};
    for (Resource* object : objects) object->Release();
}

// Ogg Vorbis samples (mono, stereo, and one whose last page claims 2^40 samples), VAG data after the decoder
// target's capacity prefix, and sound banks of both versions.
// Movie streams: small clips, with and without sound, behind the mode byte the movie target reads first (bit 0
// streamed, bit 1 colour key, bit 2 blue first, bit 3 3-byte texels).
void WriteMovieSeeds(const std::string& folder) {
    using Veltane::Testing::OggTheoraWriter;
    struct Seed {
        const char* pName;
        unsigned char iMode;
        int iWidth, iHeight, iPictureY, iFrames;
        bool bSound;
        double fSoundPageSeconds;  // 0: the library's own page size
    };
    // The odd one converts a last column without its chroma pair, and keeps its sound in pages of half its length.
    const Seed seeds[] = {{"seed-whole", 0x00, 64, 48, 0, 3, false, 0.0},
                          {"seed-sound-keyed", 0x02, 48, 32, 0, 3, true, 0.0},
                          {"seed-streamed", 0x01, 64, 48, 0, 4, true, 0.0},
                          {"seed-region-bgr", 0x0C, 40, 20, 6, 2, false, 0.0},
                          {"seed-odd-paged", 0x02, 33, 17, 0, 3, true, 0.05}};
    for (const Seed& seed : seeds) {
        OggTheoraWriter::Clip clip;
        clip.iWidth = seed.iWidth;
        clip.iHeight = seed.iHeight;
        clip.iPictureY = seed.iPictureY;
        clip.iFrames = seed.iFrames;
        clip.bMoving = true;
        clip.bSound = seed.bSound;
        clip.iChannels = 1;
        clip.iFrequency = 8000;
        clip.fSoundSeconds = 0.1;
        clip.fSoundPageSeconds = seed.fSoundPageSeconds;
        clip.iQuality = 16;
        const std::string ogg = OggTheoraWriter::Encode(clip);
        if (ogg.empty()) sFailed = true;
        Bytes bytes = {seed.iMode};
        bytes.insert(bytes.end(), ogg.begin(), ogg.end());
        WriteSeed(folder, "movie_stream", seed.pName, bytes);
    }
}

void WriteSoundSeeds(const std::string& folder) {
    using Veltane::Testing::OggVorbisWriter;
    auto bytes = [](const std::string& text) { return Bytes(text.begin(), text.end()); };
    WriteSeed(folder, "ogg_sample", "seed-mono", bytes(OggVorbisWriter::EncodeSine(0.1f, 1, 8000)));
    WriteSeed(folder, "ogg_sample", "seed-stereo", bytes(OggVorbisWriter::EncodeSine(0.05f, 2, 11025, 880.0f)));
    std::string huge = OggVorbisWriter::EncodeSine(12.0f, 1, 11025);
    if (!OggVorbisWriter::SetLastGranulePosition(huge, 1ULL << 40)) sFailed = true;
    WriteSeed(folder, "ogg_sample", "seed-huge-claim", bytes(huge));

    // Frames: predictor and shift, the flag byte, 14 bytes of nibbles.
    auto frame = [](unsigned char predictorShift, unsigned char flag, unsigned char fill) {
        Bytes f(16, fill);
        f[0] = predictorShift;
        f[1] = flag;
        return f;
    };
    Bytes vag = BytesOf("VAGp");
    vag.resize(64, 0);
    for (unsigned char predictorShift : {0x0C, 0x19, 0x22, 0x33, 0x44, 0x50, 0x80}) {
        const Bytes f = frame(predictorShift, 0, 0x7E);
        vag.insert(vag.end(), f.begin(), f.end());
    }
    WriteSeed(folder, "vag", "seed-predictors", WithCapacity(1000, vag));
    const Bytes end = frame(0x00, 7, 0x11);
    vag.insert(vag.end(), end.begin(), end.end());
    WriteSeed(folder, "vag", "seed-end-flag", WithCapacity(0xFFFF, vag));

    SoundBank* bank = nullptr;
    SNDSound* sounds[3] = {nullptr, nullptr, nullptr};
    const char* names[3] = {"a", "bb", "ccc"};
    if (!SoundBank::Create(bank)) {
        sFailed = true;
        return;
    }
    const u32 soundIDs[3] = {5, 9, 0};
    for (int i = 0; i < 3; ++i) {
        if (!SNDSound::Create(sounds[i])) {
            sFailed = true;
            return;
        }
        sounds[i]->SetName(String(names[i]));
        bank->SetSound(soundIDs[i], sounds[i]);
    }
    GameFileFuzz::FuzzFile file;
    Resource::WriteFileHeader(file, Resource::kHeaderKindX, SoundBank::kFileVersion);
    bank->SaveContent(file);
    const Buffer& saved = file.GetStream();
    WriteSeed(folder, "sound_bank", "seed-v2", Bytes(saved.GetData(), saved.GetData() + saved.GetSize()));
    // Version 1 has no IDs: an entry's ID is its position.
    GameFileFuzz::FuzzFile old;
    Resource::WriteFileHeader(old, Resource::kHeaderKindP, 1);
    old << 3u << String("a") << String() << String("ccc");
    const Buffer& oldBytes = old.GetStream();
    WriteSeed(folder, "sound_bank", "seed-v1", Bytes(oldBytes.GetData(), oldBytes.GetData() + oldBytes.GetSize()));
    bank->Release();
    for (SNDSound* sound : sounds) sound->Release();
}

// Voice streams for the ADPCM target: blocks from the engine's encoder fed to the decoder in records (clock step,
// count, bytes), microphone samples for the encoder in records of 16-byte units, and the same blocks as the voice
// frames a user receives.
// Texture clip and render map files, whole, from their own writers: a clip of three named frames (the fuzzer's
// world has "a" and "bb"), and a render map with flags and a desired size.
void WriteMapFileSeeds(const std::string& folder) {
    GFXTextureClip* clip = nullptr;
    GFXRenderMap* renderMap = nullptr;
    GFXTexture* textures[3] = {nullptr, nullptr, nullptr};
    const char* names[3] = {"a", "bb", "missing"};
    bool made = GFXTextureClip::Create(clip) && GFXRenderMap::Create(renderMap);
    for (int i = 0; made && i < 3; ++i) {
        made = GFXTexture::CreateEmpty(textures[i]);
        if (made) textures[i]->SetName(String(names[i]));
        if (made) clip->AddTexture(textures[i]);
    }
    if (made) {
        GameFileFuzz::FuzzFile clipFile;
        Resource::WriteFileHeader(clipFile, Resource::kHeaderKindX, GFXTextureClip::kFileVersion);
        clip->SaveContent(clipFile);
        const Buffer& clipBytes = clipFile.GetStream();
        WriteSeed(folder, "texture_clip", "three-frames", Bytes(clipBytes.GetData(), clipBytes.GetData() + clipBytes.GetSize()));
        renderMap->SetRenderMapFlags(5);
        renderMap->SetDesiredWidth(512);
        renderMap->SetDesiredHeight(128);
        GameFileFuzz::FuzzFile mapFile;
        Resource::WriteFileHeader(mapFile, Resource::kHeaderKindX, GFXRenderMap::kFileVersion);
        renderMap->SaveContent(mapFile);
        const Buffer& mapBytes = mapFile.GetStream();
        WriteSeed(folder, "render_map", "flags-512x128", Bytes(mapBytes.GetData(), mapBytes.GetData() + mapBytes.GetSize()));
    } else {
        sFailed = true;
    }
    for (GFXTexture* texture : textures)
        if (texture) texture->Release();
    if (clip) clip->Release();
    if (renderMap) renderMap->Release();
}

void WriteADPCMStreamSeeds(const std::string& folder) {
    const int frequency = 8000;
    SNDStream encoder;
    encoder.SetAudioChannelCount(1);
    encoder.SetAudioFrequency(frequency);
    encoder.SetAudioEncodeQuality(1.0f);
    if (!encoder.OpenStreamForEncode(nullptr, true)) {
        sFailed = true;
        return;
    }
    Bytes pcm;
    for (int i = 0; i < 4096; ++i) {
        const short sample = static_cast<short>(8000.0 * std::sin(i * 0.3457));
        pcm.push_back(static_cast<unsigned char>(sample & 0xFF));
        pcm.push_back(static_cast<unsigned char>((sample >> 8) & 0xFF));
    }
    encoder.GetInputAudioBuffer().AddData(static_cast<u32>(pcm.size()), pcm.data());
    Bytes encoded;
    for (int step = 0; step < 8; ++step) {
        encoder.BufferAndEncodeAudio();
        const Buffer& out = encoder.GetOutputAudioBuffer().oBytes;
        encoded.insert(encoded.end(), out.GetData(), out.GetData() + out.GetSize());
        encoder.ClearOutputAudioBuffer(out.GetSize());
    }
    Bytes decode = {0, static_cast<unsigned char>(frequency & 0xFF), static_cast<unsigned char>(frequency >> 8)};
    for (size_t fed = 0; fed < encoded.size();) {
        const size_t count = std::min<size_t>(200, encoded.size() - fed);
        decode.push_back(25);
        decode.push_back(static_cast<unsigned char>(count));
        decode.insert(decode.end(), encoded.begin() + fed, encoded.begin() + fed + count);
        fed += count;
    }
    WriteSeed(folder, "adpcm_stream", "seed-decode", decode);
    Bytes encode = {1, static_cast<unsigned char>(frequency & 0xFF), static_cast<unsigned char>(frequency >> 8)};
    for (size_t fed = 0; fed + 16 * 64 <= pcm.size(); fed += 16 * 64) {
        encode.push_back(200);
        encode.push_back(64);
        encode.insert(encode.end(), pcm.begin() + fed, pcm.begin() + fed + 16 * 64);
    }
    WriteSeed(folder, "adpcm_stream", "seed-encode", encode);
    // Received voice frames: the blocks in frames of 100 bytes, then the same in other formats and a refused one.
    const auto voiceRecord = [&](Bytes& seed, unsigned channels, unsigned rate, size_t from, size_t count) {
        const unsigned char head[] = {static_cast<unsigned char>(channels), static_cast<unsigned char>(rate & 0xFF),
                                      static_cast<unsigned char>(rate >> 8), 20,
                                      static_cast<unsigned char>(count & 0xFF), static_cast<unsigned char>(count >> 8)};
        seed.insert(seed.end(), head, head + sizeof(head));
        seed.insert(seed.end(), encoded.begin() + from, encoded.begin() + from + count);
    };
    Bytes voice;
    for (size_t fed = 0; fed + 100 <= encoded.size(); fed += 100) voiceRecord(voice, 1, frequency, fed, 100);
    WriteSeed(folder, "user_audio", "seed-voice", voice);
    Bytes formats;
    const unsigned formatList[][2] = {{1, frequency}, {1, frequency}, {2, frequency}, {3, frequency}, {1, 11025}};
    for (size_t i = 0; i < 5 && (i + 1) * 100 <= encoded.size(); ++i)
        voiceRecord(formats, formatList[i][0], formatList[i][1], i * 100, 100);
    WriteSeed(folder, "user_audio", "seed-formats", formats);
}

// Chunk names as the AI models name their scripts, and the two other forms Lua knows, with run-time messages:
// one byte of line, the name, a NUL, the message.
void WriteLuaRunErrorSeeds(const std::string& folder) {
    const char* const names[] = {"Orc_Handler_onInit", "Orc_State_Idle_onLoop", "Monsters/Orc_Function_hit",
                                 "Boss_State_Handler_onInit", "?", "=Orc_Handler_onInit",
                                 "@Scripts/Orc_Function_hit.lua"};
    int n = 0;
    for (const char* name : names) {
        Bytes seed = {static_cast<unsigned char>(12)};
        seed.insert(seed.end(), name, name + strlen(name) + 1);
        const Bytes message = BytesOf("attempt to index local 't' (a nil value)");
        seed.insert(seed.end(), message.begin(), message.end());
        WriteSeed(folder, "lua_run_error", "seed-" + std::to_string(n++), seed);
    }
}

// Compiled chunks as lua_dump writes them: the demo's scripts (read from the tree beside the corpus folder) and
// random programs of the tests' generator, which cover every loop form, closures and varargs.
void WriteLuaChunkSeeds(const std::string& folder) {
    const auto dump = [](const std::string& text, const char* name) {
        const std::string bytes = LuaChunkTest::CompileToChunk(text, name);
        return Bytes(bytes.begin(), bytes.end());
    };
    const std::string scripts = folder + "/../../demo/scripts";
    DIR* directory = opendir(scripts.c_str());
    if (!directory) {
        fprintf(stderr, "make_fuzz_corpus: cannot read %s\n", scripts.c_str());
        sFailed = true;
        return;
    }
    std::vector<std::string> names;
    while (dirent* entry = readdir(directory)) {
        const std::string name = entry->d_name;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".lua") == 0) names.push_back(name);
    }
    closedir(directory);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        Buffer text;
        if (!text.LoadFromFile((scripts + "/" + name).c_str(), 0, 0)) continue;
        const std::string source(reinterpret_cast<const char*>(text.GetData()), text.GetSize());
        const std::string chunkName = name.substr(0, name.size() - 4);
        WriteSeed(folder, "lua_chunk", "seed-" + chunkName, dump(source, chunkName.c_str()));
    }
    LuaChunkTest::LuaProgramGenerator generator(169);
    for (int n = 0; n < 24; ++n) {
        WriteSeed(folder, "lua_chunk", "seed-program-" + std::to_string(n), dump(generator.Program(), "=program"));
    }
}

// Configuration files as the player writes them: its options' keys, a full
// table, and a table read from a hand-written file with sections and blanks.
void WriteConfigSeeds(const std::string& folder) {
    using Veltane::ClientCore::Config;
    const std::string scratch = folder + "/config.tmp";
    const auto saveSeed = [&](Config& config, const char* name) {
        config.Save();
        Buffer bytes;
        if (!bytes.LoadFromFile(scratch.c_str(), 0, 0)) bytes.SetDataSize(0);
        WriteSeed(folder, "config", name, Bytes(bytes.GetData(), bytes.GetData() + bytes.GetSize()));
    };
    static const char* const kOptionKeys[] = {"WindowResWidth", "WindowResHeight", "ResWidth",    "ResHeight",
                                              "RenderLevel",    "AALevel",         "ShadowLevel", "PostRELevel",
                                              "ReflectLevel",   "MusicLevel",      "SoundLevel",  "EmptyCacheOnQuit",
                                              "CacheSize"};
    {
        Config options(false, String(scratch.c_str()));
        for (const char* key : kOptionKeys) options.SetIntValue(String(key), -int(strlen(key)));
        options.SetStringValue(String("CurrentVersion"), String("2.1.5.8"));
        saveSeed(options, "seed-options");
    }
    {
        Config full(false, String(scratch.c_str()));
        for (int i = 0; i < Config::kMaxEntries; ++i) full.SetIntValue(String().Format("Key%d", i), i * 1000003);
        saveSeed(full, "seed-full");
    }
    {
        FILE* file = fopen(scratch.c_str(), "wb");
        if (file) {
            fputs("[Player]\n Fullscreen = 1 \r\n\n[x=1\n=empty\nurl=a=b\nSoundLevel=-30", file);
            fclose(file);
        }
        Config read(true, String(scratch.c_str()));
        saveSeed(read, "seed-read");
    }
    unlink(scratch.c_str());
}

// Fills a new subset of a mesh with `count` format-1 or format-2 vertices on a fan around the origin, and, when
// asked, the indices of the fan's triangles.
GFXMeshSubset* AddFanSubset(GFXMesh* mesh, u32 format, u32 count, bool indexed) {
    GFXMeshSubset* subset = mesh->CreateSubset();
    GFXVertexBuffer* vertices = nullptr;
    if (!subset || !GFXVertexBuffer::Create(format, GFXVertexBuffer::kUsageStatic, count, vertices) ||
        !vertices->Lock(GFXVertexBuffer::kLockModeWrite, 0, 0, 0)) {
        sFailed = true;
        if (vertices) vertices->Release();
        return subset;
    }
    for (u32 i = 0; i < count; ++i) {
        const float position[3] = {float(i % 3), float(i / 3), float(i & 1)};
        std::memcpy(vertices->GetLockPointer() + i * vertices->GetStride(), position, sizeof(position));
        if (format == GFXVertexBuffer::kVertexFormatPNT0W) {
            u8* vertex = vertices->GetLockPointer() + i * vertices->GetStride();
            u8* weights = vertex + vertices->GetComponentOffset(GFXVertexBuffer::kComponentWeights);
            u8* jointIndices = vertex + vertices->GetComponentOffset(GFXVertexBuffer::kComponentJointIndices);
            weights[0] = 200, weights[1] = 55, jointIndices[0] = u8(i % 2), jointIndices[1] = 1;
        }
    }
    vertices->Unlock();
    subset->SetVB(vertices);
    vertices->Release();
    if (indexed) subset->BuildIB();
    return subset;
}

// Mesh files from the mesh's own saver: the empty mesh, a plain one, and a skinned one of two subsets with levels
// of detail and joints; skeleton files from the skeleton's saver, a root with two children.
void WriteMeshSeeds(const std::string& folder) {
    Crc32::Init();
    GFXMesh* empty = nullptr;
    GFXMesh* plain = nullptr;
    GFXMesh* skinned = nullptr;
    GFXSkeleton* rig = nullptr;
    if (!GFXMesh::Create(empty) || !GFXMesh::Create(plain) || !GFXMesh::Create(skinned) ||
        !GFXSkeleton::Create(rig)) {
        sFailed = true;
        return;
    }
    AddFanSubset(plain, GFXVertexBuffer::kVertexFormatPNT0, 6, true);
    AddFanSubset(plain, GFXVertexBuffer::kVertexFormatPNT0, 3, false);
    rig->SetName(String("@@ImPOrT@@Rig"));
    const char* joints[] = {"Hip", "Knee", "Toe"};
    for (const char* joint : joints) rig->AddEmptyJoint(String(joint));
    u32 hip = 0;
    if (rig->SearchJointIndex(Crc32::Compute(String("Hip")), hip)) {
        for (u32 i = 0; i < rig->GetJointCount(); ++i)
            if (i != hip) rig->GetJointAt(i).iParentKey = Crc32::Compute(String("Hip"));
    }
    rig->ComputeAbsoluteValues();
    GFXMeshSubset* legs = AddFanSubset(skinned, GFXVertexBuffer::kVertexFormatPNT0W, 9, true);
    legs->AddInfluencingJoint(String("Hip"));
    legs->AddInfluencingJoint(String("Knee"));
    GFXIndexBuffer* coarse = nullptr;
    if (GFXIndexBuffer::Create(GFXIndexBuffer::kIndexSize16, GFXIndexBuffer::kUsageStatic, 3, coarse) &&
        coarse->Lock(GFXIndexBuffer::kLockModeWrite, 0, 0, 0)) {
        const u16 indices[3] = {0, 4, 8};
        std::memcpy(coarse->GetLockPointer(), indices, sizeof(indices));
        coarse->Unlock();
        legs->AddLOD(coarse, 0.5f);
    } else {
        sFailed = true;
    }
    if (coarse) coarse->Release();
    AddFanSubset(skinned, GFXVertexBuffer::kVertexFormatPNT0, 4, false)->SetPrimitiveType(
        GFXMeshSubset::kPrimitiveTypeTriangleStrip);
    skinned->SetSkeleton(rig);
    const struct {
        GFXMesh* pMesh;
        const char* sName;
    } meshes[] = {{empty, "empty-v9"}, {plain, "plain-v9"}, {skinned, "skinned-v9"}};
    for (const auto& seed : meshes) {
        GameFileFuzz::FuzzFile file;
        Resource::WriteFileHeader(file, Resource::kHeaderKindX, GFXMesh::kFileVersion);
        if (!seed.pMesh->SaveContent(file)) sFailed = true;
        const Buffer& bytes = file.GetStream();
        WriteSeed(folder, "mesh", seed.sName, Bytes(bytes.GetData(), bytes.GetData() + bytes.GetSize()));
        // The same file behind the byte that makes the collision target read a mesh.
        Bytes tagged(1, 0);
        tagged.insert(tagged.end(), bytes.GetData(), bytes.GetData() + bytes.GetSize());
        WriteSeed(folder, "collision_geometry", std::string("mesh-") + seed.sName, tagged);
    }
    GameFileFuzz::FuzzFile file;
    Resource::WriteFileHeader(file, Resource::kHeaderKindX, GFXSkeleton::kFileVersion);
    rig->SaveContent(file);
    const Buffer& bytes = file.GetStream();
    WriteSeed(folder, "skeleton", "rig-v3", Bytes(bytes.GetData(), bytes.GetData() + bytes.GetSize()));
    skinned->Release();
    plain->Release();
    empty->Release();
    rig->Release();
}

// Animation clip files from the clip's saver: an empty clip, and one whose "Hips" channel moves, turns and
// scales and whose "Hand" channel only turns; bank files from the bank's saver, naming the two clips the bank
// target registers ("Walk" and "Run"), one of them under the import prefix.
void WriteAnimationSeeds(const std::string& folder) {
    Crc32::Init();
    AnimClip* empty = nullptr;
    AnimClip* walk = nullptr;
    AnimClip* run = nullptr;
    AnimBank* bank = nullptr;
    if (!AnimClip::Create(empty) || !AnimClip::Create(walk) || !AnimClip::Create(run) || !AnimBank::Create(bank)) {
        sFailed = true;
        return;
    }
    walk->SetName(String("Walk"));
    run->SetName(String("@@ImPOrT@@Run"));
    walk->AddChannel(String("Hips"));
    walk->AddChannel(String("Hand"));
    AnimChannel* hips = walk->GetChannel(Crc32::Compute(String("Hips")));
    AnimChannel* hand = walk->GetChannel(Crc32::Compute(String("Hand")));
    const AnimTrack::Type types[] = {AnimTrack::kTypeTranslation, AnimTrack::kTypeRotation, AnimTrack::kTypeScale};
    for (AnimTrack::Type type : types) {
        hips->AddTrack(type);
        AnimCurve& curve = hips->GetTrack(type)->GetCurve();
        if (type == AnimTrack::kTypeRotation) {
            curve.SetKeyType(AnimCurve::kKeyTypeQuaternion);
            curve.AddKey(0, Quaternion());
            curve.AddKey(20, Quaternion(0.0f, 0.6f, 0.0f, 0.8f));
        } else {
            curve.SetKeyType(AnimCurve::kKeyTypeVector3);
            for (u32 frame = 0; frame <= 30; frame += 10) curve.AddKey(frame, Vector3(float(frame), 1.0f, -2.0f));
        }
    }
    hand->AddTrack(AnimTrack::kTypeRotation);
    AnimCurve& turn = hand->GetTrack(AnimTrack::kTypeRotation)->GetCurve();
    turn.SetKeyType(AnimCurve::kKeyTypeQuaternion);
    turn.AddKey(5, Quaternion(0.0f, 0.0f, 0.6f, 0.8f));
    walk->ComputeKeyFrameRange();
    bank->SetClip(0, walk);
    bank->SetClip(3, run);
    const struct {
        AnimClip* pClip;
        const char* sName;
    } clips[] = {{empty, "empty-v4"}, {walk, "walk-v4"}};
    for (const auto& seed : clips) {
        GameFileFuzz::FuzzFile file;
        Resource::WriteFileHeader(file, Resource::kHeaderKindX, AnimClip::kFileVersion);
        if (!seed.pClip->SaveContent(file)) sFailed = true;
        const Buffer& bytes = file.GetStream();
        WriteSeed(folder, "anim_clip", seed.sName, Bytes(bytes.GetData(), bytes.GetData() + bytes.GetSize()));
    }
    GameFileFuzz::FuzzFile file;
    Resource::WriteFileHeader(file, Resource::kHeaderKindX, AnimBank::kFileVersion);
    if (!bank->SaveContent(file)) sFailed = true;
    const Buffer& bytes = file.GetStream();
    WriteSeed(folder, "anim_bank", "walk-run-v2", Bytes(bytes.GetData(), bytes.GetData() + bytes.GetSize()));
    bank->Release();
    run->Release();
    walk->Release();
    empty->Release();
}

// Mesh instance records from the instance's own saver, each behind its record version: the quad with a plain
// material; the quad with colour and lightmap streams under a material that keeps them (also behind older
// versions, which read the same bytes another way); the skinned mesh without materials.
void WriteMeshInstanceSeeds(const std::string& folder) {
    using namespace MeshInstanceFuzz;
    GFXMesh* quad = nullptr;
    GFXMesh* rig = nullptr;
    GFXMaterial* plain = nullptr;
    GFXMaterial* keeper = nullptr;
    GFXVertexBuffer* colors = nullptr;
    GFXVertexBuffer* lightMap = nullptr;
    if (!GFXMesh::Create(quad) || !GFXMesh::Create(rig) || !GFXMaterial::Create(plain) ||
        !GFXMaterial::Create(keeper) || !AddSubset(quad, GFXVertexBuffer::kVertexFormatPNT0) ||
        !AddSubset(rig, GFXVertexBuffer::kVertexFormatPNT0W) || !Rig(rig) ||
        !GFXVertexBuffer::Create(GFXVertexBuffer::kVertexFormatC, GFXVertexBuffer::kUsageStatic, kSubsetVertices,
                                 colors) ||
        !GFXVertexBuffer::Create(GFXVertexBuffer::kVertexFormatT0, GFXVertexBuffer::kUsageStatic, kSubsetVertices,
                                 lightMap)) {
        sFailed = true;
        return;
    }
    quad->SetName(String(kQuadMesh));
    rig->SetName(String(kRigMesh));
    plain->SetName(String(kPlainMaterial));
    keeper->SetName(String(kLightMapMaterial));
    KeepStreams(keeper);
    std::memset(colors->GetVertexData(), 0x7F, kSubsetVertices * colors->GetStride());
    std::memset(lightMap->GetVertexData(), 0x3E, kSubsetVertices * lightMap->GetStride());

    const auto save = [&](GFXMeshInstance& instance, const char* name, std::initializer_list<u8> versions) {
        GameFileFuzz::FuzzFile file;
        if (!instance.Save(file)) sFailed = true;
        const Buffer& bytes = file.GetStream();
        for (u8 version : versions) {
            Bytes seed(1, version);
            seed.insert(seed.end(), bytes.GetData(), bytes.GetData() + bytes.GetSize());
            WriteSeed(folder, "mesh_instance", std::string(name) + "-v" + std::to_string(version), seed);
        }
    };
    {
        GFXMeshInstance golden;
        golden.SetMesh(quad);
        golden.SetMaterial(0, plain);
        save(golden, "golden", {40});
    }
    {
        GFXMeshInstance streams;
        streams.SetMesh(quad);
        streams.SetMaterial(0, keeper);
        streams.SetColorVB(0, colors);
        streams.SetLightMapVB(0, lightMap);
        save(streams, "streams", {40, 33, 23});
    }
    {
        GFXMeshInstance skinned;
        skinned.SetMesh(rig);
        skinned.SetInstanceFlags(0x12);
        save(skinned, "skinned", {40});
    }
    lightMap->Release();
    colors->Release();
    keeper->Release();
    plain->Release();
    rig->Release();
    quad->Release();
}

// The player program's start-up: its configuration file as the configuration writer saves it, with the
// window keys and a blank line, and a command line as NUL-separated words.
void WriteHostStartupSeeds(const std::string& folder) {
    using Veltane::ClientCore::Config;
    const std::string scratch = folder + "/host.tmp";
    {
        Config window(false, String(scratch.c_str()));
        window.SetStringValue(String("Fullscreen"), String("0"));
        window.SetIntValue(String("WindowResWidth"), 800);
        window.SetIntValue(String("WindowResHeight"), 600);
        window.SetIntValue(String("ResWidth"), 1280);
        window.SetIntValue(String("ResHeight"), 720);
        window.Save();
        Buffer bytes;
        if (!bytes.LoadFromFile(scratch.c_str(), 0, 0)) bytes.SetDataSize(0);
        Bytes seed(bytes.GetData(), bytes.GetData() + bytes.GetSize());
        WriteSeed(folder, "host_startup", "seed-config", seed);
        const Bytes blank = BytesOf("[Player]\r\n\nFullscreen=1\r\n");
        seed.insert(seed.begin(), blank.begin(), blank.end());
        WriteSeed(folder, "host_startup", "seed-config-blank", seed);
    }
    unlink(scratch.c_str());
    const char words[] = "-w\0" "640\0" "-h\0" "480\0" "-f\0" "0\0" "-c\0" "http://host/net.xml\0" "game.zvk";
    WriteSeed(folder, "host_startup", "seed-words", Bytes(words, words + sizeof(words) - 1));
    const char panel[] = "-w=800\0" "-a\0" "2\0" "--about";
    WriteSeed(folder, "host_startup", "seed-panel", Bytes(panel, panel + sizeof(panel) - 1));
}

}  // namespace

// Typing records of the HUD typing target: a mode byte (bit 0 UTF-8, bit 1 the queue), then per pass a character
// (low byte first), a key and a down flag.
void WriteHUDTypingSeeds(const std::string& folder) {
    struct Key {
        u16 iCharacter;
        u8 iKey;
    };
    auto typed = [](u8 mode, std::initializer_list<Key> keys) {
        Bytes bytes = {mode};
        for (const Key& key : keys) {
            for (u8 down : {u8(1), u8(0)}) {
                bytes.insert(bytes.end(), {u8(key.iCharacter), u8(key.iCharacter >> 8), key.iKey, down});
            }
        }
        return bytes;
    };
    const u8 utf8Queue = 3, asciiQueue = 2, utf8Keys = 1;
    WriteSeed(folder, "hud_typing", "utf8_edit",
              typed(utf8Queue, {{'a', INPDevice::kKeyA}, {0xE9, INPDevice::kKeyEAcute}, {' ', INPDevice::kKeySpace},
                                {0, INPDevice::kKeyLeft}, {0, INPDevice::kKeyBackspace}, {0x20AC, INPDevice::kKeyEuro},
                                {0xD800, INPDevice::kKeyUnknown}, {0, INPDevice::kKeyEnd}}));
    WriteSeed(folder, "hud_typing", "ascii_table",
              typed(asciiQueue, {{0, INPDevice::kKeyEuro}, {0, INPDevice::kKeyEAcute}, {0, INPDevice::kKeyComma},
                                 {0, INPDevice::kKeyHome}, {0, INPDevice::kKeyDelete}}));
    WriteSeed(folder, "hud_typing", "utf8_keys",
              typed(utf8Keys, {{0, INPDevice::kKeyA}, {0, INPDevice::kKeyEGrave}, {0, INPDevice::kKeyPad0},
                               {0, INPDevice::kKeyLeft}, {0, INPDevice::kKeyBackspace}}));
}

// Key, text, wheel, button, binding and frame records of the input events target (8 bytes each, byte 0 the kind).
void WriteInputEventSeeds(const std::string& folder) {
    const Bytes pressA = {0, 4, 0, 'a', 0, 0, 0, 0};
    const Bytes textA = {2, 'a', 0, 0, 0, 0, 0, 0};
    const Bytes releaseA = {1, 4, 0, 'a', 0, 0, 0, 0};
    const Bytes textEAcute = {2, 0xC3, 0xA9, 0, 0, 0, 0, 0};
    const Bytes pressF5 = {0, 62, 0, 0x3E, 0, 0, 0x40, 0};
    const Bytes pressRightShift = {0, 229, 0, 0xE5, 0, 0, 0x40, 0};
    const Bytes wheelUp = {3, 0, 1, 0, 0, 0, 0, 0};
    const Bytes leftDown = {4, 1, 1, 0, 0, 0, 0, 0};
    const Bytes frame = {0xFF, 0, 0, 0, 0, 0, 0, 0};
    const auto join = [](std::initializer_list<Bytes> parts) {
        Bytes all;
        for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    WriteSeed(folder, "input_events", "type_a", join({pressA, textA, releaseA, frame}));
    WriteSeed(folder, "input_events", "e_acute_f5", join({pressA, textEAcute, pressF5, frame, releaseA}));
    WriteSeed(folder, "input_events", "modifiers_wheel_button", join({pressRightShift, wheelUp, leftDown, frame}));
    // Bindings: a key down of key 4 (A's scancode gives key 0; filter 0) to the user's model, a key filter of 300, a
    // filter above 24 bits, a button binding to the main object, and a stick binding with filter 2.
    const Bytes bindKeyA = {6, 4, 0, 0, 0, 0, 255, 0};
    const Bytes bindKey300 = {6, 4, 0x2C, 0x01, 0, 0, 255, 0};
    const Bytes bindWide = {6, 5, 0, 0, 0, 0x01, 255, 0};
    const Bytes bindObject = {6, 1, 2, 0, 0, 0, 1, 1};
    const Bytes bindStick = {6, 6, 2, 0, 0, 0, 255, 2};
    WriteSeed(folder, "input_events", "bindings",
              join({bindKeyA, bindKey300, bindWide, bindObject, bindStick, pressA, textA, frame, releaseA, leftDown,
                    frame}));
}

// Returns the index the fuzz target gives a function record: its place among every package's records in
// registration order.
uint16_t ScriptRecordIndex(const char* package, const char* function) {
    static const Veltane::EngineCore::AIScriptAPI api;
    unsigned index = 0;
    for (unsigned p = 0; p < api.GetPackageCount(); ++p) {
        const Veltane::EngineCore::ScriptAPIPackage* entry = api.GetPackageAt(p);
        for (unsigned f = 0; f < entry->GetFunctionsCount(); ++f, ++index) {
            if (!std::strcmp(entry->GetName(), package) && !std::strcmp(entry->GetFunctionAt(f)->pName, function)) {
                return static_cast<uint16_t>(index);
            }
        }
    }
    std::fprintf(stderr, "no script function %s.%s\n", package, function);
    std::exit(1);
}

// Runs through the object package's transform records: the live object (handle 0) in every space, reads and
// conversions with spaces out of range, approaches with factors out of range, and handles of other kinds.
void WriteObjectPackageSeeds(std::vector<ScriptAPIFuzz::Writer>& runs) {
    using ScriptAPIFuzz::Writer;
    const auto call = [](Writer& run, const char* function, uint8_t arguments) -> Writer& {
        return run.Call(ScriptRecordIndex("object", function), arguments);
    };
    Writer moves(ScriptAPIFuzz::kCarrierObject);
    for (double space : {0.0, 1.0, 2.0, 7.0, -1.0}) {
        call(moves, "setTranslation", 5).Handle(0).Number(1).Number(-2).Number(3).Number(space);
        call(moves, "rotate", 5).Handle(0).Number(10).Number(20).Number(30).Number(space);
        call(moves, "getTranslation", 2).Handle(0).Number(space);
        call(moves, "getRotation", 2).Handle(0).Number(space);
        call(moves, "getDirection", 2).Handle(0).Number(space);
        call(moves, "transformPoint", 6).Handle(0).Number(1).Number(2).Number(3).Number(space).Number(2 - space);
    }
    call(moves, "setScale", 4).Handle(0).Number(0).Number(2).Number(-1);
    call(moves, "transformVector", 6).Handle(0).Number(1).Number(2).Number(3).Number(2).Number(0);
    runs.push_back(moves);
    Writer approaches(ScriptAPIFuzz::kCarrierObject);
    call(approaches, "translateTo", 6).Handle(0).Number(5).Number(5).Number(5).Number(1).Number(2);
    call(approaches, "rotateTo", 6).Handle(0).Number(90).Number(0).Number(0).Number(0).Number(-1);
    call(approaches, "rotateToYPR", 6).Handle(0).Number(1e300).Number(0).Number(0).Number(0).Number(0.5);
    call(approaches, "lookAt", 6).Handle(0).Number(0).Number(0).Number(0).Number(0).Number(1);
    call(approaches, "lookAtWithUp", 9).Handle(0).Number(1).Number(2).Number(3).Number(0).Number(1).Number(0)
        .Number(0).Number(0.5);
    call(approaches, "rotateAroundTo", 9).Handle(0).Number(1).Number(0).Number(0).Number(0).Number(90).Number(0)
        .Number(2).Number(0.5);
    call(approaches, "interpolateRotation", 10).Handle(0).Number(10).Number(0).Number(0).Nil().Number(0).Number(50)
        .Number(0).Number(1).Number(0.5);
    call(approaches, "interpolateTranslation", 10).Handle(0).Number(1).Number(2).Number(3).String("x").Number(4)
        .Number(5).Number(6).Number(0).Number(2);
    runs.push_back(approaches);
    Writer strangers(ScriptAPIFuzz::kCarrierCommand);
    call(strangers, "matchTranslation", 3).Handle(3).Handle(0).Number(0);
    call(strangers, "matchRotation", 3).Handle(0).Handle(1).Number(1);
    call(strangers, "getScale", 1).Table();
    call(strangers, "getXAxis", 2).Key(1, true).Number(0);
    call(strangers, "resetRotation", 2).String("1").Number(0);
    call(strangers, "getBoundingBoxMax", 1).Handle(0);
    runs.push_back(strangers);

    // Identity, hierarchy and bounds, then AI models and events of the live object.
    Writer hierarchy(ScriptAPIFuzz::kCarrierObject);
    call(hierarchy, "isKindOf", 2).Handle(0).Number(2147483647);
    call(hierarchy, "hasController", 2).Handle(0).Number(-1);
    call(hierarchy, "getScene", 1).Handle(0);
    call(hierarchy, "setParent", 3).Handle(0).Handle(0).Boolean(true);
    call(hierarchy, "setParent", 3).Handle(0).Handle(3).Boolean(false);
    call(hierarchy, "setDistanceClippingThresholds", 3).Handle(0).Number(-1).Number(1e300);
    call(hierarchy, "setVisible", 2).Handle(0).Nil();
    call(hierarchy, "getBoundingSphereRadius", 1).Handle(0);
    call(hierarchy, "getDistanceToObject", 2).Handle(0).Handle(0);
    runs.push_back(hierarchy);
    Writer models(ScriptAPIFuzz::kCarrierObject);
    call(models, "addAIModel", 2).Handle(0).String("../ObjectAI");
    call(models, "addAIModel", 2).Handle(0).String("UserAI");
    call(models, "getAIModelNameAt", 2).Handle(0).Number(-1);
    call(models, "getAIVariable", 3).Handle(0).String("ObjectAI").Variable(4);
    call(models, "sendEvent", 7).Handle(0).String("ObjectAI").String("onProbe").Nil().Table().Handle(3).Handle(0);
    call(models, "postEvent", 5).Handle(0).Number(-1).String("").String("onProbe").Number(1);
    call(models, "removeAIModel", 2).Handle(0).String("UserAI");
    call(models, "removeAIModel", 2).Handle(0).String("ObjectAI");
    call(models, "getAIModelCount", 1).Handle(0);
    runs.push_back(models);
}

// Runs through the scene package's records on the harness scene (handle 3): users, tags, runtime objects made
// (the first handle a call returns is handle 7), tagged, grouped and destroyed, and events to the scene's users.
void WriteScenePackageSeeds(std::vector<ScriptAPIFuzz::Writer>& runs) {
    using ScriptAPIFuzz::Writer;
    const auto call = [](Writer& run, const char* function, uint8_t arguments) -> Writer& {
        return run.Call(ScriptRecordIndex("scene", function), arguments);
    };
    Writer objects(ScriptAPIFuzz::kCarrierObject);
    call(objects, "createRuntimeObject", 2).Handle(3).String("");
    call(objects, "createRuntimeObject", 2).Handle(3).String("Nope");
    call(objects, "setRuntimeObjectTag", 3).Handle(3).Handle(7).String("tag");
    call(objects, "setRuntimeObjectTag", 3).Handle(3).Handle(7).String("other");
    call(objects, "getTaggedObjectTagAt", 2).Handle(3).Number(0);
    call(objects, "getObjectAt", 2).Handle(3).Number(-1);
    call(objects, "createRuntimeObject", 2).Handle(3).String("");
    objects.Call(ScriptRecordIndex("object", "setParent"), 3).Handle(8).Handle(7).Boolean(true);
    call(objects, "combineRuntimeObjectsGroup", 2).Handle(3).Handle(7);
    call(objects, "destroyRuntimeObject", 2).Handle(3).Handle(7);
    call(objects, "getObjectTag", 2).Handle(3).Handle(7);
    call(objects, "getUserAt", 2).Handle(3).Number(0);
    runs.push_back(objects);
    Writer events(ScriptAPIFuzz::kCarrierCommand);
    call(events, "sendEventToAllUsers", 6).Handle(3).String("UserAI").String("onProbe").Table().Handle(1).Number(2);
    call(events, "sendEventToAllUsers", 3).Handle(3).String("").String("onProbe");
    call(events, "getTaggedObject", 2).Handle(3).String("tag");
    call(events, "launchRay", 8).Handle(3).Number(0).Number(0).Number(0).Number(0).Number(0).Number(1).Number(5);
    runs.push_back(events);
}

// Runs through the scene package's records on the look of the harness scene (handle 3): colours out of range,
// filters and effects past their bounds, textures by odd names, faces beyond the six.
void WriteSceneLookSeeds(std::vector<ScriptAPIFuzz::Writer>& runs) {
    using ScriptAPIFuzz::Writer;
    const auto call = [](Writer& run, const char* function, uint8_t arguments) -> Writer& {
        return run.Call(ScriptRecordIndex("scene", function), arguments);
    };
    Writer looks(ScriptAPIFuzz::kCarrierObject);
    call(looks, "setBackgroundColor", 4).Handle(3).Number(2).Number(-1).Number(0.5);
    call(looks, "setBackgroundTexture", 2).Handle(3).String("../sky");
    call(looks, "setBackgroundTextureAddressingMode", 3).Handle(3).Number(258).Number(-1);
    call(looks, "setSkyBoxFaceMap", 3).Handle(3).Number(256).String("Nope");
    call(looks, "setSkyBoxFaceMap", 3).Handle(3).Number(6).String("");
    call(looks, "setColorLevels", 5).Handle(3).Number(3).Number(1).Number(-1).Number(2);
    call(looks, "setColorContrast", 2).Handle(3).Number(1e300);
    call(looks, "setBloomIntensity", 2).Handle(3).String("x");
    call(looks, "setFogDensity", 2).Handle(3).Number(-1);
    call(looks, "getMonochromeFilter", 1).Handle(3);
    call(looks, "getSkyBoxColor", 1).Handle(0);
    runs.push_back(looks);
}

// Runs through the camera, light and group packages' records on the objects of the harness scene, which
// scene.getObjectAt hands out as handles 7 to 10 (the fuzz target puts a camera, a light and a group there):
// every call goes to each of them, with hostile numbers among the arguments.
void WriteCameraLightGroupSeeds(std::vector<ScriptAPIFuzz::Writer>& runs) {
    using ScriptAPIFuzz::Writer;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Writer run(ScriptAPIFuzz::kCarrierObject);
    for (int i = 0; i < 4; ++i) run.Call(ScriptRecordIndex("scene", "getObjectAt"), 2).Handle(3).Number(i);
    for (uint8_t h = 7; h <= 10; ++h) {
        run.Call(ScriptRecordIndex("camera", "setFieldOfView"), 2).Handle(h).Number(nan);
        run.Call(ScriptRecordIndex("camera", "setMinViewDistance"), 2).Handle(h).Number(0);
        run.Call(ScriptRecordIndex("camera", "projectPoint"), 4).Handle(h).Number(1).Number(1e300).Number(-3);
        run.Call(ScriptRecordIndex("camera", "unprojectPoint"), 4).Handle(h).Number(0.5).Number(-0.5).Number(0.9);
        run.Call(ScriptRecordIndex("camera", "isSphereInFrustum"), 5).Handle(h).Number(0).Number(0).Number(-5)
            .Number(-1);
        run.Call(ScriptRecordIndex("camera", "setDepthBlurFocusRangeMax"), 2).Handle(h).Number(nan);
        run.Call(ScriptRecordIndex("light", "setColor"), 4).Handle(h).Number(2).Number(nan).Number(-1);
        run.Call(ScriptRecordIndex("light", "setActive"), 2).Handle(h).Boolean(false);
        run.Call(ScriptRecordIndex("light", "getColor"), 1).Handle(h);
        run.Call(ScriptRecordIndex("group", "getSubObjectAt"), 2).Handle(h).Number(-1);
        run.Call(ScriptRecordIndex("object", "setParent"), 3).Handle(h).Handle(9).Boolean(true);
        run.Call(ScriptRecordIndex("group", "getSubObjectCount"), 1).Handle(h);
        run.Call(ScriptRecordIndex("group", "getSubObjectAt"), 2).Handle(h).Number(0);
    }
    runs.push_back(run);
}

// Runs through the hud package's records: components made (handles 7 and 8), nested, laid out with hostile
// numbers and destroyed before their handles are used again; actions and timers called with too many and
// unsupported arguments, stopped and destroyed; sounds, cursor, defaults and templates with hostile names.
void WriteHUDPackageSeeds(std::vector<ScriptAPIFuzz::Writer>& runs) {
    using ScriptAPIFuzz::Writer;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const auto call = [](Writer& run, const char* function, uint8_t arguments) -> Writer& {
        return run.Call(ScriptRecordIndex("hud", function), arguments);
    };
    Writer components(ScriptAPIFuzz::kCarrierObject);
    call(components, "newComponent", 3).Handle(1).Number(1).String("box");
    call(components, "newComponent", 3).Nil().Number(4).String("label");
    call(components, "setComponentContainer", 2).Handle(8).Handle(7);
    call(components, "setComponentContainer", 2).Handle(7).Handle(8);
    call(components, "setComponentContainer", 2).Handle(7).Handle(7);
    call(components, "setComponentPosition", 3).Handle(8).Number(nan).Number(1e300);
    call(components, "setComponentSize", 3).Handle(8).Number(-1e300).Number(50);
    call(components, "setComponentOpacity", 2).Handle(8).Number(256);
    call(components, "setComponentShapeRoundRectangleCornerRadius", 2).Handle(8).Number(-1);
    call(components, "setComponentOpacityWaveModifier", 6).Handle(8).Number(99).Number(nan).Number(1).Number(2)
        .Number(-1e300);
    call(components, "setComponentZOrder", 2).Handle(7).Number(4294967296.0);
    call(components, "getComponentScreenSpaceTopRightCorner", 1).Handle(8);
    call(components, "matchComponentScreenSpaceCenter", 2).Handle(7).Handle(8);
    call(components, "addComponentEventHandler", 3).Handle(8).Number(5).Handle(8);
    call(components, "setComponentBackgroundImage", 2).Handle(8).String("../../x");
    call(components, "setComponentOffscreenOutput", 2).Handle(7).String("%s%n");
    call(components, "getComponentAt", 2).Handle(1).Number(0);
    call(components, "getComponentTag", 1).Handle(9);
    call(components, "destroyComponent", 1).Handle(7);
    call(components, "setComponentPosition", 3).Handle(8).Number(1).Number(2);
    call(components, "getComponentContainer", 1).Handle(8);
    call(components, "getComponentCount", 1).Handle(2);
    runs.push_back(components);

    Writer actions(ScriptAPIFuzz::kCarrierUser);
    call(actions, "newAction", 2).Handle(1).String("t");
    call(actions, "newTimer", 1).Handle(1);
    call(actions, "callAction", 10).Handle(1).String("t").Number(1).String("x").Boolean(true).Nil().Table().Number(2)
        .Number(3).Number(4);
    call(actions, "callAction", 2).Handle(1).String("t");
    call(actions, "isActionRunning", 2).Handle(1).String("t");
    call(actions, "stopAction", 2).Handle(1).String("t");
    call(actions, "stopAction", 2).Handle(1).String("zz");
    call(actions, "setInitialAction", 2).Handle(1).Handle(7);
    call(actions, "setInitialAction", 2).Handle(1).Handle(8);
    call(actions, "getActionAt", 2).Handle(1).Number(-1);
    call(actions, "getTimerAt", 2).Handle(2).Number(0);
    call(actions, "destroyAction", 1).Handle(7);
    call(actions, "callAction", 3).Handle(1).String("t").Handle(7);
    call(actions, "destroyTimer", 1).Handle(8);
    call(actions, "destroyTimer", 1).Handle(7);
    call(actions, "newAction", 3).Handle(1).String("t").Number(1);
    runs.push_back(actions);

    Writer devices(ScriptAPIFuzz::kCarrierCommand);
    call(devices, "playSound", 4).Handle(1).Number(-1).Number(nan).Boolean(true);
    call(devices, "setSoundVolume", 3).Handle(1).Number(4294967296.0).Number(1e300);
    call(devices, "getSoundPlaybackProgress", 2).Handle(2).Number(0);
    call(devices, "setSoundBank", 2).Handle(1).String("../bank");
    call(devices, "setDefaultFont", 2).Handle(1).String("");
    call(devices, "setCursorPosition", 3).Handle(1).Number(nan).Number(1e300);
    call(devices, "getCursorPosition", 1).Handle(2);
    call(devices, "forceCursorShape", 2).Handle(1).Number(-1);
    call(devices, "setCursorVisible", 2).Handle(1).Table();
    call(devices, "newTemplateInstance", 3).Handle(1).String("../../etc/passwd").Nil();
    call(devices, "newTemplateInstance", 3).Handle(1).String("Menu").String("p");
    call(devices, "destroyTemplateInstance", 2).Handle(1).String("");
    call(devices, "checkValidity", 1).Handle(1);
    call(devices, "setFocus", 1).Handle(0);
    call(devices, "setDefaultTextShadowColor", 5).Nil().Number(256).Number(-1).Number(nan).Number(1e300);
    runs.push_back(devices);

    // Texts, movies, sliders and lists: far columns, huge row heights, long texts, odd colour keys and ranges.
    Writer contents(ScriptAPIFuzz::kCarrierObject);
    call(contents, "newComponent", 3).Handle(1).Number(3).String("list");
    call(contents, "newComponent", 2).Handle(1).Number(11);
    call(contents, "newComponent", 2).Handle(1).Number(6);
    call(contents, "newComponent", 2).Handle(1).Number(7);
    call(contents, "addListItem", 2).Handle(7).String("a");
    call(contents, "setListItemTextAt", 4).Handle(7).Number(0).Number(4294967295.0).String("x");
    call(contents, "setListItemTextAt", 4).Handle(7).Number(0).Number(3).String("d");
    call(contents, "setListItemIconAt", 4).Handle(7).Number(0).Number(2000).String("../t");
    call(contents, "setListItemsHeight", 2).Handle(7).Number(1e300);
    call(contents, "setListVerticalScrollPos", 2).Handle(7).Number(50);
    call(contents, "getListItemTextAt", 3).Handle(7).Number(0).Number(3);
    call(contents, "selectListAllItems", 2).Handle(7).Boolean(true);
    call(contents, "getListSelectedItemAt", 2).Handle(7).Number(-1);
    call(contents, "setListScrollBarArrowImages", 3).Handle(7).String("").String("%s%n");
    call(contents, "removeListItemAt", 2).Handle(7).Number(nan);
    call(contents, "setSliderRange", 3).Handle(8).Number(40000).Number(-1e300);
    call(contents, "setSliderValue", 2).Handle(8).Number(nan);
    call(contents, "getSliderRange", 1).Handle(8);
    call(contents, "setEditText", 2).Handle(9).String(std::string(255, 'a'));
    call(contents, "setEditTextMaxLength", 2).Handle(9).Number(-1);
    call(contents, "setEditSecure", 2).Handle(9).Boolean(true);
    call(contents, "setEditTextEncoding", 2).Handle(9).Number(1);
    call(contents, "setMovieClip", 2).Handle(10).String("../m");
    call(contents, "setMovieTransparentColor", 5).Handle(10).Number(nan).Number(1e300).Number(-1).Number(65535);
    call(contents, "getMoviePlaybackCursor", 1).Handle(10);
    call(contents, "setLabelText", 2).Handle(7).String("t");
    call(contents, "setCheckIcons", 3).Handle(8).String("a").String("");
    call(contents, "setButtonOnClickAction", 2).Handle(7).Handle(9);
    runs.push_back(contents);
}

// Runs through the input package: joypad numbers beyond the device's slots, magnitudes out of range and NaN,
// buttons beyond 8 bits, handles of another kind for the user, and bindings with filters wider than 24 bits (the
// handles are those the target makes: 1 local user, 2 remote user).
void WriteInputPackageSeeds(std::vector<ScriptAPIFuzz::Writer>& runs) {
    using ScriptAPIFuzz::Writer;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const auto call = [](Writer& run, const char* function, uint8_t arguments) -> Writer& {
        return run.Call(ScriptRecordIndex("input", function), arguments);
    };
    Writer devices(ScriptAPIFuzz::kCarrierUser);
    call(devices, "setJoypadVibrationsMagnitude", 3).Handle(1).Number(4294967296.0).Number(nan);
    call(devices, "setJoypadVibrationsMagnitude", 3).Handle(1).Number(-1).Number(-1e300);
    call(devices, "getJoypadType", 2).Handle(2).Number(0);
    call(devices, "getJoypadType", 2).Handle(1).Number(nan);
    call(devices, "enableJoypadMotionSensors", 3).Handle(1).Number(1e300).Boolean(false);
    call(devices, "enableJoypadIRMotionSensors", 3).Handle(0).Number(0).Table();
    call(devices, "enableMultiTouch", 2).Handle(1).Boolean(true);
    call(devices, "enableVirtualMouse", 2).Handle(1).Boolean(true);
    call(devices, "setVirtualMousePosition", 3).Handle(1).Number(nan).Number(-1e300);
    call(devices, "setVirtualMouseButtonDown", 3).Handle(1).Number(258).Boolean(true);
    call(devices, "setVirtualMouseButtonDown", 3).Handle(2).Number(-1).Boolean(true);
    call(devices, "bindEvent", 5).Nil().Number(1).Number(4294967295.0).Number(255).String("m");
    call(devices, "bindEvent", 5).Handle(1).Number(-1).Number(nan).Number(1e300).Table();
    call(devices, "bindEvent", 5).Handle(1).Number(4).Number(300).Number(0).String(std::string(300, 'k'));
    runs.push_back(devices);
}

// Runs through the system, application and user packages: folder listings, client requests, scene changes and
// paths, the environment, options, screenshots and user events (the handles are those the target makes: 0 object,
// 1 local user, 2 remote user, 3 scene, 4 table).
// Runs through the log, debug and math packages: lines of every argument kind, long strings and numbers that fill
// the line buffer, foreign keys; seeds out of range, powers of two above 2^31, and segment tests with the full 13
// arguments, NaN and infinities.
void WriteLogMathPackageSeeds(std::vector<ScriptAPIFuzz::Writer>& runs) {
    using ScriptAPIFuzz::Writer;
    const auto call = [](Writer& run, const char* package, const char* function, uint8_t arguments) -> Writer& {
        return run.Call(ScriptRecordIndex(package, function), arguments);
    };
    const std::string wide(255, 'w');
    Writer log(ScriptAPIFuzz::kCarrierObject);
    call(log, "log", "message", 6).String("a").Nil().Boolean(true).Number(2.5).Handle(0).Key(7, true);
    call(log, "log", "warning", 10).String(wide).String(wide).String(wide).String(wide).String(wide).String(wide)
        .String(wide).String(wide).Number(1e300).Number(-1e300);
    call(log, "log", "error", 3).Table().Handle(3).Key(0, false);
    call(log, "debug", "drawLine", 10).Number(0).Number(0).Number(0).Number(1).Number(1).Number(1).Number(1)
        .Number(0).Number(0).Number(1);
    call(log, "debug", "getTotalMemoryUsed", 1).Nil();
    runs.push_back(log);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    Writer math(ScriptAPIFuzz::kCarrierCommand);
    call(math, "math", "resetRandomSeed", 1).Number(-2147483648.0);
    call(math, "math", "random", 2).Number(5).Number(-5);
    call(math, "math", "gaussianRandom", 2).Number(nan).Number(inf);
    call(math, "math", "roundToNearestPowerOfTwo", 1).Number(-0.5);
    call(math, "math", "roundToNearestPowerOfTwo", 1).Number(3e9);
    call(math, "math", "trunc", 2).Number(1.27).Number(-2147483649.0);
    call(math, "math", "mod", 2).Number(-5).Number(1e-7);
    call(math, "math", "evaluateBSpline", 5).Number(1).Number(2).Number(3).Number(4).Number(nan);
    call(math, "math", "computeRayPlaneIntersection", 11).Number(0).Number(0).Number(0).Number(1).Number(0)
        .Number(0).Number(10).Number(2).Number(0).Number(0).Number(-10);
    call(math, "math", "computeRaySphereIntersection", 11).Number(0).Number(0).Number(0).Number(1).Number(0)
        .Number(0).Number(inf).Number(6).Number(0).Number(0).Number(1);
    call(math, "math", "computeRayAABoxIntersection", 13).Number(0).Number(0).Number(0).Number(1).Number(0)
        .Number(0).Number(10).Number(4).Number(-1).Number(-1).Number(3).Number(1).Number(nan);
    call(math, "math", "vectorSetLength", 4).Number(0).Number(0).Number(0).String("5");
    runs.push_back(math);
}

// Runs through the shape package's records on every object of the harness scene (scene.getObjectAt hands them
// out as handles 7 to 11; the fuzz target puts a shape drawing a two-subset mesh among them): materials, colour,
// map and UV overrides at indices in and out of the bound, movies, curves built and sampled, joint rows.
void WriteShapePackageSeeds(std::vector<ScriptAPIFuzz::Writer>& runs) {
    using ScriptAPIFuzz::Writer;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const auto call = [](Writer& run, const char* function, uint8_t arguments) -> Writer& {
        return run.Call(ScriptRecordIndex("shape", function), arguments);
    };
    Writer run(ScriptAPIFuzz::kCarrierObject);
    for (int i = 0; i < 5; ++i) run.Call(ScriptRecordIndex("scene", "getObjectAt"), 2).Handle(3).Number(i);
    for (uint8_t h = 7; h <= 11; ++h) {
        call(run, "setMeshOpacity", 2).Handle(h).Number(nan);
        call(run, "setMeshSubsetMaterial", 3).Handle(h).Number(1).String("../Material");
        call(run, "overrideMeshSubsetMaterialDiffuse", 6).Handle(h).Number(-1).Number(1).Number(2).Number(0)
            .Number(1);
        call(run, "overrideMeshSubsetMaterialEmissive", 6).Handle(h).Number(255).Number(1).Number(nan).Number(0)
            .Number(0.5);
        call(run, "overrideMeshMaterialSpecular", 5).Handle(h).Number(1).Number(1).Number(1).Number(1);
        call(run, "overrideMeshSubsetMaterialEffectIntensity", 4).Handle(h).Number(0).Number(3).Number(nan);
        call(run, "setMeshAdditionalDiffuse", 4).Handle(h).Number(0.5).Number(2).Number(-1);
        call(run, "overrideMeshSubsetMaterialEffectMap0", 4).Handle(h).Number(0).String("Map").Number(4);
        call(run, "overrideMeshMaterialEffectMap1", 3).Handle(h).String("").Number(257);
        call(run, "setMeshSubsetMaterialEffectMap1AdditionalUVRotation", 5).Handle(h).Number(1).Number(0.5)
            .Number(0.5).Number(1e300);
        call(run, "playMeshSubsetMaterialEffectMap0Movie", 2).Handle(h).Number(0);
        call(run, "getMeshSubsetMaterialEffectMap0MoviePlaybackCursor", 2).Handle(h).Number(4294967296.0);
        call(run, "compareMeshSubsetMaterial", 3).Handle(h).Number(0).Nil();
        call(run, "getMeshTriangleCount", 1).Handle(h);
        call(run, "addCurve", 2).Handle(h).Number(-7);
        call(run, "addCurvePoint", 5).Handle(h).Number(0).Number(1).Number(2).Number(nan);
        call(run, "setCurvePoint", 6).Handle(h).Number(0).Number(0).Number(1e300).Number(0).Number(0);
        call(run, "setCurveEndOpacity", 3).Handle(h).Number(0);
        call(run, "evaluateCurve", 3).Handle(h).Number(0).Number(0.5);
        call(run, "removeCurvePoint", 3).Handle(h).Number(0).Number(-1);
        call(run, "removeCurve", 2).Handle(h).Number(0);
        call(run, "getSkeletonJointRotation", 3).Handle(h).String("Bone").Number(1);
        call(run, "overrideSkeletonJointTranslation", 7).Handle(h).String("Tip").Number(1).Number(nan).Number(3)
            .Number(0).Number(2);
        call(run, "overrideSkeletonJointRotation", 7).Handle(h).String("Bone").Number(90).Number(0).Number(1e300)
            .Number(1).Number(0.5);
        call(run, "getSkeletonJointNameAt", 2).Handle(h).Number(-1);
        call(run, "getSkeletonJointParentJointName", 2).Handle(h).String("Tip");
        call(run, "setSkeletonJointUniformScale", 3).Handle(h).String("Tip").Number(-2);
        call(run, "addSkeletonCloneModifier", 2).Handle(h).Handle(h);
        call(run, "addSkeletonCloneModifier", 2).Handle(h).Handle(11);
    }
    runs.push_back(run);
}

// Runs through the cache rows with good, bad and escaping names, and through the xml rows on the object's xml
// variable: building, removing what later calls still name, parsing over live handles and the transfers.
// Runs through the network, server and session packages: a server chosen by a script, its handle and sessions,
// events to it, and ports beyond 16 bits.
void WriteNetworkPackageSeeds(std::vector<ScriptAPIFuzz::Writer>& runs) {
    using ScriptAPIFuzz::Writer;
    const auto call = [](Writer& run, const char* package, const char* function, uint8_t arguments) -> Writer& {
        return run.Call(ScriptRecordIndex(package, function), arguments);
    };
    Writer network(ScriptAPIFuzz::kCarrierObject);
    call(network, "network", "setCurrentServer", 1).String("127.0.0.1:5354");
    call(network, "network", "getCurrentServer", 0);
    call(network, "server", "setCurrentSession", 2).Handle(0).String("Default");
    call(network, "server", "getCurrentSession", 1).Handle(0);
    call(network, "session", "getName", 1).Handle(1);
    call(network, "server", "getSessionNameAt", 2).Handle(0).Number(-1);
    call(network, "server", "sendEvent", 5).Handle(0).String("UserAI").String("onProbe").Number(1).Table();
    call(network, "network", "getServerNameAt", 1).Number(4294967296.0);
    call(network, "network", "createServer", 1).Number(70000);
    call(network, "network", "searchForServers", 1).Number(-1);
    call(network, "network", "authenticate", 3).String("").String("a&b").Nil();
    call(network, "network", "setCurrentServer", 1).String("");
    call(network, "session", "getStatus", 1).Key(1, false);
    runs.push_back(network);
}

void WriteCacheXMLPackageSeeds(std::vector<ScriptAPIFuzz::Writer>& runs) {
    using ScriptAPIFuzz::Writer;
    const auto call = [](Writer& run, const char* package, const char* function, uint8_t arguments) -> Writer& {
        return run.Call(ScriptRecordIndex(package, function), arguments);
    };
    const uint8_t xmlVariable = 7;
    Writer cache(ScriptAPIFuzz::kCarrierObject);
    call(cache, "cache", "addFile", 2).String("a.tga").String("http://h/a.tga");
    call(cache, "cache", "addStreamFile", 2).String("m.ogg").String("http://h/m.ogg");
    call(cache, "cache", "getFileStatus", 1).String("abc");
    call(cache, "cache", "sendFile", 2).String("../x.tga").String("http://h/x");
    call(cache, "cache", "getFileProperty", 2).String("a.tga").Number(1);
    call(cache, "cache", "getFileProperty", 2).String("a.png").Number(-1);
    call(cache, "cache", "removeFile", 1).Number(5);
    call(cache, "cache", "empty", 0);
    runs.push_back(cache);
    Writer xml(ScriptAPIFuzz::kCarrierObject);
    call(xml, "xml", "getRootElement", 1).Variable(xmlVariable);
    call(xml, "xml", "appendElementChild", 3).Handle(0).String("a").String("");
    call(xml, "xml", "appendElementAttribute", 3).Handle(1).String("k").String("v");
    call(xml, "xml", "insertElementChildAt", 4).Handle(0).Number(0).String("b").String("t");
    call(xml, "xml", "removeElementChild", 2).Handle(0).Handle(1);
    call(xml, "xml", "getAttributeName", 1).Handle(2);
    call(xml, "xml", "getElementName", 1).Handle(1);
    call(xml, "xml", "createFromString", 2).Variable(xmlVariable).String("<r a='1'><c>t</c><c/></r>");
    call(xml, "xml", "getElementFirstChildWithName", 2).Handle(0).String("c");
    call(xml, "xml", "send", 2).Variable(xmlVariable).String("http://h/s");
    call(xml, "xml", "receive", 3).Variable(xmlVariable).String("http://h/r").String("a=1");
    call(xml, "xml", "getReceiveStatus", 1).Variable(xmlVariable);
    call(xml, "xml", "removeElementChildAt", 2).Handle(0).Number(0);
    call(xml, "xml", "empty", 1).Variable(xmlVariable);
    call(xml, "xml", "toString", 1).Variable(xmlVariable);
    runs.push_back(xml);
}

std::vector<ScriptAPIFuzz::Writer> PackageRuns() {
    using ScriptAPIFuzz::Writer;
    std::vector<Writer> runs;
    Writer system(ScriptAPIFuzz::kCarrierObject);
    system.Call(ScriptRecordIndex("system", "findFiles"), 3).Handle(4).String("/nonexistent").String("*.txt");
    system.Call(ScriptRecordIndex("system", "findDirectories"), 2).Handle(4).String("file:///nonexistent/");
    system.Call(ScriptRecordIndex("system", "getSupportedScreenResolutionAt"), 1).Number(-1);
    system.Call(ScriptRecordIndex("system", "getGPUCapability"), 1).Number(12);
    system.Call(ScriptRecordIndex("system", "install"), 1).String("http://host/game.zvk");
    system.Call(ScriptRecordIndex("system", "isInstalled"), 1).String("http://host/game.zvk");
    system.Call(ScriptRecordIndex("system", "launch"), 2).String("http://host/game.zvk").String("");
    system.Call(ScriptRecordIndex("system", "openURL"), 2).String("https://host/").Nil();
    system.Call(ScriptRecordIndex("system", "getTimeOfDay"), 0).Call(ScriptRecordIndex("system", "getLastKnownLocation"), 0);
    runs.push_back(system);

    Writer application(ScriptAPIFuzz::kCarrierUser);
    application.Call(ScriptRecordIndex("application", "setCurrentUserScene"), 1).String("HarnessScene");
    application.Call(ScriptRecordIndex("application", "setCurrentUserScene"), 2).String("Folder/Nope").String("http://d/");
    application.Call(ScriptRecordIndex("application", "setCurrentUserScene"), 1).String("../Scenes/x");
    application.Call(ScriptRecordIndex("application", "startCurrentUserScenePreloading"), 1).String("HarnessScene");
    application.Call(ScriptRecordIndex("application", "getUserAt"), 1).Number(-1);
    application.Call(ScriptRecordIndex("application", "setCurrentUserActiveCamera"), 1).Handle(0);
    application.Call(ScriptRecordIndex("application", "setCurrentUserEnvironmentVariable"), 2).String("a").Number(1);
    application.Call(ScriptRecordIndex("application", "setCurrentUserEnvironmentVariable"), 2).String("b").Table();
    application.Call(ScriptRecordIndex("application", "getCurrentUserEnvironmentVariableNameAt"), 1).Number(0);
    application.Call(ScriptRecordIndex("application", "unsetCurrentUserEnvironmentVariable"), 1).String("a*");
    application.Call(ScriptRecordIndex("application", "setOption"), 2).Number(17).Number(300);
    application.Call(ScriptRecordIndex("application", "setOption"), 2).Number(40).Number(1);
    application.Call(ScriptRecordIndex("application", "getOption"), 1).Number(4294967296.0);
    application.Call(ScriptRecordIndex("application", "resetAverageFrameTime"), 1).Number(1e300);
    application.Call(ScriptRecordIndex("application", "saveCurrentUserScreen"), 3).String("../a.jpg").Number(1).Number(2);
    application.Call(ScriptRecordIndex("application", "saveCurrentUserViewportToTexture"), 3).String("t").Number(-1).Nil();
    runs.push_back(application);

    Writer user(ScriptAPIFuzz::kCarrierCommand);
    user.Call(ScriptRecordIndex("user", "sendEvent"), 6).Handle(1).String("UserAI").String("onProbe").Nil().Handle(3).Number(5);
    user.Call(ScriptRecordIndex("user", "postEvent"), 5).Handle(2).Number(1).String("UserAI").String("onProbe").Table();
    user.Call(ScriptRecordIndex("user", "setLocalSoundSourceObject"), 2).Handle(1).Handle(0);
    user.Call(ScriptRecordIndex("user", "setLocalSoundSourceRolloffFactor"), 2).Handle(1).Number(-1);
    user.Call(ScriptRecordIndex("user", "getMainCamera"), 1).Handle(2);
    user.Call(ScriptRecordIndex("user", "getSceneName"), 1).Key(1, true);
    runs.push_back(user);
    return runs;
}

// Runs through the table, string and hashtable packages (handles: 0 object, 4 table, 5 hash table): stores of
// every kind, growth and reordering, sub-strings at the limits, replacement, splitting into the table, the codecs
// with references cut at the end, and Lua's own string functions.
std::vector<ScriptAPIFuzz::Writer> ContainerAndTextRuns() {
    using ScriptAPIFuzz::Writer;
    std::vector<Writer> runs;
    Writer table(ScriptAPIFuzz::kCarrierObject);
    table.Call(ScriptRecordIndex("table", "add"), 2).Handle(4).Number(1.1);
    table.Call(ScriptRecordIndex("table", "add"), 2).Handle(4).String("text");
    table.Call(ScriptRecordIndex("table", "add"), 2).Handle(4).Handle(0);
    table.Call(ScriptRecordIndex("table", "insertAt"), 3).Handle(4).Number(1).Table();
    table.Call(ScriptRecordIndex("table", "setAt"), 3).Handle(4).Number(0).Handle(5);
    table.Call(ScriptRecordIndex("table", "contains"), 2).Handle(4).Nil();
    table.Call(ScriptRecordIndex("table", "shuffle"), 1).Handle(4);
    table.Call(ScriptRecordIndex("table", "swap"), 3).Handle(4).Number(0).Number(2);
    table.Call(ScriptRecordIndex("table", "reverse"), 1).Handle(4);
    table.Call(ScriptRecordIndex("table", "reserve"), 2).Handle(4).Number(4294967296.0);
    table.Call(ScriptRecordIndex("table", "getAt"), 2).Handle(4).Number(2);
    table.Call(ScriptRecordIndex("table", "removeAt"), 2).Handle(4).Number(1);
    table.Call(ScriptRecordIndex("table", "getSize"), 1).Handle(5);
    runs.push_back(table);

    Writer text(ScriptAPIFuzz::kCarrierUser);
    text.Call(ScriptRecordIndex("string", "getSubString"), 3).String("abcdef").Number(1).Number(1e12);
    text.Call(ScriptRecordIndex("string", "getSubString"), 3).String("abcdef").Number(-2).Number(5);
    text.Call(ScriptRecordIndex("string", "replace"), 3).String("aabab").String("ab").String("x");
    text.Call(ScriptRecordIndex("string", "replace"), 3).Nil().String("a").Nil();
    text.Call(ScriptRecordIndex("string", "compare"), 2).String("a").Nil();
    text.Call(ScriptRecordIndex("string", "explode"), 3).String("a,,b").Handle(4).String(",");
    text.Call(ScriptRecordIndex("string", "toNumber"), 1).String("0xFFFFFFFFFF");
    text.Call(ScriptRecordIndex("string", "toNumber"), 1).String("-1.5e3");
    text.Call(ScriptRecordIndex("string", "reverse"), 1).String(std::string(200, 'r'));
    text.Call(ScriptRecordIndex("string", "decodeHTML"), 1).String("&amp;lt;&#233;&#12");
    text.Call(ScriptRecordIndex("string", "encodeHTML"), 1).String("a  b&#\xE9\x80");
    text.Call(ScriptRecordIndex("string", "decodeURL"), 1).String("%2525%2");
    text.Call(ScriptRecordIndex("string", "encodeURL"), 1).String(std::string("a b\0/c", 6));
    text.Call(ScriptRecordIndex("string", "crc32"), 1).String("123456789");
    text.Call(ScriptRecordIndex("string", "md5"), 1).Nil();
    text.Call(ScriptRecordIndex("string", "contains"), 2).String("abc").String("bc");
    text.Call(ScriptRecordIndex("string", "gsub"), 3).String("hello").String("l+").String("L");
    text.Call(ScriptRecordIndex("string", "format"), 3).String("%d %s").Number(7).String("x");
    text.Call(ScriptRecordIndex("string", "sub"), 3).String("abcdef").Number(2).Number(3);
    runs.push_back(text);

    Writer hash(ScriptAPIFuzz::kCarrierCommand);
    hash.Call(ScriptRecordIndex("hashtable", "add"), 3).Handle(5).String("b").Number(2);
    hash.Call(ScriptRecordIndex("hashtable", "add"), 3).Handle(5).Number(1).Handle(0);
    hash.Call(ScriptRecordIndex("hashtable", "add"), 3).Handle(5).Nil().Table();
    hash.Call(ScriptRecordIndex("hashtable", "set"), 3).Handle(5).String("1").String("one");
    hash.Call(ScriptRecordIndex("hashtable", "getKeyAt"), 2).Handle(5).Number(0);
    hash.Call(ScriptRecordIndex("hashtable", "getAt"), 2).Handle(5).Number(3);
    hash.Call(ScriptRecordIndex("hashtable", "remove"), 2).Handle(5).String("b");
    hash.Call(ScriptRecordIndex("hashtable", "empty"), 1).Handle(5);
    hash.Call(ScriptRecordIndex("hashtable", "getSize"), 1).Handle(4);
    runs.push_back(hash);
    return runs;
}

// Runs of script calls through the ai package's records (set 0, setBaseVariable 1, getLinkedObject 2,
// getLinkedUser 3, changeState 4, sendStateChange 5, postStateChange 6, sendEvent 7, postEvent 8).
// A run of the pixelmap rows on the pixel map handle the fuzz target starts with (its eighth): the pen, the fill and
// a brush drawn while locked, with coordinates and colours out of range.
void WritePixelMapPackageSeeds(std::vector<ScriptAPIFuzz::Writer>& runs) {
    using ScriptAPIFuzz::Writer;
    const uint8_t map = 7;
    const auto call = [](Writer& run, const char* function, uint8_t arguments) -> Writer& {
        return run.Call(ScriptRecordIndex("pixelmap", function), arguments);
    };
    Writer run(ScriptAPIFuzz::kCarrierObject);
    call(run, "lock", 1).Handle(map);
    call(run, "setPenColor", 5).Handle(map).Number(255).Number(-1).Number(300).Number(128);
    call(run, "setPenMode", 2).Handle(map).Number(1);
    call(run, "drawPoint", 3).Handle(map).Number(-5).Number(5000);
    call(run, "drawLine", 5).Handle(map).Number(0).Number(0).Number(1e300).Number(3);
    call(run, "setFillMode", 2).Handle(map).Number(2);
    call(run, "createBrushFromRectangle", 6).Handle(map).String("b").Number(10).Number(10).Number(5).Number(5);
    call(run, "setBrushOrigin", 4).Handle(map).String("b").Number(100).Number(-1);
    call(run, "setFillBrush", 2).Handle(map).String("b");
    call(run, "setPenBrush", 2).Handle(map).String("b");
    call(run, "setPenMode", 2).Handle(map).Number(2);
    call(run, "setBlendMode", 2).Handle(map).Number(3);
    call(run, "drawRectangle", 5).Handle(map).Number(60).Number(30).Number(2).Number(1);
    call(run, "setPixel", 7).Handle(map).Number(63).Number(31).Number(1).Number(2).Number(3).Number(4);
    call(run, "getPixel", 3).Handle(map).Number(63).Number(31);
    call(run, "createBrushFromTexture", 3).Handle(map).String("t").String("../t");
    call(run, "unlock", 1).Handle(map);
    call(run, "saveToTexture", 2).Handle(map).String("shot.jpg");
    runs.push_back(run);
}

void WriteScriptAPISeeds(const std::string& folder) {
    using ScriptAPIFuzz::Writer;
    std::vector<Writer> runs;
    Writer sets(ScriptAPIFuzz::kCarrierObject);
    for (uint8_t variable = 0; variable < 9; ++variable) sets.Call(0, 2).Variable(variable).Handle(variable);
    sets.Call(0, 2).Variable(1).String("12.5").Call(0, 2).Variable(2).Number(5).Call(1, 1).Variable(3);
    runs.push_back(sets);
    Writer events(ScriptAPIFuzz::kCarrierUser);
    events.Call(7, 5).String("onProbe").Nil().Number(3).String("s").Boolean(true);
    events.Call(8, 4).Number(2).String("onProbe").Table().Handle(1);
    events.Call(7, 3).String("onProbe").Key(1, true).Key(999999, false);
    events.Call(5, 1).String("Probed").Call(6, 2).Number(-1).String("Probed").Call(3, 0).Call(2, 0);
    runs.push_back(events);
    Writer command(ScriptAPIFuzz::kCarrierCommand);
    command.Call(7, 2).String("onProbe").Number(1).Call(0, 1).Variable(1).Call(4, 1).String("Probed");
    runs.push_back(command);
    WriteObjectPackageSeeds(runs);
    WriteScenePackageSeeds(runs);
    WriteHUDPackageSeeds(runs);
    WriteInputPackageSeeds(runs);
    WriteLogMathPackageSeeds(runs);
    for (const Writer& run : PackageRuns()) runs.push_back(run);
    for (const Writer& run : ContainerAndTextRuns()) runs.push_back(run);
    WriteCameraLightGroupSeeds(runs);
    WriteCacheXMLPackageSeeds(runs);
    WriteShapePackageSeeds(runs);
    WriteNetworkPackageSeeds(runs);
    WritePixelMapPackageSeeds(runs);
    WriteSceneLookSeeds(runs);
    for (size_t i = 0; i < runs.size(); ++i) WriteSeed(folder, "script_api", "seed-" + std::to_string(i), runs[i].Bytes());
}

// Cache files as the cache writes them (ZVC2 headers in front of bodies, a KEC2 engine file) and body
// processor inputs: a response header, chunks and the done call, with a removal and a read between.
void WriteCacheSeeds(const std::string& folder) {
    using Veltane::ClientCore::CacheEntry;
    using Veltane::ClientCore::CacheManager;
    const auto header = [](const char* name, const char* lastModified, const char* tag, const char* length) {
        CacheEntry entry;
        entry.sCacheName = name;
        entry.sLastModified = lastModified;
        entry.sEntityTag = tag;
        entry.sContentLength = length;
        Buffer bytes;
        entry.BuildHTTPHeader(123, bytes);
        return Bytes(bytes.GetData(), bytes.GetData() + bytes.GetSize());
    };
    Bytes full = header("http://host/game.zvk", " Tue, 01 Dec 2026 10:00:00 GMT", " \"v1\"", " 10");
    const Bytes body = BytesOf("0123456789");
    full.insert(full.end(), body.begin(), body.end());
    WriteSeed(folder, "cache_header", "zvc2-all-fields", full);
    WriteSeed(folder, "cache_header", "zvc2-no-validators", header("Resources/a.jpg", "", "", ""));
    WriteSeed(folder, "cache_header", "zvc2-long-name", header(std::string(300, 'n').c_str(), "", "", ""));
    if (!CacheFuzz::PrivateHome().empty()) {
        CacheManager manager;
        manager.SetCachePath(String(CacheFuzz::PrivateHome().c_str()));
        manager.SetGameKey(String());
        Buffer data;
        data.AddData(6, "engine");
        manager.CreateCacheFile(String("shot.jpg"), data);
        Buffer written;
        if (written.LoadFromFile(manager.GetCacheFileLocalPath(String("shot.jpg")).CStr(), 0, 0))
            WriteSeed(folder, "cache_header", "kec2", Bytes(written.GetData(), written.GetData() + written.GetSize()));
    }

    std::string download(1, char(0x10));  // CacheProcessFile, a plain file, validation on
    CacheFuzz::AppendRecord(download, CacheFuzz::kRecordHeader, "HTTP/1.0 200 OK\r\nContent-Length: 10\r\nEtag: \"x\"\r\n");
    CacheFuzz::AppendRecord(download, CacheFuzz::kRecordData, "01234");
    CacheFuzz::AppendRecord(download, CacheFuzz::kRecordDone, "56789");
    CacheFuzz::AppendRecord(download, CacheFuzz::kRecordRead, "");
    WriteSeed(folder, "cache_body", "file", Bytes(download.begin(), download.end()));
    std::string stream(1, char(0x0C));  // a stream
    CacheFuzz::AppendRecord(stream, CacheFuzz::kRecordData, std::string(300, 's'));
    CacheFuzz::AppendRecord(stream, CacheFuzz::kRecordRead, "");
    CacheFuzz::AppendRecord(stream, CacheFuzz::kRecordRemove, "");
    CacheFuzz::AppendRecord(stream, CacheFuzz::kRecordData, "late");
    WriteSeed(folder, "cache_body", "stream", Bytes(stream.begin(), stream.end()));
    std::string packFailure(1, char(0x17));  // the pack processor
    CacheFuzz::AppendRecord(packFailure, CacheFuzz::kRecordHeader, "HTTP/1.0 206 Partial Content\r\nLast-Modified: x\n");
    CacheFuzz::AppendRecord(packFailure, CacheFuzz::kRecordFailed, "");
    WriteSeed(folder, "cache_body", "pack-failed", Bytes(packFailure.begin(), packFailure.end()));
}

// The camera, shape, sensor and occluder blocks' sections as their savers write them, behind the record version byte: default
// blocks, a camera with every effect set beside a shape with curves only and a sphere and a box sensor, and a shape
// with an empty mesh instance; then a version-12 sensor section with its two legacy strings per sensor.
void WriteObjectBlockSeeds(const std::string& folder) {
    ObjectSensorAttributes noSensors;
    ObjectSensorAttributes twoSensors;
    u32 sensor;
    twoSensors.CreateSensor(sensor);
    twoSensors.SetSensorIDAt(sensor, 3);
    twoSensors.CreateSensor(sensor);
    twoSensors.SetSensorShapeTypeAt(sensor, kObjectSensorShapeBox);
    twoSensors.SetSensorLocalBoxAt(sensor, Box(Vector3(-1, -2, -3), Vector3(1, 2, 3)));
    ObjectCameraAttributes plainCamera;
    ObjectCameraAttributes effectCamera;
    effectCamera.fFieldOfView = 0.7f;
    effectCamera.fMotionBlurFactor = 0.5f;
    effectCamera.fDistortionFactor = 0.25f;
    effectCamera.fVelocityBlurFactor = 1.0f;
    ObjectShapeAttributes emptyShape;
    ObjectShapeAttributes curveShape;
    curveShape.AddCurve();
    ObjectShapeAttributes instanceShape;
    instanceShape.CreateMeshInstance(nullptr);
    const struct {
        ObjectCameraAttributes* pCamera;
        ObjectShapeAttributes* pShape;
        ObjectSensorAttributes* pSensors;
        u8 iVersion;
        const char* sName;
    } seeds[] = {{&plainCamera, &emptyShape, &noSensors, 40, "plain-v40"},
                 {&effectCamera, &curveShape, &twoSensors, 40, "effects-curves-v40"},
                 {&plainCamera, &instanceShape, &noSensors, 40, "instance-v40"}};
    // Each seed ends with a projector, plain or orthographic with a named clip that the fuzzer finds nowhere, then
    // an occluder of two triangles.
    ObjectProjectorAttributes plainProjector;
    ObjectProjectorAttributes clipProjector;
    clipProjector.iFlags = ObjectProjectorAttributes::kFlagOrthographic | ObjectProjectorAttributes::kFlagNoBoxes;
    clipProjector.iMapType = GFXMaterial::kTextureMapTypeTextureClip;
    ObjectOccluderAttributes occluder;
    occluder.AddTriangle(Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(0, 2, 0));
    occluder.AddTriangle(Vector3(-1, -1, -1), Vector3(4, 0, 0), Vector3(0, 0, 3));
    // Then a reflector with its pass settings.
    ObjectReflectorAttributes reflector;
    reflector.fRefractionFarClip = 250.0f;
    reflector.cReflectionFogColor = 0x336699FFu;
    reflector.iFogParameterFlags = 2;
    for (const auto& seed : seeds) {
        GameFileFuzz::FuzzFile file;
        seed.pCamera->Save(file);
        seed.pShape->Save(file);
        seed.pSensors->Save(file);
        (seed.pSensors == &twoSensors ? clipProjector : plainProjector).Save(file);
        occluder.Save(file);
        reflector.Save(file);
        const Buffer& bytes = file.GetStream();
        Bytes record(1, seed.iVersion);
        record.insert(record.end(), bytes.GetData(), bytes.GetData() + bytes.GetSize());
        WriteSeed(folder, "object_blocks", seed.sName, record);
    }
    // Records of version 12 keep two strings after each sensor: written here by hand, as no saver writes them.
    GameFileFuzz::FuzzFile legacy;
    plainCamera.Save(legacy);
    emptyShape.Save(legacy);
    legacy.BeginWriteSection();
    legacy << 1u << u8(0) << u8(5) << u8(2) << u8(1) << Vector3(1, 2, 3) << Vector3() << 2.0f;
    legacy << String("legacy") << String("second");
    legacy.EndWriteSection();
    const Buffer& bytes = legacy.GetStream();
    Bytes record(1, 12);
    record.insert(record.end(), bytes.GetData(), bytes.GetData() + bytes.GetSize());
    WriteSeed(folder, "object_blocks", "sensors-v12", record);
}

// Runs through the sensor package on the live object (handle 0): sensors added and shaped with numbers out of
// range and NaN, indices past the count, spaces outside the three, and removals; under names of their own.
void WriteSensorPackageSeeds(const std::string& folder) {
    using ScriptAPIFuzz::Writer;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const auto call = [](Writer& run, const char* function, uint8_t arguments) -> Writer& {
        return run.Call(ScriptRecordIndex("sensor", function), arguments);
    };
    Writer shapes(ScriptAPIFuzz::kCarrierObject);
    call(shapes, "add", 2).Handle(0).Number(258);
    call(shapes, "add", 2).Handle(0).Number(-1);
    call(shapes, "setBoxSizeAt", 5).Handle(0).Number(0).Number(nan).Number(-1e300).Number(2);
    call(shapes, "setBoxCenterAt", 6).Handle(0).Number(0).Number(1).Number(2).Number(3).Number(0);
    call(shapes, "setSphereCenterAt", 6).Handle(0).Number(1).Number(1e300).Number(0).Number(0).Number(1);
    call(shapes, "setSphereRadiusAt", 3).Handle(0).Number(4294967296.0).Number(-3);
    call(shapes, "getSphereCenterAt", 3).Handle(0).Number(1).Number(7);
    call(shapes, "setIDAt", 3).Handle(0).Number(0).Number(300);
    call(shapes, "setActiveAt", 3).Handle(0).Number(-1).Boolean(false);
    call(shapes, "getBoxSizeAt", 2).Handle(0).Number(nan);
    call(shapes, "removeAt", 2).Handle(0).Number(0);
    call(shapes, "removeAt", 2).Handle(0).Number(0);
    call(shapes, "getCount", 1).Handle(0);
    Writer removals(ScriptAPIFuzz::kCarrierObject);
    call(removals, "add", 2).Handle(0).Number(1);
    call(removals, "setAllActive", 2).Handle(0).Boolean(false);
    call(removals, "removeAll", 1).Handle(0);
    call(removals, "isActiveAt", 2).Handle(0).Number(0);
    call(removals, "getIDAt", 2).Handle(1).Number(0);
    const Writer* runs[] = {&shapes, &removals};
    for (size_t i = 0; i < 2; ++i) WriteSeed(folder, "script_api", "sensor-" + std::to_string(i), runs[i]->Bytes());
}

// Runs through the scene package's ray, terrain, dynamics and quality rows on the harness scene (handle 3), where
// the fuzz target puts a collider wall 5 ahead along +z, a sensor 5 behind and a colliding terrain: rays that hit,
// miss, start inside, have no direction or are not numbers; IDs and layers past their bytes and counts; refused
// time steps.
void WriteSceneRaySeeds(const std::string& folder) {
    using ScriptAPIFuzz::Writer;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const auto call = [](Writer& run, const char* function, uint8_t arguments) -> Writer& {
        return run.Call(ScriptRecordIndex("scene", function), arguments);
    };
    const auto ray = [](Writer& run, double x, double y, double z, double dx, double dy, double dz, double length)
        -> Writer& { return run.Handle(3).Number(x).Number(y).Number(z).Number(dx).Number(dy).Number(dz).Number(length); };
    Writer rays(ScriptAPIFuzz::kCarrierObject);
    ray(call(rays, "getFirstHitCollider", 8), 0, 0, 0, 0, 0, 2, 10);
    ray(call(rays, "getFirstHitColliderEx", 8), 0, 0, 0, 0, 0, 0, 10);
    ray(call(rays, "getFirstHitColliderWithID", 9), 0, 0, 0, 0, 0, 1, 30).Number(259);
    ray(call(rays, "getFirstHitColliderWithIDEx", 9), nan, 0, 0, 0, 0, 1, 30).Number(0);
    ray(call(rays, "launchRay", 8), 0, 0, 0, 0, 0, 1e30, 1e30);
    ray(call(rays, "getFirstHitSensor", 8), 0, 0, -5, 0, 0, 1, 10);
    ray(call(rays, "getFirstHitSensorWithID", 9), 0, 0, -10, 0, 0, 2, 10).Number(-253);
    ray(call(rays, "getFirstHitSensorWithIDInRange", 10), 0, 0, -10, 0, 0, 1, nan).Number(7).Number(3);
    ray(call(rays, "getFirstHitTerrainChunk", 8), 0, 20, 0, 0, -1, 0, 1e300);
    WriteSeed(folder, "script_api", "scene-rays-0", rays.Bytes());
    Writer terrain(ScriptAPIFuzz::kCarrierCommand);
    call(terrain, "getTerrainHeight", 3).Handle(3).Number(nan).Number(1e300);
    call(terrain, "getTerrainNormal", 3).Handle(3).Number(0).Number(0);
    call(terrain, "setTerrainVegetationLayerMaxVisibleInstances", 3).Handle(3).Number(0).Number(-1);
    call(terrain, "setTerrainVegetationLayerVisible", 3).Handle(3).Number(1).Boolean(false);
    call(terrain, "setTerrainVegetationLayerTextureFilteringMode", 3).Handle(3).Number(4294967296.0).Number(258);
    call(terrain, "setTerrainLODSwitchThreshold", 2).Handle(3).Number(nan);
    call(terrain, "setDynamicsTimeStep", 2).Handle(3).Number(0);
    call(terrain, "setDynamicsIterationsPerStep", 2).Handle(3).Number(-1);
    call(terrain, "setPaused", 2).Handle(3).Boolean(true);
    call(terrain, "setDynamicShadowsMaxDistance", 2).Handle(3).Number(-1e300);
    call(terrain, "getTerrainStatus", 1).Handle(0);
    WriteSeed(folder, "script_api", "scene-rays-1", terrain.Bytes());
}

// Runs through the sfx package on the harness scene's objects (scene.getObjectAt hands out handles 7 to 12, the
// sfx object among them): every row with values out of range, NaN and huge numbers, spaces outside the three,
// indices at and past the counts, then play state changes on every handle and on handles of other kinds; under
// names of their own.
void WriteSfxPackageSeeds(const std::string& folder) {
    using ScriptAPIFuzz::Writer;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const auto call = [](Writer& run, const char* function, uint8_t arguments) -> Writer& {
        return run.Call(ScriptRecordIndex("sfx", function), arguments);
    };
    Writer placing(ScriptAPIFuzz::kCarrierObject);
    for (int i = 0; i < 6; ++i) placing.Call(ScriptRecordIndex("scene", "getObjectAt"), 2).Handle(3).Number(i);
    for (uint8_t h = 7; h <= 12; ++h) {
        call(placing, "getParticleEmitterCount", 1).Handle(h);
        call(placing, "setParticleEmitterTranslationAt", 6).Handle(h).Number(0).Number(1).Number(nan).Number(3)
            .Number(0);
        call(placing, "setParticleEmitterRotationAt", 6).Handle(h).Number(0).Number(90).Number(1e300).Number(-45)
            .Number(1);
        call(placing, "setParticleEmitterUniformScaleAt", 3).Handle(h).Number(0).Number(nan);
        call(placing, "setParticleEmitterGenerationRateAt", 3).Handle(h).Number(0).Number(3);
        call(placing, "setParticleEmitterLifeTimeFactorAt", 3).Handle(h).Number(0).Number(0);
        call(placing, "setParticleEmitterPositionAt", 6).Handle(h).Number(0).Number(-1e300).Number(2).Number(5)
            .Number(0);
        call(placing, "setParticleEmitterOrientationAt", 5).Handle(h).Number(0).Number(10).Number(20).Number(nan);
        call(placing, "setTrailAnchor0At", 6).Handle(h).Number(0).Number(1e300).Number(0).Number(0).Number(7);
        call(placing, "setTrailAnchor1At", 6).Handle(h).Number(0).Number(1).Number(2).Number(3).Number(0);
        call(placing, "setParticleEmitterUniformScaleAt", 3).Handle(h).Number(1).Number(2);
        call(placing, "setTrailAnchor0At", 6).Handle(h).Number(-1).Number(1).Number(1).Number(1).Number(2);
        call(placing, "getTrailCount", 1).Handle(h);
    }
    Writer playing(ScriptAPIFuzz::kCarrierObject);
    for (int i = 0; i < 6; ++i) playing.Call(ScriptRecordIndex("scene", "getObjectAt"), 2).Handle(3).Number(i);
    for (uint8_t h : {uint8_t(7), uint8_t(8), uint8_t(9), uint8_t(10), uint8_t(11), uint8_t(12), uint8_t(3)}) {
        call(playing, "pauseParticleEmitterAt", 2).Handle(h).Number(0);
        call(playing, "stopParticleEmitterAt", 2).Handle(h).Number(0);
        call(playing, "playParticleEmitterAt", 2).Handle(h).Number(0);
        call(playing, "startParticleEmitterAt", 2).Handle(h).Number(4294967296.0);
        call(playing, "pauseTrailAt", 2).Handle(h).Number(0);
        call(playing, "stopTrailAt", 2).Handle(h).Number(nan);
        call(playing, "startTrailAt", 2).Handle(h).Number(0);
        call(playing, "stopAllParticleEmitters", 1).Handle(h);
        call(playing, "startAllParticleEmitters", 1).Handle(h);
        call(playing, "pauseAllParticleEmitters", 1).Handle(h);
        call(playing, "stopAllTrails", 1).Handle(h);
        call(playing, "startAllTrails", 1).Handle(h);
        call(playing, "pauseAllTrails", 1).Handle(h);
    }
    call(playing, "getParticleEmitterCount", 1).Table();
    call(playing, "getTrailCount", 1).String("7");
    call(playing, "startAllTrails", 0);
    const Writer* runs[] = {&placing, &playing};
    for (size_t i = 0; i < 2; ++i) WriteSeed(folder, "script_api", "sfx-" + std::to_string(i), runs[i]->Bytes());
}

// The audio key a host gives a user on its message connection, as the host writes it; an audio connection opens
// with the same frame.
void AppendGivenAudioKey(u32 user, const char* key, Buffer* frames) {
    Veltane::ClientCore::ZVBINRequest connection;
    connection.SetUserID(user);
    connection.SetAudioKey(reinterpret_cast<const u8*>(key));
    connection.GiveAudioKey();
    const Buffer& given = connection.GetOutgoingMessages();
    frames->AddData(given.GetSize(), given.GetData());
}

// Peer protocol bytes as the frame builders write them: messages for a user and a scene, a stream, a system frame,
// behind the byte that chooses client or host and the connection's user.
void WritePeerFrameSeeds(const std::string& folder) {
    std::memcpy(MessageBuilder::sMagicNumber, "KMN3", 5);
    CommandBuffer records;
    for (u8 kind : {u8(0x11), u8(0x22)}) {
        records.Write_u16(9);
        records.Write_u8(kind);
        records.Write_u32(kind == 0x11 ? 12 : 4);
        records.Write_u32(0x61626364);
    }
    Buffer frames;
    MessageBuilder::BuildAIMessage_BIN(&records, 5, 12, &frames);
    MessageBuilder::BuildAIMessage_BIN(&records, 5, 4, &frames);
    Buffer audio;
    audio.AddData(6, "sounds");
    Buffer stream;
    MessageBuilder::BuildAudioStream_BIN(&audio, 5, 0, 0x10AC44, &stream);
    frames.AddData(stream.GetSize(), stream.GetData());
    MessageBuilder::AppendFrameHeader(&frames, MessageBuilder::kFrameSystem, 4, 5, 2);
    frames.AddData(4, "\x05\0\0\0");
    // System commands as both sides build them: a host's session-info with an assigned id, a client's departure
    // (with its session-info), a user's scene, a ping, and a diffusion list naming users 12 and 20.
    NetworkManager network;
    GameManager games;
    games.Init(&network);
    network.Init(nullptr, &games);
    std::memcpy(MessageBuilder::sMagicNumber, "KMN3", 5);
    network.GetZVBINConnectionManager()->SetHosting(true);
    MessageBuilder::BuildServerMessage_BIN(&games, 12, MessageBuilder::kCommandSessionInfo, &frames);
    network.GetZVBINConnectionManager()->SetHosting(false);
    MessageBuilder::BuildServerMessage_BIN(&games, 5, MessageBuilder::kCommandUserLeft, &frames);
    MessageBuilder::BuildServerMessage_BIN(&games, 5, MessageBuilder::kCommandUserScene, &frames);
    MessageBuilder::BuildServerMessage_BIN(&games, 5, MessageBuilder::kCommandPing, &frames);
    MessageBuilder::AppendFrameHeader(&frames, MessageBuilder::kFrameSystem, 16, 5, MessageBuilder::kCommandSoundDiffusion);
    frames.AddData(16, "\0\0\0\0\x02\0\0\0\x0c\0\0\0\x14\0\0\0");
    // Last, the audio key a host gives this client (user 12).
    AppendGivenAudioKey(12, "key-for-user-12!", &frames);
    const Bytes body(frames.GetData(), frames.GetData() + frames.GetSize());
    for (uint8_t side : {uint8_t(0), uint8_t(1 | (5 << 1)), uint8_t(1)}) {
        Bytes bytes = {side};
        bytes.insert(bytes.end(), body.begin(), body.end());
        WriteSeed(folder, "peer_frames", side == 0 ? "seed-client" : side == 1 ? "seed-host-new" : "seed-host-user-5",
                  bytes);
    }
    // A new connection on the host opens user 20's audio connection with the key user 20 was given (the target's
    // key), then speaks as user 20.
    Buffer opening;
    AppendGivenAudioKey(20, "audio-key-of-20!", &opening);
    Buffer voice;
    MessageBuilder::BuildAudioStream_BIN(&audio, 20, 0, 8000, &voice);
    opening.AddData(voice.GetSize(), voice.GetData());
    Bytes audioSeed = {uint8_t(1)};
    audioSeed.insert(audioSeed.end(), opening.GetData(), opening.GetData() + opening.GetSize());
    WriteSeed(folder, "peer_frames", "seed-host-audio", audioSeed);
}

// A connection's socket bytes: protocol frames as both sides build them (read once, and repeated until the
// working buffer's cap), and SOCKS4 replies that grant and refuse, one with the host's first frame behind it.
void WritePeerConnectionSeeds(const std::string& folder) {
    std::memcpy(MessageBuilder::sMagicNumber, "KMN3", 5);
    NetworkManager network;
    GameManager games;
    games.Init(&network);
    network.Init(nullptr, &games);
    std::memcpy(MessageBuilder::sMagicNumber, "KMN3", 5);
    Buffer frames;
    MessageBuilder::BuildServerMessage_BIN(&games, 12, MessageBuilder::kCommandPing, &frames);
    MessageBuilder::BuildServerMessage_BIN(&games, 5, MessageBuilder::kCommandUserScene, &frames);
    CommandBuffer records;
    records.Write_u16(9);
    records.Write_u8(0x11);
    records.Write_u32(12);
    records.Write_u32(0x61626364);
    MessageBuilder::BuildAIMessage_BIN(&records, 5, 12, &frames);
    const Bytes body(frames.GetData(), frames.GetData() + frames.GetSize());
    for (uint8_t side : {uint8_t(0), uint8_t(2)})
        for (uint8_t repeat : {uint8_t(0), uint8_t(255)}) {
            Bytes bytes = {side, repeat};
            bytes.insert(bytes.end(), body.begin(), body.end());
            WriteSeed(folder, "peer_connection",
                      std::string("seed-") + (side ? "host" : "client") + (repeat ? "-repeated" : ""), bytes);
        }
    // A stranger's first words to the host: its ask for an id, and a ping about no user whose payload is the most
    // a connection without a user may send.
    Buffer ask;
    MessageBuilder::BuildServerMessage_BIN(&games, 0, MessageBuilder::kCommandSessionInfo, &ask);
    MessageBuilder::AppendFrameHeader(&ask, MessageBuilder::kFrameSystem, ZVBINRequest::kMaxPayloadWithoutUser, 0,
                                      MessageBuilder::kCommandPing);
    const Bytes padding(ZVBINRequest::kMaxPayloadWithoutUser, 0);
    ask.AddData(u32(padding.size()), padding.data());
    Bytes stranger = {uint8_t(2), uint8_t(0)};
    stranger.insert(stranger.end(), ask.GetData(), ask.GetData() + ask.GetSize());
    WriteSeed(folder, "peer_connection", "seed-host-stranger", stranger);
    const Bytes granted = {1, 0, 0, 0x5A, 0, 0, 0, 0, 0, 0};
    const Bytes refused = {1, 0, 0, 0x5B, 0, 0, 0, 0, 0, 0};
    Bytes grantedThenFrame = granted;
    grantedThenFrame.insert(grantedThenFrame.end(), body.begin(), body.end());
    WriteSeed(folder, "peer_connection", "seed-proxy-granted", granted);
    WriteSeed(folder, "peer_connection", "seed-proxy-refused", refused);
    WriteSeed(folder, "peer_connection", "seed-proxy-granted-frame", grantedThenFrame);
}

// Network configurations as the XML writer writes them: servers of every kind, sessions, users; behind the byte of
// chunk ends and the offsets.
void WriteNetworkConfigurationSeeds(const std::string& folder) {
    XMLObject full;
    XMLNode* root = full.GetDocument()->AppendChild("Config", nullptr);
    XMLNode* servers = root->AppendChild("N", nullptr);
    XMLNode* server = servers->AppendChild("SS", nullptr);
    server->SetAttribute("n", "lobby");
    server->SetAttribute("u", "10.0.0.1:4000");
    server->SetAttribute("s", "room");
    XMLNode* named = servers->AppendChild("VyrServer", nullptr);
    named->SetAttribute("name", "second");
    named->SetAttribute("url", "host.example");
    servers->AppendChild("ES", nullptr)->SetAttribute("u", "http://env.example/env");
    servers->AppendChild("AS", nullptr)->SetAttribute("u", "http://auth.example/login");
    servers->AppendChild("DS", nullptr)->SetAttribute("u", "LOCAL");
    XMLNode* users = root->AppendChild("U", nullptr);
    users->AppendChild("L", nullptr)->SetAttribute("idu", "12");
    users->AppendChild("A", nullptr)->SetAttribute("idu", "20");
    users->AppendChild("A", nullptr)->SetAttribute("userId", "INVALID");

    XMLObject sparse;
    XMLNode* other = sparse.GetDocument()->AppendChild("C", nullptr);
    other->AppendChild("Network", nullptr)->AppendChild("S", nullptr)->SetAttribute("url", "a:99999");
    other->AppendChild("Users", nullptr)->AppendChild("Local", nullptr)->SetAttribute("userId", "-1");

    const struct {
        XMLObject* pDocument;
        const char* sName;
        std::vector<uint16_t> aCuts;
        bool bFails;
    } seeds[] = {{&full, "seed-full", {}, false}, {&full, "seed-chunks", {10, 60}, false},
                 {&sparse, "seed-sparse", {5}, false}, {&sparse, "seed-failed", {}, true}};
    for (const auto& seed : seeds) {
        String text;
        if (!seed.pDocument->DumpToString(text)) sFailed = true;
        Bytes bytes = {uint8_t(seed.aCuts.size() | (seed.bFails ? 8u : 0u))};
        for (uint16_t cut : seed.aCuts) {
            bytes.push_back(uint8_t(cut & 0xFF));
            bytes.push_back(uint8_t(cut >> 8));
        }
        const Bytes body = BytesOf(text);
        bytes.insert(bytes.end(), body.begin(), body.end());
        WriteSeed(folder, "network_configuration", seed.sName, bytes);
    }
}

// The HTTP request's and the connection manager's receive paths: a count of cuts and the callback's answer, the
// cut offsets, the response.
void WriteHTTPResponseSeeds(const std::string& folder) {
    struct Seed {
        const char* name;
        uint8_t cutsAndAnswer;
        std::vector<uint16_t> cuts;
        std::string response;
    } seeds[] = {
        {"seed-length", 0x02, {20, 60},
         "HTTP/1.0 200 OK\r\nContent-Length: 5\r\nSet-Cookie: a=b; path=/\r\nETag: \"t\"\r\n"
         "Last-Modified: Tue, 15 Dec 2026 10:00:00 GMT\r\n\r\nhello"},
        {"seed-no-length", 0x09, {5}, "HTTP/1.0 200 OK\n\nbody without a length"},
        {"seed-not-found", 0x00, {}, "HTTP/1.0 404 Not Found\r\nContent-Length: 3\r\n\r\nabc"},
        {"seed-chunked", 0x11, {30}, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n"},
        {"seed-negative", 0x18, {}, "HTTP/1.0 200 OK\r\nContent-Length: -5\r\ntransfer-coding: chunked\r\n\r\nabc"},
        {"seed-short", 0x01, {40}, "HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\nonly part of it"},
    };
    for (const Seed& seed : seeds) {
        Bytes bytes = {uint8_t((seed.cutsAndAnswer & ~7u) | uint8_t(seed.cuts.size()))};
        for (uint16_t cut : seed.cuts) {
            bytes.push_back(uint8_t(cut & 0xFF));
            bytes.push_back(uint8_t(cut >> 8));
        }
        bytes.insert(bytes.end(), seed.response.begin(), seed.response.end());
        WriteSeed(folder, "http_response", seed.name, bytes);
        // The connection manager's receive path takes the same answers over its sockets, and from a host that
        // performs the transfer itself (bit 0x20).
        WriteSeed(folder, "http_manager", seed.name, bytes);
        bytes[0] |= 0x20;
        WriteSeed(folder, "http_manager", std::string(seed.name) + "-host", bytes);
    }
}

// AI message records for the host's hooks: a host message of each argument kind, and a script's message with an
// argument of every record type (an object among them) behind a message for a scene.
void WriteEventHookSeeds(const std::string& folder) {
    GameManager games;
    VyrClient_Argument arguments[3] = {};
    arguments[0].iKind = kVyrClientArgumentNumber;
    arguments[0].oValue.fNumber = 2.5f;
    arguments[1].iKind = kVyrClientArgumentString;
    arguments[1].oValue.pString = "text";
    arguments[2].iKind = kVyrClientArgumentBoolean;
    arguments[2].oValue.bBoolean = 1;
    games.AddAIMetaMessage("Listener", "onPing", 3, arguments);
    games.AddAIMetaMessage("Listener", "onPing", 0, nullptr);
    const Buffer& host = games.GetHostMessageQueue();
    WriteSeed(folder, "event_hook", "seed-host", Bytes(host.GetData(), host.GetData() + host.GetSize()));

    MessageManager messages;
    messages.PushMessageArgument("onPing");
    messages.PushMessageArgument(true);
    messages.PushMessageArgument(-3.0f);
    messages.PushMessageArgument("x");
    messages.PushMessageArgument(static_cast<const Object*>(nullptr));
    messages.PushMessageArgument(7.0f);
    messages.SendAIMessageToUser(9, "Listener", MessageManager::kMessagePlayerEvent);
    const CommandBuffer& queue = messages.GetImmediateQueue();
    WriteSeed(folder, "event_hook", "seed-script", Bytes(queue.GetData(), queue.GetData() + queue.GetSize()));
}

int main(int argc, char** argv) {
    if (argc != 2 || ucl_init() != UCL_E_OK) {
        fprintf(stderr, "usage: make_fuzz_corpus <corpus folder>\n");
        return 2;
    }
    const std::string folder = argv[1];
    mkdir(folder.c_str(), 0755);
    WriteCompressedSeeds(folder);
    WriteTextSeeds(folder);
    WriteUTF8Seeds(folder);
    WriteContextMenuSeeds(folder);
    WriteText2DSeeds(folder);
    WriteCommandBufferSeeds(folder);
    WriteHUDActionSeeds(folder);
    WritePackSeeds(folder);
    WriteXMLSeeds(folder);
    WriteNetworkConfigurationSeeds(folder);
    WritePeerFrameSeeds(folder);
    WritePeerConnectionSeeds(folder);
    WritePlayerEnvironmentSeeds(folder);
    WritePlayerEnvironmentFileSeeds(folder);
    WriteTextureSeeds(folder);
    WriteGameFileSeeds(folder);
    WriteLuaRunErrorSeeds(folder);
    WriteLuaChunkSeeds(folder);
    WriteBufferSeeds(folder);
    WriteConfigSeeds(folder);
    WriteAIModelSeeds(folder);
    WriteAIControllerSeeds(folder);
    WriteFontSeeds(folder);
    WriteMeshSeeds(folder);
    WriteAnimationSeeds(folder);
    WriteObjectBlockSeeds(folder);
    WriteSensorPackageSeeds(folder);
    WriteSceneRaySeeds(folder);
    WriteSfxPackageSeeds(folder);
    WriteMeshInstanceSeeds(folder);
    WriteMaterialSeeds(folder);
    WriteParticleSeeds(folder);
    WriteHUDTemplateSeeds(folder);
    WriteHostStartupSeeds(folder);
    WriteInputEventSeeds(folder);
    WriteHUDTypingSeeds(folder);
    WriteScriptAPISeeds(folder);
    WriteCacheSeeds(folder);
    WriteHTTPResponseSeeds(folder);
    WriteSoundSeeds(folder);
    WriteADPCMStreamSeeds(folder);
    WriteMovieSeeds(folder);
    WriteMapFileSeeds(folder);
    // Last: it installs the kernel's factories for the rest of the run.
    WriteObjectRecordSeeds(folder);
    WriteObjectEditionSeeds(folder);
    WriteEditionDataSeeds(folder);
    WriteSceneFileSeeds(folder);
    WriteSceneEditionSeeds(folder);
    WriteNavigationMeshSeeds(folder);
    WriteTerrainGeometryMapSeeds(folder);
    WriteTerrainChunkTreeSeeds(folder);
    WriteTerrainHeightMapSeeds(folder);
    WriteTerrainMaskMapSeeds(folder);
    WriteTerrainSectionSeeds(folder);
    WritePixelMapSeeds(folder);
    WriteEventHookSeeds(folder);
    return sFailed ? 1 : 0;
}
