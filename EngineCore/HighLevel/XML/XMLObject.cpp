#include "EngineCore/HighLevel/XML/XMLObject.h"

#include "EngineCore/HighLevel/XML/DisplayOptions.h"
#include "EngineCore/HighLevel/XML/XMLTextBuilder.h"
#include "EngineCore/LowLevel/Core/Buffer.h"
#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/Log.h"

#include <cstring>

namespace Veltane {
namespace EngineCore {

namespace {
// Log category of file reads and writes.
const int kLoadSaveCategory = 3;
}  // namespace

bool XMLObject::CreateFromString(const char* text) {
    if (!text || !*text) return false;
    oDocument.Empty();
    oDocument.SetParseTotal(static_cast<u32>(std::strlen(text)));
    if (!oDocument.Parse(text, nullptr)) {
        oDocument.Empty();
        return false;
    }
    return true;
}

bool XMLObject::CreateFromData(const void* data, u32 size) {
    const char* text = static_cast<const char*>(data);
    const void* nul = size ? std::memchr(text, 0, size) : nullptr;
    const u32 length = nul ? static_cast<u32>(static_cast<const char*>(nul) - text) : size;
    // The parser reads NUL-terminated text: the bytes are copied into a string that ends with one.
    String copy;
    copy.AddData(length, text);
    if (copy.GetLength() != length) {
        oDocument.Empty();
        return false;
    }
    return CreateFromString(copy.CStr());
}

bool XMLObject::Load(File& file) {
    const Buffer& data = file.GetStream();
    if (!data.GetSize()) {
        oDocument.Empty();
        return true;
    }
    return CreateFromData(data.GetData(), data.GetSize());
}

bool XMLObject::CreateFromFile(const char* name) {
    if (!name) return false;
    oDocument.Empty();
    // Callers say in their own words what the file was for.
    File file;
    if (!file.OpenForLoad(name, false, " ", true, nullptr, false)) return false;
    const Buffer& data = file.GetStream();
    if (!data.GetSize()) return false;
    oDocument.SetParseTotal(data.GetSize());
    return CreateFromData(data.GetData(), data.GetSize());
}

bool XMLObject::Write(XMLTextBuilder& builder) {
    if (oDocument.GetParseInfo().bErrorOccur) return false;
    oDocument.WriteXML(builder, &optDefault);
    return builder.IsComplete();
}

bool XMLObject::DumpToString(String& out) {
    XMLTextBuilder builder;
    if (!Write(builder)) return false;
    return builder.ToString(out);
}

bool XMLObject::DumpToBuffer(Buffer& buffer) {
    const u32 size = buffer.GetSize();
    XMLTextBuilder builder(buffer);
    const bool written = Write(builder);
    // A text cut short by a failed growth is taken back out whole.
    if (!written) buffer.SetDataSize(size);
    builder.Finish();
    return written;
}

bool XMLObject::Save(File& file) { return DumpToBuffer(file.GetStream()); }

bool XMLObject::DumpToFile(const char* name) {
    if (!name) return false;
    // The text is made before the file is opened: a refused dump must not replace the file with an empty one.
    Buffer text;
    if (!DumpToBuffer(text)) return false;
    File file;
    if (!file.OpenForSave(name, false, text.GetSize())) return false;
    file.WriteBuffer(text.GetData(), 1, text.GetSize());
    file.Close();
    if (file.HasWriteError()) {
        Log::ErrorF(kLoadSaveCategory, "Could not write XML file %s", name);
        return false;
    }
    return true;
}

}  // namespace EngineCore
}  // namespace Veltane
