/*
 * Checks the bytes HTTPRequest puts in its transfer buffer for GET, form POST and upload requests,
 * and how MessageBuilder cuts a received response into header and body and reads single header
 * fields. Each test walks a table of literal cases and prints the case name when one fails. The
 * helpers move text into and out of Buffer by length, so bodies with zero bytes compare whole.
 * Requests are inspected right after creation and then destroyed.
 */
#include <gtest/gtest.h>

#include <string>

#include "ClientCore/Messaging/MessageBuilder.h"
#include "ClientCore/Network/HTTP/HTTPRequest.h"

namespace Veltane {
namespace ClientCore {
namespace {

using EngineCore::Buffer;
using EngineCore::u32;

// Takes the length from the buffer and not from a terminator, so a zero byte in an upload or a
// response body does not cut the comparison short.
std::string BufferText(const Buffer& buffer) {
    return std::string(reinterpret_cast<const char*>(buffer.GetData()), buffer.GetSize());
}

Buffer BufferOf(const std::string& text) {
    Buffer buffer;
    buffer.AddData(u32(text.size()), text.data());
    return buffer;
}

// Selects the HTTPRequest factory a case goes through and with it the fields that count: data for
// kFormPost and kUpload, fileName for kUpload alone.
enum RequestKind { kGet, kFormPost, kUpload };

// One request and the full text it must produce. data and expected are std::string because one
// upload carries a zero byte, at which a C string would end.
struct GoldenRequest {
    const char* name;
    RequestKind kind;
    const char* url;
    // An empty cookie leaves the Cookie line out; a given one is written with a closing semicolon,
    // so sid=1 becomes "Cookie: sid=1;".
    const char* cookie;
    // Switches the line ends from Content-Type on, those of the multipart body included, to a bare
    // LF. The request line, Host and User-Agent keep CR LF, and so does the blank line that ends
    // the header.
    bool bareLineFeeds;
    std::string data;  // form data or file data
    const char* fileName;
    std::string expected;
};

// The whole text is compared, so a changed order, space or line end in the builder fails here. The
// expected Content-Length is a literal and has to be recounted when a multipart line, the boundary
// or a file name changes.
TEST(MessageBuilderHTTP, RequestsAreBuiltByteForByte) {
    const std::string agent = "User-Agent: Quorin WebPlayer\r\n";
    // Has no line end of its own, since that depends on bareLineFeeds; agent carries its CR LF
    // because that line keeps it in both modes.
    const std::string form = "Content-Type: application/x-www-form-urlencoded";
    // An upload's length runs from the first boundary to the line end after the closing one. For
    // f.bin that is 13 + 65 + 40 + 37 bytes before the data, 3 of data and 17 after it, 175 in
    // all. With bare line feeds, no data and the name e it is 12 + 60 + 39 + 35 + 0 + 15 = 161.
    // The name with a quote and a line break takes 14 characters once escaped instead of 1, which
    // gives 174.
    const GoldenRequest cases[] = {
        {"GET with a cookie, port cut from Host", kGet, "http://example.com:8080/x", "sid=1", false, "", "",
         "GET /x HTTP/1.0\r\nHost: example.com\r\n" + agent + form + "\r\nConnection: close\r\nCookie: sid=1;\r\n\r\n"},
        {"GET with bare line feeds", kGet, "http://h/", "", true, "", "",
         "GET / HTTP/1.0\r\nHost: h\r\n" + agent + form + "\nConnection: close\n\r\n"},
        {"no slash from index 8: the whole URL is the target", kGet, "http://h", "", false, "", "",
         "GET http://h HTTP/1.0\r\nHost: h\r\n" + agent + form + "\r\nConnection: close\r\n\r\n"},
        {"no http:// gives an empty Host", kGet, "example.com/page", "", false, "", "",
         "GET /page HTTP/1.0\r\nHost: \r\n" + agent + form + "\r\nConnection: close\r\n\r\n"},
        {"HTTP:// in capitals still names the host", kGet, "HTTP://Srv:81", "", false, "", "",
         "GET HTTP://Srv:81 HTTP/1.0\r\nHost: Srv\r\n" + agent + form + "\r\nConnection: close\r\n\r\n"},
        {"form POST with a cookie", kFormPost, "http://srv/p", "k=v", false, "a=1&b=2", "",
         "POST /p HTTP/1.0\r\nHost: srv\r\n" + agent + form +
             "\r\nConnection: close\r\nContent-Length: 7\r\nCookie: k=v;\r\n\r\na=1&b=2"},
        {"form POST with bare line feeds", kFormPost, "http://srv/p", "", true, "a=1&b=2", "",
         "POST /p HTTP/1.0\r\nHost: srv\r\n" + agent + form + "\nConnection: close\nContent-Length: 7\n\r\na=1&b=2"},
        {"upload", kUpload, "http://srv/up", "", false, std::string("a\0c", 3), "f.bin",
         "POST /up HTTP/1.0\r\nHost: srv\r\n" + agent +
             "Content-Type: multipart/form-data; boundary=BraskFile\r\nConnection: close\r\nContent-Length: 175\r\n"
             "\r\n--BraskFile\r\nContent-Disposition: form-data; name=\"ZVFile\"; filename=\"f.bin\"\r\n"
             "Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: binary\r\n\r\n" +
             std::string("a\0c", 3) + "\r\n--BraskFile--\r\n"},
        {"upload of an empty file keeps both boundaries", kUpload, "http://srv/up", "c", true, "", "e",
         "POST /up HTTP/1.0\r\nHost: srv\r\n" + agent +
             "Content-Type: multipart/form-data; boundary=BraskFile\nConnection: close\nContent-Length: 161\n"
             "Cookie: c;\n\r\n--BraskFile\nContent-Disposition: form-data; name=\"ZVFile\"; filename=\"e\"\n"
             "Content-Type: application/octet-stream\nContent-Transfer-Encoding: binary\n\n\n--BraskFile--\n"},
        {"a quote or a line break in the file name cannot add header lines", kUpload, "http://srv/up", "", true, "",
         "a\"\r\nX: 1",
         "POST /up HTTP/1.0\r\nHost: srv\r\n" + agent +
             "Content-Type: multipart/form-data; boundary=BraskFile\nConnection: close\nContent-Length: 174\n"
             "\r\n--BraskFile\nContent-Disposition: form-data; name=\"ZVFile\"; filename=\"a%22%0D%0AX: 1\"\n"
             "Content-Type: application/octet-stream\nContent-Transfer-Encoding: binary\n\n\n--BraskFile--\n"},
    };
    for (const GoldenRequest& c : cases) {
        const Buffer data = BufferOf(c.data);
        HTTPRequest* request = nullptr;
        switch (c.kind) {
            case kGet: request = HTTPRequest::CreateGetRequest(c.url, c.cookie, nullptr, nullptr, nullptr, c.bareLineFeeds); break;
            case kFormPost:
                request = HTTPRequest::CreateDataPostRequest(c.url, c.cookie, data, nullptr, nullptr, nullptr,
                                                             c.bareLineFeeds);
                break;
            case kUpload:
                request = HTTPRequest::CreateFilePostRequest(c.url, c.cookie, data, c.fileName, nullptr, nullptr,
                                                             nullptr, c.bareLineFeeds);
                break;
        }
        ASSERT_NE(request, nullptr) << c.name;
        // These two checks do not stop the test, so a mismatch still reaches Destroy and the
        // remaining cases still run.
        EXPECT_EQ(BufferText(request->GetTransferBuffer()), c.expected) << c.name;
        EXPECT_TRUE(request->IsSending()) << c.name;
        HTTPRequest::Destroy(request);
    }
    // A null output builds nothing.
    EXPECT_FALSE(MessageBuilder::BuildHTTPMessage_Get("http://h/", "h", "", nullptr));
    EXPECT_FALSE(MessageBuilder::BuildHTTPMessage_Post("http://h/", "h", "", Buffer(), nullptr));
}

// The header keeps its terminator and the body starts right after it. Whichever of CR LF CR LF and
// LF LF is complete first wins: "H", LF LF, "X", CR LF CR LF, "Y" splits after 3 bytes, and the
// later terminator stays in the body.
TEST(MessageBuilderHTTP, SplitCutsAtTheTerminatorThatEndsFirst) {
    struct Case {
        const char* name;
        std::string received;
        bool split;
        std::string header, body;
    } cases[] = {
        {"CR LF CR LF", "HTTP/1.0 200 OK\r\nA: b\r\n\r\nbody", true, "HTTP/1.0 200 OK\r\nA: b\r\n\r\n", "body"},
        {"LF LF", "HTTP/1.0 200 OK\nA: b\n\nxy", true, "HTTP/1.0 200 OK\nA: b\n\n", "xy"},
        {"an earlier LF LF ends it before a CR LF CR LF in the body", "H\n\nX\r\n\r\nY", true, "H\n\n", "X\r\n\r\nY"},
        {"an earlier CR LF CR LF ends it before an LF LF in the body", "H\r\n\r\nX\n\nY", true, "H\r\n\r\n", "X\n\nY"},
        {"all header, empty body", "H\r\n\r\n", true, "H\r\n\r\n", ""},
        {"binary body kept whole", std::string("H\r\n\r\n\0\r\n\r\n", 10), true, "H\r\n\r\n", std::string("\0\r\n\r\n", 5)},
        {"incomplete header changes nothing", "HTTP/1.0 200 OK\r\nA: b\r\n", false, "keep", "old"},
        {"nothing received", "", false, "keep", "old"},
    };
    for (const Case& c : cases) {
        // Both outputs start with known text, so a refused split can be seen to leave them as they
        // were, and a successful one must replace them, not append.
        String header("keep");
        Buffer body = BufferOf("old");
        EXPECT_EQ(MessageBuilder::SplitHTTPMessage(BufferOf(c.received), &header, &body), c.split) << c.name;
        EXPECT_EQ(std::string(header.CStr(), header.GetLength()), c.header) << c.name;
        EXPECT_EQ(BufferText(body), c.body) << c.name;
    }
    // The request splits what it has gathered after every read: wherever TCP cut the bytes, the first split that
    // succeeds is the one the whole response gives.
    for (const std::string& response : {std::string("HTTP/1.0 200 OK\nA: b\n\nbody\r\n\r\nmore"),
                                       std::string("HTTP/1.0 200 OK\r\nA: b\r\n\r\nbody\n\nmore"),
                                       std::string("H\r\n\n\r\n\r\nx")}) {
        String whole;
        Buffer wholeBody;
        ASSERT_TRUE(MessageBuilder::SplitHTTPMessage(BufferOf(response), &whole, &wholeBody));
        // Tries every shorter prefix of the response, as if reading had stopped there. In the
        // third response LF LF is complete after 4 bytes and CR LF CR LF only after 8, so the cut
        // at 4 already gives the final header.
        for (size_t cut = 1; cut < response.size(); ++cut) {
            String header;
            Buffer body;
            if (!MessageBuilder::SplitHTTPMessage(BufferOf(response.substr(0, cut)), &header, &body)) continue;
            EXPECT_EQ(std::string(header.CStr(), header.GetLength()), std::string(whole.CStr(), whole.GetLength()))
                << "cut after " << cut << " bytes of " << response;
            // Only the first success is compared, and only its header: the body still depends on
            // where the cut fell.
            break;
        }
    }
    String header;
    Buffer body;
    EXPECT_FALSE(MessageBuilder::SplitHTTPMessage(BufferOf("H\r\n\r\n"), nullptr, &body));
    EXPECT_FALSE(MessageBuilder::SplitHTTPMessage(BufferOf("H\r\n\r\n"), &header, nullptr));
}

// The result tells whether a field was found and usable, apart from its value: a 404 status is
// found with value 0, while a length of -5 counts as not found.
TEST(MessageBuilderHTTP, FieldsAreReadByOneRule) {
    struct Case {
        const char* name;
        const char* header;
        // Held as a plain number so that a case can ask for 8, the unknown field; the loop casts
        // it to HTTPField.
        u32 field;
        bool found;
        const char* text;  // string fields
        // Status gives 1 for 200 OK in the status line and 0 otherwise. The largest length
        // accepted is 4294967295, the most 32 bits hold; 18446744073709551617 is 2 to the 64th
        // plus 1 and would come out as 1 if a 64-bit parse wrapped.
        u32 number;        // number fields
    } cases[] = {
        {"status OK", "HTTP/1.0 200 OK\r\n\r\n", MessageBuilder::kHTTPFieldStatus, true, nullptr, 1},
        {"status not OK", "HTTP/1.0 404 Not Found\r\n\r\n", MessageBuilder::kHTTPFieldStatus, true, nullptr, 0},
        {"200 OK past the status line", "HTTP/1.0 302 Found\r\nLocation: http://h/200 OK\r\n\r\n",
         MessageBuilder::kHTTPFieldStatus, true, nullptr, 0},
        {"cookie attributes cut", "HTTP/1.0 200 OK\r\nSet-Cookie: sid=42; path=/; HttpOnly\r\n\r\n",
         MessageBuilder::kHTTPFieldCookie, true, "sid=42", 0},
        {"entity tag unquoted", "HTTP/1.0 200 OK\r\nETag: \"abc\"\r\n\r\n", MessageBuilder::kHTTPFieldEntityTag,
         true, "abc", 0},
        // Field names are matched in any case: a lower-case length is a length.
        {"Etag is the same name", "HTTP/1.0 200 OK\r\nEtag: \"abc\"\r\n\r\n", MessageBuilder::kHTTPFieldEntityTag,
         true, "abc", 0},
        {"last modification", "HTTP/1.0 200 OK\r\nLast-Modified: Tue, 15 Dec 2026 10:00:00 GMT\r\n\r\n",
         MessageBuilder::kHTTPFieldLastModified, true, "Tue, 15 Dec 2026 10:00:00 GMT", 0},
        {"length 0", "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n", MessageBuilder::kHTTPFieldContentLength,
         true, nullptr, 0},
        {"length", "HTTP/1.0 200 OK\r\nContent-Length:  1234 \r\n\r\n", MessageBuilder::kHTTPFieldContentLength,
         true, nullptr, 1234},
        {"length of 32 bits", "Content-Length: 4294967295\n\n", MessageBuilder::kHTTPFieldContentLength, true,
         nullptr, 0xFFFFFFFFu},
        {"lower-case length", "HTTP/1.0 200 OK\r\ncontent-length: 5\r\n\r\n",
         MessageBuilder::kHTTPFieldContentLength, true, nullptr, 5},
        {"upper-case length", "HTTP/1.0 200 OK\r\nCONTENT-LENGTH: 6\r\n\r\n",
         MessageBuilder::kHTTPFieldContentLength, true, nullptr, 6},
        {"length that is no number reads 0", "Content-Length: abc\r\n\r\n", MessageBuilder::kHTTPFieldContentLength,
         true, nullptr, 0},
        {"negative length refused", "Content-Length: -5\r\n\r\n", MessageBuilder::kHTTPFieldContentLength, false,
         nullptr, 0},
        {"length -1 refused", "Content-Length: -1\r\n\r\n", MessageBuilder::kHTTPFieldContentLength, false,
         nullptr, 0},
        {"length -0 is 0", "Content-Length: -0\r\n\r\n", MessageBuilder::kHTTPFieldContentLength, true,
         nullptr, 0},
        {"length beyond 32 bits refused", "Content-Length: 99999999999\r\n\r\n",
         MessageBuilder::kHTTPFieldContentLength, false, nullptr, 0},
        {"length beyond 64 bits refused", "Content-Length: 18446744073709551617\r\n\r\n",
         MessageBuilder::kHTTPFieldContentLength, false, nullptr, 0},
        {"value without a line end", "Content-Length: 10", MessageBuilder::kHTTPFieldContentLength, false, nullptr,
         0},
        {"name without a colon", "Content-Length 10\r\n", MessageBuilder::kHTTPFieldContentLength, false, nullptr, 0},
        // A name counts only at a line's start, followed by its colon: the first such line decides.
        {"name inside another field's name", "HTTP/1.0 200 OK\r\nX-Foo-Content-Length: 5\r\n\r\n",
         MessageBuilder::kHTTPFieldContentLength, false, nullptr, 0},
        {"name inside another field's value", "HTTP/1.0 200 OK\r\nX-Note: Content-Length: 5\r\n\r\n",
         MessageBuilder::kHTTPFieldContentLength, false, nullptr, 0},
        {"longer name", "HTTP/1.0 200 OK\r\nContent-Lengths: 5\r\n\r\n", MessageBuilder::kHTTPFieldContentLength,
         false, nullptr, 0},
        {"real field after a look-alike", "HTTP/1.0 200 OK\r\nX-Content-Length: 5\r\nContent-Length: 7\r\n\r\n",
         MessageBuilder::kHTTPFieldContentLength, true, nullptr, 7},
        {"blank before the colon", "HTTP/1.0 200 OK\nContent-Length : 9\n\n", MessageBuilder::kHTTPFieldContentLength,
         true, nullptr, 9},
        {"cookie look-alike skipped", "HTTP/1.0 200 OK\r\nX-Set-Cookie: no=1\r\nSet-Cookie: yes=2\r\n\r\n",
         MessageBuilder::kHTTPFieldCookie, true, "yes=2", 0},
        {"Transfer-Encoding is not field 0x40", "HTTP/1.0 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
         MessageBuilder::kHTTPFieldTransferCoding, false, nullptr, 0},
        {"transfer-coding chunked", "transfer-coding: chunked\r\n\r\n", MessageBuilder::kHTTPFieldTransferCoding,
         true, nullptr, 1},
        {"transfer-coding other", "transfer-coding: gzip\r\n\r\n", MessageBuilder::kHTTPFieldTransferCoding, true,
         nullptr, 0},
        {"unknown field", "HTTP/1.0 200 OK\r\n\r\n", 8, false, nullptr, 0},
        {"empty header", "", MessageBuilder::kHTTPFieldStatus, false, nullptr, 0},
    };
    for (const Case& c : cases) {
        const auto field = static_cast<MessageBuilder::HTTPField>(c.field);
        // The output's type follows the field: a String for cookie, entity tag and last
        // modification, a u32 for the others in the table. A found string case is known by its
        // text; a case that is not found has none, so there the field itself decides.
        if (c.text || (!c.found && (c.field == MessageBuilder::kHTTPFieldCookie ||
                                    c.field == MessageBuilder::kHTTPFieldEntityTag))) {
            String value("untouched");
            EXPECT_EQ(MessageBuilder::ParseHTTPMessage(c.header, field, &value), c.found) << c.name;
            EXPECT_STREQ(value.CStr(), c.found ? c.text : "untouched") << c.name;
        } else {
            // A field that is not found must leave the output alone. No case expects 77, so an
            // unwritten value cannot pass for a parsed 0.
            u32 value = 77;
            EXPECT_EQ(MessageBuilder::ParseHTTPMessage(c.header, field, &value), c.found) << c.name;
            EXPECT_EQ(value, c.found ? c.number : 77u) << c.name;
        }
    }
    // The status line is present, so the null output alone makes this call fail.
    EXPECT_FALSE(MessageBuilder::ParseHTTPMessage("HTTP/1.0 200 OK\r\n\r\n", MessageBuilder::kHTTPFieldStatus, nullptr));
}

}  // namespace
}  // namespace ClientCore
}  // namespace Veltane
