/*
 * Tests how a group block owns, moves, saves, copies and measures its member objects. A member has
 * one parent at a time and the group holds one reference to it, so the tests compare reference
 * counts and finish some cases by checking that the shared factory has no object left in use.
 * Saving filters the members while copying takes them all, and both descend into nested groups.
 * Boxes are read only after an update of the whole tree.
 */
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectGroupAttributes.h"

#include "EngineCore/HighLevel/Object/ObjectRecordTestSupport.h"
#include "EngineCore/HighLevel/Scene/SceneTestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace Veltane::EngineCore;
using namespace ObjectRecordTest;
using ObjectTest::NewObject;

ObjectGroupAttributes* GroupOf(const Object* object) { return object->GetGroupAttributes(); }

// Takes a snapshot in list order so that a whole membership can be compared at once. The pointers
// carry no references, so they are valid only while something else keeps the members alive.
std::vector<Object*> Members(const Object* group) {
    std::vector<Object*> members;
    for (u32 i = 0; i < GroupOf(group)->GetSubObjectCount(); ++i) members.push_back(GroupOf(group)->GetSubObjectAt(i));
    return members;
}

TEST(ObjectGroupAttributes, MembershipRefusesCyclesAndMovesBetweenGroups) {
    Object* outer = NewObject(Object::kTypeGroup);
    Object* group = NewObject(Object::kTypeGroup);
    Object* member = NewObject(0);
    ASSERT_TRUE(GroupOf(outer)->AddSubObject(group, false));
    ASSERT_TRUE(GroupOf(group)->AddSubObject(member, false));
    // Read after the first add, so it already includes the group's reference. Re-adding the member
    // or moving it to another group must bring the count back to this same number.
    const u32 references = member->GetRefCount();
    EXPECT_TRUE(GroupOf(group)->AddSubObject(member, false)) << "re-adding a member";
    EXPECT_EQ(member->GetRefCount(), references);
    EXPECT_EQ(Members(group), std::vector<Object*>{member});

    EXPECT_FALSE(GroupOf(group)->AddSubObject(group, false)) << "itself";
    // The outer group already holds this one, so accepting it would close a loop of parents that a
    // walk up or down the tree could never leave.
    EXPECT_FALSE(GroupOf(group)->AddSubObject(outer, false)) << "its parent";
    EXPECT_EQ(Members(outer), std::vector<Object*>{group});

    // A member of another group leaves that group's list.
    Object* other = NewObject(Object::kTypeGroup);
    ASSERT_TRUE(GroupOf(other)->AddSubObject(member, false));
    EXPECT_TRUE(Members(group).empty());
    EXPECT_EQ(Members(other), std::vector<Object*>{member});
    EXPECT_EQ(member->pParent, other);
    EXPECT_EQ(member->GetRefCount(), references) << "one parent, one reference";
    // The member now belongs to the other group, so removing it from its former group reports
    // false.
    EXPECT_FALSE(GroupOf(group)->RemoveSubObject(member, false));
    other->Release();  // its block detaches the member, whose last reference that was
    member->Release();
    group->Release();
    outer->Release();
    // The factory is shared, so this also relies on objects made earlier having been released.
    EXPECT_EQ(ObjectTest::SharedFactory().GetUsedCount(), 0u);
}

TEST(ObjectGroupAttributes, AddingMovesMembersIntoTheGroupsScene) {
    SceneTest::SceneWorld world;
    Scene* there = new Scene;
    Object* group = NewObject(Object::kTypeGroup);
    Object* member = NewObject(0);
    ASSERT_TRUE(there->AddObject(member));
    ASSERT_TRUE(world.pScene->AddObject(group));
    // The member starts in one scene and the group in another, so joining the group has to take it
    // out of the first as well as put it into the second.
    ASSERT_TRUE(GroupOf(group)->AddSubObject(member, false));
    EXPECT_EQ(member->pScene, world.pScene) << "it follows the group into its scene";

    Object* loose = NewObject(Object::kTypeGroup);
    ASSERT_TRUE(GroupOf(loose)->AddSubObject(member, false));
    EXPECT_EQ(member->pScene, nullptr) << "a group in no scene takes it out of its scene";
    member->Release();
    loose->Release();
    group->Release();
    there->Release();
}

TEST(ObjectGroupAttributes, SavesOnlyWhatItOwnsAndCopiesDeeply) {
    Factories factories;
    Object* group = NewObject(Object::kTypeGroup, 1);
    Object* kept = NewLight(GFXLight::kLightTypePoint, 0x10203040u);
    Object* temporary = NewObject(0, 3);
    // The top bit of the id is what sets this member apart from the others; it has no temporary
    // flag, yet it is not saved.
    Object* runtime = NewObject(0, 0x80000004u);
    Object* inner = NewObject(Object::kTypeGroup, 5);
    Object* deep = NewObject(0, 6);
    temporary->iStatusFlags |= Object::kStatusTemporary;
    GroupOf(inner)->AddSubObject(deep, false);
    for (Object* o : {kept, temporary, runtime, inner}) GroupOf(group)->AddSubObject(o, false);
    // Drops the creator's references, which leaves the groups as the owners. The raw pointers stay
    // usable for comparison until the group is released near the end.
    for (Object* o : {kept, temporary, runtime, inner, deep}) o->Release();

    FileTest::MemoryFile file(true);
    ASSERT_TRUE(GroupOf(group)->Save(file));
    const ByteVector bytes = file.Bytes();
    ASSERT_GE(bytes.size(), 8u);
    // Bytes 0 to 3 hold the section length, so byte 4 is the low byte of the count. Of the four
    // members, only the light and the inner group are counted.
    EXPECT_EQ(bytes[4], 2u) << "temporary and runtime members are left out of the count";
    file.Rewind();
    Object* loaded = NewObject(Object::kTypeGroup);
    ASSERT_TRUE(GroupOf(loaded)->Load(file, Object::kRecordVersion));
    ASSERT_EQ(GroupOf(loaded)->GetSubObjectCount(), 2u);
    EXPECT_EQ(GroupOf(loaded)->GetSubObjectAt(1)->GetID(), 5u);
    // The inner group's own member comes back too, so a nested group is saved with its contents.
    EXPECT_EQ(GroupOf(GroupOf(loaded)->GetSubObjectAt(1))->GetSubObjectAt(0)->GetID(), 6u);
    loaded->Release();

    // An empty entry is skipped with its section.
    FileTest::MemoryFile gap(true);
    // The count says two entries, but the first section has length 0 and only the second holds a
    // record. The loaded group therefore ends with one member, fewer than the count.
    gap.Load(Bytes().Section(Bytes().U32(2).Section({}).Section(RecordBytes(RecordFields())).v).v);
    Object* skipping = NewObject(Object::kTypeGroup);
    EXPECT_TRUE(GroupOf(skipping)->Load(gap, Object::kRecordVersion));
    EXPECT_EQ(GroupOf(skipping)->GetSubObjectCount(), 1u);
    skipping->Release();

    Object* copy = NewObject(Object::kTypeGroup);
    copy->Copy(*group, false);
    const std::vector<Object*> copies = Members(copy);
    // Unlike saving, copying keeps the temporary and runtime members, so there are four here
    // against two in the record. Their order is kept, which is why index 3 is the inner group.
    ASSERT_EQ(copies.size(), 4u);
    EXPECT_EQ(LightOf(copies[0])->iColor, 0x10203040u);
    EXPECT_NE(copies[3], inner);
    ASSERT_EQ(GroupOf(copies[3])->GetSubObjectCount(), 1u);
    EXPECT_NE(GroupOf(copies[3])->GetSubObjectAt(0), deep) << "a deep copy";
    EXPECT_EQ(GroupOf(copies[3])->GetSubObjectAt(0)->pParent, copies[3]);
    // Both trees are released separately, and the used count reaches 0 only if the copy took no
    // lasting hold on the source's objects.
    group->Release();
    copy->Release();
    EXPECT_EQ(ObjectTest::SharedFactory().GetUsedCount(), 0u);
}

TEST(ObjectGroupAttributes, BoxIsTheUnionAndVisibilityStopsAtDirectMembers) {
    Object* group = NewObject(Object::kTypeGroup);
    Box box;
    EXPECT_FALSE(GroupOf(group)->ComputeBoundingBox(box)) << "no members, no box";
    Object* left = NewLight(GFXLight::kLightTypePoint, 0);
    Object* right = NewLight(GFXLight::kLightTypePoint, 0);
    Object* below = NewObject(0);
    left->oTransform.translation = Vector3(-5, 0, 0);
    right->oTransform.translation = Vector3(3, 2, 0);
    GroupOf(group)->AddSubObject(left, false);
    GroupOf(group)->AddSubObject(right, false);
    // The light also becomes a group, which places the next object one level deeper than the
    // direct members.
    right->CreateAttributes(Object::kTypeGroup);
    GroupOf(right)->AddSubObject(below, false);
    below->iStatusFlags |= Object::kStatusVisible;
    group->Update(true);
    ASSERT_TRUE(GroupOf(group)->ComputeBoundingBox(box));
    // Each light reaches 1 unit around its position: the left one spans x from -6 to -4, the right
    // one x from 2 to 4 and y from 1 to 3. The union takes the outermost value on each axis.
    EXPECT_EQ(box.min, Vector3(-6, -1, -1));
    EXPECT_EQ(box.max, Vector3(4, 3, 1));

    left->iStatusFlags |= Object::kStatusVisible;
    right->iStatusFlags |= Object::kStatusVisible;
    GroupOf(group)->SetAllSubObjectsVisible(false);
    EXPECT_FALSE(left->iStatusFlags & Object::kStatusVisible);
    EXPECT_FALSE(right->iStatusFlags & Object::kStatusVisible);
    EXPECT_TRUE(below->iStatusFlags & Object::kStatusVisible) << "deeper members keep their flag";
    // With the top group visible again, the cleared flag of the member in between is what hides
    // the deeper object.
    group->iStatusFlags |= Object::kStatusVisible;
    EXPECT_FALSE(below->IsVisible()) << "but are hidden through their parent";
    for (Object* o : {left, right, below, group}) o->Release();
}

}  // namespace
