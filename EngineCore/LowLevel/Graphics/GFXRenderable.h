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
    // current pack name followed by the stored name, with the factory's reference; null when the section cannot
    // begin or would reach past the section holding it, the name is empty or cut short, or no such resource can
    // be had. `begun` says whether the section was opened, so that the caller reads the rest and closes it; when it
    // was not, nothing is left open.
    static Resource* BeginLoadSection(File& file, Resource::Type type, bool& begun);
    // Closes a section being read: true when nothing in it was cut short or read past its end, else false with a
    // logged error.
    static bool EndLoadSection(File& file, const char* what);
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
