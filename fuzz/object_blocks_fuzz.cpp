// Reads arbitrary bytes as the camera, shape, sensor, projector, occluder and
// reflector blocks' parts of an object record: the first byte is the record's version,
// then the blocks' sections follow one another, as the object record reader
// hands them to the blocks. Whatever the bytes, nothing is read outside the
// file, a block that fails keeps no half-made mesh instance, no sensor and no
// triangle, and a camera, sensor, projector, occluder or reflector block that loads is
// written, read back and written again to the same bytes; a projector keeps a
// map exactly when its kind names one.
//
// No resource factory is installed, so named render maps, meshes and
// materials are not found and no input reaches the disk. Blocks larger than
// kMaxBlockBytes are refused by the heap: the mesh instance's vertex blocks
// are legal and allocate what they declare, which would only measure the
// fuzzer's memory limit.
//
// The seeds in fuzz/corpus/object_blocks are written by the blocks' own
// savers through fuzz/make_fuzz_corpus.cpp.

#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectCameraAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectOccluderAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectProjectorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectReflectorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectSensorAttributes.h"
#include "EngineCore/HighLevel/Object/ObjectAttributes/ObjectShapeAttributes.h"
#include "EngineCore/LowLevel/Core/Memory.h"
#include "fuzz/GameFileFuzz.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace Veltane::EngineCore;
using GameFileFuzz::Check;
using GameFileFuzz::FuzzFile;
using GameFileFuzz::SameBytes;

namespace {

// The record version the blocks' savers write.
const u8 kSavedVersion = 40;
const size_t kMaxBlockBytes = 1u << 20;

void* CappedMalloc(size_t size) { return size > kMaxBlockBytes ? nullptr : std::malloc(size); }

template <class Block>
void WriteBlock(Block& block, FuzzFile& out) {
    Check(block.Save(out));
    out.Rewind();
}

// A block that loaded is saved, read back as the current version and saved again to the same bytes.
template <class Block>
void CheckRoundTrip(Block& block) {
    FuzzFile first;
    WriteBlock(block, first);
    Block copy;
    Check(copy.Load(first, kSavedVersion));
    FuzzFile second;
    WriteBlock(copy, second);
    Check(SameBytes(first, second));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 16)) return 0;
    static const bool sCapped = (Memory::SetHeapFunctions(&CappedMalloc, nullptr), true);
    (void)sCapped;
    const u8 version = data[0];
    FuzzFile file(data + 1, static_cast<u32>(size - 1));

    ObjectCameraAttributes camera;
    const bool cameraLoaded = camera.Load(file, version);
    Check(file.GetCursor() <= file.GetStream().GetSize());
    ObjectShapeAttributes shape;
    const bool shapeLoaded = shape.Load(file, version);
    Check(file.GetCursor() <= file.GetStream().GetSize());
    // The has-instance bit never outlives the instance.
    Check(((shape.GetFlags() & ObjectShapeAttributes::kFlagHasMeshInstance) != 0) == (shape.GetMeshInstance() != nullptr));
    if (!shapeLoaded) Check(shape.GetMeshInstance() == nullptr);

    ObjectSensorAttributes sensors;
    const bool sensorsLoaded = sensors.Load(file, version);
    Check(file.GetCursor() <= file.GetStream().GetSize());
    if (!sensorsLoaded) Check(sensors.GetSensorCount() == 0);
    Box box;
    sensors.ComputeBoundingBox(box);

    ObjectProjectorAttributes projector;
    const bool projectorLoaded = projector.Load(file, version);
    Check(file.GetCursor() <= file.GetStream().GetSize());
    // Without a factory no named map is found: the kind may stay, the map never comes.
    Check(projector.GetMap() == nullptr);
    projector.ComputeBoundingBox(box);

    ObjectOccluderAttributes occluder;
    const bool occluderLoaded = occluder.Load(file, version);
    Check(file.GetCursor() <= file.GetStream().GetSize());
    if (!occluderLoaded) Check(occluder.GetTriangleCount() == 0);

    ObjectReflectorAttributes reflector;
    const bool reflectorLoaded = reflector.Load(file, version);
    Check(file.GetCursor() <= file.GetStream().GetSize());
    // No factory: a named render map is never found.
    Check(!reflector.GetReflectionRenderMap() && !reflector.GetRefractionRenderMap());

    if (cameraLoaded) CheckRoundTrip(camera);
    if (sensorsLoaded) CheckRoundTrip(sensors);
    if (projectorLoaded) CheckRoundTrip(projector);
    if (occluderLoaded) CheckRoundTrip(occluder);
    if (reflectorLoaded) CheckRoundTrip(reflector);
    FuzzFile shapeOut;
    shape.Save(shapeOut);
    return 0;
}
