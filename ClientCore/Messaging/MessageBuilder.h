#pragma once

#include "ClientCore/Network/HTTP/HTTPRequest.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/CommandBuffer.h"
#include "EngineCore/LowLevel/Core/String.h"

namespace Veltane {
namespace EngineCore {
class AIVariable;
class Game;
class GamePlayer;
class XMLNode;
}  // namespace EngineCore

namespace ClientCore {

class GameManager;
class NetworkManager;
class ZVBINRequest;
class ZVBINRequest;

using EngineCore::String;
using EngineCore::u32;

// The client's codecs for what travels between players and servers. So far it
// builds HTTP requests and reads their responses, writes and reads player
// environments as XML and keeps the two shared buffers in which received frames
// are cut up.
// The body processor of a network configuration (HTTP body callback contract): once the whole text is there
// (-16 until then), reads it into the game manager's document, fills the server tables of `networkManager` (the
// second user value), sets the environment method and the local user, and moves the network status. Answers 0 when
// applied or empty, the size after a parse error, -2 after a failed transfer or without a game manager.
u32 ProcessXML(const char* text, u32 size, u32 total, bool done, const char* header, void* user1,
               void* networkManager);

class MessageBuilder {
public:
    // A piece of information read from an HTTP response header.
    enum HTTPField : EngineCore::u32 {
        kHTTPFieldStatus = 1,            // u32: 1 when the header holds "200 OK"
        kHTTPFieldCookie = 2,            // String: the first cookie's name=value
        kHTTPFieldContentLength = 4,     // u32
        kHTTPFieldLastModified = 0x10,   // String
        kHTTPFieldEntityTag = 0x20,      // String, without its quotes
        kHTTPFieldTransferCoding = 0x40  // u32: 1 for "chunked"
    };

    // Writes the header lines of a GET into `header`; `bareLineFeeds` ends them with LF alone.
    static void PrepareHTTPHeader_Get(const String& cookie, bool bareLineFeeds, String* header);
    // Writes the header lines of a form POST into `header` and appends the form data to `body`.
    static void PrepareHTTPHeader_Post(const String& cookie, const EngineCore::Buffer& form, bool bareLineFeeds,
                                       String* header, EngineCore::Buffer* body);
    // Appends the multipart upload of the file to `body` and writes the matching header lines into `header`.
    static void PrepareHTTPHeader_FilePost(const String& cookie, const EngineCore::Buffer& file,
                                           const String& fileName, bool bareLineFeeds, String* header,
                                           EngineCore::Buffer* body);
    // Appends the text of a GET of the URL to `out`; false only for a null output.
    static bool BuildHTTPMessage_Get(const String& url, const String& host, const String& header,
                                     EngineCore::Buffer* out);
    // Appends the text of a POST of the body to the URL to `out`; false only for a null output.
    static bool BuildHTTPMessage_Post(const String& url, const String& host, const String& header,
                                      const EngineCore::Buffer& body, EngineCore::Buffer* out);
    // Cuts received bytes into the response header (up to its empty line: whichever of CR LF CR LF and LF LF ends
    // first) and the body after it; false, with nothing changed, until the header's end has arrived.
    static bool SplitHTTPMessage(const EngineCore::Buffer& received, String* header, EngineCore::Buffer* body);
    // Reads one field of a response header into `output` (typed by the field); false, with the output untouched,
    // for an empty header, a null output, or a field that is absent, malformed or out of range.
    static bool ParseHTTPMessage(const String& header, HTTPField field, void* output);
    // Finds the value of the named header field (the name, in any case, at a line's start followed by its colon,
    // value up to CR, LF or ";", trimmed of blanks, quotes and semicolons); false when no line holds the name and
    // its colon, or the value's end is missing.
    static bool FindHTTPFieldValue(const String& header, const char* name, String* value);
    // Returns where the colon of the first line naming the field stands (the name, in any case, at a line's start,
    // blanks allowed before its colon), else String::kNotFound.
    static u32 FindHTTPFieldColon(const String& header, const char* name);
    // Reads a content length as a signed decimal (text that is no number reads 0); false for a negative length
    // or one beyond 32 bits, which no body of this client can have.
    static bool ReadHTTPContentLength(const String& value, EngineCore::u32* length);

    // Peer protocol frames: a 17-byte header (magic, type letter, payload length, sender, word; integers
    // little-endian) and the payload.
    static constexpr u32 kFrameHeaderSize = 17;
    // The longest payload a frame may state; a message frame is at most 17 + 65 537 bytes, and a longer stated
    // length is refused rather than waited for.
    static constexpr u32 kMaxFramePayloadSize = 1u << 20;
    // Frame type letters.
    static constexpr EngineCore::u8 kFrameSystem = 'S';
    static constexpr EngineCore::u8 kFrameStream = 'N';
    static constexpr EngineCore::u8 kFrameUserMessage = 'M';
    static constexpr EngineCore::u8 kFrameSceneMessage = 'B';
    static constexpr EngineCore::u8 kFrameBroadcastMessage = 'C';
    // AI message record kinds that leave the machine: for one user, for the users of one scene.
    static constexpr EngineCore::u8 kRecordForUser = 0x11;
    static constexpr EngineCore::u8 kRecordForScene = 0x22;

    // Wraps the AI message record at the cursor of `records` into one message frame appended to `out` ("M" for a
    // record for one user, "B" for one for a scene, the kind byte itself for any other kind). Returns 1 with the
    // cursor moved past the record, or 0 with it left on a scene record (the caller also delivers it locally).
    static u32 BuildAIMessage_BIN(EngineCore::CommandBuffer* records, u32 sender, u32 word, EngineCore::Buffer* out);
    // Replaces `out` with one stream frame carrying the whole of `audio` (which may be `out` itself); 1.
    static u32 BuildAudioStream_BIN(EngineCore::Buffer* audio, u32 sender, u32 word, u32 format,
                                    EngineCore::Buffer* out);
    // Appends the bytes of `in` from its cursor on to `out` (the cursor stays); 1, or 0 without `in`.
    static u32 GetBINCommand(EngineCore::CommandBuffer* in, EngineCore::CommandBuffer* out);
    // Writes a frame header (magic, type, length, sender, word) at the end of `out`.
    static void AppendFrameHeader(EngineCore::Buffer* out, EngineCore::u8 type, u32 length, u32 sender, u32 word);
    // Reads a little-endian u32 from four bytes.
    static u32 ReadFrameWord(const EngineCore::u8* bytes) {
        return u32(bytes[0]) | u32(bytes[1]) << 8 | u32(bytes[2]) << 16 | u32(bytes[3]) << 24;
    }
    // Writes a little-endian u32 into four bytes.
    static void WriteFrameWord(EngineCore::u8* bytes, u32 value) {
        for (int i = 0; i < 4; ++i) bytes[i] = EngineCore::u8(value >> (8 * i));
    }

    // The system commands of the peer protocol, carried in the word of a system frame.
    enum ServerCommandCode : u32 {
        kCommandJoin = 1,
        kCommandUserLeft = 2,
        kCommandSessionInfo = 4,
        kCommandUserScene = 0x10,
        kCommandSceneLeft = 0x20,
        kCommandSoundDiffusion = 0x40,
        kCommandPing = 0x100,
        kCommandPong = 0x200,
        kCommandSessionClosed = 0x400,
        // The host gives a user, on its message connection, the key its audio connection opens with: the first
        // frame of that connection is this command about the user, with the same key.
        kCommandAudioKey = 0x800,
    };
    // The bytes of an audio connection's key.
    static constexpr u32 kAudioKeySize = 16;
    // The result of ProcessSystem and ProcessStream when no user was settled or no frame read.
    static constexpr u32 kNoUser = 0xFFFFFFFFu;

    // Appends the system frame of `code` about `user` to `out` (a command with nothing to say appends nothing).
    // 0 without appending when the game manager, its network manager or the peer connection manager is missing;
    // otherwise 1.
    static u32 BuildServerMessage_BIN(GameManager* game, u32 user, ServerCommandCode code, EngineCore::Buffer* out);
    // Carries out the system frames from the cursor of `frames` on, as a client or as the host; returns the user
    // id a session-info command settled, or kNoUser. A command whose payload does not hold what it states is
    // dropped with a logged error, the rest of the queue with it, and `from` (the connection the frames came from,
    // when given) is closed.
    static u32 ProcessSystem(EngineCore::CommandBuffer* frames, NetworkManager* network, ZVBINRequest* from = nullptr);
    // Hands every received AI message record to the game's message manager and empties `records`; without a game
    // to take them, the records are dropped.
    static void ProcessAIMessages(EngineCore::CommandBuffer* records, NetworkManager* network);
    // Plays the received stream frames (or, on the host, relays them to the users who hear their sender) and
    // removes them; returns the sender of the last frame read, or kNoUser. On the host, a listener whose queue
    // passes its share holds back `from`, the connection the frames came from: the rest stay for a later call.
    static u32 ProcessStream(EngineCore::Buffer* frames, NetworkManager* network, ZVBINRequest* from = nullptr);
    // The position of the first magic at or after `from` with a whole header behind it; `size` when none.
    static EngineCore::u64 FindFrame(const EngineCore::u8* bytes, EngineCore::u64 size, EngineCore::u64 from);

    // Whether the AI message record at the cursor leaves the machine: a message for another user than `target` (the
    // local user on entry) or for a scene; `target` becomes the record's target then. The cursor stays.
    static bool IsDistantAIMetaMessage(EngineCore::CommandBuffer* records, u32& target);
    // For a message for one user at the cursor: `name` becomes the model name followed by the handler name, `count`
    // the value count, and the result is the buffer position after the handler name. 0 for another kind or a
    // record that does not hold what it states. The cursor stays.
    static u32 GetEventName(EngineCore::CommandBuffer* records, String& name, EngineCore::u8& count);

    // Returns the body processor of network configurations, ProcessXML.
    static CacheBodyCallback GetXMLCallback();
    // Processes a whole configuration text at once for the network manager; true when the text was not applied
    // (a parse error, or an empty text), false once applied.
    static bool RunXML(const String& text, void* networkManager);

    // Appends the variable element of `variable` (named when `name` is not empty) to `out`: type, name and value
    // as text, a table as one unnamed element per item. Names and texts have their five XML characters escaped.
    static void AiVariableValueToXML(const EngineCore::AIVariable* variable, const String& name,
                                     EngineCore::Buffer* out);
    // Appends the environment element ("VE") of every variable of the player to `out`; false without player or
    // output.
    static bool BuildGamePlayerEnvironmentSave_XML(const EngineCore::GamePlayer* player, const String& environment,
                                                   EngineCore::Buffer* out);
    // As BuildGamePlayerEnvironmentSave_XML, with only the variables that match the name or pattern.
    static bool BuildGamePlayerEnvironmentVariableSave_XML(const EngineCore::GamePlayer* player,
                                                           const String& environment, const String& pattern,
                                                           EngineCore::Buffer* out);
    // Whether an environment variable's name matches a name (exact, case-sensitive) or, when it holds "*", a
    // pattern.
    static bool MatchesEnvironmentVariable(const String& name, const String& pattern);
    // Reads one variable element ("V" or "Var") into `variable`; returns the element's name attribute. Another
    // element, a missing or unknown type, or a null argument sets nothing.
    static String XMLToAiVariableValue(EngineCore::AIVariable* variable, const EngineCore::XMLNode* element);
    // Applies an environment element ("VE") to the game's player it names; false when the element, the game or
    // the player is missing.
    static bool GamePlayerEnvironmentLoad(const EngineCore::XMLNode* element, EngineCore::Game* game);

    // The four characters that open every frame of the peer protocol: "KMS3" in the editor, "KMN3" in the
    // player; the network manager chooses them by the kernel's mode.
    static char sMagicNumber[5];
    // The system commands cut from received frames, waiting for the main thread.
    static EngineCore::CommandBuffer oProcessCommandBuffer;
    // The AI messages cut from received frames, waiting for the main thread.
    static EngineCore::CommandBuffer oProcessBuffer;

private:
    // XMLToAiVariableValue at a nesting depth: tables nested deeper than the engine loads read as nil.
    static String ReadVariable(EngineCore::AIVariable* variable, const EngineCore::XMLNode* element, unsigned depth);
    // AiVariableValueToXML at a nesting depth: tables nested deeper than the engine loads are written empty.
    static void WriteVariable(const EngineCore::AIVariable* variable, const String& name, EngineCore::Buffer* out,
                              unsigned depth);
    // Appends the environment element of the player's variables that match the pattern (all of them when null).
    static bool BuildEnvironmentElement(const EngineCore::GamePlayer* player, const String& environment,
                                        const String* pattern, EngineCore::Buffer* out);
};

}  // namespace ClientCore
}  // namespace Veltane
