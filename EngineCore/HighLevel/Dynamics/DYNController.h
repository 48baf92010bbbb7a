#pragma once

#include "EngineCore/LowLevel/Core/CategoryAllocated.h"
#include "EngineCore/LowLevel/Core/IntegerHashTable.h"
#include "EngineCore/LowLevel/Core/Quaternion.h"
#include "EngineCore/LowLevel/Core/Types.h"
#include "EngineCore/LowLevel/Core/Vector3.h"

struct dxBody;
struct dxGeom;
struct dxJoint;
struct dxSpace;
struct dxWorld;
struct dMass;

namespace Veltane {
namespace EngineCore {

class File;
class Object;

// The rigid body of one object: every setting of the body, and its body,
// geometry and mass in the physics library. It never steps anything itself:
// the scene's dynamics manager calls its hooks each frame and each fixed
// step. Settings reach the body lazily, each through its changed bit; between
// steps the object's transform is interpolated. Main thread only.
class DYNController : public CategoryAllocated<13> {
public:
    // Behaviour switches.
    enum BehaviourFlag : u16 {
        kDynamicsEnabled = 0x0002,
        kCollisionsEnabled = 0x0004,
        kRotationsEnabled = 0x0008,
        kGuardBoxEnabled = 0x0010,
        kGravityEnabled = 0x0020,
        kAutoIdleEnabled = 0x0040,
        kIdle = 0x0080,  // refreshed after every step from the body's state
    };
    // Changed bits: one per setting that must still reach the body.
    enum ChangedBit : u32 {
        kChangedMass = 0x00000001,
        kChangedFriction = 0x00000002,
        kChangedSoftness = 0x00000004,
        kChangedBounce = 0x00000008,
        kChangedBounceThreshold = 0x00000010,
        kChangedLinearDamping = 0x00000020,
        kChangedAngularDamping = 0x00000040,
        kChangedLinearSpeedLimit = 0x00000080,
        kChangedLinearVelocity = 0x00000100,
        kChangedMaxAngularSpeed = 0x00000200,
        kChangedAngularVelocity = 0x00000400,
        kChangedGuardBox = 0x00000800,
        kChangedDynamics = 0x00001000,
        kChangedCollisions = 0x00002000,
        kChangedRotations = 0x00004000,
        kChangedGuardBoxSwitch = 0x00008000,
        kChangedGravity = 0x00010000,
        kChangedAutoIdle = 0x00020000,
        kChangedAutoIdleLinearThreshold = 0x00040000,
        kChangedAutoIdleAngularThreshold = 0x00080000,
        kChangedAutoIdleTime = 0x00100000,
        kChangedIdle = 0x00200000,
        kChangedBody = 0x00400000,    // the body must be built
        kChangedJoints = 0x00800000,  // the joints must be built
        kChangedAll = 0xFFFFFFFF,
    };
    // Body kinds.
    enum BodyKind : u8 {
        kBodyNone = 0,
        kBodySphere = 1,
        kBodyBox = 2,
    };
    // A world position and rotation.
    struct Placement {
        Vector3 vTranslation;
        Quaternion qRotation;
    };

    // Joint kinds.
    enum JointKind : u8 {
        kJointBall = 1,
        kJointHinge = 2,
        kJointHinge2 = 3,
        kJointSlider = 4,
        kJointUniversal = 5,
    };
    // A joint that ties the body to another object's body, or to the world. Anchors (points) and axes
    // (directions) are kept in the owner's local frame; angles in radians; infinite stops mean no stop.
    // Values by kind: ball: anchor 0-2. Hinge: anchor 0-2, axis 3-5, low stop 6, high stop 7, stop ERP 8,
    // stop CFM 9. Hinge-2: anchor 0-2, axis 1 (steering) 3-5, axis 2 (wheel) 6-8, suspension ERP 9 and CFM 10,
    // axis 1 low stop 11, high stop 12, stop ERP 13, stop CFM 14, axis 2 motor speed 15 and power 16.
    // Slider: axis 0-2. Universal: anchor 0-2, axis 1 3-5, axis 2 6-8, axis 1 low stop 9, high stop 10,
    // stop ERP 11, stop CFM 12, axis 2 low stop 13, high stop 14, stop ERP 15, stop CFM 16.
    struct Joint {
        u8 iKind;
        u32 bParametersChanged;  // the limits and motor must still reach the solver joint
        u32 iOtherObjectID;      // the object of the second body, found in the owner's scene; 0: the world
        dxJoint* pODEJoint;      // null until built
        float aValues[17];
    };
    typedef IntegerHashTable<Joint, 13> JointTable;

    // The mass that makes a body kinematic: the largest finite float.
    static constexpr float kInfiniteMass = 3.4028235e38f;
    // Changed bits of a new controller: every setting, not the body nor the joints.
    static constexpr u32 kDefaultChangedBits = 0xFF3FFFFF;
    // Content bytes of the controller's section of an object record.
    static constexpr u32 kSectionSize = 123;
    // Object records of this version and later carry the settings.
    static constexpr u8 kFirstVersionWithSettings = 31;
    // A position coordinate whose magnitude reaches this is never handed to the physics library, which cannot
    // place such a body in its space.
    static constexpr float kFarthestCoordinate = 1e9f;

    // The defaults: an inert controller without body kind, with its mass record.
    DYNController();
    // Destroys the body and the geometry, and frees the mass record. Virtual so that a kind that records its calls
    // is destroyed whole.
    virtual ~DYNController();

    // Writes the controller's section of an object record; false when the file lost a write.
    bool Save(File& file);
    // Drops the body, then reads the section of an object record of `version` (settings only above version 30,
    // then every changed bit is set); false when the section cannot be entered or is too short for its fields,
    // the settings then unchanged.
    bool Load(File& file, u8 version);
    // Takes the settings of another controller and sets every changed bit; true.
    virtual bool Copy(const DYNController& other);
    // Returns the controller to rest: no velocity, force or placement, every changed bit set, no body; true.
    virtual bool Reinit();

    // Makes the body a sphere of radius |radius|; the body is rebuilt at the next simulated frame.
    void CreateSphereBody(float radius);
    // Makes the body a box of side lengths |size|; the body is rebuilt at the next simulated frame.
    void CreateBoxBody(const Vector3& size);

    // Builds the body and geometry when the body bit is set; true when a body was built.
    bool CreateODEBody(dxWorld* world, dxSpace* space);
    // Builds the joints still missing when the joint bit is set; true when one was built. The bit stays set while a
    // joint waits for the other object's body.
    bool CreateODEJoints(dxWorld* world, dxSpace* space);

    // Joint creation under `id`, tied to `other` (null: the world), with the kind's default geometry and limits,
    // built at the next simulated frame; false, nothing changed, without a body kind, for a taken id, or for the
    // owner itself as the other object.
    bool CreateBallJoint(u32 id, const Object* other);
    bool CreateHingeJoint(u32 id, const Object* other);
    bool CreateHinge2Joint(u32 id, const Object* other);
    bool CreateSliderJoint(u32 id, const Object* other);
    bool CreateUniversalJoint(u32 id, const Object* other);
    // Destroys the joint's solver joint and removes it; an unknown id does nothing.
    void RemoveJoint(u32 id);
    // Removes every joint, smallest id first.
    void RemoveAllJoints();
    // Returns the joint of that id, or null.
    const Joint* GetJoint(u32 id) const;
    const JointTable& GetJoints() const { return oJoints; }

    // Joint setters: an unknown id or a joint of another kind does nothing. Vectors are in the owner's local
    // frame; angles are clamped to [-pi, pi], ERP and CFM to [0, 1], the motor power to 0 and above.
    void SetBallJointAnchor(u32 id, const Vector3& v);
    void SetSliderJointAxis(u32 id, const Vector3& v);
    void SetHingeJointAnchor(u32 id, const Vector3& v);
    void SetHingeJointAxis(u32 id, const Vector3& v);
    void SetHingeJointAxisAngleLimitMin(u32 id, float f);
    void SetHingeJointAxisAngleLimitMax(u32 id, float f);
    void SetHingeJointAxisAngleLimitERP(u32 id, float f);
    void SetHingeJointAxisAngleLimitCFM(u32 id, float f);
    void SetHinge2JointAnchor(u32 id, const Vector3& v);
    void SetHinge2JointAxis1(u32 id, const Vector3& v);
    void SetHinge2JointAxis2(u32 id, const Vector3& v);
    void SetHinge2JointAxis1AngleLimitMin(u32 id, float f);
    void SetHinge2JointAxis1AngleLimitMax(u32 id, float f);
    void SetHinge2JointAxis1AngleLimitERP(u32 id, float f);
    void SetHinge2JointAxis1AngleLimitCFM(u32 id, float f);
    void SetHinge2JointAxis2MotorTargetSpeed(u32 id, float f);
    void SetHinge2JointAxis2MotorPower(u32 id, float f);
    void SetHinge2JointAxis1SuspensionERP(u32 id, float f);
    void SetHinge2JointAxis1SuspensionCFM(u32 id, float f);
    void SetUniversalJointAnchor(u32 id, const Vector3& v);
    void SetUniversalJointAxis1(u32 id, const Vector3& v);
    void SetUniversalJointAxis2(u32 id, const Vector3& v);
    void SetUniversalJointAxis1AngleLimitMin(u32 id, float f);
    void SetUniversalJointAxis1AngleLimitMax(u32 id, float f);
    void SetUniversalJointAxis1AngleLimitERP(u32 id, float f);
    void SetUniversalJointAxis1AngleLimitCFM(u32 id, float f);
    void SetUniversalJointAxis2AngleLimitMin(u32 id, float f);
    void SetUniversalJointAxis2AngleLimitMax(u32 id, float f);
    void SetUniversalJointAxis2AngleLimitERP(u32 id, float f);
    void SetUniversalJointAxis2AngleLimitCFM(u32 id, float f);
    // Hands the changed settings to the body, once per simulated frame.
    void UpdateBeforeODE();
    // Before a fixed step of `step` seconds: forces, and the end of the one-step force.
    void StepBeforeODE(float step);
    // After a fixed step: reads the body back, damps, limits and guards it, and computes the next placement.
    void StepAfterODE(float step);
    // Once per simulated frame after the last step: interpolates the object at `alpha` between the last two steps.
    void UpdateAfterODE(float alpha);
    // Moves the body to the object when somebody else moved the object.
    void UpdateODETransform();

    // Returns the body, or null.
    dxBody* GetODEBody() const { return pBody; }
    // Returns the geometry, or null.
    dxGeom* GetODEGeom() const { return pGeom; }

    // The physics library's quaternion (w, x, y, z) of an engine rotation: (−w, x, y, z).
    static void ToODEQuaternion(const Quaternion& rotation, double out[4]);
    // The engine rotation of a physics library quaternion (w, x, y, z): (x, y, z, −w).
    static Quaternion FromODEQuaternion(const double in[4]);

    Object* pOwner;                    // set by the object right after construction
    u32 iChangedBits;                  // ChangedBit
    u16 iBehaviourFlags;               // BehaviourFlag
    u8 iBodyKind;                      // BodyKind
    float fAutoIdleLinearThreshold;
    float fAutoIdleAngularThreshold;
    float fAutoIdleTime;               // seconds under both thresholds before the body rests
    float fMass;                       // kInfiniteMass: kinematic
    float fFriction;
    float fSoftness;                   // contact constraint force mixing
    float fBounce;
    float fBounceThreshold;
    Vector3 vLinearDamping;            // per second
    Vector3 vAngularDamping;           // per second
    float fTimeSinceLastContact;       // seconds
    Vector3 vBodySize;                 // sphere: x is the radius; box: the side lengths
    Vector3 vCenterOfGravityOffset;    // kept and reported, never simulated
    Vector3 vOneStepForce;             // world space; acts during the next step only
    Vector3 vOneStepTorque;
    Vector3 vConstantForce;            // world space; acts during every step of the frame
    Vector3 vConstantTorque;
    Vector3 vLinearVelocity;           // world space
    Vector3 vAngularVelocity;          // world space
    float fLinearSpeedLimit;           // kNoSpeedLimit or more: none
    float fMaxAngularSpeed;
    Placement oPreviousStep;           // the object's world placement after the step before the last
    Placement oNextStep;               // after the last step
    Placement oCurrent;                // the interpolated placement last given to the object
    Vector3 vGuardBoxMin;
    Vector3 vGuardBoxMax;
    Vector3 vBodyOffset;               // the body centre in the object's frame

    // A linear speed limit at or above this is no limit.
    static constexpr float kNoSpeedLimit = 9999.0f;

private:
    DYNController(const DYNController&) = delete;
    DYNController& operator=(const DYNController&) = delete;

    // Destroys the body and the geometry, if any.
    void DestroyBodyAndGeom();
    // Fills a new body's mass record from the kind, size and mass; false (nothing set) for a size the library
    // would refuse.
    bool SetUpMass();
    // Moves the body to the object: always with `force`, else only when the object left the current placement.
    void PushTransform(bool force);
    // Returns the object's world placement.
    Placement GetObjectPlacement() const;
    // Returns the body offset turned by `rotation`.
    Vector3 TurnBodyOffset(const Quaternion& rotation) const;
    // Returns the body centre of an object placed at `placement`.
    Vector3 ComputeBodyCentre(const Placement& placement) const;
    // Hands the mass over: kinematic, adjusted, or kept when the library would refuse it.
    void UpdateMass();
    // Puts a body whose step gave values the library cannot go on from back at the last good placement, at rest;
    // false when the body's values were fine.
    bool RestoreBrokenBody();
    // Damps, limits and guards the body's velocity after a step.
    void ApplyDampingAndLimits(float step);
    // The next-step placement from the body.
    void ComputeNextStepTransform();
    // Interpolates the object at `alpha`.
    void ComputeCurrentTransform(float alpha);
    // Logs one warning per controller about a value kept from the physics library.
    void WarnRefused(const char* what);
    // Declares a joint of `kind` with its default geometry; false as for the creators.
    bool CreateJoint(u32 id, const Object* other, u8 kind);
    // Returns the joint of that id and kind, or null.
    Joint* FindJoint(u32 id, u8 kind);
    // Stores values into a joint of that kind and marks its parameters changed.
    void SetJointValue(u32 id, u8 kind, u32 index, float value);
    void SetJointVector(u32 id, u8 kind, u32 index, const Vector3& v);
    // Returns the object of a joint's second body, or null (the world, or an object no longer there).
    Object* FindOtherObject(const Joint& joint) const;
    // Returns the body of a joint's other object, or null.
    dxBody* FindOtherBody(const Joint& joint) const;
    // Builds one solver joint against `other` (may be null); false when the library made none.
    bool BuildJoint(Joint& joint, dxWorld* world, dxBody* other);
    // Hands the limits and motor of a joint to its solver joint.
    void SendJointParameters(const Joint& joint);
    // Gives the wheel axis of every built hinge-2 joint to the other body.
    void RefreshWheelAxes();
    // Destroys every solver joint, keeping the records, and raises the joint bit.
    void DestroySolverJoints();

    dxBody* pBody;   // built by CreateODEBody
    dxGeom* pGeom;   // attached to the body
    dMass* pMass;    // owned; kept between rebuilds
    JointTable oJoints;
    bool bRefusalLogged;
};

}  // namespace EngineCore
}  // namespace Veltane
