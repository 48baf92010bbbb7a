#include "EngineCore/HighLevel/XML/XMLEntityTable.h"

#include "EngineCore/HighLevel/XML/XMLTextBuilder.h"
#include "EngineCore/LowLevel/Core/String.h"

#include <cstring>

namespace Veltane {
namespace EngineCore {

XmlEntity aEntityTable[XMLEntityTable::kEntityCount] = {
    {'&', "&amp;", 5}, {'"', "&quot;", 6}, {'\'', "&apos;", 6}, {'<', "&lt;", 4}, {'>', "&gt;", 4},
};

XMLEntityTable entityDefault(aEntityTable);

XmlEntity* XMLEntityTable::GetEntityAt(unsigned int i) const { return i < iCount ? pEntities + i : nullptr; }

XmlEntity* XMLEntityTable::GetEntity(int c) const {
    for (u32 i = 0; i < iCount; ++i) {
        if (static_cast<unsigned char>(pEntities[i].cEntity) == static_cast<unsigned char>(c)) return pEntities + i;
    }
    return nullptr;
}

XmlEntity* XMLEntityTable::GetReference(const char* s) const {
    if (!s || *s != '&') return nullptr;
    for (u32 i = 0; i < iCount; ++i) {
        // strncmp stops at the end of `s`, so a short text is never read past its NUL.
        if (std::strncmp(s, pEntities[i].szReference, static_cast<size_t>(pEntities[i].iLength)) == 0)
            return pEntities + i;
    }
    return nullptr;
}

u32 XMLEntityTable::GetEntityCount(const char* s) const {
    if (!s) return 0;
    u32 count = 0;
    for (; *s; ++s) {
        if (GetEntity(static_cast<unsigned char>(*s))) ++count;
    }
    return count;
}

void XMLEntityTable::Entity2Ref(const String& in, String* out) const {
    if (!out) return;
    if (GetEntityCount(in.GetBuffer()) == 0) {
        if (out != &in) *out = in;
        return;
    }
    XMLTextBuilder builder;
    builder.AppendEncoded(in.CStr(), in.GetLength(), *this);
    builder.ToString(*out);
}

void XMLEntityTable::Ref2Entity(const String& in, String* out) const {
    if (!out) return;
    const char* text = in.CStr();
    if (!std::strchr(text, '&')) {
        if (out != &in) *out = in;
        return;
    }
    XMLTextBuilder builder;
    const char* runStart = text;
    const char* p = text;
    while (*p) {
        const XmlEntity* entity = *p == '&' ? GetReference(p) : nullptr;
        if (!entity) {
            ++p;
            continue;
        }
        builder.Append(runStart, static_cast<u32>(p - runStart));
        builder.Append(&entity->cEntity, 1);
        p += entity->iLength;
        runStart = p;
    }
    builder.Append(runStart, static_cast<u32>(p - runStart));
    builder.ToString(*out);
}

}  // namespace EngineCore
}  // namespace Veltane
