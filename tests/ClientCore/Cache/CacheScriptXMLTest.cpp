// Scripts exchange xml documents with a web server on 127.0.0.1 through the client's own cache: the xml package's
// transfer rows, the kernel's cache callbacks as the client installs them, the HTTP connection manager and the
// file manager's writer thread.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "EngineCore/HighLevel/API/AIScriptAPI_XML.h"
#include "EngineCore/HighLevel/XML/XMLObject.h"
#include "Support/Network/HTTPTestServer.h"
#include "Support/ScriptAPI/ScriptAPIHarness.h"
#include "tests/ClientCore/Cache/CacheTestSupport.h"

namespace CacheScriptXML {

using namespace CacheTest;
using ScriptAPITest::Harness;
using Veltane::Test::HTTPTestServer;

// A server answering every request with 200 and `body`.
HTTPTestServer::Answer Answer200(const std::string& body) {
    HTTPTestServer::Answer answer;
    answer.aParts = {"HTTP/1.0 200 OK\r\nContent-Type: text/xml\r\nContent-Length: " + std::to_string(body.size()) +
                     "\r\n\r\n" + body};
    return answer;
}

std::string Url(const HTTPTestServer& server, const char* path) {
    return "http://127.0.0.1:" + std::to_string(server.GetPort()) + path;
}

class CacheScriptXMLTest : public CacheFixture {
protected:
    void SetUp() override {
        CacheFixture::SetUp();
        pHarness.reset(new Harness);
        // The harness installs recording cache callbacks of its own: the client's cache takes them back.
        oCache.Init(&oNetwork, pKernel);
        oCache.SetGameKey(String());
    }
    void TearDown() override {
        pHarness.reset();
        CacheFixture::TearDown();
    }

    // Runs `lua` once on the object's AI with x bound to its xml variable; returns the one line it probed.
    std::string Run(const std::string& lua) {
        EXPECT_TRUE(pHarness->RunOnObject("local x = ai.set('xXML')\n" + lua)) << lua;
        const std::vector<std::string> probes = pHarness->TakeProbes();
        return probes.size() == 1 ? probes[0] : "<" + std::to_string(probes.size()) + " probes>";
    }
    // Runs client frames (the network, the file manager, then `lua` on the object's AI, as a script polls once a
    // frame) until `lua` probes a line that `done` accepts; returns that line, or the last one when it hangs.
    std::string PollUntil(const std::string& lua, const std::function<bool(const std::string&)>& done) {
        std::string line;
        iFrames = 0;
        const bool ended = UpdateUntil(
            oFiles,
            [&] {
                oNetwork.RunOneFrame();
                line = Run(lua);
                ++iFrames;
                return done(line);
            },
            120.0);
        EXPECT_TRUE(ended) << "the transfer hung at " << line;
        return line;
    }
    // Whether a status line is final: complete, failed or refused.
    static bool Final(const std::string& line) { return line.compare(0, 1, "1") == 0 || line.compare(0, 1, "-") == 0; }

    std::unique_ptr<Harness> pHarness;
    int iFrames = 0;
};

TEST_F(CacheScriptXMLTest, ReceiveFillsTheDocumentFromTheServer) {
    HTTPTestServer server(Answer200("<doc a=\"1\"><z>text</z></doc>"));
    ASSERT_NE(server.GetPort(), 0);
    EXPECT_EQ(Run("xml.appendElementChild(xml.getRootElement(x), 'mine', '')\n"
                  "probe(xml.receive(x, '" + Url(server, "/in.xml") + "', 'a=1'))"),
              "true");
    const std::string line =
        PollUntil("local s = xml.getReceiveStatus(x) local r = xml.getRootElement(x) local z = xml.getElementFirstChild(r)\n"
                  "probe(s, xml.getElementName(r), xml.getAttributeValue(xml.getElementAttributeAt(r, 0)),\n"
                  "      xml.getElementName(z), xml.getElementValue(z))",
                  Final);
    EXPECT_EQ(line, "1, 'doc', '1', 'z', 'text'") << "after " << iFrames << " frames";
    // The post data made it a POST carrying that body.
    const std::string request = server.GetRequest();
    EXPECT_EQ(request.compare(0, 5, "POST "), 0) << request;
    EXPECT_EQ(request.substr(request.size() - 3), "a=1") << request;
    // Every later call sees the complete file again and parses it again.
    EXPECT_EQ(Run("xml.empty(x) probe(xml.getReceiveStatus(x), xml.getElementName(xml.getRootElement(x)))"),
              "1, 'doc'");
}

TEST_F(CacheScriptXMLTest, SendUploadsTheDocumentText) {
    HTTPTestServer server(Answer200("<ok/>"));
    ASSERT_NE(server.GetPort(), 0);
    EXPECT_EQ(Run("xml.createFromString(x, '<up k=\"v\"><c>t &amp; u</c><e/></up>')\n"
                  "probe(xml.send(x, '" + Url(server, "/out") + "'))"),
              "true");
    // What toString gives for the document.
    String dumped;
    Harness::Variable(pHarness->ObjectInstance(), "xXML")->GetXMLObjectValue()->DumpToString(dumped);
    const std::string text = dumped.CStr();
    ASSERT_NE(text.find("<up"), std::string::npos) << text;

    EXPECT_EQ(PollUntil("probe(xml.getSendStatus(x))", Final), "1") << "after " << iFrames << " frames";
    // The request carries the very bytes toString gave, as the uploaded file.
    const std::string request = server.GetRequest();
    EXPECT_EQ(request.compare(0, 5, "POST "), 0) << request;
    EXPECT_NE(request.find(text), std::string::npos) << request;
}

}  // namespace CacheScriptXML
