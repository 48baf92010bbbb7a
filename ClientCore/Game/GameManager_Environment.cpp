// Player environments and player files: the game's five callbacks, the choice between the servers of the network
// configuration and the local saves folder, the local ".zvs" files, and the fetch of the network configuration.
#include <cstring>

#include "ClientCore/Engine/SystemInfo.h"
#include "ClientCore/Game/GameManager.h"
#include "ClientCore/Messaging/MessageBuilder.h"
#include "ClientCore/Network/HTTP/HTTPConnectionManager.h"
#include "ClientCore/Network/NetworkInfos.h"
#include "ClientCore/Network/NetworkManager.h"
#include "EngineCore/HighLevel/Game/GamePlayer.h"
#include "EngineCore/HighLevel/XML/XMLDoc.h"
#include "EngineCore/HighLevel/XML/XMLNode.h"
#include "EngineCore/LowLevel/Core/Compressor.h"
#include "EngineCore/LowLevel/Core/FileUtils.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Veltane {
namespace ClientCore {

using EngineCore::AIVariable;
using EngineCore::Buffer;
using EngineCore::FileUtils;
using EngineCore::GamePlayer;
using EngineCore::Log;
using EngineCore::u64;
using EngineCore::u8;
using EngineCore::XMLNode;

namespace {

typedef EngineCore::StringHashTable<AIVariable> Variables;

const int kLogCategoryEnvironment = 102;
// Added by both the save and the load path, so callers pass the bare environment name: "slot1" is
// stored as "slot1.zvs".
const char kEnvironmentExtension[] = ".zvs";
// The older layout of the saves: work directory + ".save/" + pack key + "0/".
const char kOldSavesFolder[] = ".save";
const char kOldSavesSuffix[] = "0/";
const char kDummyVariable[] = "__Dummy__";
// The configuration URIs that name a local file.
const char kFileURIMark[] = "file:/";
// Form fields of the environment requests.
const char kFieldEnvironment[] = "ENVNAME";
const char kFieldPlayer[] = "PLAYER";
const char kFieldVariable[] = "VAR";
// Used when the environment method is 0: this one field carries the whole save as an XML element.
// The two fields below belong to the other method, where each variable gets a field of its own.
const char kFieldElement[] = "stm";
const char kFieldSaveEnvironment[] = "SAVE_ENVNAME";
const char kFieldSavePlayer[] = "SAVE_PLAYER";
// Room the per-variable form reserves for each variable, and once more.
const u32 kFormBytesPerVariable = 100;
// Covers the environment name and player fields roughly: three variables give a hint of 3 * 100 +
// 50 = 350 bytes.
const u32 kFormBytesExtra = 50;
// Deflate stores at most 258 bytes in a little over two bits: no stream decompresses to more than this many times
// its size.
const u64 kMaxZlibRatio = 1032;
// Elements that hold the variables of an environment written as XML.
const char kEnvironmentElement[] = "VE";
// Second element name accepted when reading; "VE" is looked for first.
const char kOldEnvironmentElement[] = "Environnement";

// A name from a script or a server joined to the saves folder must stay inside it.
bool StaysInSavesFolder(const String& name) {
    if (FileUtils::StaysInsideFolder(name.CStr())) return true;
    Log::WarningF(kLogCategoryEnvironment, "Refused saves file name %s: it leaves the saves folder.", name.CStr());
    return false;
}

// Appends the bytes to a form body with the characters that change how a form reads escaped: "%", "&" and "+",
// and in a name "=" too. A text holding "&score=9" would otherwise add a field of its own. A server decodes the
// same bytes back; other bytes go as they are.
void AppendFormBytes(Buffer& out, const char* bytes, u32 count, bool name) {
    static const char kHex[] = "0123456789ABCDEF";
    // Start of the bytes not yet copied. Plain bytes are copied in runs, and a run is flushed when
    // a byte needs escaping. For "a&b" the loop adds "a", then "%26", sets the run to 2, and the
    // call after the loop adds "b".
    u32 run = 0;
    for (u32 i = 0; i < count; ++i) {
        const unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c != '%' && c != '&' && c != '+' && !(name && c == '=')) continue;
        out.AddData(i - run, bytes + run);
        const char escape[3] = {'%', kHex[c >> 4], kHex[c & 15]};
        out.AddData(3, escape);
        run = i + 1;
    }
    // Adds the tail after the last escape, or the whole text when nothing was escaped.
    out.AddData(count - run, bytes + run);
}

// Escapes name and value apart, because "=" ends a name but is an ordinary byte in a value. The
// field joins the form body that the connection manager is gathering, so whoever adds fields must
// go on to PostToServer; otherwise they would stay for the next post.
void AddField(HTTPConnectionManager& http, const String& name, const char* value, u32 length, u32 sizeHint = 0) {
    Buffer escapedName;
    AppendFormBytes(escapedName, name.CStr(), name.GetLength(), true);
    Buffer escapedValue;
    AppendFormBytes(escapedValue, value, length, false);
    String field;
    field.AddData(escapedName.GetSize(), reinterpret_cast<const char*>(escapedName.GetData()));
    http.AddPostValue(field, escapedValue, sizeHint);
}

void AddField(HTTPConnectionManager& http, const char* name, const String& value, u32 sizeHint = 0) {
    AddField(http, String(name), value.CStr(), value.GetLength(), sizeHint);
}

// A variable's value as one form field of a save with a field per variable.
String FormValue(const AIVariable& variable) {
    // Types other than these three give an empty value, so the variable's name still reaches the
    // server.
    switch (variable.GetType()) {
        case AIVariable::kTypeString: return variable.GetStringValue();
        case AIVariable::kTypeBoolean: return String(variable.GetBooleanValue() ? "true" : "false");
        case AIVariable::kTypeNumber: return String(variable.GetNumberValue());
        default: return String();
    }
}

// The player's variable at a position of its table, for a change of status: the name finds the one there.
AIVariable* VariableAt(GamePlayer* player, u32 index) {
    // The table is handed out read-only, hence the detour through the name. Since the name is
    // already present, no entry is added and a caller's loop index stays valid. Callers still
    // check for null.
    return player->AddEnvironmentVariable(player->GetEnvironmentVariables().GetKeyAt(index));
}

// Gives the status `to` to the player's variables matching the pattern (null: all of them) whose status is `from`,
// or whatever their status with `anyStatus`.
void SetStatusOfMatches(GamePlayer* player, const String* pattern, EngineCore::u16 from, EngineCore::u16 to,
                        bool anyStatus) {
    // Works on the variables the player already has; a requested name without an entry gets none
    // here. Values are left as they are.
    const Variables& variables = player->GetEnvironmentVariables();
    for (u32 i = 0; i < variables.GetCount(); ++i) {
        if (pattern && !MessageBuilder::MatchesEnvironmentVariable(variables.GetKeyAt(i), *pattern)) continue;
        // With anyStatus the `from` argument is ignored, which is why such callers pass 0.
        if (!anyStatus && variables.GetValueAt(i).GetStatus() != from) continue;
        if (AIVariable* variable = VariableAt(player, i)) variable->SetStatus(to);
    }
}

// Binary variable lists: integers little-endian, whatever the machine.
void AppendWord(Buffer& out, u32 value) {
    // The value 300 (0x12C) becomes the bytes 2C 01 00 00. ListReader::ReadWord is the exact
    // inverse, so the two must change together.
    const u8 bytes[4] = {u8(value), u8(value >> 8), u8(value >> 16), u8(value >> 24)};
    out.AddData(4, bytes);
}

void AppendText(Buffer& out, const String& text) {
    // The stored length counts the terminator: "abc" is written as 4 followed by four bytes, and
    // an empty text as 1 followed by a single NUL.
    const u32 size = text.GetLength() + 1;
    AppendWord(out, size);
    out.AddData(size, text.CStr());
}

// Reads a binary variable list; each part checked against what is left, and a list that ends early ends there.
class ListReader {
public:
    // Keeps bare pointers into the caller's bytes, so the buffer must outlive the reader and stay
    // unchanged while it is in use.
    ListReader(const u8* bytes, u32 size) : pAt(bytes), pEnd(bytes + size) {}
    bool ReadWord(u32& value) {
        // Compares the distance left instead of computing pAt + 4, which could point beyond the
        // end of the buffer.
        if (pEnd - pAt < 4) return false;
        value = u32(pAt[0]) | u32(pAt[1]) << 8 | u32(pAt[2]) << 16 | u32(pAt[3]) << 24;
        pAt += 4;
        return true;
    }
    bool ReadByte(u8& value) {
        if (pAt == pEnd) return false;
        value = *pAt++;
        return true;
    }
    // A text stored with its length (terminator included): the bytes before the first NUL.
    bool ReadText(String& text) {
        u32 size = 0;
        // The length comes from the file, so it is checked before any byte of the text is touched.
        // On failure the cursor may already be past the length word; that does no harm because
        // ReadList stops at the first failed read.
        if (!ReadWord(size) || u64(pEnd - pAt) < size) return false;
        const void* nul = std::memchr(pAt, 0, size);
        // A text stored without a terminator is taken whole, and a size of 0 gives an empty text.
        const u32 length = nul ? u32(static_cast<const u8*>(nul) - pAt) : size;
        text.Empty();
        text.AddData(length, reinterpret_cast<const char*>(pAt));
        // Advances by the stored size, not by the length found, so the next field is read from its
        // right place even when a NUL came early.
        pAt += size;
        return true;
    }

private:
    const u8* pAt;
    const u8* pEnd;
};

// Reads one record's value of the type; false when the list ends inside it.
bool ReadListValue(ListReader& reader, u8 type, AIVariable& value) {
    // Must mirror the switch in BuildEnvironmentList byte for byte; a value read with another
    // width would shift every record after it.
    switch (type) {
        case AIVariable::kTypeNumber: {
            u32 bits = 0;
            if (!reader.ReadWord(bits)) return false;
            float number;
            // The word holds the bit pattern of the float, not a rounded integer. Copying the bits
            // restores the exact number: 1.0 is the word 0x3F800000, stored as 00 00 80 3F.
            std::memcpy(&number, &bits, sizeof(number));
            value.SetNumberValue(number);
            return true;
        }
        case AIVariable::kTypeString: {
            String text;
            if (!reader.ReadText(text)) return false;
            value.SetStringValue(text);
            return true;
        }
        case AIVariable::kTypeBoolean: {
            u8 flag = 0;
            if (!reader.ReadByte(flag)) return false;
            value.SetBooleanValue(flag != 0);
            return true;
        }
        // Other types have no value bytes after the type byte, as in the writer, so the record is
        // complete and the variable keeps its default value.
        default: return true;
    }
}

// Layout: a count, then for each variable its name, a type byte and the value. A single boolean
// "on" takes 4 + (4 + 3) + 1 + 1 = 13 bytes.
void ReadList(const Buffer& content, Variables& out) {
    ListReader reader(content.GetData(), content.GetSize());
    u32 count = 0;
    if (!reader.ReadWord(count)) return;
    // The count is taken from the file and not used to reserve room. Each record needs several
    // bytes, so an overstated count ends at the first read that finds too little left. Variables
    // read before that point are kept, and the cut record is dropped.
    for (u32 i = 0; i < count; ++i) {
        String name;
        u8 type = 0;
        AIVariable value;
        if (!reader.ReadText(name) || !reader.ReadByte(type) || !ReadListValue(reader, type, value)) return;
        out.Add(name, value);
    }
}

// The element whose children are the variables of an environment written as XML, or null.
const XMLNode* FindVariablesElement(const XMLNode* root) {
    // The element may sit below the root or be the root itself. Children are tried first, so a
    // wrapper document and a bare element are both accepted.
    if (!root) return nullptr;
    if (const XMLNode* element = root->FirstChildElement(kEnvironmentElement)) return element;
    if (const XMLNode* element = root->FirstChildElement(kOldEnvironmentElement)) return element;
    if (root->GetName() == kEnvironmentElement || root->GetName() == kOldEnvironmentElement) return root;
    return nullptr;
}

void ReadXML(const Buffer& content, Variables& out) {
    // The decompressed bytes carry no terminator, while the parser takes a C string; the copy
    // supplies one.
    String text;
    text.AddData(content.GetSize(), reinterpret_cast<const char*>(content.GetData()));
    EngineCore::XMLObject xml;
    xml.CreateFromString(text.CStr());
    const XMLNode* parent = FindVariablesElement(xml.GetDocument()->RootElement());
    if (!parent) return;
    for (u32 i = 0; i < parent->GetChildCount(); ++i) {
        const XMLNode* child = parent->GetChild(i);
        // Passes over text, comments and other nodes between the variable elements.
        if (!child || child->GetType() != XMLNode::kTypeElement) continue;
        AIVariable value;
        // The conversion fills `value` and returns the variable's name, which becomes the key.
        out.Add(MessageBuilder::XMLToAiVariableValue(&value, child), value);
    }
}

}  // namespace

// ---------------------------------------------------------------------------
// The game's callbacks

bool GameManager::GamePlayerEnvironmentSave(GamePlayer* player, const String& environment, void* user) {
    // The user data is the manager that InitGame installed. This callback and the four below only
    // unwrap it and forward; a null manager reports failure to the game.
    GameManager* manager = static_cast<GameManager*>(user);
    return manager && manager->SendGamePlayerEnvironment(player, environment);
}

bool GameManager::GamePlayerEnvironmentLoad(GamePlayer* player, const String& environment, void* user) {
    GameManager* manager = static_cast<GameManager*>(user);
    return manager && manager->GetGamePlayerEnvironment(player, environment);
}

bool GameManager::GamePlayerEnvironmentSaveVariable(GamePlayer* player, const String& environment,
                                                    const String& variable, void* user) {
    GameManager* manager = static_cast<GameManager*>(user);
    return manager && manager->SendGamePlayerEnvironmentVariable(player, environment, variable);
}

bool GameManager::GamePlayerEnvironmentLoadVariable(GamePlayer* player, const String& environment,
                                                    const String& variable, void* user) {
    GameManager* manager = static_cast<GameManager*>(user);
    return manager && manager->GetGamePlayerEnvironmentVariable(player, environment, variable);
}

bool GameManager::GamePlayerFileSave(GamePlayer* player, const String& name, const Buffer& data, void* user) {
    GameManager* manager = static_cast<GameManager*>(user);
    return manager && manager->SaveGamePlayerFile(player, name, data);
}

// ---------------------------------------------------------------------------
// Servers

ServerInfos* GameManager::UsableEnvironmentServer() {
    if (!pNetworkManager) return nullptr;
    // A script may have named another environment URL since the last frame.
    pNetworkManager->UpdateNetworkInfos();
    NetworkInfos* infos = pNetworkManager->GetNetworkInfos();
    // Checking the connection manager here is what lets the callers dereference it without a test
    // of their own once they hold a server.
    if (!infos || !pNetworkManager->GetHTTPConnectionManager()) return nullptr;
    ServerInfos* server = infos->GetEnvironnmentServer();
    // An entry without a host counts as no server, which sends the callers to the local files.
    return server && !server->sHost.IsEmpty() ? server : nullptr;
}

// Call it only after UsableEnvironmentServer gave a server: neither the network manager nor its
// connection manager is tested here. Without readAnswer no callback is passed, so the reply is not
// processed.
void GameManager::PostToServer(const ServerInfos& server, bool readAnswer) {
    pNetworkManager->GetHTTPConnectionManager()->SendPostMessage(
        server.sHost, server.sSessionCookie, readAnswer ? MessageBuilder::GetXMLCallback() : nullptr, nullptr,
        pNetworkManager);
}

bool GameManager::PostEnvironmentSave(const ServerInfos& server, GamePlayer* player, const String& name,
                                      const String* pattern) {
    HTTPConnectionManager& http = *pNetworkManager->GetHTTPConnectionManager();
    const Variables& variables = player->GetEnvironmentVariables();
    // Method 0 sends one XML element; any other value sends a field per variable.
    if (iEnvironmentMethod == 0) {
        Buffer element;
        const bool built =
            pattern ? MessageBuilder::BuildGamePlayerEnvironmentVariableSave_XML(player, name, *pattern, &element)
                    : MessageBuilder::BuildGamePlayerEnvironmentSave_XML(player, name, &element);
        // Returns before any field has been added, so a failed build leaves nothing behind in the
        // form body.
        if (!built) {
            Log::Warning(kLogCategoryEnvironment, "fail to build XML Player Environment");
            return false;
        }
        AddField(http, String(kFieldElement), reinterpret_cast<const char*>(element.GetData()), element.GetSize());
    } else {
        // Computed in 64 bits because the product can exceed 32 bits with a huge table; a hint
        // that does not fit is passed as 0. It counts all variables, even when the pattern selects
        // a few, and goes with the first field alone.
        const u64 hint = u64(variables.GetCount()) * kFormBytesPerVariable + kFormBytesExtra;
        AddField(http, kFieldSaveEnvironment, name, hint > 0xFFFFFFFFu ? 0 : u32(hint));
        AddField(http, kFieldSavePlayer, String(player->GetID(), 10));
        for (u32 i = 0; i < variables.GetCount(); ++i) {
            const String& variable = variables.GetKeyAt(i);
            if (pattern && !MessageBuilder::MatchesEnvironmentVariable(variable, *pattern)) continue;
            const String value = FormValue(variables.GetValueAt(i));
            AddField(http, variable, value.CStr(), value.GetLength());
        }
    }
    // The result below means the request was handed over, not that the server stored the values;
    // the reply is not read.
    PostToServer(server, false);
    return true;
}

// ---------------------------------------------------------------------------
// The four environment operations

bool GameManager::GetGamePlayerEnvironment(GamePlayer* player, const String& name) {
    if (!player) return false;
    // Happens before the source is chosen, so a load that fails leaves the player with an empty
    // environment rather than the former one.
    player->RemoveAllEnvironmentVariables();
    if (const ServerInfos* server = UsableEnvironmentServer()) {
        HTTPConnectionManager& http = *pNetworkManager->GetHTTPConnectionManager();
        AddField(http, kFieldEnvironment, name);
        AddField(http, kFieldPlayer, String(player->GetID(), 10));
        // The form must be complete before this call. The variables come with the reply, so the
        // player's table is still empty when true is returned.
        PostToServer(*server, true);
        return true;
    }
    const bool loaded = LoadPlayerEnvironmentFromFile(name);
    if (loaded) {
        player->SetEnvironmentName(name);
        // A file with an empty list is still a successful load; the placeholder makes sure the
        // player's table holds an entry afterwards.
        if (oEnvironmentScratch.GetCount() == 0) player->SetEnvironmentVariable(String(kDummyVariable), AIVariable());
        for (u32 i = 0; i < oEnvironmentScratch.GetCount(); ++i) {
            AIVariable* variable =
                player->SetEnvironmentVariable(oEnvironmentScratch.GetKeyAt(i), oEnvironmentScratch.GetValueAt(i));
            // The file stores no status, so it is set explicitly on the player's copy.
            if (variable) variable->SetStatus(kEnvironmentStatusReady);
        }
    }
    SetStatusOfMatches(player, nullptr, kEnvironmentStatusLoading, kEnvironmentStatusNone, false);
    return loaded;
}

bool GameManager::GetGamePlayerEnvironmentVariable(GamePlayer* player, const String& name, const String& pattern) {
    if (!player) return false;
    // Done before the source is chosen, so both paths start with the matching variables marked. On
    // the server path the mark stays until the reply; on the local path the marks left over at the
    // end show what was not found.
    SetStatusOfMatches(player, &pattern, 0, kEnvironmentStatusLoading, true);
    if (const ServerInfos* server = UsableEnvironmentServer()) {
        HTTPConnectionManager& http = *pNetworkManager->GetHTTPConnectionManager();
        AddField(http, kFieldEnvironment, name);
        AddField(http, kFieldPlayer, String(player->GetID(), 10));
        // The pattern is sent as it is, leaving the matching to the server.
        AddField(http, kFieldVariable, pattern);
        PostToServer(*server, true);
        return true;
    }
    const bool loaded = LoadPlayerEnvironmentFromFile(name);
    if (loaded) {
        player->SetEnvironmentName(name);
        // The whole file was read into the scratch table, but only matches are copied; the
        // player's other variables keep their current values.
        for (u32 i = 0; i < oEnvironmentScratch.GetCount(); ++i) {
            const String& variable = oEnvironmentScratch.GetKeyAt(i);
            if (!MessageBuilder::MatchesEnvironmentVariable(variable, pattern)) continue;
            AIVariable* stored = player->SetEnvironmentVariable(variable, oEnvironmentScratch.GetValueAt(i));
            if (stored) stored->SetStatus(kEnvironmentStatusReady);
        }
    }
    // Found variables are ready by now, so those still loading were missing from the file, or no
    // file loaded. If the player has a and b, both match and the file holds just a, then a ends
    // ready and b ends none. The result tells whether the file loaded, not whether anything
    // matched.
    SetStatusOfMatches(player, &pattern, kEnvironmentStatusLoading, kEnvironmentStatusNone, false);
    return loaded;
}

bool GameManager::SendGamePlayerEnvironment(GamePlayer* player, const String& name) {
    if (!player) return false;
    if (const ServerInfos* server = UsableEnvironmentServer())
        return PostEnvironmentSave(*server, player, name, nullptr);
    Buffer list;
    // The list is built from the player's table alone, without reading the file first, so
    // variables that exist only in the old file are gone after the save.
    BuildEnvironmentList(player->GetEnvironmentVariables(), list);
    return SavePreBuildPlayerEnvironmentToFile(name, list);
}

bool GameManager::SendGamePlayerEnvironmentVariable(GamePlayer* player, const String& name, const String& pattern) {
    if (!player) return false;
    SetStatusOfMatches(player, &pattern, 0, kEnvironmentStatusSaving, true);
    if (const ServerInfos* server = UsableEnvironmentServer())
        return PostEnvironmentSave(*server, player, name, &pattern);
    // The file holds the other variables too: it is read, merged and written back whole.
    oEnvironmentScratch.RemoveAll(false);
    // The result is ignored on purpose: with no file yet, the merge starts from the table emptied
    // above and the save creates the file. Without that emptying, variables of a previously read
    // environment would be written into this one.
    LoadPlayerEnvironmentFromFile(name);
    const Variables& variables = player->GetEnvironmentVariables();
    for (u32 i = 0; i < variables.GetCount(); ++i) {
        const String& variable = variables.GetKeyAt(i);
        if (!MessageBuilder::MatchesEnvironmentVariable(variable, pattern)) continue;
        // Player values win over the file's. With a=1 and b=2 in the file, b=5 and c=7 in the
        // player and a pattern matching both, the file becomes a=1, b=5, c=7.
        if (AIVariable* kept = oEnvironmentScratch.Get(variable)) *kept = variables.GetValueAt(i);
        else oEnvironmentScratch.Add(variable, variables.GetValueAt(i));
        if (AIVariable* saved = VariableAt(player, i)) saved->SetStatus(kEnvironmentStatusReady);
    }
    Buffer list;
    BuildEnvironmentList(oEnvironmentScratch, list);
    return SavePreBuildPlayerEnvironmentToFile(name, list);
}

bool GameManager::SaveGamePlayerFile(GamePlayer*, const String& fileName, const Buffer& content) {
    NetworkInfos* infos = pNetworkManager ? pNetworkManager->GetNetworkInfos() : nullptr;
    HTTPConnectionManager* http = pNetworkManager ? pNetworkManager->GetHTTPConnectionManager() : nullptr;
    const ServerInfos* server = infos && http ? infos->GetDataServer() : nullptr;
    if (server && !server->sHost.IsEmpty()) {
        // The transfer is only handed over here, so true does not mean that the server has stored
        // the file.
        http->SendBuffer(server->sHost, server->sSessionCookie, content, fileName, nullptr, nullptr, nullptr);
        return true;
    }
    // Tested before the folder is created, so a refused name leaves no trace on disk.
    if (!StaysInSavesFolder(fileName)) return false;
    CreateSavesFolder();
    // The name is used with whatever extension it has; ".zvs" is added for environments only.
    const String path = sCurrentSavesFolder + "/" + fileName;
    // A save that did not reach the disk is not reported as made, and leaves the file it would have replaced.
    if (!FileUtils::SaveFile(path, content)) {
        Log::WarningF(kLogCategoryEnvironment, "failed Writing local GamePlayerFile %s.", path.CStr());
        return false;
    }
    Log::MessageF(kLogCategoryEnvironment, "Write local GamePlayerFile %s.", path.CStr());
    return true;
}

// ---------------------------------------------------------------------------
// Local environment files

void GameManager::CreateSavesFolder() {
    // The flag belongs to the present value of sCurrentSavesFolder. Code that changes that path
    // must clear it, or the new folder is not created here.
    if (bSavesFolderCreated) return;
    FileUtils::CreateDirectory(sCurrentSavesFolder);
    bSavesFolderCreated = 1;
}

void GameManager::BuildEnvironmentList(const Variables& variables, Buffer& out) {
    // Must agree with the number of records that follow, because ReadList takes it as its loop
    // bound. The list is appended, so a caller wanting just the list passes an empty buffer.
    // Status is not part of a record.
    AppendWord(out, variables.GetCount());
    for (u32 i = 0; i < variables.GetCount(); ++i) {
        const AIVariable& variable = variables.GetValueAt(i);
        AppendText(out, variables.GetKeyAt(i));
        const u8 type = variable.GetType();
        out.AddData(1, &type);
        switch (variable.GetType()) {
            case AIVariable::kTypeNumber: {
                const float number = variable.GetNumberValue();
                u32 bits;
                std::memcpy(&bits, &number, sizeof(bits));
                AppendWord(out, bits);
                break;
            }
            case AIVariable::kTypeString: AppendText(out, variable.GetStringValue()); break;
            case AIVariable::kTypeBoolean: {
                const u8 flag = variable.GetBooleanValue() ? 1 : 0;
                out.AddData(1, &flag);
                break;
            }
            // Nothing follows the type byte for other types; ReadListValue relies on this.
            default: break;
        }
    }
}

bool GameManager::BuildEnvironmentFile(const Buffer& content, Buffer& file) {
    // Room for data that does not shrink: deflate can make incompressible input slightly larger.
    // For 100000 bytes this gives 100000 + 100 + 32 = 100132.
    const u64 bound = u64(content.GetSize()) + content.GetSize() / 1000 + 32;
    // The header is added to the bound in 32 bits below, so a sum that would wrap is refused
    // first.
    if (bound + kEnvironmentFileHeaderSize > 0xFFFFFFFFu) return false;
    if (!file.Reserve(u32(bound) + kEnvironmentFileHeaderSize)) return false;
    // Goes in as the room available and comes back as the bytes written, which sets the final file
    // size below.
    unsigned int compressed = u32(bound);
    if (!EngineCore::Compressor::CompressZLIB(content.GetData(), content.GetSize(),
                                              file.GetData() + kEnvironmentFileHeaderSize, &compressed))
        return false;
    const u32 size = content.GetSize();
    // Files are written in the binary format; XML is accepted on reading only. The size is that of
    // the uncompressed content: 300 bytes give the header 02 2C 01 00 00.
    const u8 header[kEnvironmentFileHeaderSize] = {kEnvironmentFileBinary, u8(size), u8(size >> 8), u8(size >> 16),
                                                   u8(size >> 24)};
    std::memcpy(file.GetData(), header, sizeof(header));
    // Reserve made the room and the bytes were written straight into it, so the data size has to
    // be set last for the buffer to cover them.
    return file.SetDataSize(kEnvironmentFileHeaderSize + compressed);
}

bool GameManager::SavePreBuildPlayerEnvironmentToFile(const String& name, const Buffer& content) {
    if (!StaysInSavesFolder(name)) return false;
    CreateSavesFolder();
    const String path = sCurrentSavesFolder + "/" + name + kEnvironmentExtension;
    Buffer file;
    if (!BuildEnvironmentFile(content, file)) {
        Log::WarningF(kLogCategoryEnvironment, "failed Writing local GamePlayerEnvironment %s.", path.CStr());
        return false;
    }
    return FileUtils::SaveFile(path, file);
}

bool GameManager::FindPlayerEnvironmentFile(const String& name, Buffer& file, String& path) {
    // No valid file is larger than its largest content compressed.
    const u32 maxFileSize = kMaxEnvironmentFileContent + kMaxEnvironmentFileContent / 1000 + 64;
    const String fileName = name + kEnvironmentExtension;
    CreateSavesFolder();
    const String oldFolder = SystemInfo::GetWorkDirectory() + kOldSavesFolder + "/";
    // Tried in this order and the first that loads wins, so a current save hides older ones. The
    // last place adds a folder named by the local user ID in base 16: user 16 gives "10/".
    const String places[] = {
        sCurrentSavesFolder + "/" + fileName,
        oldFolder + sPackKey + kOldSavesSuffix + fileName,
        oldFolder + sPackKey + kOldSavesSuffix + String(iLocalUserID, 16) + "/" + fileName,
    };
    for (const String& place : places) {
        // After a failed search this still holds the last place tried, which is the path the
        // caller logs.
        path = place;
        if (file.LoadFromFile(path.CStr(), 0, maxFileSize)) return true;
    }
    // The player of a host page looks through every game's older saves for the newest file of that name.
    if (!pNetworkManager || pNetworkManager->GetClientType() == 0) return false;
    EngineCore::Array<String, 0> folders;
    FileUtils::FindDirectories(oldFolder, folders);
    String newest;
    FileUtils::FileTime newestTime = {};
    for (u32 i = 0; i < folders.GetCount(); ++i) {
        // Looks directly inside each folder and no deeper, so files in the per-user folders below
        // them are not candidates.
        const String candidate = oldFolder + folders[i] + "/" + fileName;
        FileUtils::FileTime time;
        if (!FileUtils::FileExists(candidate) || !FileUtils::GetFileLastWriteTime(candidate, time)) continue;
        // The first candidate is taken without comparing, as newestTime holds no real time yet.
        // With equal times the one found first stays.
        if (newest.IsEmpty() || FileUtils::CompareFileTime(time, newestTime) > 0) {
            newest = candidate;
            newestTime = time;
        }
    }
    if (newest.IsEmpty()) return false;
    path = newest;
    return file.LoadFromFile(path.CStr(), 0, maxFileSize);
}

bool GameManager::LoadPlayerEnvironmentFromFile(const String& name) {
    // Each failure path leaves the scratch table as it was, so callers must test the result before
    // reading it, or they would use the variables of an earlier load.
    if (!StaysInSavesFolder(name)) return false;
    Buffer file;
    String path;
    if (!FindPlayerEnvironmentFile(name, file, path)) {
        Log::WarningF(kLogCategoryEnvironment, "failed loading local GamePlayerEnvironment %s.", path.CStr());
        return false;
    }
    return ReadPlayerEnvironmentFile(file, path);
}

bool GameManager::ReadPlayerEnvironmentFile(const Buffer& file, const String& path) {
    const u8* bytes = file.GetData();
    // A file shorter than its header gets size 0 here just to avoid reading past its end; the
    // first test of the chain below then rejects it.
    const u32 size = file.GetSize() >= kEnvironmentFileHeaderSize
                         ? u32(bytes[1]) | u32(bytes[2]) << 8 | u32(bytes[3]) << 16 | u32(bytes[4]) << 24
                         : 0;
    // A stream cannot grow more than zlib's largest ratio: a larger stated size is refused before room is made.
    const u64 streamSize =
        file.GetSize() >= kEnvironmentFileHeaderSize ? file.GetSize() - kEnvironmentFileHeaderSize : 0;
    Buffer content;
    // Goes in as the room in `content` and comes back as the bytes produced, which must equal the
    // stated size exactly.
    unsigned int decompressed = size;
    // The order matters: header length, absolute limit and ratio are tested before Reserve, so a
    // false size costs no memory. A 10-byte stream may state at most 10 * 1032 = 10320 bytes. The
    // product is 64-bit and cannot wrap.
    const bool read = file.GetSize() >= kEnvironmentFileHeaderSize && size <= kMaxEnvironmentFileContent &&
                      size <= streamSize * kMaxZlibRatio && content.Reserve(size) &&
                      EngineCore::Compressor::DecompressZLIB(bytes + kEnvironmentFileHeaderSize,
                                                             file.GetSize() - kEnvironmentFileHeaderSize,
                                                             content.GetData(), &decompressed) &&
                      decompressed == size && content.SetDataSize(size);
    if (!read) {
        Log::WarningF(kLogCategoryEnvironment, "corrupted local GamePlayerEnvironment %s.", path.CStr());
        return false;
    }
    // Emptied only once the content has been accepted, which keeps the table intact for a
    // corrupted file.
    oEnvironmentScratch.RemoveAll(false);
    // Every format byte other than 1 is read as a binary list. From here the result is true even
    // if the content yields few variables or none.
    if (bytes[0] == kEnvironmentFileXML) ReadXML(content, oEnvironmentScratch);
    else ReadList(content, oEnvironmentScratch);
    return true;
}

// ---------------------------------------------------------------------------
// The network configuration

bool GameManager::GetEnvironnementConfig(const String& uri) {
    if (uri.IsEmpty()) return false;
    // Cleared before either path starts, so a failure seen later belongs to this request or to a
    // later document, not to an earlier one.
    bNetworkDocumentFailed = 0;
    // The mark is accepted anywhere in the URI, not just at its start.
    if (std::strstr(uri.CStr(), kFileURIMark)) {
        String path = uri;
        FileUtils::ConvertToValidFileName(path);
        Buffer file;
        if (!file.LoadFromFile(path.CStr(), 0, 0)) {
            Log::WarningF(kLogCategoryEnvironment, "Cannot read the network configuration %s.", path.CStr());
            return false;
        }
        // Runs the same processor an HTTP answer goes through, directly and with the whole file at
        // once, so the document has been handled when the call returns.
        const u32 status = MessageBuilder::GetXMLCallback()(reinterpret_cast<const char*>(file.GetData()),
                                                            file.GetSize(), file.GetSize(), true, nullptr, nullptr,
                                                            pNetworkManager);
        // The client waits for the document: one that is not there now never comes.
        return status == 0 && !IsEmpty();
    }
    // Without a connection manager the request cannot start, which is reported at once. After the
    // request is sent, failures show through HasNetworkDocumentFailed instead of the result.
    HTTPConnectionManager* http = pNetworkManager ? pNetworkManager->GetHTTPConnectionManager() : nullptr;
    if (!http) return false;
    http->SendGetMessage(pNetworkManager->BuildValidUrl(uri, String()), String(), MessageBuilder::GetXMLCallback(),
                         nullptr, pNetworkManager);
    return true;
}

}  // namespace ClientCore
}  // namespace Veltane
