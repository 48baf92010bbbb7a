/*
 * Turns a configuration text, downloaded or already in memory, into the client's network state and
 * users. ProcessXML is the way in: once the text is whole, it decodes it, has the game manager
 * parse it and hands the root element to ApplyConfiguration. That function passes each recognised
 * child element to its own Read function, which resolves short and long spellings through the name
 * tables and writes to the shared NetworkInfos or to the GameManager. Servers are read before
 * users, because the local user's step looks at which servers are known when it sets the network
 * status.
 */
#include <strings.h>

#include <cctype>
#include <cstring>

#include "ClientCore/Game/GameManager.h"
#include "ClientCore/Messaging/MessageBuilder.h"
#include "ClientCore/Network/NetworkInfos.h"
#include "ClientCore/Network/NetworkManager.h"
#include "ClientCore/Network/ZVBIN/ZVBINConnectionManager.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/XML/XMLAttr.h"
#include "EngineCore/HighLevel/XML/XMLDoc.h"
#include "EngineCore/Kernel/Kernel.h"
#include "EngineCore/LowLevel/Core/Crc32.h"
#include "EngineCore/LowLevel/Core/Log.h"

namespace Veltane {
namespace ClientCore {

using EngineCore::Crc32;
using EngineCore::Log;
using EngineCore::u64;
using EngineCore::XMLAttr;
using EngineCore::XMLNode;

namespace {

const int kLogCategoryConfiguration = 102;
const int kLogCategoryMalformed = 115;
// As a size, kFailed tells ProcessXML that the transfer failed; ProcessXML also answers with it.
// kNotTakenNow is the answer while the body is still incomplete.
const u32 kFailed = HTTPRequest::kFailedBodySize;
const u32 kNotTakenNow = HTTPRequest::kNotTakenNow;
// What a "-1" id, or one beyond 32 bits, reads as: no user.
const u32 kInvalidUserID = 0xFFFFFFFFu;

// Names under which each element and attribute may appear, tried in order.
const char* const kNetworkNames[] = {"N", "Network"};
const char* const kUsersNames[] = {"U", "Users"};
// The element tables are only tested for membership, so their order is free; in the section and
// attribute tables an earlier name wins.
const char* const kServerNames[] = {"SS", "VyrServer", "S"};
const char* const kEnvironmentNames[] = {"ES", "EnvServer", "I"};
const char* const kAuthenticateNames[] = {"AS", "AuthServer"};
const char* const kDataNames[] = {"DS", "DataServer"};
const char* const kLocalUserNames[] = {"L", "Local"};
const char* const kAddedUserNames[] = {"A", "Add"};
const char* const kNameAttributes[] = {"n", "name"};
const char* const kAddressAttributes[] = {"u", "url"};
const char* const kSessionAttributes[] = {"s", "session", "ids"};
const char* const kMethodAttributes[] = {"m", "method"};
const char* const kUserIDAttributes[] = {"idu", "userId"};

// The match is exact and case-sensitive, so "S", "SS" and "AS" stay distinct. The length test also
// rejects a name with an embedded NUL, which strcmp alone would cut short and accept.
template <size_t N>
bool IsOneOf(const String& name, const char* const (&names)[N]) {
    for (const char* candidate : names)
        if (name.GetLength() == std::strlen(candidate) && std::strcmp(name.CStr(), candidate) == 0) return true;
    return false;
}

// Accepts null, so a GetChild result can be tested without a check of its own.
bool IsElement(const XMLNode* node) { return node && node->GetType() == XMLNode::kTypeElement; }

// The first child element under the first of the names that has one.
template <size_t N>
const XMLNode* FindSection(const XMLNode* root, const char* const (&names)[N]) {
    // Names form the outer loop, so table order beats document order: with a "Network" element
    // first and an "N" element after it, the "N" element is returned.
    for (const char* name : names) {
        for (u32 i = 0; i < root->GetChildCount(); ++i) {
            const XMLNode* child = root->GetChild(i);
            // IsOneOf takes a table, so the current name is wrapped in a table of one; passing all
            // the names would return whichever child came first.
            const char* const one[1] = {name};
            if (IsElement(child) && IsOneOf(child->GetName(), one)) return child;
        }
    }
    return nullptr;
}

// The attribute's value under the first of the names where it is present and not empty; empty when none is.
template <size_t N>
String ReadAttribute(const XMLNode* element, const char* const (&names)[N]) {
    // An empty value does not stop the search: u="" with url="host" gives "host". Callers
    // therefore cannot tell a missing attribute from an empty one.
    for (const char* name : names) {
        for (u32 i = 0; i < element->GetAttrCount(); ++i) {
            const XMLAttr* attribute = element->GetAttr(i);
            const char* const one[1] = {name};
            if (attribute && IsOneOf(attribute->GetName(), one) && !attribute->GetValue().IsEmpty())
                return attribute->GetValue();
        }
    }
    return String();
}

// Ignores case, unlike IsOneOf: attribute values such as "local" and "LOCAL" mean the same, while
// element names must match exactly.
bool IsWord(const String& text, const char* word) { return strcasecmp(text.CStr(), word) == 0; }

// An id as an unsigned 32-bit decimal reading takes it: leading blanks and a sign allowed, leading digits count, no
// digits read 0, a value beyond 32 bits reads 0xFFFFFFFF, and a negative one wraps ("-1" is 0xFFFFFFFF).
u32 ReadUserID(const String& text) {
    const char* at = text.CStr();
    while (std::isspace(static_cast<unsigned char>(*at))) ++at;
    bool negative = false;
    // At most one sign is taken: in "+-5" the second sign is no digit, so the result is 0.
    if (*at == '+' || *at == '-') negative = *at++ == '-';
    u64 value = 0;
    for (; *at >= '0' && *at <= '9'; ++at) {
        // The test after each digit keeps the value within 32 bits before the next multiplication,
        // so the 64-bit product cannot overflow however long the text is.
        value = value * 10 + u64(*at - '0');
        if (value > 0xFFFFFFFFull) return kInvalidUserID;
    }
    // Unsigned subtraction wraps by definition: "-5" gives 4294967291.
    return negative ? u32(0u - u32(value)) : u32(value);
}

// A server without an address is skipped silently. The record's key comes from the name, not the
// address, so two elements with the same name ask for the same key.
void ReadServer(const XMLNode* element, NetworkInfos* infos) {
    const String address = ReadAttribute(element, kAddressAttributes);
    if (address.IsEmpty()) return;
    const String name = ReadAttribute(element, kNameAttributes);
    const String session = ReadAttribute(element, kSessionAttributes);
    const u32 key = Crc32::Compute(name);
    const u32 sessionKey = Crc32::Compute(session);
    ServerInfos* record = infos->AddServer(key);
    if (!record) return;
    int port = 0;
    NetworkManager::BuildHostName(address, record->sHost, port);
    record->iPort = port;
    record->sName = name;
    record->sSessionCookie = session;
    record->iKey = key;
    if (sessionKey == 0) return;
    // Looks before adding, so an element that repeats a session reuses its record. If adding
    // fails, the server keeps its host and cookie and merely lacks the session record.
    SessionInfos* sessionRecord = record->aSessions.Get(sessionKey);
    if (!sessionRecord && record->aSessions.AddEmpty(sessionKey)) sessionRecord = record->aSessions.Get(sessionKey);
    if (sessionRecord) sessionRecord->sName = session;
}

// Sets a named HTTP server record's host and session cookie.
void FillNamedServer(ServerInfos* record, const String& address, const String& session) {
    // Callers may pass a getter's result directly; without a record there is nothing to fill.
    if (!record) return;
    record->sHost = address;
    record->sSessionCookie = session;
}

void ReadEnvironmentServer(const XMLNode* element, NetworkManager* network, GameManager* game) {
    const String address = ReadAttribute(element, kAddressAttributes);
    if (address.IsEmpty()) {
        Log::Warning(kLogCategoryMalformed, "Malformed network configuration (Environnement Server address missing).");
        return;
    }
    NetworkInfos* infos = network->GetNetworkInfos();
    const String session = ReadAttribute(element, kSessionAttributes);
    // Set before the LOCAL test, so the method is taken over for local environments too. Anything
    // but POST, including a missing attribute, gives 0.
    game->SetEnvironmentMethod(IsWord(ReadAttribute(element, kMethodAttributes), "POST") ? 1 : 0);
    if (IsWord(address, "LOCAL")) {
        // Player environments stay on this machine.
        infos->iEnvironmentServerKey = 0;
        return;
    }
    const u32 key = Crc32::Compute(address);
    infos->iEnvironmentServerKey = key;
    // Until a data server is named, the environment server serves the data too.
    u32 noDataServer = 0;
    // Stores the key only while the data server key is still 0, so an address already read from a
    // data server element is kept.
    infos->iDataServerKey.compare_exchange_strong(noDataServer, key);
    ServerInfos* record = infos->GetEnvironnmentServer();
    if (!record) return;
    EngineCore::Kernel* kernel = network->GetKernel();
    // The kernel has network infos of its own that also need the URL; without a kernel, or without
    // those infos, only the client's record is filled.
    if (kernel && kernel->GetNetworkInfos()) kernel->GetNetworkInfos()->oPlayerEnvironmentURL = address;
    FillNamedServer(record, address, session);
}

// Has no LOCAL case, unlike the environment and data servers: whatever the address says is hashed
// and stored.
void ReadAuthenticateServer(const XMLNode* element, NetworkInfos* infos) {
    const String address = ReadAttribute(element, kAddressAttributes);
    if (address.IsEmpty()) {
        Log::Warning(kLogCategoryMalformed, "Malformed network configuration (Authenticate Server address missing).");
        return;
    }
    infos->iAuthenticateServerKey = Crc32::Compute(address);
    FillNamedServer(infos->GetAuthenticateServer(), address, ReadAttribute(element, kSessionAttributes));
}

void ReadDataServer(const XMLNode* element, NetworkInfos* infos) {
    const String address = ReadAttribute(element, kAddressAttributes);
    if (address.IsEmpty()) {
        Log::Warning(kLogCategoryMalformed, "Malformed network configuration (Data Server address missing).");
        return;
    }
    const String session = ReadAttribute(element, kSessionAttributes);
    if (IsWord(address, "LOCAL")) {
        infos->iDataServerKey = 0;
        return;
    }
    // A plain store, so it replaces the key the environment server may have left here as a
    // stand-by. Together with that function's conditional store, a named data server wins in
    // either document order.
    infos->iDataServerKey = Crc32::Compute(address);
    FillNamedServer(infos->GetDataServer(), address, session);
}

// Makes the id this client's own: the game manager's local and next user ids and saves folder, both peer
// connections, the game's default player, and the session's users.
void TakeLocalUser(u32 id, NetworkManager* network, GameManager* game) {
    // The format takes a signed int, so ids above 2147483647 show as negative in the log.
    Log::MessageF(kLogCategoryConfiguration, "Local User : %i", int(id));
    game->SetLocalUserID(id);
    if (ZVBINConnectionManager* peers = network->GetZVBINConnectionManager()) {
        peers->GetBufferRequest()->SetUserID(id);
        peers->GetStreamRequest()->SetUserID(id);
    }
    // There may be no game yet; the id then stays with the game manager, set above.
    if (EngineCore::Game* running = game->GetGame()) running->SetDefaultPlayerID(id);
    game->AddNewGameUser(id, 0);
}

void ReadLocalUser(const XMLNode* element, NetworkManager* network, GameManager* game) {
    NetworkInfos* infos = network->GetNetworkInfos();
    const String text = ReadAttribute(element, kUserIDAttributes);
    if (text.IsEmpty()) {
        Log::Warning(kLogCategoryMalformed, "Malformed network configuration (User id missing).");
        return;
    }
    // "INVALID", "-1" and numbers beyond 32 bits all become kInvalidUserID and take the same way
    // out: no user is added.
    const u32 id = IsWord(text, "INVALID") ? kInvalidUserID : ReadUserID(text);
    if (id == kInvalidUserID) {
        infos->EndPendingStatus(NetworkInfos::kStatusNone);
        return;
    }
    const bool anyServer = infos->GetServerCount() || infos->GetHTTPServerCount();
    // Read once, then exchanged only if unchanged, so a status set by another thread in between is
    // not overwritten. Pending becomes authenticated even without servers; none does so only when
    // a server is known. The user is taken in either case.
    u32 status = infos->iNetworkStatus;
    if (status == NetworkInfos::kStatusPending || (status == NetworkInfos::kStatusNone && anyServer))
        infos->iNetworkStatus.compare_exchange_strong(status, NetworkInfos::kStatusAuthenticated);
    TakeLocalUser(id, network, game);
}

// Adds a further user to the session and leaves the local id, the peer requests and the network
// status alone.
void ReadAddedUser(const XMLNode* element, GameManager* game) {
    const String text = ReadAttribute(element, kUserIDAttributes);
    if (text.IsEmpty()) {
        Log::Warning(kLogCategoryMalformed, "Malformed network configuration (additionnal User id missing).");
        return;
    }
    if (IsWord(text, "INVALID")) return;
    game->AddNewGameUser(ReadUserID(text), 0);
}

// Steps through a parsed configuration: the servers, then the users.
void ApplyConfiguration(const XMLNode* root, NetworkManager* network, GameManager* game) {
    NetworkInfos* infos = network->GetNetworkInfos();
    if (const XMLNode* servers = FindSection(root, kNetworkNames)) {
        for (u32 i = 0; i < servers->GetChildCount(); ++i) {
            const XMLNode* child = servers->GetChild(i);
            if (!IsElement(child)) continue;
            const String& name = child->GetName();
            // The four tables share no name, so the order of these tests does not matter; elements
            // with other names are ignored.
            if (IsOneOf(name, kServerNames)) ReadServer(child, infos);
            else if (IsOneOf(name, kEnvironmentNames)) ReadEnvironmentServer(child, network, game);
            else if (IsOneOf(name, kAuthenticateNames)) ReadAuthenticateServer(child, infos);
            else if (IsOneOf(name, kDataNames)) ReadDataServer(child, infos);
        }
    }
    // Runs second even if the users come first in the document: ReadLocalUser would otherwise
    // count servers before this configuration had added its own.
    if (const XMLNode* users = FindSection(root, kUsersNames)) {
        for (u32 i = 0; i < users->GetChildCount(); ++i) {
            const XMLNode* child = users->GetChild(i);
            if (!IsElement(child)) continue;
            if (IsOneOf(child->GetName(), kLocalUserNames)) ReadLocalUser(child, network, game);
            else if (IsOneOf(child->GetName(), kAddedUserNames)) ReadAddedUser(child, game);
        }
    }
}

}  // namespace

u32 ProcessXML(const char* text, u32 size, u32, bool done, const char*, void*, void* networkManager) {
    // The cast is unchecked: whoever registers this callback must pass a NetworkManager, or null,
    // as the second user pointer.
    NetworkManager* network = static_cast<NetworkManager*>(networkManager);
    GameManager* game = network ? network->GetGameManager() : nullptr;
    NetworkInfos* infos = network ? network->GetNetworkInfos() : nullptr;
    // Tested before the done flag, so a failure is acted on at once. Either object may be missing;
    // the one that exists is still told, so that its waiters are released.
    if (!game || !infos || size == kFailed) {
        if (infos) infos->EndPendingStatus(NetworkInfos::kStatusNone);
        if (game) game->SetNetworkDocumentFailed();
        return kFailed;
    }
    // The text is read once, whole.
    if (!done || size == 0) return kNotTakenNow;
    if (!text) return 0;

    // A private copy, because the received text is const and decoding changes the string in place.
    String decoded;
    decoded.AddData(size, text);
    // Only "%" escapes are decoded: a text without one is read as it came, without a second pass over it.
    if (std::memchr(decoded.CStr(), '%', decoded.GetLength())) decoded.URLDecode();
    Log::Message(kLogCategoryConfiguration, "Network Environement");
    Log::Message(kLogCategoryConfiguration, decoded.CStr());

    // Clears what an earlier configuration left, so that the emptiness test after parsing speaks
    // for this text alone.
    if (!game->IsEmpty()) game->Empty();
    game->CreateFromString(decoded.CStr());
    EngineCore::XMLDoc* document = game->GetDocument();
    if (document->GetParseInfo().bErrorOccur) {
        game->Empty();
        Log::WarningF(kLogCategoryConfiguration, "incomplete XML : %s", document->GetParseInfo().sErrorText.CStr());
        document->ClearError();
        game->SetNetworkDocumentFailed();
        return size;
    }
    if (game->IsEmpty()) {
        // No document is coming: whoever waits for one must not wait on.
        game->SetNetworkDocumentFailed();
        return 0;
    }
    if (const XMLNode* root = document->RootElement()) ApplyConfiguration(root, network, game);
    // Reached even when the document has no root element or names no local user, so a pending
    // status is settled in those cases too.
    infos->EndPendingStatus(NetworkInfos::kStatusAuthenticated);
    return 0;
}

CacheBodyCallback MessageBuilder::GetXMLCallback() { return ProcessXML; }

bool MessageBuilder::RunXML(const String& text, void* networkManager) {
    // Takes the same path as a download, at once and in the caller's thread. The text is passed as
    // done because it is already whole; the repeated length and the two nulls fill parameters that
    // ProcessXML ignores.
    return ProcessXML(text.CStr(), text.GetLength(), text.GetLength(), true, nullptr, nullptr, networkManager) != 0;
}

}  // namespace ClientCore
}  // namespace Veltane
