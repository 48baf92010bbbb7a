#pragma once

#include "EngineCore/EditionLevel/Object/ObjectShapeEditionData.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Core/Types.h"

namespace Veltane {
namespace EngineCore {

class File;

// What the editor keeps about one object: its name, its editor flags, the
// editor layer that holds it, the axes its transform tools may use and its
// shape settings. Only objects made in editing mode have one.
class ObjectEditionData {
public:
    // Version of the record this build writes.
    static constexpr u8 kVersion = 3;
    // The layer index of an object on no layer.
    static constexpr u16 kNoLayer = 0xFFFF;
    // Tool axis mask bits: translation along X, Y, Z; rotation about X, Y, Z; scaling along X, Y, Z.
    static constexpr u16 kToolAxisTranslateX = 0x001;
    static constexpr u16 kToolAxisTranslateY = 0x002;
    static constexpr u16 kToolAxisTranslateZ = 0x004;
    static constexpr u16 kToolAxisRotateX = 0x008;
    static constexpr u16 kToolAxisRotateY = 0x010;
    static constexpr u16 kToolAxisRotateZ = 0x020;
    static constexpr u16 kToolAxisScaleX = 0x040;
    static constexpr u16 kToolAxisScaleY = 0x080;
    static constexpr u16 kToolAxisScaleZ = 0x100;
    // The nine axes together: what a new object allows.
    static constexpr u16 kToolAxisAll = 0x01FF;
    // Tool axis mask bit: the object scales only uniformly.
    static constexpr u16 kToolAxisUniformScale = 0x200;
    // Editor flag bits; the others pass through loading, saving and copying unchanged.
    static constexpr u32 kFlagSelected = 0x1;
    static constexpr u32 kFlagGroupSelected = 0x2;  // selected because an enclosing group was
    static constexpr u32 kFlagImported = 0x4;
    // Editor flag bits that a copy never keeps: the copy is neither selected nor imported.
    static constexpr u32 kFlagsClearedByCopy = kFlagSelected | kFlagGroupSelected | kFlagImported;

    // No flags, no tool axis, on no layer, the name "Unknown", default shape settings.
    ObjectEditionData();
    // Frees the name and the shape settings.
    ~ObjectEditionData();

    // Files the object on a layer (kNoLayer: on none); for the scene's layer bookkeeping.
    void SetLayer(u16 layer) { iLayer = layer; }
    // Takes the other record's mask, flags (less kFlagsClearedByCopy), layer, name and shape settings; true.
    bool Copy(const ObjectEditionData& other);
    // Writes the record at the cursor: version, flags, name, shape settings; true.
    bool Save(File& file) const;
    // Reads a record at the cursor: the flags, from version 2 the name, from version 3 the shape settings. False
    // when it does not fit the bytes left of the open section; the fields read before stay.
    bool Load(File& file);

    u16 iToolAxisMask;                         // kToolAxis bits; set at creation, never stored
    u16 iLayer;                                // index of the editor layer, or kNoLayer; stored by the scene
    u32 iFlags;                                // kFlag bits
    String oName;                              // the object's name
    ObjectShapeEditionData oShapeEditionData;  // the shape settings

private:
    ObjectEditionData(const ObjectEditionData&) = delete;
    ObjectEditionData& operator=(const ObjectEditionData&) = delete;
};

}  // namespace EngineCore
}  // namespace Veltane
