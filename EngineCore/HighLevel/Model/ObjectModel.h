#pragma once

#include "EngineCore/HighLevel/Object/Object.h"
#include "EngineCore/LowLevel/Core/Array.h"
#include "EngineCore/LowLevel/Core/RefCounter.h"
#include "EngineCore/LowLevel/Core/String.h"
#include "EngineCore/LowLevel/Resource/Resource.h"

namespace Veltane {
namespace EngineCore {

class File;
class ObjectModelFactory;

// A named template of an object, kept in a model file of its own: the default
// object that objects made from the model copy. Shared by reference count; the
// object model factory lists it from its creation until it is destroyed.
class ObjectModel : public RefCounter {
public:
    // The part of a model file's header that follows the magic.
    struct FileHeader {
        u32 iReserved;   // written as 0
        u8 iVersion;     // version the file was written with
        u8 iReserved2;   // written as 0
        u16 iReserved3;  // written as 0
    };
    // The version of the model files SaveToDisk writes.
    static constexpr u8 kFileVersion = 5;
    // Extension of model files.
    static constexpr const char* kFileExtension = "mdo";

    // A model of that name without a default object, not yet valid, with one reference.
    explicit ObjectModel(const String& name = String());
    // Releases the default object and leaves the factory's list.
    ~ObjectModel() override;

    // Returns the kernel's object model factory, or null.
    static ObjectModelFactory* GetFactory();
    // Returns the model's name.
    const String& GetName() const { return oName; }
    // Renames the model; the name also locates its file.
    void SetName(const String& name) { oName = name; }
    // Holds `object` with a reference as the object copied by objects made from the model, releasing the old one.
    void SetDefaultObject(Object* object);
    // Returns the default object, or null.
    Object* GetDefaultObject() const { return pDefaultObject; }
    // Makes a default object of that type when there is none and links it to the model; false when it cannot be
    // made.
    bool CreateDefaultObject(Object::Type type);
    // Releases the default object.
    void DestroyDefaultObject();
    // Copies `source` into the default object (its model link stays), which is then placed at the origin, unturned,
    // not temporary and unnumbered; false without a default object or when the copy fails.
    bool UpdateDefaultObject(const Object& source);
    // Takes the other model's valid flag, extra values and name, and copies its default object into this one's;
    // false when that copy fails.
    bool Copy(const ObjectModel& other);

    // Writes the extra values and the default object's section; false without a default object.
    bool Save(File& file);
    // Writes the default object's record in a section, unlinked from the model so that it names none; false
    // (the section left empty) without a default object.
    bool SaveDefaultObject(File& file);
    // Reads the default object from its section; an empty section leaves it as it is. False when the section
    // cannot be entered or its record is damaged.
    bool LoadDefaultObject(File& file);
    // Writes the model file under the work path's models folder; false when it cannot be written.
    bool SaveToDisk();
    // Reads the magic and the rest of the header, taking the file kind from the magic; false, with a warning, for
    // a bad magic.
    bool LoadHeader(File& file, FileHeader& header);
    // Reads the model file's body of `version`; false for version 0 or a damaged default object.
    bool Load(File& file, u8 version);
    // Reads a whole model file, with the model's folder as the pack name of the names inside; false when it
    // cannot be read.
    bool Load(File& file);

    // Appends the resources the default object refers to, each once; false without a default object or when
    // nothing was appended.
    bool SearchReferencedResources(Resource::Type type, Array<ResourceRef>& references, bool onlyModified,
                                   bool skipModels) const;
    // Appends the models the default object refers to, each once; false without a default object or when nothing
    // was found.
    bool SearchReferencedObjectModels(Object::Type type, Array<ObjectModel*>& models) const;
    // Checks nothing; true.
    bool CheckIntegrity(bool repair);

    u32 iValid;       // 1 once the factory made it; objects of an invalid model are not drawn
    u8 iFileKind;     // which magic the file carries (Resource::HeaderKind)
    u32 aExtraValues[2];  // carried with the file and copies, read by nothing here

private:
    ObjectModel(const ObjectModel&) = delete;
    ObjectModel& operator=(const ObjectModel&) = delete;

    // Builds the path the model is saved to; false for a name that would leave the models folder.
    bool BuildSavePath(String& path) const;

    String oName;
    Object* pDefaultObject;  // holds the object's first reference; its model link does not count
    mutable bool bSearching;  // a search is under way: a model whose objects name it is not searched again
};

}  // namespace EngineCore
}  // namespace Veltane
