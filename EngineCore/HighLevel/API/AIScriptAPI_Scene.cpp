/*
 * Gives Lua scripts access to a scene: its users, tags, objects, background, fog, colour filters,
 * ocean, ray casts, terrain and dynamics. A script function finds the scene from the handle in
 * argument 1, reads the rest through ScriptAPISceneConventions, changes or queries the scene, and
 * returns how many results it left on the Lua stack. With a bad handle a setter does nothing, and
 * a function with results still pushes its usual number of them, as zeros, nil, false, empty text
 * or defaults. Families of similar properties share templates that take a Scene member or setter
 * as template argument, so one body yields many plain functions. The record table near the end
 * ties script names to these functions, and the constants after it must agree with the values the
 * setters expect. The state lives in the scene, the game and the managers, not here.
 */
#include "EngineCore/HighLevel/API/AIScriptAPI_Scene.h"

#include <lua.hpp>

#include <cfloat>
#include <cmath>
#include <cstring>

#include "EngineCore/HighLevel/API/ScriptAPISceneConventions.h"
#include "EngineCore/HighLevel/Game/Game.h"
#include "EngineCore/HighLevel/Game/MessageManager.h"
#include "EngineCore/HighLevel/Model/ObjectModel.h"
#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/HighLevel/Scene/Scene.h"
#include "EngineCore/HighLevel/Scene/SceneDynamicsManager.h"
#include "EngineCore/HighLevel/Terrain/Terrain.h"
#include "EngineCore/LowLevel/Core/Ray3.h"
#include "EngineCore/LowLevel/Graphics/GFXTexture.h"

namespace Veltane {
namespace EngineCore {

namespace {

// Short name for the shared rules for reading arguments and pushing results. The code below relies
// on GetString giving a real pointer even for an absent text, since it looks at the first
// character with no null test, and on PushNumbers returning how many values it pushed.
typedef ScriptAPISceneConventions Rules;

// Returns the scene the first argument names, or null.
Scene* GetScene(lua_State* state) { return Rules::GetScene(state, 1); }

// Returns whether an object carries a runtime ID.
bool IsRuntimeObject(const Object& object) { return (object.GetID() & Game::kRuntimeObjectIDFlag) != 0; }

// Returns the runtime object the argument names, or null for anything else.
Object* GetRuntimeObject(lua_State* state, int index) {
    // The null test must come first, because the ID check dereferences the object. Tagging,
    // destroying and combining go through this filter, so a script cannot use them on an object
    // whose ID lacks the runtime flag; such an object is treated just like a bad handle.
    Object* object = Rules::GetObject(state, index);
    return object && IsRuntimeObject(*object) ? object : nullptr;
}

// Returns an index argument when it is below `count`; false otherwise (-1 reads 4294967295 and fails).
bool GetIndex(lua_State* state, int argument, u32 count, u32& index) {
    // The output is written even when the test fails, so callers may use it only after a true
    // result. A count of 0 makes any index fail, which is how empty lists are covered without a
    // test of their own.
    index = Rules::GetUnsignedInteger(state, argument);
    return index < count;
}

// Returns the tag argument as an engine text; false for one with an inner NUL, which names no tag.
bool GetTag(lua_State* state, int index, String& tag) {
    // Lua strings carry their length and may hold NUL characters, while strlen stops at the first
    // one. For the three characters 'a', NUL, 'b' the length is 3 and strlen gives 1, so the tag
    // is refused; otherwise it would be taken for the tag "a". An empty text passes, as 0 equals
    // 0, and setRuntimeObjectTag gives that case its own meaning.
    u32 length = 0;
    const char* text = Rules::GetString(state, index, &length);
    if (std::strlen(text) != length) return false;
    tag = String(text);
    return true;
}

// Puts an object the game just made into the scene and returns a handle to it; an object the scene refuses
// is destroyed at once, so that nothing half-added stays behind, and the result is nil.
int PushAddedRuntimeObject(lua_State* state, Game& game, Scene& scene, Object* object) {
    // The ID is read from the object while it is still alive, since the game destroys by ID and
    // not by pointer.
    if (!scene.AddObject(object)) {
        game.DestroyRuntimeObject(object->GetID(), false, true);
        lua_pushnil(state);
        return 1;
    }
    // The handle is made only once the scene has accepted the object, so a script does not receive
    // a handle to something that was just destroyed.
    Rules::PushHandle(state, AIStack::kHandleTypeObject, object);
    return 1;
}

// Replaces the runtime object's tags in the scene with `tag`; false, with the old tag kept, when the scene
// cannot record the new one.
bool ReplaceObjectTag(Scene& scene, const Object& object, const String& tag) {
    // The old text is copied into a local String before the removal, because the pointer leads to
    // a string owned elsewhere that may go away with the tag entry. An object without a tag gives
    // an empty copy, which later means there is nothing to restore.
    const String* kept = scene.GetObjectTag(&object);
    const String old = kept ? *kept : String();
    scene.RemoveObjectTags(&object);
    // The old tag has to be gone before the new one is added, so that the object does not end up
    // under both. If the object was "door" and adding "gate" fails, "door" is added again and the
    // caller reports false.
    if (scene.AddObjectTag(tag, object.GetID())) return true;
    if (!old.IsEmpty()) scene.AddObjectTag(old, object.GetID());
    return false;
}

}  // namespace

// ---------------------------------------------------------------------------
// Name and users

int AIScriptAPI_Scene_getName(lua_State* state) {
    // A bad handle gives an empty text and not nil, so a script can use the result as a string
    // without testing it; it cannot tell a bad handle from a scene with an empty name.
    const Scene* scene = GetScene(state);
    Rules::PushString(state, scene ? scene->oName : String());
    return 1;
}

// The valid indexes for getUserAt run from 0 to this count minus 1. A bad handle gives 0, so a
// script loop over the users simply does not run.
int AIScriptAPI_Scene_getUserCount(lua_State* state) {
    const Scene* scene = GetScene(state);
    Rules::PushUnsigned(state, scene ? scene->oPlayers.GetCount() : 0);
    return 1;
}

// Works in two steps: the scene's list supplies the key at the given position, and the game's own
// player table turns that key into the player. The index is therefore a position and not a user
// ID. Get returns the address of the stored pointer, or null when the game does not hold that key,
// hence the double pointer and the test before it is dereferenced.
int AIScriptAPI_Scene_getUserAt(lua_State* state) {
    const Scene* scene = GetScene(state);
    const Game* game = Rules::GetGame();
    u32 index = 0;
    GamePlayer* const* user = nullptr;
    if (scene && game && GetIndex(state, 2, scene->oPlayers.GetCount(), index)) {
        user = game->oPlayers.Get(scene->oPlayers.GetKeyAt(index));
    }
    Rules::PushHandle(state, AIStack::kHandleTypeUser, user ? *user : nullptr);
    return 1;
}

// Arguments 2 and 3 name the AI model and the event; whatever follows from argument 4 on is packed
// as the event's own arguments. The order matters: the packing has to finish before SendAIMessage,
// which sends what has been gathered so far. The event name travels with the packed arguments, and
// the send itself names only the scene, the model and the kind of message.
int AIScriptAPI_Scene_sendEventToAllUsers(lua_State* state) {
    Scene* scene = GetScene(state);
    MessageManager* messages = Rules::GetMessageManager();
    const char* model = Rules::GetString(state, 2);
    const char* event = Rules::GetString(state, 3);
    // Nothing is packed for a message that is not sent: the arguments would ride on the next one.
    if (!scene || !messages || !*model || !*event) return 0;
    Rules::PushEventArguments(state, *messages, event, 4, Rules::kEventArgumentsSkipWithWarning, nullptr);
    // The record carries the scene's ID: the flush offers it to the client for distant users, then delivers it
    // to the local user while that user is in the scene.
    messages->SendAIMessage(scene, model, MessageManager::kMessageScenePlayersEvent);
    return 0;
}

// ---------------------------------------------------------------------------
// Tags

int AIScriptAPI_Scene_getTaggedObjectCount(lua_State* state) {
    // Counts entries of the tag table, which is keyed by tag, so an object entered under two tags
    // would count twice.
    const Scene* scene = GetScene(state);
    Rules::PushUnsigned(state, scene ? scene->oTagObjects.GetCount() : 0);
    return 1;
}

// Uses the same positions as getTaggedObjectTagAt, so one index gives an object here and its tag
// there. The pairing holds only while no tag is added or removed between the two calls.
int AIScriptAPI_Scene_getTaggedObjectAt(lua_State* state) {
    const Scene* scene = GetScene(state);
    u32 index = 0;
    const bool found = scene && GetIndex(state, 2, scene->oTagObjects.GetCount(), index);
    Rules::PushHandle(state, AIStack::kHandleTypeObject, found ? scene->oTagObjects.GetValueAt(index) : nullptr);
    return 1;
}

// An index out of range gives nil, which a script can tell apart from any tag text. getObjectTag
// differs: it answers with an empty text when there is no tag.
int AIScriptAPI_Scene_getTaggedObjectTagAt(lua_State* state) {
    const Scene* scene = GetScene(state);
    u32 index = 0;
    if (scene && GetIndex(state, 2, scene->oTagObjects.GetCount(), index)) {
        Rules::PushString(state, scene->oTagObjects.GetKeyAt(index));
    } else {
        lua_pushnil(state);
    }
    return 1;
}

// A tag with an inner NUL is never looked up and gives the same result as a tag that nobody holds.
int AIScriptAPI_Scene_getTaggedObject(lua_State* state) {
    const Scene* scene = GetScene(state);
    String tag;
    const bool named = scene && GetTag(state, 2, tag);
    Rules::PushHandle(state, AIStack::kHandleTypeObject, named ? scene->GetTaggedObject(tag) : nullptr);
    return 1;
}

// The object must belong to the scene that was named. An object from another scene gives an empty
// text, just like an object without a tag or a bad handle.
int AIScriptAPI_Scene_getObjectTag(lua_State* state) {
    const Scene* scene = GetScene(state);
    const Object* object = Rules::GetObject(state, 2);
    const String* tag = scene && object && object->pScene == scene ? scene->GetObjectTag(object) : nullptr;
    Rules::PushString(state, tag ? *tag : String());
    return 1;
}

// Three outcomes are possible. A bad handle, an object of another scene or a tag with an inner NUL
// gives false and changes nothing. An empty tag removes what the object has and gives true, even
// if it had none. A new tag replaces the old one only if it is free, so setting "door" on the
// object that is already "door" gives false and leaves it as it was.
int AIScriptAPI_Scene_setRuntimeObjectTag(lua_State* state) {
    Scene* scene = GetScene(state);
    const Object* object = GetRuntimeObject(state, 2);
    String tag;
    bool ok = false;
    if (!scene || !object || object->pScene != scene || !GetTag(state, 3, tag)) {
        ok = false;
    } else if (tag.IsEmpty()) {
        scene->RemoveObjectTags(object);
        ok = true;
    } else if (!scene->GetTaggedObject(tag)) {
        // A tag held by any object, this one included, changes nothing.
        ok = ReplaceObjectTag(*scene, *object, tag);
    }
    Rules::PushBoolean(state, ok);
    return 1;
}

// ---------------------------------------------------------------------------
// Runtime objects

int AIScriptAPI_Scene_createRuntimeObject(lua_State* state) {
    // The name is read before the handle test, but nothing is created until both scene and game
    // are known. From there an empty name and a model name take different paths, which meet again
    // at the null test below.
    Scene* scene = GetScene(state);
    Game* game = Rules::GetGame();
    const char* name = Rules::GetString(state, 2);
    if (!scene || !game) {
        lua_pushnil(state);
        return 1;
    }
    Object* object = nullptr;
    // An empty name makes an object without a model. There is no model to supply the status flags,
    // so the visible flag is set by hand; without it the script would have to show the new object
    // itself.
    if (!*name) {
        object = game->CreateRuntimeObject(nullptr, Game::kNextRuntimeObjectID);
        if (object) object->iStatusFlags |= Object::kStatusVisible;
    } else if (ObjectModel* model = Rules::GetObjectModel(name)) {
        // The model's status, visibility included, comes with it.
        object = game->CreateRuntimeObject(model, Game::kNextRuntimeObjectID);
        // Gives back the reference that came with the model lookup. It runs whether or not the
        // creation worked, since the lookup succeeded in both cases.
        model->Release();
    }
    // An unknown model name and a failed creation both end here, and the script gets nil for
    // either.
    if (!object) {
        lua_pushnil(state);
        return 1;
    }
    return PushAddedRuntimeObject(state, *game, *scene, object);
}

// Takes the object apart from the outside in: first the scene's tags, then the link to a parent
// group, then the object itself. The first two steps need a live object, so the destruction must
// stay last, and the pointer must not be used after it.
int AIScriptAPI_Scene_destroyRuntimeObject(lua_State* state) {
    Scene* scene = GetScene(state);
    Object* object = GetRuntimeObject(state, 2);
    Game* game = Rules::GetGame();
    if (!scene || !object || !game) return 0;
    // Every tag the scene holds for it goes now: none may outlive the object.
    scene->RemoveObjectTags(object);
    Rules::DetachFromParentGroup(*object, false);
    game->DestroyRuntimeObject(object->GetID(), true, true);
    return 0;
}

// The conditional makes the call only if scene, group and game were all found. A non-null result
// therefore proves that the scene and game pointers are valid, which is why they can be
// dereferenced at the end without another test. The combined object is a new one with its own ID
// and has to be added to the scene like any other.
int AIScriptAPI_Scene_combineRuntimeObjectsGroup(lua_State* state) {
    Scene* scene = GetScene(state);
    Object* group = GetRuntimeObject(state, 2);
    Game* game = Rules::GetGame();
    Object* object = scene && group && game ? game->CombineRuntimeObjectGroup(group, Game::kNextRuntimeObjectID)
                                            : nullptr;
    if (!object) {
        lua_pushnil(state);
        return 1;
    }
    return PushAddedRuntimeObject(state, *game, *scene, object);
}

// ---------------------------------------------------------------------------
// Objects

int AIScriptAPI_Scene_getObjectCount(lua_State* state) {
    const Scene* scene = GetScene(state);
    Rules::PushUnsigned(state, scene ? scene->oObjects.GetCount() : 0);
    return 1;
}

// The index is a position in the scene's object table and not an object ID. It is good only while
// that table stays the same: a script that destroys or creates objects during a loop should not
// expect the following positions to name the same objects.
int AIScriptAPI_Scene_getObjectAt(lua_State* state) {
    const Scene* scene = GetScene(state);
    u32 index = 0;
    const bool found = scene && GetIndex(state, 2, scene->oObjects.GetCount(), index);
    Rules::PushHandle(state, AIStack::kHandleTypeObject, found ? scene->oObjects.GetValueAt(index) : nullptr);
    return 1;
}

// ---------------------------------------------------------------------------
// Background, sky, ambient light, fog and post effects

namespace {

// A colour the scene stores as it is: a setter takes three unit components, a getter pushes them (0 on a bad
// handle).
template <GFXColor Scene::*Member>
int SetStoredColor(lua_State* state) {
    // Since the member is a template argument, each use yields its own plain function whose
    // address fits a function record: with &Scene::oFogColor it becomes setFogColor. The field is
    // written directly and nothing else in the scene is told, so a colour whose change must reach
    // other state needs CallColorSetter instead.
    if (Scene* scene = GetScene(state)) scene->*Member = Rules::GetUnitColor(state, 2);
    return 0;
}

// For colours that must go in through a scene method. The record table uses it for the sky box
// colour, whose getter still reads the field directly.
template <void (Scene::*Setter)(GFXColor)>
int CallColorSetter(lua_State* state) {
    if (Scene* scene = GetScene(state)) (scene->*Setter)(Rules::GetUnitColor(state, 2));
    return 0;
}

// Results reach the script in the order they are pushed, so red must come first. The alpha byte is
// not pushed. The 3 returned is the number of values Lua takes from the stack, so it has to change
// along with the pushes.
int PushUnitColor(lua_State* state, GFXColor colour) {
    Rules::PushNumber(state, Rules::FromUnitColorComponent(GetGFXColorRed(colour)));
    Rules::PushNumber(state, Rules::FromUnitColorComponent(GetGFXColorGreen(colour)));
    Rules::PushNumber(state, Rules::FromUnitColorComponent(GetGFXColorBlue(colour)));
    return 3;
}

// Both branches leave three numbers, so a script that unpacks r, g, b gets numbers even from a bad
// handle.
template <GFXColor Scene::*Member>
int GetStoredColor(lua_State* state) {
    const Scene* scene = GetScene(state);
    return scene ? PushUnitColor(state, scene->*Member) : Rules::PushNumbers(state, 0.0f, 3);
}

// One number through the scene's setter, which keeps it in its range.
template <void (Scene::*Setter)(float)>
int CallFloatSetter(lua_State* state) {
    if (Scene* scene = GetScene(state)) (scene->*Setter)(Rules::GetNumber(state, 2));
    return 0;
}

// The plain settings: a setter stores the number, a getter pushes it (0 on a bad handle).
template <float Scene::*Member>
int SetSceneFloat(lua_State* state) {
    // Writes the field and does nothing else. A property whose change has to be limited or passed
    // on to other objects belongs with CallFloatSetter or CallOceanSetter.
    if (Scene* scene = GetScene(state)) scene->*Member = Rules::GetNumber(state, 2);
    return 0;
}

// Also serves as the getter for values that were set through a scene method. It then returns what
// the scene stored, which can differ from the number the script passed if the method limited it.
template <float Scene::*Member>
int GetSceneFloat(lua_State* state) {
    const Scene* scene = GetScene(state);
    Rules::PushNumber(state, scene ? scene->*Member : 0.0f);
    return 1;
}

// The four settings of a colour filter, set master first, then red, green and blue from arguments 2 to 4 and
// the factor from argument 5; read back red, green, blue, then master.
struct ColorFilter {
    // The setters and the plain members below describe the same four values: writes go through the
    // scene's methods, reads go straight to the fields.
    void (Scene::*pSetMaster)(float);
    void (Scene::*pSetRed)(float);
    void (Scene::*pSetGreen)(float);
    void (Scene::*pSetBlue)(float);
    float Scene::*pMaster;
    float Scene::*pRed;
    float Scene::*pGreen;
    float Scene::*pBlue;
};
// These tables are filled by position: four setters in the order master, red, green, blue, then
// four members in the same order. The setters share one type and so do the members, so a swapped
// pair compiles without complaint and only shows as wrong colours. They sit at namespace scope
// because SetColorFilter and GetColorFilter take them as reference template arguments.
const ColorFilter kLevels = {&Scene::SetLevelsMaster, &Scene::SetLevelsRed, &Scene::SetLevelsGreen,
                             &Scene::SetLevelsBlue, &Scene::fLevelsMaster, &Scene::fLevelsRed,
                             &Scene::fLevelsGreen, &Scene::fLevelsBlue};
const ColorFilter kSaturation = {&Scene::SetSaturationMaster, &Scene::SetSaturationRed, &Scene::SetSaturationGreen,
                                 &Scene::SetSaturationBlue, &Scene::fSaturationMaster, &Scene::fSaturationRed,
                                 &Scene::fSaturationGreen, &Scene::fSaturationBlue};
const ColorFilter kMonochrome = {&Scene::SetMonochromeMaster, &Scene::SetMonochromeRed, &Scene::SetMonochromeGreen,
                                 &Scene::SetMonochromeBlue, &Scene::fMonochromeMaster, &Scene::fMonochromeRed,
                                 &Scene::fMonochromeGreen, &Scene::fMonochromeBlue};

// The script passes the factor last, but it is applied first. For setColorLevels(hScene, 1, 0.5,
// 0.25, 0.8) the calls are master 0.8, red 1, green 0.5, blue 0.25.
template <const ColorFilter& Filter>
int SetColorFilter(lua_State* state) {
    Scene* scene = GetScene(state);
    if (!scene) return 0;
    (scene->*Filter.pSetMaster)(Rules::GetNumber(state, 5));
    (scene->*Filter.pSetRed)(Rules::GetNumber(state, 2));
    (scene->*Filter.pSetGreen)(Rules::GetNumber(state, 3));
    (scene->*Filter.pSetBlue)(Rules::GetNumber(state, 4));
    return 0;
}

// Pushes the values in the order in which the setter takes them, so the four results can be handed
// straight back to it. A bad handle gives four zeros, keeping the count the same.
template <const ColorFilter& Filter>
int GetColorFilter(lua_State* state) {
    const Scene* scene = GetScene(state);
    if (!scene) return Rules::PushNumbers(state, 0.0f, 4);
    Rules::PushNumber(state, scene->*Filter.pRed);
    Rules::PushNumber(state, scene->*Filter.pGreen);
    Rules::PushNumber(state, scene->*Filter.pBlue);
    Rules::PushNumber(state, scene->*Filter.pMaster);
    return 4;
}

// A mode argument: the number read as a signed integer, of which the low 8 bits count.
u8 GetMode(lua_State* state, int index) { return u8(Rules::GetSignedInteger(state, index)); }

// The texture a script names, with a reference for the caller; null for an empty name or one that finds nothing.
GFXTexture* GetNamedTexture(lua_State* state, int index) {
    // A non-null result must be released by the caller. An empty name and an unknown name both
    // give null here, so a caller that treats them differently has to look at the name itself.
    const char* name = Rules::GetString(state, index);
    return *name ? static_cast<GFXTexture*>(Rules::GetResource(Resource::kTypeTexture, name)) : nullptr;
}

int setBackgroundTexture(lua_State* state) {
    Scene* scene = GetScene(state);
    if (!scene) return 0;
    // This test is made before the lookup because GetNamedTexture returns null for an empty name
    // and an unknown one alike, and only the empty name may remove the texture.
    if (!*Rules::GetString(state, 2)) {
        scene->SetBackgroundTexture(nullptr);
        return 0;
    }
    // A name that finds nothing keeps the texture there was.
    if (GFXTexture* texture = GetNamedTexture(state, 2)) {
        scene->SetBackgroundTexture(texture);
        // Gives back the reference from the lookup once the scene has been handed the texture;
        // without this, each successful call would leave one reference behind.
        texture->Release();
    }
    return 0;
}

int setBackgroundTextureUVOffset(lua_State* state) {
    if (Scene* scene = GetScene(state))
        scene->SetBackgroundTextureUVOffset(Vector2(Rules::GetNumber(state, 2), Rules::GetNumber(state, 3)));
    return 0;
}

int setBackgroundTextureUVScale(lua_State* state) {
    if (Scene* scene = GetScene(state))
        scene->SetBackgroundTextureUVScale(Vector2(Rules::GetNumber(state, 2), Rules::GetNumber(state, 3)));
    return 0;
}

// U and V are set separately, so a texture can repeat in one direction and clamp in the other.
// Only the low byte of the number counts: 257 has the low byte 1 and acts as kAddressingModeClamp.
int setBackgroundTextureAddressingMode(lua_State* state) {
    Scene* scene = GetScene(state);
    if (!scene) return 0;
    scene->SetBackgroundTextureWrapU(GetMode(state, 2));
    scene->SetBackgroundTextureWrapV(GetMode(state, 3));
    return 0;
}

int setBackgroundTextureFilteringMode(lua_State* state) {
    if (Scene* scene = GetScene(state)) scene->SetBackgroundTextureFilteringMode(GetMode(state, 2));
    return 0;
}

int setSkyBoxFaceMap(lua_State* state) {
    // By face constant: front, right, back, left, top, bottom.
    static void (Scene::*const kFaceSetters[6])(GFXTexture*) = {
        &Scene::SetSkyBoxTextureNegativeZ, &Scene::SetSkyBoxTexturePositiveX, &Scene::SetSkyBoxTexturePositiveZ,
        &Scene::SetSkyBoxTextureNegativeX, &Scene::SetSkyBoxTexturePositiveY, &Scene::SetSkyBoxTextureNegativeY};
    Scene* scene = GetScene(state);
    if (!scene) return 0;
    // The byte is read as signed, so 255 becomes -1 and 128 becomes -128; that is why the range
    // test below needs its lower bound. A number such as 258 wraps to 2 and selects the back face.
    const s8 face = s8(GetMode(state, 2));
    // A name that finds nothing clears the face.
    GFXTexture* texture = GetNamedTexture(state, 3);
    // The face is tested only after the texture lookup, so a bad face may still hold a texture
    // reference. The release below therefore stands outside this condition and runs for good and
    // bad faces alike.
    if (face >= 0 && face < 6) (scene->*kFaceSetters[face])(texture);
    if (texture) texture->Release();
    return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Ocean

namespace {

// The setters that go through the scene, so that the reflector follows.
template <void (Scene::*Setter)(float)>
int CallOceanSetter(lua_State* state) {
    if (Scene* scene = GetScene(state)) (scene->*Setter)(Rules::GetNumber(state, 2));
    return 0;
}

// Gives true only if the scene exists and reports that the ocean was created. Because the grid
// argument is cut to 16 bits, 65600 becomes 64 and -1 becomes 65535.
int createOcean(lua_State* state) {
    Scene* scene = GetScene(state);
    // The grid size is the number's low 16 bits.
    const u16 grid = u16(Rules::GetSignedInteger(state, 2));
    Rules::PushBoolean(state, scene && scene->CreateOcean(grid, Rules::GetNumber(state, 3), Rules::GetNumber(state, 4)));
    return 1;
}

int destroyOcean(lua_State* state) {
    if (Scene* scene = GetScene(state)) scene->DestroyOcean(false);
    return 0;
}

// The mean height is the y component of the ocean's origin. Only that component changes, and x and
// z stay where they were.
int setOceanWavesMeanHeight(lua_State* state) {
    if (Scene* scene = GetScene(state)) scene->oOceanOrigin.y = Rules::GetNumber(state, 2);
    return 0;
}

int getOceanWavesMeanHeight(lua_State* state) {
    const Scene* scene = GetScene(state);
    Rules::PushNumber(state, scene ? scene->oOceanOrigin.y : 0.0f);
    return 1;
}

int setOceanUnderwaterFogColor(lua_State* state) {
    if (Scene* scene = GetScene(state)) scene->SetOceanUnderwaterFogColor(Rules::GetUnitColor(state, 2));
    return 0;
}

int getOceanUnderwaterFogColor(lua_State* state) {
    const Scene* scene = GetScene(state);
    return scene ? PushUnitColor(state, scene->oOceanUnderwaterFogColor) : Rules::PushNumbers(state, 0.0f, 3);
}

// The reflection colour packs red, green and blue in its upper three bytes and the surface colour
// factor in the lowest. The mask takes the new colour without its alpha and puts the stored factor
// back: a new 0x336699FF with a stored factor of 0x80 gives 0x33669980. Without a reflector the
// call is dropped.
int setOceanSurfaceColor(lua_State* state) {
    Scene* scene = GetScene(state);
    if (!scene || !scene->pOceanReflector) return 0;
    // The factor in the alpha byte stays.
    const GFXColor colour = Rules::GetUnitColor(state, 2);
    scene->SetOceanReflectionColor((colour & 0xFFFFFF00u) | GetGFXColorAlpha(scene->oOceanReflectionColor));
    return 0;
}

int getOceanSurfaceColor(lua_State* state) {
    const Scene* scene = GetScene(state);
    if (!scene || !scene->pOceanReflector) return Rules::PushNumbers(state, 0.0f, 3);
    return PushUnitColor(state, scene->oOceanReflectionColor);
}

int setOceanSurfaceColorFactor(lua_State* state) {
    Scene* scene = GetScene(state);
    if (!scene || !scene->pOceanReflector) return 0;
    const float factor = Rules::GetNumber(state, 2);
    // Turns the factor into a byte. The negated comparison sends NaN to 0 along with zero and
    // negative numbers, so the cast sees only values between 0 and 1. The product is cut and not
    // rounded: 0.5 gives 127.5 and is stored as 127.
    const u8 alpha = !(factor > 0.0f) ? 0 : (factor >= 1.0f ? 255 : u8(factor * 255.0f));
    // The mirror image of setOceanSurfaceColor: here the three colour bytes stay and only the
    // lowest one is replaced, so the two functions can be called in either order.
    scene->SetOceanReflectionColor((scene->oOceanReflectionColor & 0xFFFFFF00u) | alpha);
    return 0;
}

// Returns 0 when there is no reflector as well as for a stored factor of 0, so a script cannot
// tell the two apart from the result.
int getOceanSurfaceColorFactor(lua_State* state) {
    const Scene* scene = GetScene(state);
    const bool reflected = scene && scene->pOceanReflector;
    Rules::PushNumber(state,
                      reflected ? Rules::FromUnitColorComponent(GetGFXColorAlpha(scene->oOceanReflectionColor)) : 0.0f);
    return 1;
}

// This distance needs an ocean but not a reflector, unlike the surface colour and its factor. Set
// before createOcean, the number is dropped and not remembered.
int setOceanSurfaceColorMaxDistance(lua_State* state) {
    Scene* scene = GetScene(state);
    if (scene && scene->HasOcean()) scene->fOceanSurfaceColorMaxDistance = Rules::GetNumber(state, 2);
    return 0;
}

int getOceanSurfaceColorMaxDistance(lua_State* state) {
    const Scene* scene = GetScene(state);
    Rules::PushNumber(state, scene && scene->HasOcean() ? scene->fOceanSurfaceColorMaxDistance : 0.0f);
    return 1;
}

// Arguments 2 and 3 are x and z, and are read only when there is an ocean. Without one the result
// is 0, which can also be a real height; getTerrainHeight uses nil for the similar case.
int getOceanHeight(lua_State* state) {
    const Scene* scene = GetScene(state);
    const bool sea = scene && scene->HasOcean();
    Rules::PushNumber(state,
                      sea ? scene->GetOceanHeightAtPoint(Rules::GetNumber(state, 2), Rules::GetNumber(state, 3)) : 0.0f);
    return 1;
}

// Without an ocean the normal points straight up, so a script that aligns something to the surface
// still gets a usable unit vector.
int getOceanNormal(lua_State* state) {
    const Scene* scene = GetScene(state);
    if (!scene || !scene->HasOcean()) return Rules::PushVector3(state, Vector3(0.0f, 1.0f, 0.0f));
    return Rules::PushVector3(state, scene->GetOceanNormalAtPoint(Rules::GetNumber(state, 2), Rules::GetNumber(state, 3)));
}

int setOceanFoamMap(lua_State* state) {
    Scene* scene = GetScene(state);
    if (!scene) return 0;
    const char* name = Rules::GetString(state, 2);
    // An empty name, or one that finds nothing, removes the foam.
    Resource* texture = *name ? Rules::GetResource(Resource::kTypeTexture, name) : nullptr;
    scene->SetOceanFoamMap(static_cast<GFXTexture*>(texture));
    if (texture) texture->Release();
    return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Ray casts

namespace {

bool IsFinite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Builds the segment of a ray row from its seven numbers from argument 2 on: the start, the direction (not
// normalised) and the length, the end being start + direction x length. False when the start or the end is not a
// finite number, which a direction or length that is not one always makes it (infinity times 0 is NaN): NaN
// passes every "too short" test, so such a ray must never reach the queries, and it misses.
bool GetRay(lua_State* state, Ray3& ray) {
    const Vector3 start = Rules::GetVector3(state, 2);
    // The end depends on the direction's own length. From (0, 10, 0) with direction (0, -1, 0) and
    // length 5 it is (0, 5, 0), but with direction (0, -2, 0) it is (0, 0, 0), twice as far away.
    ray = Ray3(start, start + Rules::GetVector3(state, 5) * Rules::GetNumber(state, 8));
    // Testing the end also catches finite inputs whose product overflows a float: a direction
    // component of 1e30 times a length of 1e30 is infinite, and the ray misses. Callers must not
    // use the ray after a false result, although it has been filled in.
    return IsFinite(start) && IsFinite(ray.end);
}

// An ID argument: the number read as a signed integer, of which the low 8 bits count (259 is 3).
u8 GetID(lua_State* state, int index) { return u8(Rules::GetSignedInteger(state, index)); }

// nil, then `zeros` zeros: what a ray row pushes when it hits nothing; returns their count.
int PushMiss(lua_State* state, int zeros) {
    // A leading nil is what marks a miss, since a distance of 0 may be a real hit. With two zeros
    // the script receives nil, 0, 0 and the function returns 3.
    lua_pushnil(state);
    return 1 + Rules::PushNumbers(state, 0.0f, zeros);
}

// The scene's dynamics manager, or null on a bad handle.
SceneDynamicsManager* GetDynamics(lua_State* state) {
    // Callers treat a null manager like a bad handle: ray casts report a miss, setters do nothing
    // and getters answer with defaults.
    Scene* scene = GetScene(state);
    return scene ? scene->pDynamicsManager : nullptr;
}

// The nearest hit on the static geometry of the scene's colliders (of one surface ID with `Filtered`, the ninth
// argument); with `WithHitPoint` the point and normal follow the distance.
template <bool Filtered, bool WithHitPoint>
int GetFirstHitCollider(lua_State* state) {
    // The unfiltered rows push the surface ID after the distance.
    const int zeros = (Filtered ? 1 : 2) + (WithHitPoint ? 6 : 0);
    // The zeros count covers what follows the object handle: 2 for the plain row, 8 with the hit
    // point, 1 with a surface ID filter and 7 with both. A hit must push exactly as many values as
    // a miss, so a new result has to be added both to that count and to the pushes below.
    SceneDynamicsManager* dynamics = GetDynamics(state);
    Ray3 ray;
    if (!dynamics || !GetRay(state, ray)) return PushMiss(state, zeros);
    Object* object = nullptr;
    Vector3 point, normal;
    float distance = 0.0f;
    u8 surface = 0;
    // Filtered is fixed at compile time, so each instantiation runs only one of the two queries.
    // Argument 9 is read only in the filtered one, where the local surface ID keeps its 0 and is
    // not pushed because the script already knows it.
    const bool hit = Filtered ? dynamics->LaunchRayOnObjectStaticGeomWithSurfaceID(ray, object, point, normal,
                                                                                  distance, GetID(state, 9))
                              : dynamics->LaunchRayOnObjectStaticGeom(ray, object, point, normal, distance, surface);
    if (!hit) return PushMiss(state, zeros);
    Rules::PushHandle(state, AIStack::kHandleTypeObject, object);
    Rules::PushNumber(state, distance);
    if (!Filtered) Rules::PushUnsigned(state, surface);
    if (WithHitPoint) {
        Rules::PushVector3(state, point);
        Rules::PushVector3(state, normal);
    }
    return 1 + zeros;
}

// Differs from the collider rows in its results: it starts with a boolean instead of a handle and
// puts the distance last. The object and surface ID are needed only to make the query and are not
// returned.
int launchRay(lua_State* state) {
    SceneDynamicsManager* dynamics = GetDynamics(state);
    Ray3 ray;
    Object* object = nullptr;
    Vector3 point, normal;
    float distance = 0.0f;
    u8 surface = 0;
    if (!dynamics || !GetRay(state, ray) ||
        !dynamics->LaunchRayOnObjectStaticGeom(ray, object, point, normal, distance, surface)) {
        Rules::PushBoolean(state, false);
        // One boolean and seven zeros make eight values, the same number as a hit pushes: three
        // for the point, three for the normal and one for the distance.
        return 1 + Rules::PushNumbers(state, 0.0f, 7);
    }
    Rules::PushBoolean(state, true);
    Rules::PushVector3(state, point);
    Rules::PushVector3(state, normal);
    Rules::PushNumber(state, distance);
    return 8;
}

// The nearest sensor that the ray meets within its length. The scene answers the squared distance from the start
// (0 from inside a sensor) along the whole segment, which is the direction's length times nRayLength: a hit past
// nRayLength itself is a miss.
enum SensorFilter { kAnySensor, kSensorWithID, kSensorsInRange };

template <SensorFilter Filter>
int GetFirstHitSensor(lua_State* state) {
    // When the script asks for one particular ID, returning it would add nothing, so that row
    // gives only the object and distance. The other two rows push the ID that was met.
    const bool pushesID = Filter != kSensorWithID;
    const int zeros = pushesID ? 2 : 1;
    const float length = Rules::GetNumber(state, 8);
    Scene* scene = GetScene(state);
    Ray3 ray;
    if (!scene || !GetRay(state, ray)) return PushMiss(state, zeros);
    Object* object = nullptr;
    float squared = 0.0f;
    u8 id = 0;
    bool hit = false;
    // The filter is a template argument, so each instantiation follows one fixed case. Arguments 9
    // and 10 are touched only by the rows that have them, as the wanted ID or as the lower and
    // upper end of the range.
    switch (Filter) {
        case kAnySensor:
            hit = scene->GetFirstHitSensorObject(ray, object, squared, id);
            break;
        case kSensorWithID:
            hit = scene->GetFirstHitSensorObjectWithID(ray, object, squared, GetID(state, 9));
            break;
        case kSensorsInRange:
            hit = scene->GetFirstHitSensorObjectWithIDInRange(ray, object, squared, id, GetID(state, 9),
                                                              GetID(state, 10));
            break;
    }
    const float distance = std::sqrt(squared);
    // With direction (0, 0, 2) and nRayLength 5 the segment is 10 long. A sensor 7 away is found
    // by the scene, but 7 is more than 5, so the script gets a miss. A negative length always
    // misses, as no distance is below zero. The negated form also turns a NaN distance into a
    // miss.
    if (!hit || !(distance <= length)) return PushMiss(state, zeros);
    Rules::PushHandle(state, AIStack::kHandleTypeObject, object);
    Rules::PushNumber(state, distance);
    if (pushesID) Rules::PushUnsigned(state, id);
    return 1 + zeros;
}

int getFirstHitTerrainChunk(lua_State* state) {
    SceneDynamicsManager* dynamics = GetDynamics(state);
    const float length = Rules::GetNumber(state, 8);
    Ray3 ray;
    u32 chunk = 0;
    Vector3 point, normal;
    float distance = 0.0f;
    u8 surface = 0;
    // The segment runs the direction's length times nRayLength: a hit beyond nRayLength itself is dropped.
    if (!dynamics || !GetRay(state, ray) ||
        !dynamics->LaunchRayOnTerrainStaticGeom(ray, chunk, point, normal, distance, surface) ||
        !(distance <= length)) {
        return PushMiss(state, 2);
    }
    // The chunk is pushed as a number and not as a handle. Chunk 0 is a real hit: a script should
    // test for nil, and since Lua counts 0 as true a plain truth test works too.
    Rules::PushUnsigned(state, chunk);
    Rules::PushNumber(state, distance);
    Rules::PushUnsigned(state, surface);
    return 3;
}

}  // namespace

// ---------------------------------------------------------------------------
// Terrain

namespace {

// The scene's terrain, or null on a bad handle or in a scene without one.
Terrain* GetTerrain(lua_State* state) {
    Scene* scene = GetScene(state);
    return scene ? scene->pTerrain : nullptr;
}

// The terrain's vegetation layer that the second argument names, or null when there is none.
TerrainVegetationLayer* GetVegetationLayer(lua_State* state, u32& index) {
    // Returns a pointer into the terrain's layer array, to be used at once and not kept. The index
    // is also handed back for the caller that must address the layer by number, and means
    // something only if the result is not null.
    Terrain* terrain = GetTerrain(state);
    return terrain && GetIndex(state, 2, terrain->aVegetationLayers.GetCount(), index)
               ? &terrain->aVegetationLayers[index]
               : nullptr;
}

// Gives nil when the terrain has no height at x, z, when there is no terrain and on a bad handle.
// Scripts must test for it, because 0 is an ordinary height.
int getTerrainHeight(lua_State* state) {
    const Terrain* terrain = GetTerrain(state);
    float height = 0.0f;
    if (terrain && terrain->GetHeight(Rules::GetNumber(state, 2), Rules::GetNumber(state, 3), height)) {
        Rules::PushNumber(state, height);
    } else {
        lua_pushnil(state);
    }
    return 1;
}

int getTerrainNormal(lua_State* state) {
    const Terrain* terrain = GetTerrain(state);
    // Left as it is outside the terrain.
    Vector3 normal(0.0f, 1.0f, 0.0f);
    if (terrain) terrain->GetNormal(Rules::GetNumber(state, 2), Rules::GetNumber(state, 3), normal);
    return Rules::PushVector3(state, normal);
}

// The -1 stands for a missing terrain or a bad handle, so it is not mistaken for loading progress
// of 0.
int getTerrainStatus(lua_State* state) {
    const Terrain* terrain = GetTerrain(state);
    Rules::PushNumber(state, terrain ? terrain->GetLoadingProgress() : -1.0f);
    return 1;
}

int setTerrainTextureFilteringMode(lua_State* state) {
    if (Terrain* terrain = GetTerrain(state)) terrain->SetTextureFilteringMode(GetMode(state, 2));
    return 0;
}

int setTerrainLODSwitchThreshold(lua_State* state) {
    if (Terrain* terrain = GetTerrain(state)) terrain->SetNodeScreenSizeThreshold(Rules::GetNumber(state, 2));
    return 0;
}

// The count is read as unsigned, so -1 becomes 4294967295, the largest count the field can take.
int setTerrainVegetationLayerMaxVisibleInstances(lua_State* state) {
    u32 index = 0;
    if (TerrainVegetationLayer* layer = GetVegetationLayer(state, index))
        layer->iMaxVisibleInstances = Rules::GetUnsignedInteger(state, 3);
    return 0;
}

// The layer stores the opposite of what the script passes: bVisible true clears the hidden flag
// and false sets it. The other flag bits are kept. The cast is there because the complement is
// computed as an int and has to be brought back to the width of the flags.
int setTerrainVegetationLayerVisible(lua_State* state) {
    u32 index = 0;
    TerrainVegetationLayer* layer = GetVegetationLayer(state, index);
    if (!layer) return 0;
    if (Rules::GetBoolean(state, 3)) layer->iFlags &= u8(~TerrainVegetationLayer::kFlagHidden);
    else layer->iFlags |= TerrainVegetationLayer::kFlagHidden;
    return 0;
}

// A layer was found only if the terrain exists, and GetTerrain reads the same handle again, so its
// result can be used here without a null test.
int setTerrainVegetationLayerTextureFilteringMode(lua_State* state) {
    u32 index = 0;
    if (GetVegetationLayer(state, index))
        GetTerrain(state)->SetVegetationLayerGrassTextureFilteringModeAt(index, GetMode(state, 3));
    return 0;
}

int getTerrainVegetationLayerCount(lua_State* state) {
    const Terrain* terrain = GetTerrain(state);
    Rules::PushUnsigned(state, terrain ? terrain->aVegetationLayers.GetCount() : 0);
    return 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Dynamics, pause and rendering quality

namespace {

int setDynamicsTimeStep(lua_State* state) {
    // The manager refuses a step that is not a positive finite number, keeping the one it had: the fixed-step
    // loop would otherwise never end.
    if (SceneDynamicsManager* dynamics = GetDynamics(state)) dynamics->SetFixedTimeStep(Rules::GetNumber(state, 2));
    return 0;
}

// On a bad handle this gives the default step and not 0, because 0 is not a step that a manager
// would accept. A script that divides by the result thus still gets a sensible number.
int getDynamicsTimeStep(lua_State* state) {
    const SceneDynamicsManager* dynamics = GetDynamics(state);
    Rules::PushNumber(state, dynamics ? dynamics->GetFixedTimeStep() : SceneDynamicsManager::kDefaultFixedTimeStep);
    return 1;
}

int setDynamicsIterationsPerStep(lua_State* state) {
    if (SceneDynamicsManager* dynamics = GetDynamics(state))
        dynamics->SetIterationsPerStep(Rules::GetUnsignedInteger(state, 2));
    return 0;
}

// Follows the same rule as the time step: without a manager the script gets the default count.
int getDynamicsIterationsPerStep(lua_State* state) {
    const SceneDynamicsManager* dynamics = GetDynamics(state);
    Rules::PushUnsigned(state,
                        dynamics ? dynamics->GetIterationsPerStep() : SceneDynamicsManager::kDefaultIterationsPerStep);
    return 1;
}

int setPaused(lua_State* state) {
    if (Scene* scene = GetScene(state)) scene->SetPaused(Rules::GetBoolean(state, 2));
    return 0;
}

// A shadow distance; on a bad handle the largest finite float, which limits nothing.
template <float Scene::*Member>
int GetShadowDistance(lua_State* state) {
    const Scene* scene = GetScene(state);
    Rules::PushNumber(state, scene ? scene->*Member : FLT_MAX);
    return 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Records

const ScriptAPIFunctionDesc AIScriptAPI_Scene::aTheFunctions[] = {
    {"getName", AIScriptAPI_Scene_getName, "sName", "hScene", "", 0},
    {"getUserCount", AIScriptAPI_Scene_getUserCount, "nCount", "hScene", "", 0},
    {"getUserAt", AIScriptAPI_Scene_getUserAt, "hUser", "hScene, nIndex", "", 0},
    {"sendEventToAllUsers", AIScriptAPI_Scene_sendEventToAllUsers, "", "hScene, sAIModel, sEvent, ...", "", 0},
    {"getTaggedObjectCount", AIScriptAPI_Scene_getTaggedObjectCount, "nCount", "hScene", "", 0},
    {"getTaggedObjectAt", AIScriptAPI_Scene_getTaggedObjectAt, "hObject", "hScene, nIndex", "", 0},
    {"getTaggedObjectTagAt", AIScriptAPI_Scene_getTaggedObjectTagAt, "sTag", "hScene, nIndex", "", 0},
    {"getTaggedObject", AIScriptAPI_Scene_getTaggedObject, "hObject", "hScene, sTag", "", 0},
    {"getObjectTag", AIScriptAPI_Scene_getObjectTag, "sTag", "hScene, hObject", "", 0},
    {"setRuntimeObjectTag", AIScriptAPI_Scene_setRuntimeObjectTag, "bOK", "hScene, hObject, sTag", "", 0},
    {"createRuntimeObject", AIScriptAPI_Scene_createRuntimeObject, "hObject", "hScene, sModel", "", 0},
    {"destroyRuntimeObject", AIScriptAPI_Scene_destroyRuntimeObject, "", "hScene, hObject", "", 0},
    {"combineRuntimeObjectsGroup", AIScriptAPI_Scene_combineRuntimeObjectsGroup, "hObject", "hScene, hGroupObject", "", 0},
    {"setBackgroundColor", SetStoredColor<&Scene::oBackgroundColor>, "", "hScene, r, g, b", "", 0},
    {"getBackgroundColor", GetStoredColor<&Scene::oBackgroundColor>, "r, g, b", "hScene", "", 0},
    {"setBackgroundTexture", setBackgroundTexture, "", "hScene, sTexture", "", 0},
    {"setBackgroundTextureUVOffset", setBackgroundTextureUVOffset, "", "hScene, nOffsetU, nOffsetV", "", 0},
    {"setBackgroundTextureUVScale", setBackgroundTextureUVScale, "", "hScene, nScaleU, nScaleV", "", 0},
    {"setBackgroundTextureAddressingMode", setBackgroundTextureAddressingMode, "", "hScene, kAddressingModeU, kAddressingModeV", "", 0},
    {"setBackgroundTextureFilteringMode", setBackgroundTextureFilteringMode, "", "hScene, kFilteringMode", "", 0},
    {"setSkyBoxColor", CallColorSetter<&Scene::SetSkyBoxColor>, "", "hScene, r, g, b", "", 0},
    {"getSkyBoxColor", GetStoredColor<&Scene::oSkyBoxColor>, "r, g, b", "hScene", "", 0},
    {"setSkyBoxFaceMap", setSkyBoxFaceMap, "", "hScene, kFace, sMapName", "", 0},
    {"setAmbientColor", SetStoredColor<&Scene::oAmbientColor>, "", "hScene, r, g, b", "", 0},
    {"getAmbientColor", GetStoredColor<&Scene::oAmbientColor>, "r, g, b", "hScene", "", 0},
    {"setShadowAmbientColor", SetStoredColor<&Scene::oShadowAmbientColor>, "", "hScene, r, g, b", "", 0},
    {"getShadowAmbientColor", GetStoredColor<&Scene::oShadowAmbientColor>, "r, g, b", "hScene", "", 0},
    {"setFogDensity", SetSceneFloat<&Scene::fFogDensity>, "", "hScene, nDensity", "", 0},
    {"getFogDensity", GetSceneFloat<&Scene::fFogDensity>, "nDensity", "hScene", "", 0},
    {"setFogColor", SetStoredColor<&Scene::oFogColor>, "", "hScene, r, g, b", "", 0},
    {"getFogColor", GetStoredColor<&Scene::oFogColor>, "r, g, b", "hScene", "", 0},
    {"createOcean", createOcean, "bOK", "hScene, nGridSize, nUnitSize, nWavesTiling", "", 0},
    {"destroyOcean", destroyOcean, "", "hScene", "", 0},
    {"setOceanWavesAmplitude", SetSceneFloat<&Scene::fOceanWavesAmplitude>, "", "hScene, nAmplitude", "", 0},
    {"getOceanWavesAmplitude", GetSceneFloat<&Scene::fOceanWavesAmplitude>, "nAmplitude", "hScene", "", 0},
    {"setOceanWavesMeanHeight", setOceanWavesMeanHeight, "", "hScene, nHeight", "", 0},
    {"getOceanWavesMeanHeight", getOceanWavesMeanHeight, "nHeight", "hScene", "", 0},
    {"setOceanWavesFrequency", SetSceneFloat<&Scene::fOceanWavesFrequency>, "", "hScene, nFrequency", "", 0},
    {"getOceanWavesFrequency", GetSceneFloat<&Scene::fOceanWavesFrequency>, "nFrequency", "hScene", "", 0},
    {"setOceanUnderwaterFogDensity", CallOceanSetter<&Scene::SetOceanUnderwaterFogDensity>, "", "hScene, nDensity", "", 0},
    {"getOceanUnderwaterFogDensity", GetSceneFloat<&Scene::fOceanUnderwaterFogDensity>, "nDensity", "hScene", "", 0},
    {"setOceanUnderwaterFogColor", setOceanUnderwaterFogColor, "", "hScene, r, g, b", "", 0},
    {"getOceanUnderwaterFogColor", getOceanUnderwaterFogColor, "r, g, b", "hScene", "", 0},
    {"setOceanSurfaceColor", setOceanSurfaceColor, "", "hScene, r, g, b", "", 0},
    {"getOceanSurfaceColor", getOceanSurfaceColor, "r, g, b", "hScene", "", 0},
    {"setOceanSurfaceColorFactor", setOceanSurfaceColorFactor, "", "hScene, nFactor", "", 0},
    {"getOceanSurfaceColorFactor", getOceanSurfaceColorFactor, "nFactor", "hScene", "", 0},
    {"setOceanSurfaceColorMaxDistance", setOceanSurfaceColorMaxDistance, "", "hScene, nDistance", "", 0},
    {"getOceanSurfaceColorMaxDistance", getOceanSurfaceColorMaxDistance, "nDistance", "hScene", "", 0},
    {"getOceanHeight", getOceanHeight, "nHeight", "hScene, x, z", "", 0},
    {"getOceanNormal", getOceanNormal, "i, j, k", "hScene, x, z", "", 0},
    {"setOceanFoamMap", setOceanFoamMap, "", "hScene, sMapName", "", 0},
    {"setOceanFoamMapTiling", CallOceanSetter<&Scene::SetOceanFoamMapTiling>, "", "hScene, nValue", "", 0},
    {"getOceanFoamMapTiling", GetSceneFloat<&Scene::fOceanFoamMapTiling>, "nValue", "hScene", "", 0},
    {"setOceanNormalMapTiling", CallOceanSetter<&Scene::SetOceanNormalMapTiling>, "", "hScene, nValue", "", 0},
    {"getOceanNormalMapTiling", GetSceneFloat<&Scene::fOceanNormalMapTiling>, "nValue", "hScene", "", 0},
    {"setOceanReflectionNoiseScale", SetSceneFloat<&Scene::fOceanReflectionNoiseScale>, "", "hScene, nScale", "", 0},
    {"getOceanReflectionNoiseScale", GetSceneFloat<&Scene::fOceanReflectionNoiseScale>, "nScale", "hScene", "", 0},
    {"setOceanRefractionNoiseScale", SetSceneFloat<&Scene::fOceanRefractionNoiseScale>, "", "hScene, nScale", "", 0},
    {"getOceanRefractionNoiseScale", GetSceneFloat<&Scene::fOceanRefractionNoiseScale>, "nScale", "hScene", "", 0},
    {"setOceanFresnelPower", SetSceneFloat<&Scene::fOceanFresnelPower>, "", "hScene, nPower", "", 0},
    {"getOceanFresnelPower", GetSceneFloat<&Scene::fOceanFresnelPower>, "nPower", "hScene", "", 0},
    {"setOceanFresnelBias", SetSceneFloat<&Scene::fOceanFresnelBias>, "", "hScene, nBias", "", 0},
    {"getOceanFresnelBias", GetSceneFloat<&Scene::fOceanFresnelBias>, "nBias", "hScene", "", 0},
    {"setOceanReflectorBias", CallOceanSetter<&Scene::SetOceanReflectorOffset>, "", "hScene, nBias", "", 0},
    {"getOceanReflectorBias", GetSceneFloat<&Scene::fOceanReflectorOffset>, "nBias", "hScene", "", 0},
    {"setColorLevels", SetColorFilter<kLevels>, "", "hScene, r, g, b, nFactor", "", 0},
    {"getColorLevels", GetColorFilter<kLevels>, "r, g, b, nFactor", "hScene", "", 0},
    {"setColorSaturation", SetColorFilter<kSaturation>, "", "hScene, r, g, b, nFactor", "", 0},
    {"getColorSaturation", GetColorFilter<kSaturation>, "r, g, b, nFactor", "hScene", "", 0},
    {"setColorContrast", CallFloatSetter<&Scene::SetContrastMaster>, "", "hScene, nContrast", "", 0},
    {"getColorContrast", GetSceneFloat<&Scene::fContrastMaster>, "nContrast", "hScene", "", 0},
    {"setMonochromeFilter", SetColorFilter<kMonochrome>, "", "hScene, r, g, b, nFactor", "", 0},
    {"getMonochromeFilter", GetColorFilter<kMonochrome>, "r, g, b, nFactor", "hScene", "", 0},
    {"setBloomIntensity", CallFloatSetter<&Scene::SetBloomExposure>, "", "hScene, nIntensity", "", 0},
    {"getBloomIntensity", GetSceneFloat<&Scene::fBloomExposure>, "nIntensity", "hScene", "", 0},
    {"setBloomThreshold", CallFloatSetter<&Scene::SetBloomThreshold>, "", "hScene, nThreshold", "", 0},
    {"getBloomThreshold", GetSceneFloat<&Scene::fBloomThreshold>, "nThreshold", "hScene", "", 0},
    {"setBloomColoring", CallFloatSetter<&Scene::SetBloomColoring>, "", "hScene, nColoring", "", 0},
    {"getBloomColoring", GetSceneFloat<&Scene::fBloomColoring>, "nColoring", "hScene", "", 0},
    {"setBloomMotionBlurFactor", CallFloatSetter<&Scene::SetBloomMotionBlur>, "", "hScene, nFactor", "", 0},
    {"getBloomMotionBlurFactor", GetSceneFloat<&Scene::fBloomMotionBlur>, "nFactor", "hScene", "", 0},
    {"getObjectCount", AIScriptAPI_Scene_getObjectCount, "nCount", "hScene", "", 0},
    {"getObjectAt", AIScriptAPI_Scene_getObjectAt, "hObject", "hScene, nIndex", "", 0},
    {"getFirstHitCollider", (GetFirstHitCollider<false, false>), "hHitObject, nHitDist, nHitSurfaceID", "hScene, nRayPosX, nRayPosY, nRayPosZ, nRayDirX, nRayDirY, nRayDirZ, nRayLength", "", 0},
    {"getFirstHitColliderEx", (GetFirstHitCollider<false, true>), "hHitObject, nHitDist, nHitSurfaceID, x, y, z, i, j, k", "hScene, nRayPosX, nRayPosY, nRayPosZ, nRayDirX, nRayDirY, nRayDirZ, nRayLength", "", 0},
    {"getFirstHitColliderWithID", (GetFirstHitCollider<true, false>), "hHitObject, nHitDist", "hScene, nRayPosX, nRayPosY, nRayPosZ, nRayDirX, nRayDirY, nRayDirZ, nRayLength, nSurfaceID", "", 0},
    {"getFirstHitColliderWithIDEx", (GetFirstHitCollider<true, true>), "hHitObject, nHitDist, x, y, z, i, j, k", "hScene, nRayPosX, nRayPosY, nRayPosZ, nRayDirX, nRayDirY, nRayDirZ, nRayLength, nSurfaceID", "", 0},
    {"getFirstHitSensor", GetFirstHitSensor<kAnySensor>, "hHitObject, nHitDist, nHitSensorID", "hScene, nRayPosX, nRayPosY, nRayPosZ, nRayDirX, nRayDirY, nRayDirZ, nRayLength", "", 0},
    {"getFirstHitSensorWithID", GetFirstHitSensor<kSensorWithID>, "hHitObject, nHitDist", "hScene, nRayPosX, nRayPosY, nRayPosZ, nRayDirX, nRayDirY, nRayDirZ, nRayLength, nSensorID", "", 0},
    {"getFirstHitSensorWithIDInRange", GetFirstHitSensor<kSensorsInRange>, "hHitObject, nHitDist, nHitSensorID", "hScene, nRayPosX, nRayPosY, nRayPosZ, nRayDirX, nRayDirY, nRayDirZ, nRayLength, nMinSensorID, nMaxSensorID", "", 0},
    {"getFirstHitTerrainChunk", getFirstHitTerrainChunk, "nHitChunk, nHitDist, nHitSurfaceID", "hScene, nRayPosX, nRayPosY, nRayPosZ, nRayDirX, nRayDirY, nRayDirZ, nRayLength", "", 0},
    {"getTerrainHeight", getTerrainHeight, "nHeight", "hScene, x, z", "", 0},
    {"getTerrainNormal", getTerrainNormal, "i, j, k", "hScene, x, z", "", 0},
    {"getTerrainStatus", getTerrainStatus, "nStatus", "hScene", "", 0},
    {"setTerrainTextureFilteringMode", setTerrainTextureFilteringMode, "", "hScene, kFilteringMode", "", 0},
    {"setTerrainLODSwitchThreshold", setTerrainLODSwitchThreshold, "", "hScene, nThreshold", "", 0},
    {"setTerrainVegetationLayerMaxVisibleInstances", setTerrainVegetationLayerMaxVisibleInstances, "", "hScene, nLayer, nCount", "", 0},
    {"setTerrainVegetationLayerVisible", setTerrainVegetationLayerVisible, "", "hScene, nLayer, bVisible", "", 0},
    {"setTerrainVegetationLayerTextureFilteringMode", setTerrainVegetationLayerTextureFilteringMode, "", "hScene, nLayer, kFilteringMode", "", 0},
    {"getTerrainVegetationLayerCount", getTerrainVegetationLayerCount, "nCount", "hScene", "", 0},
    {"setDynamicsTimeStep", setDynamicsTimeStep, "", "hScene, nTimeStep", "", 0},
    {"getDynamicsTimeStep", getDynamicsTimeStep, "nTimeStep", "hScene", "", 0},
    {"setDynamicsIterationsPerStep", setDynamicsIterationsPerStep, "", "hScene, nIterations", "", 0},
    {"getDynamicsIterationsPerStep", getDynamicsIterationsPerStep, "nIterations", "hScene", "", 0},
    {"setPaused", setPaused, "", "hScene, bPaused", "", 0},
    {"setPerPixelLightingMinScreenSize", SetSceneFloat<&Scene::fPerPixelLightingMinScreenSize>, "", "hScene, nSize", "", 0},
    {"getPerPixelLightingMinScreenSize", GetSceneFloat<&Scene::fPerPixelLightingMinScreenSize>, "nSize", "hScene", "", 0},
    {"setNormalMappingMinScreenSize", SetSceneFloat<&Scene::fNormalMappingMinScreenSize>, "", "hScene, nSize", "", 0},
    {"getNormalMappingMinScreenSize", GetSceneFloat<&Scene::fNormalMappingMinScreenSize>, "nSize", "hScene", "", 0},
    {"setNormalMappingFadeScreenSize", SetSceneFloat<&Scene::fNormalMappingFadeScreenSize>, "", "hScene, nSize", "", 0},
    {"getNormalMappingFadeScreenSize", GetSceneFloat<&Scene::fNormalMappingFadeScreenSize>, "nSize", "hScene", "", 0},
    {"setSpecularLightingMinScreenSize", SetSceneFloat<&Scene::fSpecularLightingMinScreenSize>, "", "hScene, nSize", "", 0},
    {"getSpecularLightingMinScreenSize", GetSceneFloat<&Scene::fSpecularLightingMinScreenSize>, "nSize", "hScene", "", 0},
    {"setSpecularLightingFadeScreenSize", SetSceneFloat<&Scene::fSpecularLightingFadeScreenSize>, "", "hScene, nSize", "", 0},
    {"getSpecularLightingFadeScreenSize", GetSceneFloat<&Scene::fSpecularLightingFadeScreenSize>, "nSize", "hScene", "", 0},
    {"setDynamicShadowsFadeDistance", SetSceneFloat<&Scene::fDynamicShadowsFadeDistance>, "", "hScene, nDistance", "", 0},
    {"getDynamicShadowsFadeDistance", GetShadowDistance<&Scene::fDynamicShadowsFadeDistance>, "nDistance", "hScene", "", 0},
    {"setDynamicShadowsMaxDistance", SetSceneFloat<&Scene::fDynamicShadowsMaxDistance>, "", "hScene, nDistance", "", 0},
    {"getDynamicShadowsMaxDistance", GetShadowDistance<&Scene::fDynamicShadowsMaxDistance>, "nDistance", "hScene", "", 0},
    {"launchRay", launchRay, "bHit, x, y, z, i, j, k, d", "hScene, nRayPosX, nRayPosY, nRayPosZ, nRayDirX, nRayDirY, nRayDirZ, nRayLength", "", 1},
    {},
};

// The sky box values are indexes into kFaceSetters in setSkyBoxFaceMap, so the two must be changed
// together: kSkyBoxFaceFront is 0 and selects the negative Z texture there. The addressing and
// filtering values are handed to the scene as they are, so they must match what its setters
// expect. The empty record at the end closes the table.
const ScriptAPIConstantDesc AIScriptAPI_Scene::aTheConstants[] = {
    ScriptAPIConstantDesc::Number("kAddressingModeClamp", 1),
    ScriptAPIConstantDesc::Number("kAddressingModeRepeat", 0),
    ScriptAPIConstantDesc::Number("kFilteringModeNearest", 0),
    ScriptAPIConstantDesc::Number("kFilteringModeBilinear", 1),
    ScriptAPIConstantDesc::Number("kFilteringModeTrilinear", 2),
    ScriptAPIConstantDesc::Number("kSkyBoxFaceFront", 0),
    ScriptAPIConstantDesc::Number("kSkyBoxFaceRight", 1),
    ScriptAPIConstantDesc::Number("kSkyBoxFaceBack", 2),
    ScriptAPIConstantDesc::Number("kSkyBoxFaceLeft", 3),
    ScriptAPIConstantDesc::Number("kSkyBoxFaceTop", 4),
    ScriptAPIConstantDesc::Number("kSkyBoxFaceBottom", 5),
    {},
};
// The record tables are static members of the class, so they do not depend on this object having
// been constructed.
AIScriptAPI_Scene oAIScriptAPI_Scene;

}  // namespace EngineCore
}  // namespace Veltane
