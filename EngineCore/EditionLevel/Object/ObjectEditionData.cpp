#include "EngineCore/EditionLevel/Object/ObjectEditionData.h"

#include "EngineCore/EditionLevel/EditionRecordReads.h"
#include "EngineCore/LowLevel/Core/File.h"

namespace Veltane {
namespace EngineCore {

namespace {

// The first version that holds the name, and the first that holds the shape settings.
const u8 kFirstVersionWithName = 2;
const u8 kFirstVersionWithShape = 3;
// Bytes of the version and the flags.
const u32 kHeadBytes = 1 + 4;

}  // namespace

ObjectEditionData::ObjectEditionData() : iToolAxisMask(0), iLayer(kNoLayer), iFlags(0), oName("Unknown") {}

ObjectEditionData::~ObjectEditionData() { oName.Empty(); }

bool ObjectEditionData::Copy(const ObjectEditionData& other) {
    if (&other == this) return true;
    iToolAxisMask = other.iToolAxisMask;
    iLayer = other.iLayer;
    iFlags = other.iFlags & ~kFlagsClearedByCopy;
    oName = other.oName;
    oShapeEditionData.Copy(other.oShapeEditionData);
    return true;
}

bool ObjectEditionData::Save(File& file) const {
    file << kVersion << iFlags << oName;
    return oShapeEditionData.Save(file);
}

bool ObjectEditionData::Load(File& file) {
    if (!EditionRecordReads::Fits(file, kHeadBytes)) return false;
    u8 version = 0;
    file >> version >> iFlags;
    if (version < kFirstVersionWithName) return true;
    if (!EditionRecordReads::ReadString(file, oName)) return false;
    if (version < kFirstVersionWithShape) return true;
    return oShapeEditionData.Load(file);
}

}  // namespace EngineCore
}  // namespace Veltane
