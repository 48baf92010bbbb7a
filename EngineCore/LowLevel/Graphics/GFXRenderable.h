#pragma once

#include "EngineCore/LowLevel/Core/Types.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Veltane {
namespace EngineCore {

// The base of everything the renderer draws per object instance. It remembers
// the kernel time at which the instance was last drawn, so that work for
// instances nobody saw (joint animation, particle updates) can be skipped.
class GFXRenderable {
public:
    // Never drawn: the last rendering time is 0.
    GFXRenderable() : fLastRenderingTime(0.0f) {}
    // Subclasses release their own data.
    virtual ~GFXRenderable() {}

    // Stores the kernel timer's current time as the last rendering time.
    void UpdateRenderingTime();
    // Returns the kernel timer's current time minus the last rendering time.
    float GetLastRenderingTimeDelta() const;
    // Returns the kernel time at which the instance was last drawn.
    float GetLastRenderingTime() const { return fLastRenderingTime; }

protected:
    // The steps that the instance sections of particle emitters and trails share: a version byte, then the name
    // of the resource the instance draws, without the import prefix.
    // Opens the section and writes its version and the resource's name (empty without one); false when it
    // cannot begin.
    static bool BeginSaveSection(File& file, const Resource* resource);
    // Opens the section, reads (and ignores) its version and returns the resource of that type named by the
    // current pack name followed by the stored name, with the factory's reference; null when the name is empty or
    // no such resource can be had. `begun` says whether the record was entered, so that the caller reads its
    // `fieldBytes` bytes of fields after the name and closes it. A record that cannot be entered (fewer bytes
    // than a size field left, a section reaching past its holder) or whose version, name and fields do not fit
    // its own section is not begun: nothing of it is read, nothing is left open, and an error is logged.
    static Resource* BeginLoadSection(File& file, Resource::Type type, u32 fieldBytes, bool& begun);
    // Closes a section begun by BeginLoadSection.
    static bool EndLoadSection(File& file);
    // Appends `resource` for its type or every type (only when modified, with `onlyModified`) unless listed
    // already, then the resources it refers to itself; true when anything was appended, false without one.
    static bool SearchResourceAndItsOwn(const Resource* resource, Resource::Type filter,
                                        Array<ResourceRef, 0>& references, bool onlyModified);

private:
    // The kernel timer's current time; 0 before the kernel has a timer.
    static float GetKernelTime();

    float fLastRenderingTime;
};

}  // namespace EngineCore
}  // namespace Veltane
