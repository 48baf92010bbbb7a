// Particles, trails and curves through a recording device: the sorted lists,
// the device state and arguments of each call, and refused brackets.
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSfxAttributes.h"
#include "EngineCore/HighLevel/Rendering/RendererTestSupport.h"
#include "EngineCore/LowLevel/Graphics/GFXCurve.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrail.h"
#include "EngineCore/LowLevel/Graphics/GFXPolygonTrailInstance.h"
#include "EngineCore/LowLevel/Graphics/ParticleTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace RendererSfxTest {
using namespace RendererTest;
namespace {

// One call of the effects' device interface, with the state the device held at that moment.
struct SfxCall {
    std::string sName;
    // Kept without a type because the tests only compare addresses; it is never dereferenced here.
    const void* pWhat = nullptr;  // the trail, particle array or curve drawn
    u32 iCount = 0;
    GFXTexture* pTexture = nullptr;
    bool bAdditive = false, bObjectSpace = false, bFacingUp = false, bRotating = false;
    float fOpacity = 0.0f;
    Matrix44 mModel, mModelInv;
    bool bColorWrite = false, bDepthTest = false, bDepthWrite = false, bFog = false;
    GFXMaterial* pMaterial = nullptr;
    u32 iLights = 0, iProjectors = 0;
};

// Stands in for the device during effect draws. The overrides draw nothing: they log the call and
// answer, and the Begin calls answer with a flag that a test can turn off to refuse that kind.
struct RecordingSfxDevice : GFXDevice {
    // Copies the device state first, and the caller then fills in its own arguments through the
    // returned reference. That reference points into aCalls, so it must not be used after the next
    // Record, which may move the elements.
    SfxCall& Record(const char* name) {
        SfxCall call;
        call.sName = name;
        const InputDatas& in = oInputDatas;
        call.mModel = in.mModel, call.mModelInv = in.mModelInv;
        call.bColorWrite = in.bColorBufferWrite, call.bDepthTest = in.bDepthTest, call.bDepthWrite = in.bDepthWrite;
        call.bFog = in.bDrawFog;
        call.pMaterial = in.pMaterial;
        // Both light lists are added up, so a check for 0 means that no light of either kind is
        // left.
        call.iLights = in.aDirectionalLights.GetCount() + in.aPointLights.GetCount();
        call.iProjectors = in.aProjectors.GetCount();
        aCalls.push_back(call);
        return aCalls.back();
    }
    // The comma operator logs the call before giving the answer, so a refused bracket still shows
    // up in Names() as a Begin with no End.
    bool DrawParticlesBegin() override { return Record("DrawParticlesBegin"), bParticles; }
    bool DrawParticles(const GFXParticle* particles, u32 count, GFXTexture* texture, bool additive, bool objectSpace,
                       float opacity, bool facingUp, bool rotated) override {
        SfxCall& c = Record("DrawParticles");
        c.pWhat = particles, c.iCount = count, c.pTexture = texture, c.bAdditive = additive;
        c.bObjectSpace = objectSpace, c.fOpacity = opacity, c.bFacingUp = facingUp, c.bRotating = rotated;
        return true;
    }
    bool DrawParticlesEnd() override { return Record("DrawParticlesEnd"), true; }
    bool DrawTrailBegin() override { return Record("DrawTrailBegin"), bTrails; }
    bool DrawTrail(const GFXPolygonTrailInstance* trail, float opacity) override {
        SfxCall& c = Record("DrawTrail");
        c.pWhat = trail, c.fOpacity = opacity;
        return true;
    }
    bool DrawTrailEnd() override { return Record("DrawTrailEnd"), true; }
    bool DrawCurveBegin() override { return Record("DrawCurveBegin"), bCurves; }
    bool DrawCurve(const GFXCurve& curve, bool additive, float opacity) override {
        SfxCall& c = Record("DrawCurve");
        c.pWhat = &curve, c.bAdditive = additive, c.fOpacity = opacity;
        return true;
    }
    bool DrawCurveEnd() override { return Record("DrawCurveEnd"), true; }

    // Reduces the log to its names, so that a test can compare the whole sequence of calls in one
    // check.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const SfxCall& c : aCalls) names.push_back(c.sName);
        return names;
    }
    std::vector<SfxCall> aCalls;
    // All brackets are accepted by default; a test clears one flag to have the matching Begin
    // return false.
    bool bParticles = true, bTrails = true, bCurves = true;
};

// The cast is unchecked, so the object must have been added as kTypeSfx, as AddSfx does.
ObjectSfxAttributes* SfxOf(Object* object) {
    return static_cast<ObjectSfxAttributes*>(object->GetAttributes(Object::kTypeSfx));
}

// The renderer world drawing into the recording device, with particle systems and a trail to place on objects.
struct SfxPass : RendererWorld {
    // The base has already built the renderer, so only its device pointer is swapped. The
    // recording device needs the same render target, since the renderer now finds its state there.
    SfxPass() {
        pRenderer->pGFXDevice = &oSfxDevice;
        oSfxDevice.oInputDatas.pRenderTarget = pTarget;
        GFXPolygonTrail::Create(pTrail);
        pTrail->SetUseAutoStart(true);
        pTrail->SetSegmentMaxCount(8);
        pTrail->SetSegmentGenerationStep(0.01f);
        // Long against the 0.1 that AddTrail runs in total, so segments made there do not expire
        // before the draw.
        pTrail->SetSegmentLifeTime(10.0f);
    }
    // oSfxDevice is destroyed before the RendererWorld base, so the renderer must get oDevice back
    // here, or the base would be torn down with a pointer to a dead device. The systems and the
    // trail are released by hand because they are held as plain pointers.
    ~SfxPass() {
        pRenderer->pGFXDevice = &oDevice;
        oSfxDevice.oInputDatas.pRenderTarget = nullptr;
        for (GFXParticleSystem* system : aSystems) system->Release();
        pTrail->Release();
    }
    // A quiet system of that priority, kept until the end of the test.
    GFXParticleSystem* System(u8 priority, u32 flags = 0) {
        GFXParticleSystem* system = ParticleTestSupport::QuietSystem(4);
        system->SetPriority(priority);
        system->SetParticleUseAdditiveBlending(flags & GFXParticleSystem::kFlagAdditiveBlending);
        system->SetSystemUseObjectTransform(flags & GFXParticleSystem::kFlagObjectTransform);
        system->SetSystemUseFacingUpParticles(flags & GFXParticleSystem::kFlagFacingUpParticles);
        // The destructor releases what is listed here, so a test must not release the system
        // itself.
        aSystems.push_back(system);
        return system;
    }
    Object* AddSfx(const Vector3& position = Vector3(0, 0, -5)) {
        Object* object = oScene.Add(Object::kTypeSfx, Object::kStatusVisible, position);
        // Puts the object straight into the list that SortSfxObjects reads, so these tests depend
        // on no camera or culling.
        pRenderer->aSfxObjects.Add(object);
        return object;
    }
    // An emitter of the system on the object, with live particles unless `alive` is false.
    GFXParticleSystemInstance* AddEmitter(Object* object, GFXParticleSystem* system, bool alive = true) {
        GFXParticleSystemInstance* emitter = SfxOf(object)->CreateParticleEmitter(system);
        if (alive) {
            // Stops at the first frame that yields a particle and gives up after three, so that an
            // emitter that never starts fails the check below instead of looping forever.
            for (int i = 0; i < 3 && emitter->GetParticleCount() == 0; ++i) emitter->RunOneFrame(0.01f, nullptr);
            EXPECT_GT(emitter->GetParticleCount(), 0u);
        }
        return emitter;
    }
    // A trail on the object, with live segments unless `alive` is false.
    GFXPolygonTrailInstance* AddTrail(Object* object, bool alive = true) {
        GFXPolygonTrailInstance* trail = SfxOf(object)->CreatePolygonTrail(pTrail);
        if (alive) {
            // The trail needs segments to be sorted at all: one without any is left out of the
            // list.
            trail->RunOneFrame(0.05f);
            trail->RunOneFrame(0.05f);
            EXPECT_GT(trail->GetSegmentCount(), 0u);
        }
        return trail;
    }
    // Clears the log first, so Names() describes one draw only. The qualified call runs Renderer's
    // own version even if the renderer's class overrides it. It draws the lists of the last sort,
    // so a test must call SortSfxObjects beforehand, but may then draw several times.
    void Draw() {
        oSfxDevice.aCalls.clear();
        pRenderer->Renderer::DrawSfxObjects(nullptr, true);
    }

    RecordingSfxDevice oSfxDevice;
    std::vector<GFXParticleSystem*> aSystems;
    GFXPolygonTrail* pTrail = nullptr;
};

// Emitters and trails are both stored in pMeshInstance, so the tests compare that field as a bare
// address.
const void* InstanceIn(const RenderInfo& info) { return info.pMeshInstance; }

// ---------------------------------------------------------------------------------------------------------------
// Sorting

TEST(RendererSfxTest, SortingKeepsLiveInstancesByPriorityThenObjectWithTheirFade) {
    SfxPass w;
    Object* low = w.AddSfx();
    Object* high = w.AddSfx();
    Object* idle = w.AddSfx();
    // Priorities are handed out in neither rising nor falling order (10, 200, 255, then 100 and
    // 90), so an unsorted list could not pass. The idle system has the highest one and would come
    // first if it were wrongly kept.
    GFXParticleSystemInstance* lowEmitter = w.AddEmitter(low, w.System(10));
    GFXParticleSystemInstance* highEmitter = w.AddEmitter(high, w.System(200));
    w.AddEmitter(idle, w.System(255), false);  // nothing alive: no entry
    w.AddTrail(idle, false);

    // Trails on two objects, one of them with two: each object's trails side by side.
    Object* first = w.AddSfx();
    Object* second = w.AddSfx();
    GFXPolygonTrailInstance* a1 = w.AddTrail(first);
    GFXPolygonTrailInstance* b1 = w.AddTrail(second);
    // Created after the other object's trail, so the creation order is first, second, first, and
    // the expected order can only come from sorting.
    GFXPolygonTrailInstance* a2 = w.AddTrail(first);

    // Fades: a parent's distance clipping reaches a child without its own; the child's own comes first.
    Object* parent = w.oScene.Add(Object::kTypeGroup, Object::kStatusVisible);
    parent->iStatusFlags |= Object::kStatusDistanceClipping;
    // The child without the flag must get 0.5 from here. The one with its own 0.25 must keep
    // exactly that: the two are not multiplied, which would give 0.125.
    parent->fClippingOpacity = 0.5f;
    Object* child = w.AddSfx();
    child->SetParent(parent, true);
    Object* clippedChild = w.AddSfx();
    clippedChild->SetParent(parent, true);
    clippedChild->iStatusFlags |= Object::kStatusDistanceClipping;
    clippedChild->fClippingOpacity = 0.25f;
    GFXParticleSystemInstance* childEmitter = w.AddEmitter(child, w.System(100));
    GFXParticleSystemInstance* clippedEmitter = w.AddEmitter(clippedChild, w.System(90));

    ASSERT_TRUE(w.pRenderer->SortSfxObjects(nullptr));
    // These are references to the renderer's own lists, so the checks after the second sort see
    // its result without fetching them again.
    const Array<RenderInfo>& particles = w.pRenderer->aParticleRenderInfos;
    const Array<RenderInfo>& trails = w.pRenderer->aTrailRenderInfos;

    struct Expected {
        const void* pInstance;
        u16 iPriority;
        Object* pObject;
        float fOpacity;
    };
    const std::vector<Expected> expectedParticles = {
        {highEmitter, 200, high, 1.0f},
        {childEmitter, 100, child, 0.5f},
        {clippedEmitter, 90, clippedChild, 0.25f},
        {lowEmitter, 10, low, 1.0f},
    };
    // An assertion and not an expectation, because the loop below uses the same index for both
    // lists.
    ASSERT_EQ(particles.GetCount(), expectedParticles.size());
    for (u32 i = 0; i < particles.GetCount(); ++i) {
        const RenderInfo& r = particles[i];
        EXPECT_EQ(InstanceIn(r), expectedParticles[i].pInstance) << i;
        EXPECT_EQ(r.iPriority, expectedParticles[i].iPriority) << i;
        EXPECT_EQ(r.pObject, expectedParticles[i].pObject) << i;
        EXPECT_FLOAT_EQ(r.fOpacity, expectedParticles[i].fOpacity) << i;
        // Entries for effects leave the flags, material and subset at zero or null; only the
        // instance, object, priority and fade are filled in.
        EXPECT_EQ(r.iFlags, 0) << i;
        EXPECT_EQ(r.pMaterial, nullptr) << i;
        EXPECT_EQ(r.iSubset, 0u) << i;
    }

    ASSERT_EQ(trails.GetCount(), 3u);
    // Trails all get the same priority, 127, so among themselves the object decides the order.
    for (u32 i = 0; i < trails.GetCount(); ++i) EXPECT_EQ(trails[i].iPriority, 127) << i;
    // Objects of equal priority are ordered by address, which depends on the allocator. The test
    // therefore works out which of the two must come first: with first at the lower address it
    // leads the list and second closes it.
    const bool firstBefore = first < second;
    std::vector<const void*> order;
    for (u32 i = 0; i < trails.GetCount(); ++i) order.push_back(InstanceIn(trails[i]));
    EXPECT_EQ(trails[0].pObject, firstBefore ? first : second);
    EXPECT_EQ(trails[1].pObject, trails[firstBefore ? 0 : 1].pObject) << "one object's trails side by side";
    EXPECT_EQ(trails[2].pObject, firstBefore ? second : first);
    // The order of two trails on one object is left open, so the instances are only looked up, not
    // expected at a fixed place.
    EXPECT_TRUE(std::find(order.begin(), order.end(), a1) != order.end());
    EXPECT_TRUE(std::find(order.begin(), order.end(), a2) != order.end());
    EXPECT_TRUE(std::find(order.begin(), order.end(), b1) != order.end());

    // A new sort starts from empty lists.
    w.pRenderer->aSfxObjects.RemoveAll(false);
    // The emitters and trails are still alive, so the lists can only be empty because no object is
    // left to collect from. Sorting nothing still counts as success.
    ASSERT_TRUE(w.pRenderer->SortSfxObjects(nullptr));
    EXPECT_EQ(particles.GetCount(), 0u);
    EXPECT_EQ(trails.GetCount(), 0u);
}

TEST(RendererSfxTest, FadeOfAnObjectAndItsAncestors) {
    SfxPass w;
    // Null is accepted and means no fade, so a caller needs no check for a missing object.
    EXPECT_EQ(Renderer::ComputeFadeFactor(nullptr), 1.0f);
    Object* plain = w.AddSfx();
    EXPECT_EQ(Renderer::ComputeFadeFactor(plain), 1.0f);
    plain->fClippingOpacity = 0.3f;
    EXPECT_EQ(Renderer::ComputeFadeFactor(plain), 1.0f) << "without distance clipping the factor is not read";
    // The same 0.3 now counts: the flag alone decides whether the stored opacity is used.
    plain->iStatusFlags |= Object::kStatusDistanceClipping;
    EXPECT_FLOAT_EQ(Renderer::ComputeFadeFactor(plain), 0.3f);
}

// ---------------------------------------------------------------------------------------------------------------
// Drawing

bool IsIdentity(const Matrix44& m) { return m == Matrix44::Identity(); }

// No object is added and nothing is sorted, so both lists are empty. The state is set to the
// opposite of what the effect pass uses (colour writes and depth test off, depth writes and fog
// on, a material and a light), so a pass that set it up anyway would be noticed.
TEST(RendererSfxTest, EmptyListsTouchNothing) {
    SfxPass w;
    GFXDevice::InputDatas& in = w.oSfxDevice.oInputDatas;
    GFXMaterial* material = NewMaterial();
    w.oSfxDevice.SetMaterial(material);
    w.oSfxDevice.SetColorBufferAcces(false);
    w.oSfxDevice.SetDepthBufferAcces(false, true);
    in.bDrawFog = true;
    GFXLight light = GFXLight();
    light.cColor = 0xFFFFFFFFu;
    w.oSfxDevice.AddLight(&light);

    w.Draw();
    EXPECT_TRUE(w.oSfxDevice.aCalls.empty());
    EXPECT_EQ(in.pMaterial, material);
    EXPECT_FALSE(in.bColorBufferWrite);
    EXPECT_FALSE(in.bDepthTest);
    EXPECT_TRUE(in.bDepthWrite);
    EXPECT_TRUE(in.bDrawFog);
    EXPECT_EQ(in.aPointLights.GetCount() + in.aDirectionalLights.GetCount(), 1u);
    // The light is a local that goes away before w, which was declared first, so it is taken off
    // the device while it still exists. The material is likewise taken off before the test gives
    // up its reference.
    w.oSfxDevice.RemoveAllLights();
    w.oSfxDevice.SetMaterial(nullptr);
    material->Release();
}

TEST(RendererSfxTest, TrailsThenParticlesWithTheirStateMatricesAndArguments) {
    SfxPass w;
    Object* object = w.AddSfx(Vector3(1, 2, -5));
    // A turned and shifted object has a global matrix that differs from both the identity and its
    // inverse, so swapped or skipped matrices would fail the checks below.
    object->oTransform.SetRotation(Quaternion().SetAxisAngle(Vector3(0, 1, 0), 0.5f), kGlobalSpace);
    object->Update(true);
    GFXPolygonTrailInstance* trail = w.AddTrail(object);
    // Priority 200 against 100 fixes the draw order: this system is call 4 and the world-space one
    // call 5.
    GFXParticleSystem* local = w.System(200, GFXParticleSystem::kFlagObjectTransform |
                                                 GFXParticleSystem::kFlagAdditiveBlending);
    local->SetParticleRotationSpeed(2.0f / 255.0f);
    // The draw is expected to report rotating particles because of this value, so it must not have
    // been rounded down to 0. The second system gets no speed and is expected not to rotate.
    ASSERT_NE(local->GetParameters().iRotationSpeed, 0);
    GFXParticleSystem* world = w.System(100, GFXParticleSystem::kFlagFacingUpParticles);
    GFXParticleSystemInstance* localEmitter = w.AddEmitter(object, local);
    GFXParticleSystemInstance* worldEmitter = w.AddEmitter(object, world);
    // Has to be set before the sort, which writes the fade into every entry.
    object->iStatusFlags |= Object::kStatusDistanceClipping;
    object->fClippingOpacity = 0.5f;

    // Whatever the shapes left: a material, lights, a projector, fog, depth writes.
    GFXDevice::InputDatas& in = w.oSfxDevice.oInputDatas;
    GFXMaterial* material = NewMaterial();
    w.oSfxDevice.SetMaterial(material);
    w.oSfxDevice.SetDepthBufferAcces(false, true);
    w.oSfxDevice.SetColorBufferAcces(false);
    in.bDrawFog = true;
    GFXLight light = GFXLight();
    light.cColor = 0xFFFFFFFFu;
    w.oSfxDevice.AddLight(&light);
    const Matrix44 identity = Matrix44::Identity();
    // Only the projector's presence matters, as the check below is that none is left when the pass
    // begins; hence identity matrices and no texture.
    w.oSfxDevice.AddProjector(&identity, &identity, 0.0f, 1.0f, GFXMaterial::TextureMapType(0), nullptr, 0, 0);

    ASSERT_TRUE(w.pRenderer->SortSfxObjects(nullptr));
    w.Draw();
    // One bracket encloses all draws of a kind, so two emitters share a single Begin and End.
    EXPECT_EQ(w.oSfxDevice.Names(),
              (std::vector<std::string>{"DrawTrailBegin", "DrawTrail", "DrawTrailEnd", "DrawParticlesBegin",
                                        "DrawParticles", "DrawParticles", "DrawParticlesEnd"}));
    ASSERT_EQ(w.oSfxDevice.aCalls.size(), 7u);
    // The log copies the state at the moment of the call, so this shows that the state was ready
    // before the first bracket opened. This reference and those below point into aCalls and end
    // with the next w.Draw().
    const SfxCall& begin = w.oSfxDevice.aCalls[0];
    EXPECT_TRUE(begin.bColorWrite);
    EXPECT_TRUE(begin.bDepthTest);
    EXPECT_FALSE(begin.bDepthWrite);
    EXPECT_FALSE(begin.bFog);
    EXPECT_EQ(begin.pMaterial, nullptr);
    EXPECT_EQ(begin.iLights, 0u);
    EXPECT_EQ(begin.iProjectors, 0u);

    const SfxCall& drawnTrail = w.oSfxDevice.aCalls[1];
    EXPECT_EQ(drawnTrail.pWhat, trail);
    EXPECT_FLOAT_EQ(drawnTrail.fOpacity, 0.5f);
    EXPECT_TRUE(IsIdentity(drawnTrail.mModel) && IsIdentity(drawnTrail.mModelInv)) << "trails lie in world space";

    // Particles kept in object space need the object's matrix and its inverse on the device, along
    // with the flag in the call itself.
    const SfxCall& objectSpace = w.oSfxDevice.aCalls[4];
    EXPECT_EQ(objectSpace.pWhat, localEmitter->GetParticles());
    EXPECT_EQ(objectSpace.iCount, localEmitter->GetParticleCount());
    EXPECT_TRUE(objectSpace.mModel == object->oTransform.globalMatrix);
    EXPECT_TRUE(objectSpace.mModelInv == object->oTransform.inverseGlobalMatrix);
    EXPECT_TRUE(objectSpace.bAdditive);
    EXPECT_TRUE(objectSpace.bObjectSpace);
    EXPECT_FALSE(objectSpace.bFacingUp);
    EXPECT_TRUE(objectSpace.bRotating);
    EXPECT_FLOAT_EQ(objectSpace.fOpacity, 0.5f);

    const SfxCall& worldSpace = w.oSfxDevice.aCalls[5];
    EXPECT_EQ(worldSpace.pWhat, worldEmitter->GetParticles());
    // This draw follows the object-space one, so the identity here shows that the object's
    // matrices do not carry over to the next emitter.
    EXPECT_TRUE(IsIdentity(worldSpace.mModel) && IsIdentity(worldSpace.mModelInv));
    EXPECT_FALSE(worldSpace.bAdditive);
    EXPECT_FALSE(worldSpace.bObjectSpace);
    EXPECT_TRUE(worldSpace.bFacingUp);
    EXPECT_FALSE(worldSpace.bRotating);

    // A refused bracket skips its own kind only.
    w.oSfxDevice.bTrails = false;
    // Draws again without sorting, which works because drawing leaves the lists as they were.
    w.Draw();
    EXPECT_EQ(w.oSfxDevice.Names(), (std::vector<std::string>{"DrawTrailBegin", "DrawParticlesBegin", "DrawParticles",
                                                              "DrawParticles", "DrawParticlesEnd"}));
    w.oSfxDevice.bTrails = true;
    // Trails are accepted again, so the log holds their full bracket and then a lone
    // DrawParticlesBegin.
    w.oSfxDevice.bParticles = false;
    w.Draw();
    EXPECT_EQ(w.oSfxDevice.Names(),
              (std::vector<std::string>{"DrawTrailBegin", "DrawTrail", "DrawTrailEnd", "DrawParticlesBegin"}));
    w.oSfxDevice.SetMaterial(nullptr);
    material->Release();
}

// With no particles their bracket is not even opened, and the state still has to be set up for the
// trails, as the depth write check shows.
TEST(RendererSfxTest, TrailsAloneSetTheStateAndDrawOnlyTrails) {
    SfxPass w;
    Object* object = w.AddSfx();
    w.AddTrail(object);
    ASSERT_TRUE(w.pRenderer->SortSfxObjects(nullptr));
    w.Draw();
    EXPECT_EQ(w.oSfxDevice.Names(), (std::vector<std::string>{"DrawTrailBegin", "DrawTrail", "DrawTrailEnd"}));
    EXPECT_FALSE(w.oSfxDevice.aCalls[0].bDepthWrite);
}

TEST(RendererSfxTest, CurvesGetTheirObjectsMatrixAndFade) {
    SfxPass w;
    Object* parent = w.oScene.Add(Object::kTypeGroup, Object::kStatusVisible);
    parent->iStatusFlags |= Object::kStatusDistanceClipping;
    // The parent is a group with no curve of its own; its 0.4 must reach the turned shape, which
    // has no distance clipping itself.
    parent->fClippingOpacity = 0.4f;
    Object* turned = w.oScene.Add(Object::kTypeShape, Object::kStatusVisible, Vector3(3, 0, -5));
    turned->oTransform.SetRotation(Quaternion().SetAxisAngle(Vector3(0, 0, 1), 1.0f), kGlobalSpace);
    turned->SetParent(parent, true);
    turned->Update(true);
    Object* plain = w.oScene.Add(Object::kTypeShape, Object::kStatusVisible, Vector3(-3, 0, -5));
    GFXCurve first, second;
    // The list is filled by hand, in the order the draws are expected. Each entry holds only the
    // address of a local curve.
    w.pRenderer->aCurveRenderInfos.Add(CurveRenderInfo{turned, &first});
    w.pRenderer->aCurveRenderInfos.Add(CurveRenderInfo{plain, &second});

    // Cleared by hand because this test calls DrawCurves directly and not through Draw().
    w.oSfxDevice.aCalls.clear();
    EXPECT_TRUE(w.pRenderer->Renderer::DrawCurves(nullptr, true));
    ASSERT_EQ(w.oSfxDevice.Names(),
              (std::vector<std::string>{"DrawCurveBegin", "DrawCurve", "DrawCurve", "DrawCurveEnd"}));
    const SfxCall& a = w.oSfxDevice.aCalls[1];
    EXPECT_EQ(a.pWhat, &first);
    EXPECT_FALSE(a.bAdditive);
    EXPECT_FLOAT_EQ(a.fOpacity, 0.4f);
    EXPECT_TRUE(a.mModel == turned->oTransform.globalMatrix);
    EXPECT_TRUE(a.mModelInv == turned->oTransform.inverseGlobalMatrix);
    const SfxCall& b = w.oSfxDevice.aCalls[2];
    EXPECT_EQ(b.pWhat, &second);
    EXPECT_FLOAT_EQ(b.fOpacity, 1.0f);
    // The second curve has its own object's matrix, so the matrix is set anew for each entry and
    // not once for the pass.
    EXPECT_TRUE(b.mModel == plain->oTransform.globalMatrix);

    // A refused bracket draws no curve, and the pass still succeeds.
    w.oSfxDevice.bCurves = false;
    w.oSfxDevice.aCalls.clear();
    EXPECT_TRUE(w.pRenderer->Renderer::DrawCurves(nullptr, true));
    EXPECT_EQ(w.oSfxDevice.Names(), (std::vector<std::string>{"DrawCurveBegin"}));
    // The curves are locals that die before w, so their addresses must leave the renderer's list
    // first.
    w.pRenderer->aCurveRenderInfos.RemoveAll(false);
}

}  // namespace
}  // namespace RendererSfxTest
