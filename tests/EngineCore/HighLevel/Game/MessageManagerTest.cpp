/*
 * Checks how messages for AI instances are packed, queued, delayed and delivered, with both the
 * exact queued bytes and the resulting handler calls as evidence. A test pushes arguments, the
 * handler, state or variable name first, and then sends or posts them, which turns them into one
 * length-prefixed record. Sent records wait in the immediate queue. Posted ones wait in the
 * pending queue until `UpdateAIPendingMessages` has counted down their delay, and a flush then
 * makes the calls. Recording instances write those calls to one shared list, which `Delivered`
 * clears before each flush.
 */
#include "EngineCore/HighLevel/Game/MessageManager.h"

#include "GameTestSupport.h"
#include "GameWorldTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace Veltane::EngineCore;
using GameTest::LogRecorder;
using GameWorldTest::Calls;
using GameWorldTest::Describe;
using GameWorldTest::World;

namespace {

typedef std::vector<u8> Bytes;

// Little-endian pieces of an expected record.
void U8(Bytes& b, u8 v) { b.push_back(v); }
// Shifting takes the low byte first whatever the host's byte order: 0xFFFE becomes FE FF.
void U16(Bytes& b, u16 v) {
    for (int i = 0; i < 2; ++i) b.push_back(static_cast<u8>(v >> (8 * i)));
}
void U32(Bytes& b, u32 v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<u8>(v >> (8 * i)));
}
// The float's bits are copied unchanged into an integer, so it is written low byte first like a
// `U32`.
void F32(Bytes& b, float f) {
    u32 v;
    std::memcpy(&v, &f, 4);
    U32(b, v);
}
// The length counts the closing NUL: "Enemy" writes 6 and then 6 bytes, 10 in all, and an empty
// text still writes a length of 1 and its NUL.
void Str(Bytes& b, const std::string& s) {
    U32(b, static_cast<u32>(s.size() + 1));
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
}
// A record: its length in front of the body.
Bytes Record(const Bytes& body) {
    Bytes b;
    // The length covers the body only, not its own two bytes. The cast would wrap above 65535, so
    // bodies built here have to stay shorter than that.
    U16(b, static_cast<u16>(body.size()));
    b.insert(b.end(), body.begin(), body.end());
    return b;
}
// The body of an event record with string arguments only, the handler name first.
Bytes EventBody(u8 type, std::vector<u32> target, const std::string& model, const std::vector<std::string>& args) {
    Bytes b;
    U8(b, type);
    // One ID for a user or a scene, two for an object: its scene's ID and then its own, with scene
    // 0 for a runtime object of the game.
    for (u32 t : target) U32(b, t);
    Str(b, model);
    // The count includes the name in front, so a message with a handler and no further values has
    // a count of 1.
    U8(b, static_cast<u8>(args.size()));
    for (const std::string& a : args) {
        U8(b, MessageManager::kArgumentString);
        Str(b, a);
    }
    return b;
}

// Copies the whole queue, so the result stays valid when the queue changes afterwards.
Bytes QueueBytes(const CommandBuffer& queue) { return Bytes(queue.GetData(), queue.GetData() + queue.GetSize()); }

// Returns the calls of this one flush only. It does not advance time, so posted messages appear
// only after `UpdateAIPendingMessages` has moved them over.
std::vector<std::string> Delivered(World& w) {
    Calls().clear();
    w.Messages().FlushAIMessages();
    return Calls();
}

}  // namespace

// Builds the expected bytes by hand and compares whole queues, so a change in field order, width
// or tag values fails here even if sending and delivery still agree with each other.
TEST(MessageManagerTest, RecordsHoldTheirFieldsLittleEndianWithObjectsByID) {
    World w;
    Scene* scene = w.LoadedScene("Level1");
    Object* target = w.ObjectWithAI(7, "Enemy", scene);
    // This object has a controller but no instance. It serves only as an argument, to show how an
    // object outside any scene is written.
    Object* runtime = w.ObjectWithAI(0x80000009u, nullptr);
    GamePlayer* player = w.Player(3, nullptr);
    MessageManager& m = w.Messages();

    m.PushMessageArgument("onHit");
    m.PushMessageArgument(true);
    m.PushMessageArgument(1.5f);
    m.PushMessageArgument(runtime);
    // The cast chooses the object overload, as a bare null pointer would fit the text overload as
    // well. A null object is written as scene 0, object 0.
    m.PushMessageArgument(static_cast<const Object*>(nullptr));
    EXPECT_TRUE(m.SendAIMessage(target, "Enemy", MessageManager::kMessageObjectEvent));
    m.PushMessageArgument("idle");
    EXPECT_TRUE(m.SendAIMessage(player, "Hero", MessageManager::kMessagePlayerState));
    m.PushMessageArgument("onWave");
    EXPECT_TRUE(m.SendAIMessage(scene, "Hero", MessageManager::kMessageScenePlayersEvent));
    EXPECT_EQ(m.GetArgumentCount(), 0u) << "a send consumes the pushed arguments";

    Bytes body;
    U8(body, 1);
    U32(body, scene->iID);
    U32(body, 7);
    Str(body, "Enemy");
    // Five arguments: the handler name and the four values after it.
    U8(body, 5);
    U8(body, 9);
    Str(body, "onHit");
    // Tag 1 is a boolean followed by one value byte; the next tag, 8, is a float followed by its
    // four bytes.
    U8(body, 1);
    U8(body, 1);
    U8(body, 8);
    F32(body, 1.5f);
    // Tag 10 is an object, written as scene ID and object ID. The runtime object has scene 0, so
    // only its own ID tells it from the null object below.
    U8(body, 10);
    U32(body, 0);
    U32(body, 0x80000009u);
    U8(body, 10);
    U32(body, 0);
    U32(body, 0);
    Bytes expected = Record(body);
    // A user message has one target ID and a scene message has the scene's. The types 18 and 34
    // are written as plain numbers, which ties the test to the values in the record and not to the
    // enum's names.
    Bytes state = Record(EventBody(18, {3}, "Hero", {"idle"}));
    Bytes wave = Record(EventBody(34, {scene->iID}, "Hero", {"onWave"}));
    expected.insert(expected.end(), state.begin(), state.end());
    expected.insert(expected.end(), wave.begin(), wave.end());
    EXPECT_EQ(QueueBytes(m.GetImmediateQueue()), expected);

    m.PushMessageArgument("later");
    m.PostAIMessage(target, "Enemy", MessageManager::kMessageObjectEvent, 0.25f);
    Bytes pending;
    // A pending entry is an ordinary record with its delay in front as a four-byte float.
    F32(pending, 0.25f);
    Bytes later = Record(EventBody(1, {scene->iID, 7}, "Enemy", {"later"}));
    pending.insert(pending.end(), later.begin(), later.end());
    EXPECT_EQ(QueueBytes(m.GetPendingQueue()), pending);
}

// Covers the two limits of a message: 255 arguments, the most its one-byte count can hold, and
// 65535 bytes, the most its two-byte length can hold.
TEST(MessageManagerTest, LimitsOnArgumentsAndRecordLength) {
    World w;
    Object* target = w.ObjectWithAI(0x80000008u, "Enemy");
    MessageManager& m = w.Messages();
    {
        LogRecorder log;
        m.PushMessageArgument("onMany");
        // With the handler name these are 256 pushes. The name and the values 0 to 253 fill the
        // 255 places, so 254 is the one refused.
        for (int i = 0; i < 255; ++i) m.PushMessageArgument(static_cast<float>(i));
        EXPECT_EQ(m.GetArgumentCount(), 255u) << "the 256th argument is refused";
        ASSERT_EQ(LogRecorder::Lines().size(), 1u);
        EXPECT_EQ(LogRecorder::Lines()[0], "W Too many message arguments (max 255)");
        m.SendAIMessage(target, "Enemy", MessageManager::kMessageObjectEvent);
        const std::vector<std::string> calls = Delivered(w);
        ASSERT_EQ(calls.size(), 1u);
        // The closing bracket in the searched text shows that 253 is the last value, not merely
        // one of them.
        EXPECT_NE(calls[0].find(", 253)"), std::string::npos) << "254 values after the handler name";
    }
    // A record longer than its 16-bit length field can say is refused whole, never wrapped.
    struct Case {
        const char* sName;
        size_t iTextLength;
        bool bSent;
    };
    // Record after its length: type 1, target 8, name length 4 + "Enemy\0" 6, count 1, tag 1, text length 4, text.
    const size_t overhead = 1 + 8 + 4 + 6 + 1 + 1 + 4 + 1;
    // The final 1 in the overhead is the text's NUL, so the overhead is 26 bytes and the longest
    // text that fits has 65535 - 26 = 65509 characters.
    const Case cases[] = {
        {"exactly 65535 bytes", MessageManager::kMaxRecordLength - overhead, true},
        {"65536 bytes", MessageManager::kMaxRecordLength - overhead + 1, false},
        {"far beyond", 200000, false},
    };
    for (const Case& c : cases) {
        LogRecorder log;
        // Empties both queues, so that the sizes below measure this case's record alone.
        m.Reset();
        m.PushMessageArgument(std::string(c.iTextLength, 'x').c_str());
        EXPECT_EQ(m.SendAIMessage(target, "Enemy", MessageManager::kMessageObjectEvent), c.bSent) << c.sName;
        // A refused send uses up its arguments too. If they stayed, they would end up in front of
        // the next message's handler name.
        EXPECT_EQ(m.GetArgumentCount(), 0u) << c.sName;
        // The two extra bytes are the length field, which the record length does not count.
        EXPECT_EQ(m.GetImmediateQueue().GetSize(), c.bSent ? MessageManager::kMaxRecordLength + 2 : 0u) << c.sName;
        EXPECT_EQ(LogRecorder::Lines().size(), c.bSent ? 0u : 1u) << c.sName;
        m.PushMessageArgument(std::string(c.iTextLength, 'x').c_str());
        EXPECT_EQ(m.PostAIMessage(target, "Enemy", MessageManager::kMessageObjectEvent, 1.0f), c.bSent) << c.sName;
        // Six extra bytes: four for the delay and two for the length. The limit applies to the
        // record alone, so the delay does not make the largest one too long.
        EXPECT_EQ(m.GetPendingQueue().GetSize(), c.bSent ? MessageManager::kMaxRecordLength + 6 : 0u) << c.sName;
    }
}

// The posts are made out of order, with three equal delays among them, so both the sorting by time
// and the order among equals show in the result.
TEST(MessageManagerTest, PostedMessagesComeEarliestFirstAndStableForEqualDelays) {
    World w;
    Object* target = w.ObjectWithAI(0x80000008u, "Enemy");
    MessageManager& m = w.Messages();
    const struct {
        const char* sName;
        float fDelay;
    } posts[] = {{"c", 0.5f}, {"a1", 0.2f}, {"now", 0.0f}, {"a2", 0.2f}, {"b", 0.3f}, {"a3", 0.2f}};
    for (const auto& p : posts) {
        m.PushMessageArgument(p.sName);
        m.PostAIMessage(target, "Enemy", MessageManager::kMessageObjectEvent, p.fDelay);
    }
    // Sent last but delivered first, since it goes straight to the immediate queue.
    m.PushMessageArgument("sent");
    m.SendAIMessage(target, "Enemy", MessageManager::kMessageObjectEvent);

    // Frames of the given elapsed time: what each delivers, in order.
    const struct {
        float fElapsed;
        std::vector<std::string> aCalls;
    } frames[] = {
        {0.0f, {"Enemy.sent()"}},
        {0.1f, {"Enemy.now()"}},
        {0.15f, {"Enemy.a1()", "Enemy.a2()", "Enemy.a3()"}},
        {0.1f, {"Enemy.b()"}},
        {0.1f, {}},
        {0.1f, {"Enemy.c()"}},
    };
    // Elapsed time adds up over the frames. A frame of 0 does not bring even the zero delay due;
    // 0.1 brings "now". The total of 0.25 passes 0.2 for the three "a" messages, 0.35 passes 0.3
    // for "b", 0.45 reaches nothing and 0.55 passes 0.5 for "c".
    for (size_t i = 0; i < sizeof(frames) / sizeof(frames[0]); ++i) {
        m.UpdateAIPendingMessages(frames[i].fElapsed);
        EXPECT_EQ(Delivered(w), frames[i].aCalls) << "frame " << i;
    }
    EXPECT_EQ(m.GetPendingQueue().GetSize(), 0u);

    // A delay that is not a number is taken as none rather than holding back the queue for ever.
    m.PushMessageArgument("nan");
    m.PostAIMessage(target, "Enemy", MessageManager::kMessageObjectEvent, std::nanf(""));
    m.PushMessageArgument("after");
    // Posted behind the first one, so its arrival shows that the entry before it did not block the
    // queue.
    m.PostAIMessage(target, "Enemy", MessageManager::kMessageObjectEvent, 0.01f);
    m.UpdateAIPendingMessages(0.05f);
    EXPECT_EQ(Delivered(w), (std::vector<std::string>{"Enemy.nan()", "Enemy.after()"}));
}

// Sends messages that should arrive among others that differ from them in one respect, so each
// missing call points to one rule of delivery: the name match, the active flags, the controller or
// the local user.
TEST(MessageManagerTest, DeliveryToObjectsUsersAndTheLocalUserOfAScene) {
    World w;
    Scene* level = w.LoadedScene("Level1");
    Scene* other = w.LoadedScene("Level2");
    Object* enemy = w.ObjectWithAI(7, "Enemy", level);
    // A second instance on the same object. Messages address it by the last part of its model's
    // name, "Patrol", while its recorded calls show the full name.
    w.Instance(enemy->GetAIController(), "Folder/Sub/Patrol");
    Object* idle = w.ObjectWithAI(8, "Enemy", level);
    idle->iStateFlags &= ~Object::kStateActive;
    Object* sleeping = w.ObjectWithAI(9, "Enemy", level);
    // Clears the flags of the instance only. Its object stays active, unlike `idle`, whose
    // instance is untouched.
    sleeping->GetAIController()->GetAIInstanceAt(0)->iFlags = 0;
    Object* noAI = w.ObjectWithAI(10, "Enemy", level);
    noAI->DestroyAIController();
    w.Player(0, "Hero");
    w.Player(5, "Hero");
    // User 0 is the local one and is in `level`, while user 5 is in `other`. A message to a
    // scene's users therefore finds the local user in the first scene only.
    w.pGame->iCurrentPlayerID = 0;
    level->AddPlayer(0);
    other->AddPlayer(5);
    // Variable names belong to the model and values to the instance, matched by index. The
    // instance therefore needs two slots of its own to go with these two names.
    w.Model("Enemy")->aVariables.AddEmpty(String("health"));
    w.Model("Enemy")->aVariables.AddEmpty(String("name"));
    enemy->GetAIController()->GetAIInstanceAt(0)->aVariables.AddEmpty(2, true);
    MessageManager& m = w.Messages();

    // The target is passed as an untyped pointer, so `type` alone says what it points to. The two
    // have to agree: an object for object messages, a user for user messages, a scene for scene
    // messages.
    auto event = [&](const void* target, const char* model, MessageManager::AIMessageType type, const char* handler) {
        m.PushMessageArgument(handler);
        m.PushMessageArgument(2.5f);
        m.PushMessageArgument("two");
        m.PushMessageArgument(false);
        // The object is inactive, yet as an argument it still arrives with its IDs.
        m.PushMessageArgument(idle);
        m.SendAIMessage(target, model, type);
    };
    event(enemy, "Enemy", MessageManager::kMessageObjectEvent, "onA");
    event(enemy, "Patrol", MessageManager::kMessageObjectEvent, "onLuaName");
    event(enemy, "Sub/Patrol", MessageManager::kMessageObjectEvent, "onFullNameIsNotTheLuaName");
    event(enemy, "enemy", MessageManager::kMessageObjectEvent, "onCaseDiffers");
    event(idle, "Enemy", MessageManager::kMessageObjectEvent, "onInactiveObject");
    event(sleeping, "Enemy", MessageManager::kMessageObjectEvent, "onInactiveInstance");
    event(noAI, "Enemy", MessageManager::kMessageObjectEvent, "onNoAIController");
    event(w.pGame->oPlayers.GetValueAt(1), "Hero", MessageManager::kMessagePlayerEvent, "onUser");
    event(level, "Hero", MessageManager::kMessageScenePlayersEvent, "onLocalUserInScene");
    event(other, "Hero", MessageManager::kMessageScenePlayersEvent, "onLocalUserElsewhere");
    m.PushMessageArgument("attack");
    m.SendAIMessage(enemy, "Enemy", MessageManager::kMessageObjectState);
    m.PushMessageArgument("health");
    m.PushMessageArgument(42.0f);
    m.SendAIMessage(enemy, "Enemy", MessageManager::kMessageObjectVariable);
    // The model has no variable of this name, so the message changes nothing.
    m.PushMessageArgument("missing");
    m.PushMessageArgument(1.0f);
    // These two belong to the same message as the pair above. If a second pair were read, "name"
    // would hold "kept" at the end.
    m.PushMessageArgument("name");
    m.PushMessageArgument("kept");
    m.SendAIMessage(enemy, "Enemy", MessageManager::kMessageObjectVariable);

    // Eight hexadecimal digits and the NUL need the nine characters. The last two brackets close
    // the object and then the call.
    const std::string args = "2.5, \"two\", false, obj(" + [&] {
        char t[9];
        std::snprintf(t, sizeof(t), "%08x", level->iID);
        return std::string(t);
    }() + ",00000008))";
    // Thirteen messages lead to five recorded calls. Variable messages set a value without calling
    // the instance, so their effect is checked separately below.
    EXPECT_EQ(Delivered(w), (std::vector<std::string>{"Enemy.onA(" + args, "Folder/Sub/Patrol.onLuaName(" + args,
                                                      "Hero.onUser(" + args, "Hero.onLocalUserInScene(" + args,
                                                      "Enemy:attack"}));
    const AIInstance* instance = enemy->GetAIController()->GetAIInstanceAt(0);
    u32 health = 0, name = 0;
    ASSERT_TRUE(w.Model("Enemy")->aVariables.SearchIndex(String("health"), health));
    ASSERT_TRUE(w.Model("Enemy")->aVariables.SearchIndex(String("name"), name));
    EXPECT_EQ(Describe(instance->aVariables[health]), "42");
    EXPECT_EQ(instance->aVariables[name].GetType(), AIVariable::kTypeNil)
        << "a variable message carries one value; what follows it is not read";
    EXPECT_EQ(m.GetImmediateQueue().GetSize(), 0u);

    // Without a game being processed nothing can be found.
    Kernel::GetInstance()->pCurrentGame = nullptr;
    // The world still holds the game through `pGame`, so the manager remains valid here and only
    // the lookup through the kernel comes up empty.
    event(enemy, "Enemy", MessageManager::kMessageObjectEvent, "onNoGame");
    EXPECT_TRUE(Delivered(w).empty());
    EXPECT_EQ(m.GetObjectAIInstance(level->iID, 7, String("Enemy")), nullptr);
}

// Sends and posts messages that name two objects, as target or as argument, and then removes those
// objects before delivery. Both queues have to forget them.
TEST(MessageManagerTest, GoneObjectsAreForgottenAndNeverReached) {
    World w;
    Scene* level = w.LoadedScene("Level1");
    Object* listener = w.ObjectWithAI(7, "Listener", level);
    Object* victim = w.ObjectWithAI(0x80000008u, "Enemy");
    Object* inScene = w.ObjectWithAI(9, "Enemy", level);
    MessageManager& m = w.Messages();
    // Queues two messages: one to the listener with both objects as arguments, and one addressed
    // to the runtime object itself.
    auto sendBoth = [&](const char* handler, bool post) {
        m.PushMessageArgument(handler);
        m.PushMessageArgument(victim);
        m.PushMessageArgument(inScene);
        if (post) {
            m.PostAIMessage(listener, "Listener", MessageManager::kMessageObjectEvent, 0.1f);
        } else {
            m.SendAIMessage(listener, "Listener", MessageManager::kMessageObjectEvent);
        }
        m.PushMessageArgument(handler);
        if (post) {
            m.PostAIMessage(victim, "Enemy", MessageManager::kMessageObjectEvent, 0.1f);
        } else {
            m.SendAIMessage(victim, "Enemy", MessageManager::kMessageObjectEvent);
        }
    };
    sendBoth("onSent", false);
    sendBoth("onPosted", true);

    // The runtime object goes and a new one takes its ID before delivery: the messages must not reach it.
    w.DestroyRuntimeObject(victim);
    // Has the same ID and the same model name, so a message still holding the old ID would show up
    // as an "Enemy" call.
    w.ObjectWithAI(0x80000008u, "Enemy");
    // The scene is cleared: its objects are gone with it.
    level->Clear();
    // The world's own reference keeps the listener alive through the clearing. It returns under ID
    // 7 and can be found again, while the object with ID 9 is not put back and arrives as zeros.
    level->iFlags |= Scene::kFlagLoaded;
    level->RestoreObject(listener);

    // Passes the delay of 0.1, so the posted messages join the queue behind the sent ones and a
    // single flush shows both kinds.
    m.UpdateAIPendingMessages(0.2f);
    EXPECT_EQ(Delivered(w), (std::vector<std::string>{"Listener.onSent(obj(00000000,00000000), obj(00000000,00000000))",
                                                      "Listener.onPosted(obj(00000000,00000000), obj(00000000,00000000))"}));
}

TEST(MessageManagerTest, AnObjectDestroyedByAHandlerMissesTheRestOfTheFlush) {
    World w;
    Object* killer = w.ObjectWithAI(0x80000008u, "Killer");
    Object* victim = w.ObjectWithAI(0x80000009u, "Enemy");
    MessageManager& m = w.Messages();
    // The cast holds because `ObjectWithAI` gives an object with a model name a
    // `RecordingInstance` as its first instance.
    static_cast<GameWorldTest::RecordingInstance*>(killer->GetAIController()->GetAIInstanceAt(0))->fAction =
        [&](const std::string& handler) {
            // The killer also receives "onVictimArgument". Without this test the second call would
            // destroy the victim again through a pointer to an object already released.
            if (handler != "onKill") return;
            w.DestroyRuntimeObject(victim);
            w.ObjectWithAI(0x80000009u, "Enemy");  // the ID is taken again at once
        };
    m.PushMessageArgument("onBefore");
    m.SendAIMessage(victim, "Enemy", MessageManager::kMessageObjectEvent);
    m.PushMessageArgument("onKill");
    m.SendAIMessage(killer, "Killer", MessageManager::kMessageObjectEvent);
    m.PushMessageArgument("onAfter");
    // The victim still exists here, so the record is written with its real ID and has to be
    // changed while the flush is under way.
    m.PushMessageArgument(victim);
    m.SendAIMessage(victim, "Enemy", MessageManager::kMessageObjectEvent);
    m.PushMessageArgument("onVictimArgument");
    m.PushMessageArgument(victim);
    m.SendAIMessage(killer, "Killer", MessageManager::kMessageObjectEvent);
    // "onBefore" arrives because it precedes the kill. "onAfter" reaches neither the old object
    // nor the one that took its ID, and the last message is still delivered, with its object
    // argument as zeros.
    EXPECT_EQ(Delivered(w), (std::vector<std::string>{"Enemy.onBefore()", "Killer.onKill()",
                                                      "Killer.onVictimArgument(obj(00000000,00000000))"}));
}

// A handler that keeps sending would keep one flush going, so a flush accepts a limited number of
// new records and leaves the rest for the next.
TEST(MessageManagerTest, MessagesSentDuringAFlushWaitBeyondTheLimit) {
    World w;
    Object* target = w.ObjectWithAI(0x80000008u, "Enemy");
    GameWorldTest::RecordingInstance* instance =
        static_cast<GameWorldTest::RecordingInstance*>(target->GetAIController()->GetAIInstanceAt(0));
    MessageManager& m = w.Messages();
    // Each onChain sends the next, 150 in all.
    const int kChainLength = 150;
    int chain = 0;
    instance->fAction = [&](const std::string& handler) {
        // Calls 1 to 149 each send another message and the 150th stops. With the one sent from
        // outside, that makes 150.
        if (handler != "onChain" || ++chain >= kChainLength) return;
        m.PushMessageArgument("onChain");
        m.SendAIMessage(target, "Enemy", MessageManager::kMessageObjectEvent);
    };
    m.PushMessageArgument("onFirst");
    m.SendAIMessage(target, "Enemy", MessageManager::kMessageObjectEvent);
    m.PushMessageArgument("onChain");
    m.SendAIMessage(target, "Enemy", MessageManager::kMessageObjectEvent);

    LogRecorder log;
    // Delivers "onFirst", the first "onChain" and 64 more, 66 calls in all. The last of them
    // queues a record that has to wait.
    const std::vector<std::string> first = Delivered(w);
    EXPECT_EQ(first.size(), 2u + MessageManager::kMaxNewMessagesPerFlush)
        << "the records queued before the flush and 64 queued during it";
    EXPECT_EQ(LogRecorder::Lines(),
              std::vector<std::string>{"W New messages limit per frame reached, delaying some messages to next frame"});
    // Starts with the one record left over and adds 64 more, so 65 arrive and the chain stands at
    // 130.
    EXPECT_EQ(Delivered(w).size(), 1u + MessageManager::kMaxNewMessagesPerFlush);
    // The remaining 150 - 2 * 65 = 20 stay below the limit, so this flush ends without a warning.
    EXPECT_EQ(Delivered(w).size(), kChainLength - 2 * (1u + MessageManager::kMaxNewMessagesPerFlush));
    EXPECT_EQ(m.GetImmediateQueue().GetSize(), 0u);
    EXPECT_EQ(LogRecorder::Lines().size(), 2u) << "one warning for each flush that was cut";
}

namespace {

// `aTypes` notes the type of each record offered, and `bTake` decides whether user events are
// consumed.
struct CallbackState {
    std::vector<u8> aTypes;
    bool bTake;
};

// Takes user events (as the client does for distant users) and passes everything else back.
bool TakeUserEvents(CommandBuffer* queue, void* user) {
    CallbackState* state = static_cast<CallbackState*>(user);
    // The cursor stands on the record's length field. The callback must leave it behind the record
    // when it returns true, and here again when it returns false.
    const u32 start = queue->GetReadCursor();
    u16 length = 0;
    u8 type = 0;
    queue->Read_u16(length);
    queue->Read_u8(type);
    state->aTypes.push_back(type);
    if (state->bTake && type == MessageManager::kMessagePlayerEvent) {
        // The length does not include its own two bytes, hence the added 2.
        queue->SetReadCursor(start + 2 + length);
        return true;
    }
    // Reading the length and type moved the cursor by three bytes. Without this the delivery that
    // follows would start in the middle of the record.
    queue->SetReadCursor(start);
    return false;
}

}  // namespace

TEST(MessageManagerTest, TheFlushCallbackMayConsumeARecord) {
    World w;
    Object* target = w.ObjectWithAI(0x80000008u, "Enemy");
    GamePlayer* player = w.Player(4, "Hero");
    MessageManager& m = w.Messages();
    CallbackState state{{}, true};
    m.SetAIMessageFlushCallback(TakeUserEvents, &state);
    // Both rounds send the same two messages. Only the user event may disappear, and the object
    // event behind it has to arrive either way.
    for (bool take : {true, false}) {
        state.bTake = take;
        state.aTypes.clear();
        m.PushMessageArgument("onUser");
        m.SendAIMessage(player, "Hero", MessageManager::kMessagePlayerEvent);
        m.PushMessageArgument("onObject");
        m.SendAIMessage(target, "Enemy", MessageManager::kMessageObjectEvent);
        const std::vector<std::string> expected =
            take ? std::vector<std::string>{"Enemy.onObject()"}
                 : std::vector<std::string>{"Hero.onUser()", "Enemy.onObject()"};
        EXPECT_EQ(Delivered(w), expected) << (take ? "taken" : "passed back");
        // The callback sees both records in queue order, whether or not it takes one: 17 is the
        // user event and 1 the object event.
        EXPECT_EQ(state.aTypes, (std::vector<u8>{17, 1}));
    }
    // `state` is declared after the world and is destroyed before it, so the manager must not keep
    // a pointer to it.
    m.SetAIMessageFlushCallback(nullptr, nullptr);
}

// Record boundaries are checked when a buffer is received and record contents at delivery. A bad
// record therefore costs only itself, while a cut one ends the buffer.
TEST(MessageManagerTest, ReceivedBuffersAreAppendedWholeAndMalformedRecordsSkipped) {
    World w;
    w.ObjectWithAI(0x80000008u, "Enemy");
    w.Player(4, "Hero");
    MessageManager& m = w.Messages();
    const Bytes good1 = Record(EventBody(17, {4}, "Hero", {"one"}));
    const Bytes good2 = Record(EventBody(1, {0, 0x80000008u}, "Enemy", {"two"}));

    // Writes a proper header for user 4 and then the count as given, so a case can claim more
    // arguments than it holds.
    auto withArgs = [](std::function<void(Bytes&)> args, u8 count) {
        Bytes b;
        U8(b, 17);
        U32(b, 4);
        Str(b, "Hero");
        U8(b, count);
        args(b);
        return Record(b);
    };
    struct Case {
        const char* sName;
        Bytes aRecord;
    };
    // One value for each integer tag from 2 to 7. The same bits appear under a signed and an
    // unsigned tag: 0xFF gives -1 and 255, 0xFFFE gives -2 and 65534.
    Bytes numbers;
    U8(numbers, 2);
    U8(numbers, 0xFF);
    U8(numbers, 3);
    U8(numbers, 0xFF);
    U8(numbers, 4);
    U16(numbers, 0xFFFE);
    U8(numbers, 5);
    U16(numbers, 0xFFFE);
    U8(numbers, 6);
    U32(numbers, 0xFFFFFFFDu);
    U8(numbers, 7);
    U32(numbers, 100000);
    // `Record` gives each of these a correct length, so the reader can step over them. Only what
    // lies inside is wrong.
    const Case malformed[] = {
        {"empty record", Record({})},
        {"type only", Record({17})},
        {"unknown type", Record(EventBody(99, {4}, "Hero", {"x"}))},
        {"model name length past the record", [] {
             // Claims 100 bytes for a name of which only two follow.
             Bytes b;
             U8(b, 17);
             U32(b, 4);
             U32(b, 100);
             U8(b, 'H');
             U8(b, 0);
             return Record(b);
         }()},
        {"model name length huge", [] {
             // Added to a 32-bit position, this length would wrap round: 16 + 0xFFFFFFF0 is 0. It
             // has to be compared with the bytes that remain.
             Bytes b;
             U8(b, 17);
             U32(b, 4);
             U32(b, 0xFFFFFFF0u);
             U8(b, 'H');
             return Record(b);
         }()},
        {"no argument", withArgs([](Bytes&) {}, 0)},
        {"handler name not a string", withArgs([](Bytes& b) { U8(b, 8); F32(b, 1.0f); }, 1)},
        {"handler name without its NUL", withArgs([](Bytes& b) { U8(b, 9); U32(b, 2); U8(b, 'a'); U8(b, 'b'); }, 1)},
        {"handler name length past the record", withArgs([](Bytes& b) { U8(b, 9); U32(b, 0xFFFFFFFFu); U8(b, 0); }, 1)},
        {"handler name too long", withArgs([](Bytes& b) { U8(b, 9); Str(b, std::string(255, 'h')); }, 1)},
        {"huge argument count", withArgs([](Bytes& b) { U8(b, 9); Str(b, "onX"); U8(b, 1); U8(b, 1); }, 255)},
        {"unknown tag", withArgs([](Bytes& b) { U8(b, 9); Str(b, "onX"); U8(b, 11); U32(b, 0); }, 2)},
        {"truncated object", withArgs([](Bytes& b) { U8(b, 9); Str(b, "onX"); U8(b, 10); U32(b, 0); }, 2)},
        {"string argument without NUL", withArgs([](Bytes& b) { U8(b, 9); Str(b, "onX"); U8(b, 9); U32(b, 1); U8(b, 'z'); }, 2)},
        // Its last byte would be the high byte of the next record's length, a 0.
        {"string argument length past the record", withArgs([](Bytes& b) { U8(b, 9); Str(b, "onX"); U8(b, 9); U32(b, 2); }, 2)},
    };
    for (const Case& c : malformed) {
        CommandBuffer received;
        // The bad record stands between two good ones. Reading past its end or skipping the wrong
        // distance would damage "two", the message behind it.
        Bytes all = good1;
        all.insert(all.end(), c.aRecord.begin(), c.aRecord.end());
        all.insert(all.end(), good2.begin(), good2.end());
        received.AddData(static_cast<u32>(all.size()), all.data());
        // The result is true even with a bad record inside, because whole records are accepted
        // unread. The type passed here does not replace the records' own: "two" is an object event
        // and still reaches its object.
        EXPECT_TRUE(m.SendAIMessageBuffer(MessageManager::kMessagePlayerEvent, &received)) << c.sName;
        EXPECT_EQ(Delivered(w), (std::vector<std::string>{"Hero.one()", "Enemy.two()"})) << c.sName;
    }

    // Numbers of every width arrive as numbers.
    {
        CommandBuffer received;
        // Seven arguments: the handler name and the six numbers.
        const Bytes record = withArgs([&](Bytes& b) { U8(b, 9); Str(b, "onN"); b.insert(b.end(), numbers.begin(), numbers.end()); }, 7);
        received.AddData(static_cast<u32>(record.size()), record.data());
        m.SendAIMessageBuffer(MessageManager::kMessagePlayerEvent, &received);
        EXPECT_EQ(Delivered(w), std::vector<std::string>{"Hero.onN(-1, 255, -2, 65534, -3, 100000)"});
    }

    // A buffer whose last record runs past its end: the whole records join, the rest is refused with an error, and
    // what is sent afterwards is not swallowed by it.
    for (size_t cut : {size_t(1), size_t(3), good2.size() - 1}) {
        // The cuts leave half a length field, a length with a single body byte, and a record that
        // lacks only its last byte.
        CommandBuffer received;
        Bytes all = good1;
        all.insert(all.end(), good2.begin(), good2.begin() + static_cast<long>(cut));
        received.AddData(static_cast<u32>(all.size()), all.data());
        LogRecorder log;
        m.SendAIMessageBuffer(MessageManager::kMessagePlayerEvent, &received);
        EXPECT_EQ(LogRecorder::Lines().size(), 1u) << "cut at " << cut;
        // If the incomplete record stayed in the queue, its length would cover the start of this
        // one and "local" would be lost.
        m.PushMessageArgument("local");
        m.SendAIMessage(w.pGame->oPlayers.GetValueAt(0), "Hero", MessageManager::kMessagePlayerEvent);
        EXPECT_EQ(Delivered(w), (std::vector<std::string>{"Hero.one()", "Hero.local()"})) << "cut at " << cut;
    }
    EXPECT_FALSE(m.SendAIMessageBuffer(MessageManager::kMessagePlayerEvent, nullptr));
}

// Puts one message in each place that can hold something: the immediate queue, the pending queue
// and the pushed arguments.
TEST(MessageManagerTest, ResetThrowsAwayQueuesAndArguments) {
    World w;
    Object* target = w.ObjectWithAI(0x80000008u, "Enemy");
    MessageManager& m = w.Messages();
    m.PushMessageArgument("onA");
    m.SendAIMessage(target, "Enemy", MessageManager::kMessageObjectEvent);
    m.PushMessageArgument("onB");
    m.PostAIMessage(target, "Enemy", MessageManager::kMessageObjectEvent, 1.0f);
    m.PushMessageArgument("pushed");
    m.Reset();
    EXPECT_EQ(m.GetArgumentCount(), 0u);
    // If "pushed" had survived, it would be the handler name here and the call would read
    // "Enemy.pushed("onC")".
    m.PushMessageArgument("onC");
    m.SendAIMessage(target, "Enemy", MessageManager::kMessageObjectEvent);
    // Goes beyond the delay of 1.0, so "onB" would be delivered now if the pending queue had kept
    // it.
    m.UpdateAIPendingMessages(2.0f);
    EXPECT_EQ(Delivered(w), std::vector<std::string>{"Enemy.onC()"});
}

// The given length is an upper limit: a text ends there or at its first NUL, whichever comes
// first. A null text counts as empty.
TEST(MessageManagerTest, TextsGivenWithALengthEndAtTheirFirstNul) {
    World w;
    Object* target = w.ObjectWithAI(0x80000008u, "Enemy");
    MessageManager& m = w.Messages();
    struct Case {
        const char* sName;
        std::string sText;
        size_t iLength;
        std::string sPacked;
    };
    // Texts up to 32 characters are copied as they are scanned, longer ones found by the library.
    const std::string longText(40, 'y');
    // The texts with an inner NUL are built with an explicit length, as `std::string` would
    // otherwise stop at that NUL. The 32-character text is the longest that still takes the
    // copying path.
    const Case cases[] = {
        {"empty", "", 0, ""},
        {"short", "abc", 3, "abc"},
        {"short with an inner NUL", std::string("ab\0cd", 5), 5, "ab"},
        {"NUL first", std::string("\0x", 2), 2, ""},
        {"length short of the text", "abcdef", 4, "abcd"},
        {"32 characters", std::string(32, 'z'), 32, std::string(32, 'z')},
        {"long", longText, 40, longText},
        {"long with an inner NUL", longText + std::string("\0tail", 5), 45, longText},
        {"null text", "", 7, ""},
    };
    for (const Case& c : cases) {
        // The whole queue is compared below, so it may hold only this case's record.
        m.Reset();
        m.PushMessageArgument("onText");
        // `strcmp` gives 0 only for the case named "null text", which therefore passes a null
        // pointer with a length of 7.
        m.PushMessageArgument(std::strcmp(c.sName, "null text") ? c.sText.data() : nullptr, c.iLength);
        m.PushMessageArgument(1.5f);  // right behind the text: the room the text did not use is given back
        ASSERT_TRUE(m.SendAIMessage(target, "Enemy", MessageManager::kMessageObjectEvent)) << c.sName;
        Bytes body;
        U8(body, 1);
        U32(body, 0);
        U32(body, 0x80000008u);
        Str(body, "Enemy");
        U8(body, 3);
        U8(body, MessageManager::kArgumentString);
        Str(body, "onText");
        U8(body, MessageManager::kArgumentString);
        Str(body, c.sPacked);
        U8(body, MessageManager::kArgumentFloat);
        F32(body, 1.5f);
        EXPECT_EQ(QueueBytes(m.GetImmediateQueue()), Record(body)) << c.sName;
    }
}

namespace {

// An instance that notes every handler call a delivery makes, before and whatever its arguments read: the handler,
// whether pushing the arguments may raise (a string among them), and the arguments ("unreadable" when they do not
// decode). `fBeforeReading` runs first, as a handler's start-up would.
class MessageProbeInstance : public AIInstance {
public:
    explicit MessageProbeInstance(AIModel* model) : AIInstance(model) {}
    // Replaces the overload that delivery calls, so the probe sees the arguments before they are
    // decoded.
    bool CallHandler(const char* handler, const AIArguments& arguments) override {
        // Has to run before the name and the arguments are read, so that a test can change the
        // queues at this point.
        if (fBeforeReading) fBeforeReading();
        // " text(" marks a call whose arguments may raise, so the expected strings check that
        // answer together with the values.
        std::string call = std::string(handler) + (arguments.PushMayRaise() ? " text(" : "(");
        std::vector<AIVariable> values(arguments.GetCount());
        if (arguments.CopyTo(values.data())) {
            for (size_t i = 0; i < values.size(); ++i) call += (i ? ", " : "") + Describe(values[i]);
        } else {
            call += "unreadable";
        }
        aCalls.push_back(call + ")");
        return true;
    }
    // Swapping leaves the list empty, so the next call returns only what arrived since this one.
    std::vector<std::string> Take() {
        std::vector<std::string> calls;
        calls.swap(aCalls);
        return calls;
    }
    std::vector<std::string> aCalls;
    std::function<void()> fBeforeReading;
};

// An object whose only instance is the probe: the null model name makes `ObjectWithAI` add none of
// its own.
struct ProbedWorld {
    ProbedWorld() : pTarget(w.ObjectWithAI(0x80000008u, nullptr)), pProbe(new MessageProbeInstance(w.Model("Enemy"))) {
        pTarget->GetAIController()->aInstances.Add(pProbe);
    }
    // Must stay the first member. Members are initialised in the order of declaration, and both
    // pointers below are made with the help of `w`.
    World w;
    Object* pTarget;
    MessageProbeInstance* pProbe;
};

}  // namespace

// The handler name is itself a string but does not count, so "onName" comes without the text mark.
// Only a string among the values sets it.
TEST(MessageManagerTest, EventsTellWhetherTheirArgumentsHoldAStringHoweverTheyCame) {
    ProbedWorld p;
    MessageManager& m = p.w.Messages();
    struct Case {
        std::function<void()> fPush;
        const char* sCall;
    };
    const Case cases[] = {
        {[&] { m.PushMessageArgument("onName"); }, "onName()"},
        {[&] {
             m.PushMessageArgument("onNumbers");
             m.PushMessageArgument(1.0f);
             m.PushMessageArgument(true);
             m.PushMessageArgument(p.pTarget);
         },
         "onNumbers(1, true, obj(00000000,80000008))"},
        {[&] {
             m.PushMessageArgument("onText");
             m.PushMessageArgument(2.0f);
             m.PushMessageArgument("t");
         },
         "onText text(2, \"t\")"},
    };
    for (const Case& c : cases) {
        // Sent here, posted and come due, and received as bytes: the three roads to delivery.
        c.fPush();
        m.SendAIMessage(p.pTarget, "Enemy", MessageManager::kMessageObjectEvent);
        // Copied before the posted message joins the queue, so it holds exactly one record, which
        // is used below as received data.
        const Bytes sent = QueueBytes(m.GetImmediateQueue());
        c.fPush();
        m.PostAIMessage(p.pTarget, "Enemy", MessageManager::kMessageObjectEvent, 0.0f);
        // Moves the posted record behind the sent one. With the received one the queue then holds
        // three equal records.
        m.UpdateAIPendingMessages(0.1f);
        CommandBuffer received;
        received.AddData(static_cast<u32>(sent.size()), sent.data());
        m.SendAIMessageBuffer(MessageManager::kMessagePlayerEvent, &received);
        m.FlushAIMessages();
        // The same call three times: the route a record took must not affect the answer about
        // strings.
        EXPECT_EQ(p.pProbe->Take(), (std::vector<std::string>{c.sCall, c.sCall, c.sCall}));
    }
}

// A handler may reset the manager while its own message is being delivered. Its name and arguments
// must stay readable until it has read them.
TEST(MessageManagerTest, AResetBeforeTheArgumentsAreReadKeepsThem) {
    ProbedWorld p;
    MessageManager& m = p.w.Messages();
    int resets = 0;
    // The first call resets the game's messages and sends another, which takes the place of the one being delivered.
    p.pProbe->fBeforeReading = [&] {
        // Only the first call goes on. Without this, "onAfter" would reset and send again each
        // time it arrived.
        if (resets++) return;
        m.Reset();
        m.PushMessageArgument("onOther");
        // Has the same form as the message being delivered, a number and a text, so reading from
        // the reused room would give 9 and "nine" instead of 2.5 and "first".
        m.PushMessageArgument(9.0f);
        m.PushMessageArgument("nine");
        m.SendAIMessage(p.pTarget, "Enemy", MessageManager::kMessageObjectEvent);
        // Drops "onOther" before it is delivered, which leaves "onAfter" as the only record in the
        // queue.
        m.Reset();
        m.PushMessageArgument("onAfter");
        m.PushMessageArgument(false);
        m.SendAIMessage(p.pTarget, "Enemy", MessageManager::kMessageObjectEvent);
    };
    m.PushMessageArgument("onHit");
    m.PushMessageArgument(2.5f);
    m.PushMessageArgument("first");
    m.SendAIMessage(p.pTarget, "Enemy", MessageManager::kMessageObjectEvent);
    m.PushMessageArgument("onThrownAway");
    m.SendAIMessage(p.pTarget, "Enemy", MessageManager::kMessageObjectEvent);
    m.FlushAIMessages();
    // The first reset removed "onThrownAway". "onAfter", sent during the flush, is still delivered
    // by that same flush.
    EXPECT_EQ(p.pProbe->Take(), (std::vector<std::string>{"onHit text(2.5, \"first\")", "onAfter(false)"}));
    EXPECT_EQ(m.GetImmediateQueue().GetSize(), 0u);
}

// What the manager knows about records it packed itself must not carry over to received bytes that
// come to lie at the same places in the queue.
TEST(MessageManagerTest, RecordsReceivedAfterACutFlushAreCheckedAsReceived) {
    ProbedWorld p;
    MessageManager& m = p.w.Messages();
    // Every record here has the same size: a chain of sends cut by the limit, then received records that claim one
    // argument more than they hold, at the places the chain's records had before the cut.
    int chain = 0;
    p.pProbe->fBeforeReading = [&] {
        // The limit stops the flush after 65 calls, well before 100, so one record of the chain
        // remains queued.
        if (++chain > 100) return;
        m.PushMessageArgument("onChain");
        m.SendAIMessage(p.pTarget, "Enemy", MessageManager::kMessageObjectEvent);
    };
    m.PushMessageArgument("onChain");
    m.SendAIMessage(p.pTarget, "Enemy", MessageManager::kMessageObjectEvent);
    {
        LogRecorder log;
        m.FlushAIMessages();
    }
    ASSERT_EQ(p.pProbe->Take().size(), 1u + MessageManager::kMaxNewMessagesPerFlush);
    // One record is left, so the queue's size is the size of a record: 35 bytes.
    const u32 recordSize = m.GetImmediateQueue().GetSize();
    Bytes malformed = QueueBytes(m.GetImmediateQueue());
    // Counted from the end: 8 bytes of "onChain" with its NUL, 4 of length, 1 tag and then the
    // count. In a record of 35 bytes that is index 21, and the 2 claims an argument that is not
    // there.
    malformed[recordSize - 1 - 4 - 8 - 1] = 2;  // the argument count
    CommandBuffer received;
    // Makes 66 copies, enough to cover the places of the 65 records delivered before the cut.
    for (u32 i = 0; i < 2 + MessageManager::kMaxNewMessagesPerFlush; ++i) {
        received.AddData(static_cast<u32>(malformed.size()), malformed.data());
    }
    m.SendAIMessageBuffer(MessageManager::kMessagePlayerEvent, &received);
    // The next call raises this to 101 and returns at once, so the chain adds no records of its
    // own to this flush.
    chain = 100;
    m.FlushAIMessages();
    EXPECT_EQ(p.pProbe->Take(), std::vector<std::string>{"onChain()"}) << "the received records are all dropped";
}
