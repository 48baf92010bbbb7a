#include <strings.h>

#include <cstring>

#include "ClientCore/Messaging/MessageBuilder.h"

namespace Veltane {
namespace ClientCore {

using EngineCore::Buffer;
using EngineCore::u32;
using EngineCore::u64;

namespace {

const char kCRLF[] = "\r\n";
const char kLF[] = "\n";
const char kBoundary[] = "BraskFile";
const char kUserAgent[] = "User-Agent: Quorin WebPlayer";
const char kStatusOK[] = "200 OK";
const char kChunked[] = "chunked";
const char kValueTrimSet[] = " \";";
// The request target starts at the first "/" from here: past "http://" and the host's first character.
const u32 kTargetSearchStart = 8;

const char* LineEnd(bool bareLineFeeds) { return bareLineFeeds ? kLF : kCRLF; }

void AddText(Buffer* out, const char* text) { out->AddData(u32(std::strlen(text)), text); }

void AddText(Buffer* out, const String& text) { out->AddData(text.GetLength(), text.CStr()); }

// A file name goes inside a quoted header parameter: a quote or a line break in it would end the parameter or the
// line and let the name write header lines of its own. Those three are percent-encoded, as form uploads do; other
// names go byte for byte.
void AddFileNameText(Buffer* out, const String& name) {
    for (u32 i = 0; i < name.GetLength(); ++i) {
        const char c = name.CStr()[i];
        if (c == '"') AddText(out, "%22");
        else if (c == '\r') AddText(out, "%0D");
        else if (c == '\n') AddText(out, "%0A");
        else out->AddData(1, &c);
    }
}

// Adds the connection line, the content length when asked, and the cookie line when there is a cookie.
void AddCommonLines(const String& cookie, bool withLength, u32 length, const char* eol, String* header) {
    *header += "Connection: close";
    *header += eol;
    if (withLength) {
        String line;
        line.Format("Content-Length: %u", length);
        *header += line;
        *header += eol;
    }
    if (!cookie.IsEmpty()) {
        *header += "Cookie: ";
        *header += cookie;
        *header += ";";
        *header += eol;
    }
}

// The request line, Host and User-Agent lines, header block and closing empty line.
bool BuildRequest(const char* method, const String& url, const String& host, const String& header, Buffer* out) {
    if (!out) return false;
    const char* text = url.CStr();
    const u32 length = url.GetLength();
    u32 target = 0;
    if (length > kTargetSearchStart) {
        const void* slash = std::memchr(text + kTargetSearchStart, '/', length - kTargetSearchStart);
        if (slash) target = u32(static_cast<const char*>(slash) - text);
    }
    AddText(out, method);
    out->AddData(length - target, text + target);
    AddText(out, " HTTP/1.0\r\nHost: ");
    AddText(out, host);
    AddText(out, kCRLF);
    AddText(out, kUserAgent);
    AddText(out, kCRLF);
    AddText(out, header);
    AddText(out, kCRLF);
    return true;
}

// The first occurrence of `pattern` in the bytes, as an offset, or `count` when there is none.
u32 FindBytes(const char* bytes, u32 count, const char* pattern, u32 patternLength, u32 start) {
    if (start > count) return count;
    const void* found = memmem(bytes + start, count - start, pattern, patternLength);
    return found ? u32(static_cast<const char*>(found) - bytes) : count;
}

}  // namespace

void MessageBuilder::PrepareHTTPHeader_Get(const String& cookie, bool bareLineFeeds, String* header) {
    if (!header) return;
    const char* eol = LineEnd(bareLineFeeds);
    *header = "Content-Type: application/x-www-form-urlencoded";
    *header += eol;
    AddCommonLines(cookie, false, 0, eol, header);
}

void MessageBuilder::PrepareHTTPHeader_Post(const String& cookie, const Buffer& form, bool bareLineFeeds,
                                            String* header, Buffer* body) {
    if (!header || !body) return;
    const char* eol = LineEnd(bareLineFeeds);
    *header = "Content-Type: application/x-www-form-urlencoded";
    *header += eol;
    AddCommonLines(cookie, true, form.GetSize(), eol, header);
    body->AddData(form.GetSize(), form.GetData());
}

void MessageBuilder::PrepareHTTPHeader_FilePost(const String& cookie, const Buffer& file, const String& fileName,
                                                bool bareLineFeeds, String* header, Buffer* body) {
    if (!header || !body) return;
    const char* eol = LineEnd(bareLineFeeds);
    AddText(body, "--");
    AddText(body, kBoundary);
    AddText(body, eol);
    AddText(body, "Content-Disposition: form-data; name=\"ZVFile\"; filename=\"");
    AddFileNameText(body, fileName);
    AddText(body, "\"");
    AddText(body, eol);
    AddText(body, "Content-Type: application/octet-stream");
    AddText(body, eol);
    AddText(body, "Content-Transfer-Encoding: binary");
    AddText(body, eol);
    AddText(body, eol);
    body->AddData(file.GetSize(), file.GetData());
    AddText(body, eol);
    AddText(body, "--");
    AddText(body, kBoundary);
    AddText(body, "--");
    AddText(body, eol);

    *header = "Content-Type: multipart/form-data; boundary=";
    *header += kBoundary;
    *header += eol;
    AddCommonLines(cookie, true, body->GetSize(), eol, header);
}

bool MessageBuilder::BuildHTTPMessage_Get(const String& url, const String& host, const String& header, Buffer* out) {
    return BuildRequest("GET ", url, host, header, out);
}

bool MessageBuilder::BuildHTTPMessage_Post(const String& url, const String& host, const String& header,
                                           const Buffer& body, Buffer* out) {
    if (!BuildRequest("POST ", url, host, header, out)) return false;
    out->AddData(body.GetSize(), body.GetData());
    return true;
}

bool MessageBuilder::SplitHTTPMessage(const Buffer& received, String* header, Buffer* body) {
    if (!header || !body) return false;
    const char* bytes = reinterpret_cast<const char*>(received.GetData());
    const u32 count = received.GetSize();
    if (!bytes) return false;
    // The header ends at whichever terminator ends first. Preferring one form wherever it occurs would let a
    // later CR LF CR LF inside the body pull body bytes into the header when the bytes come in one read, but not
    // when TCP cut them after an LF LF: where the body starts must not depend on how the bytes arrived.
    const u32 crlf = FindBytes(bytes, count, "\r\n\r\n", 4, 0);
    const u32 lf = FindBytes(bytes, count, "\n\n", 2, 0);
    const u64 kNoEnd = ~u64(0);
    const u64 crlfEnd = crlf < count ? u64(crlf) + 4 : kNoEnd;
    const u64 lfEnd = lf < count ? u64(lf) + 2 : kNoEnd;
    const u64 earliest = crlfEnd < lfEnd ? crlfEnd : lfEnd;
    if (earliest == kNoEnd) return false;
    const u32 end = u32(earliest);
    header->Empty();
    header->AddData(end, bytes);
    body->SetDataSize(0);
    body->AddData(count - end, bytes + end);
    return true;
}

u32 MessageBuilder::FindHTTPFieldColon(const String& header, const char* name) {
    const char* text = header.CStr();
    const u32 count = header.GetLength();
    const u32 nameLength = name ? u32(std::strlen(name)) : 0;
    if (nameLength == 0) return String::kNotFound;
    // A field name counts only where a line starts and only when its colon follows: "X-Foo-Content-Length:" or
    // a name quoted inside another field's value names nothing. Names are matched in any case, as HTTP defines
    // them: a server that writes "content-length" states a length, and a cut body must not pass for a whole one.
    for (u32 line = 0; line < count;) {
        if (count - line > nameLength && strncasecmp(text + line, name, nameLength) == 0) {
            u32 at = line + nameLength;
            while (at < count && (text[at] == ' ' || text[at] == '\t')) ++at;
            if (at < count && text[at] == ':') return at;
        }
        const void* next = std::memchr(text + line, '\n', count - line);
        line = next ? u32(static_cast<const char*>(next) - text) + 1 : count;
    }
    return String::kNotFound;
}

bool MessageBuilder::FindHTTPFieldValue(const String& header, const char* name, String* value) {
    if (!value) return false;
    const char* text = header.CStr();
    const u32 count = header.GetLength();
    const u32 colon = FindHTTPFieldColon(header, name);
    if (colon == String::kNotFound) return false;
    u32 start = colon + 1;
    u32 end = start;
    while (end < count && text[end] != '\r' && text[end] != '\n' && text[end] != ';') ++end;
    if (end == count) return false;
    while (start < end && std::strchr(kValueTrimSet, text[start])) ++start;
    while (end > start && std::strchr(kValueTrimSet, text[end - 1])) --end;
    value->Empty();
    if (end > start) value->AddData(end - start, text + start);
    return true;
}

bool MessageBuilder::ReadHTTPContentLength(const String& value, u32* length) {
    if (!length) return false;
    const char* text = value.CStr();
    bool negative = false;
    if (*text == '-' || *text == '+') negative = *text++ == '-';
    u64 number = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        number = number * 10 + u64(*text - '0');
        // A body this client could hold never needs more than 32 bits; stopping here also keeps 64 bits whole.
        if (number > UINT32_MAX) return false;
    }
    if (negative && number != 0) return false;
    *length = u32(number);
    return true;
}

bool MessageBuilder::ParseHTTPMessage(const String& header, HTTPField field, void* output) {
    if (header.IsEmpty() || !output) return false;
    if (field == kHTTPFieldStatus) {
        // Only the status line says how the request went: "200 OK" in a later line (a redirect's target, another
        // field's value) must not make a refused answer's body pass for the file.
        const char* text = header.CStr();
        const void* lineEnd = std::memchr(text, '\n', header.GetLength());
        const u32 statusLine = lineEnd ? u32(static_cast<const char*>(lineEnd) - text) : header.GetLength();
        *static_cast<u32*>(output) = FindBytes(text, statusLine, kStatusOK, 6, 0) < statusLine;
        return true;
    }
    const char* name = nullptr;
    switch (field) {
        case kHTTPFieldCookie: name = "Set-Cookie"; break;
        case kHTTPFieldContentLength: name = "Content-Length"; break;
        case kHTTPFieldLastModified: name = "Last-Modified"; break;
        case kHTTPFieldEntityTag: name = "ETag"; break;
        case kHTTPFieldTransferCoding: name = "transfer-coding"; break;
        default: return false;
    }
    String value;
    if (!FindHTTPFieldValue(header, name, &value)) return false;
    switch (field) {
        case kHTTPFieldContentLength: return ReadHTTPContentLength(value, static_cast<u32*>(output));
        case kHTTPFieldTransferCoding: *static_cast<u32*>(output) = value == kChunked; return true;
        default: *static_cast<String*>(output) = value; return true;
    }
}

}  // namespace ClientCore
}  // namespace Veltane
