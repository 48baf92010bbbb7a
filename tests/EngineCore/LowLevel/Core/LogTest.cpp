/*
 * Checks the log's category table, its line format, and how each report travels to a callback and
 * then to the output file. The log's settings are static, so the LogTest fixture gives every test
 * a fresh temporary file and clears the callbacks and the file again afterwards. The recording
 * callbacks append to gReports, which the tests read back in order, while ReadAll fetches what
 * reached the file. The threaded test uses its own list behind a mutex, because gReports has no
 * lock.
 */
#include "EngineCore/LowLevel/Core/Log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

using namespace Veltane::EngineCore;

namespace {

struct Report {
    char kind;
    int category;
    std::string text;
};

std::vector<Report> gReports;
// Set by a test that wants OnError to sample the file position; while it is null, OnError only
// records the report.
FILE* gFileAtCallback = nullptr;
// Starts at -1 so that a callback that never ran can't be mistaken for one that found the file
// empty at 0.
long gFileSizeAtCallback = -1;

void OnMessage(int category, const char* text) { gReports.push_back({'M', category, text}); }
void OnWarning(int category, const char* text) { gReports.push_back({'W', category, text}); }
void OnError(int category, const char* text) {
    gReports.push_back({'E', category, text});
    // The position counts text still in the stream's buffer, so 0 means nothing has been written,
    // not merely that nothing was flushed.
    if (gFileAtCallback) gFileSizeAtCallback = std::ftell(gFileAtCallback);
}

std::string ReadAll(FILE* file) {
    // A stream that was just written needs a flush or a reposition before it is read. Reading
    // leaves the position at the end of the file.
    std::fflush(file);
    std::rewind(file);
    std::string content;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof(chunk), file)) > 0) content.append(chunk, n);
    return content;
}

class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        gReports.clear();
        gFileAtCallback = nullptr;
        gFileSizeAtCallback = -1;
        pFile = std::tmpfile();
        ASSERT_NE(pFile, nullptr);
    }
    void TearDown() override {
        // The log must let go of the file before it is closed, or a later report would write to a
        // closed stream.
        Log::SetOutputFile(nullptr);
        Log::SetMessageCallback(nullptr);
        Log::SetWarningCallback(nullptr);
        Log::SetErrorCallback(nullptr);
        std::fclose(pFile);
    }
    FILE* pFile = nullptr;
};

}  // namespace

TEST_F(LogTest, CategoryTable) {
    Log::Init();
    EXPECT_TRUE(Log::IsCategoryRegistered(0));
    EXPECT_STREQ(Log::GetCategoryName(0), "None");
    // Init leaves only category 0 registered, so the loop covers the other 255 numbers of the
    // table.
    for (int category = 1; category < 256; ++category) EXPECT_FALSE(Log::IsCategoryRegistered(category));

    Log::RegisterCategory(kLogCategoryScripting, "Scripting");
    // A number already taken keeps its first name; it has to be unregistered before another name
    // can be given to it.
    Log::RegisterCategory(kLogCategoryScripting, "Other");
    EXPECT_STREQ(Log::GetCategoryName(kLogCategoryScripting), "Scripting");
    Log::UnregisterCategory(kLogCategoryScripting);
    EXPECT_FALSE(Log::IsCategoryRegistered(kLogCategoryScripting));
    Log::RegisterCategory(kLogCategoryScripting, "Other");
    EXPECT_STREQ(Log::GetCategoryName(kLogCategoryScripting), "Other");

    // Numbers outside the table are refused, not written past it.
    Log::RegisterCategory(256, "Outside");
    Log::RegisterCategory(-1, "Outside");
    EXPECT_FALSE(Log::IsCategoryRegistered(256));
    EXPECT_EQ(Log::GetCategoryName(-1), nullptr);

    Log::Shutdown();
    EXPECT_FALSE(Log::IsCategoryRegistered(0));
}

TEST_F(LogTest, LineFormatAndMarkers) {
    Log::SetOutputFile(pFile);
    Log::Message(kLogCategoryGame, "hello");
    Log::Warning(kLogCategoryGame, "careful");
    Log::Error(kLogCategoryGame, "broken");
    const std::string content = ReadAll(pFile);

    time_t now = time(nullptr);
    struct tm local;
    localtime_r(&now, &local);
    char month[8];
    // The log prints tm_mon as it stands, so a line written in March starts with "[02/".
    std::snprintf(month, sizeof(month), "[%02d/", local.tm_mon);  // month counted from 0

    const std::regex line(R"(\[\d\d/\d\d \d\d:\d\d:\d\d\] (\.\.\.|!!!|XXX) (\w+)\n)");
    std::vector<std::string> markers, texts;
    // The iterator steps over text that doesn't match, so a malformed line shows up as a missing
    // entry in the two lists.
    for (std::sregex_iterator it(content.begin(), content.end(), line), end; it != end; ++it) {
        markers.push_back((*it)[1]);
        texts.push_back((*it)[2]);
    }
    EXPECT_EQ(markers, (std::vector<std::string>{"...", "!!!", "XXX"}));
    EXPECT_EQ(texts, (std::vector<std::string>{"hello", "careful", "broken"}));
    EXPECT_EQ(content.compare(0, 4, month), 0) << content;
}

TEST_F(LogTest, CallbackFirstThenFile) {
    Log::SetOutputFile(pFile);
    Log::SetErrorCallback(&OnError);
    gFileAtCallback = pFile;
    Log::ErrorF(kLogCategoryLoadSave, "code %d", 7);
    ASSERT_EQ(gReports.size(), 1u);
    EXPECT_EQ(gReports[0].kind, 'E');
    EXPECT_EQ(gReports[0].category, kLogCategoryLoadSave);
    EXPECT_EQ(gReports[0].text, "code 7");  // no timestamp, no marker
    EXPECT_EQ(gFileSizeAtCallback, 0);      // the line is written after the callback
    EXPECT_NE(ReadAll(pFile).find("XXX code 7\n"), std::string::npos);
}

TEST_F(LogTest, NoFileOnlyCallbackAndNeitherDoesNothing) {
    Log::SetMessageCallback(&OnMessage);
    Log::Message(1, "one");
    Log::SetMessageCallback(nullptr);
    Log::Message(1, "two");
    ASSERT_EQ(gReports.size(), 1u);
    EXPECT_EQ(gReports[0].text, "one");
}

TEST_F(LogTest, DebugFormsReportLikeTheirPlainForms) {
    Log::SetOutputFile(pFile);
    Log::SetWarningCallback(&OnWarning);
    Log::WarningF(3, "%s=%d", "a", 1);
    Log::DebugWarningF(3, "%s=%d", "a", 1);
    ASSERT_EQ(gReports.size(), 2u);
    EXPECT_EQ(gReports[0].text, gReports[1].text);
    const std::string content = ReadAll(pFile);
    // The index just after the first newline, where the second line begins.
    const size_t split = content.find('\n') + 1;
    // Same line twice, up to the (shared) timestamp's seconds.
    EXPECT_EQ(content.substr(15, split - 15), content.substr(split + 15));
}

TEST_F(LogTest, LongFormattedTextIsCutNotOverrun) {
    Log::SetMessageCallback(&OnMessage);
    const std::string longText(5000, 'x');
    Log::MessageF(1, "%s", longText.c_str());
    ASSERT_EQ(gReports.size(), 1u);
    // One place of the buffer goes to the terminating zero, so 5000 characters come out as
    // kBufferSize - 1.
    EXPECT_EQ(gReports[0].text.size(), static_cast<size_t>(Log::kBufferSize - 1));
}

namespace {

// Reports a formatted warning from inside the message callback, then keeps
// the message text as it reads once the nested report is done.
void OnMessageReportingAgain(int category, const char* text) {
    // This formats a second text while the outer one is still in use. If both shared one buffer,
    // the text recorded on the next line would already be overwritten.
    Log::WarningF(category, "inner %d %s", 42, "warning");
    gReports.push_back({'M', category, text});
}

}  // namespace

TEST_F(LogTest, ACallbackMayReportThroughAFormattedForm) {
    Log::SetOutputFile(pFile);
    Log::SetMessageCallback(&OnMessageReportingAgain);
    Log::SetWarningCallback(&OnWarning);
    Log::MessageF(kLogCategoryGame, "outer %s %d", "message", 7);
    ASSERT_EQ(gReports.size(), 2u);
    // The inner report comes first because the outer callback records its own text only after the
    // nested call has returned.
    EXPECT_EQ(gReports[0].text, "inner 42 warning");
    EXPECT_EQ(gReports[1].text, "outer message 7");
    const std::string content = ReadAll(pFile);
    EXPECT_NE(content.find("] !!! inner 42 warning\n"), std::string::npos) << content;
    EXPECT_NE(content.find("] ... outer message 7\n"), std::string::npos) << content;
}

namespace {

// The callback runs on the reporting threads, so the list needs its own lock and the test doesn't
// depend on the log calling it one at a time.
std::mutex gThreadReportsLock;
std::vector<std::string> gThreadReports;

void OnThreadMessage(int, const char* text) {
    std::lock_guard<std::mutex> guard(gThreadReportsLock);
    gThreadReports.push_back(text);
}

// The threaded log tests, which also run under the thread sanitizer.
class LogThreads : public LogTest {};

}  // namespace

TEST_F(LogThreads, ReportsFromSeveralThreadsStayWhole) {
    const int kThreads = 4;
    const int kReportsPerThread = 200;
    gThreadReports.clear();
    Log::SetOutputFile(pFile);
    Log::SetMessageCallback(&OnThreadMessage);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value, since the loop changes it while the threads are running.
        threads.emplace_back([t] {
            // Long texts give a torn write every chance to show.
            const std::string filler(300, static_cast<char>('a' + t));
            for (int i = 0; i < kReportsPerThread; ++i) Log::MessageF(t, "thread %d report %d %s end", t, i, filler.c_str());
        });
    }
    for (std::thread& thread : threads) thread.join();
    Log::SetMessageCallback(nullptr);

    // One captured letter and 299 repeats of it make up the 300-character filler, so a single
    // character from another thread breaks the match.
    const std::regex whole(R"(thread (\d) report (\d+) ([a-z])\3{299} end)");
    // A failed ASSERT_TRUE leaves only this lambda, so the loops that call it carry on with the
    // next text.
    auto checkWhole = [&](const std::string& text) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(text, match, whole)) << text.substr(0, 80);
        // Ties the filler to the thread number in the same text: thread 2 must carry 'c'.
        EXPECT_EQ(match[3].str()[0], 'a' + std::stoi(match[1].str()));
    };
    ASSERT_EQ(gThreadReports.size(), static_cast<size_t>(kThreads * kReportsPerThread));
    for (const std::string& text : gThreadReports) checkWhole(text);

    const std::string content = ReadAll(pFile);
    size_t lines = 0;
    for (size_t start = 0; start < content.size(); ++lines) {
        const size_t end = content.find('\n', start);
        ASSERT_NE(end, std::string::npos);
        // The 15 characters of time come first, then "] ..." and a space, which puts the text
        // itself at offset 21.
        ASSERT_EQ(content.compare(start + 15, 5, "] ..."), 0);
        checkWhole(content.substr(start + 21, end - start - 21));
        start = end + 1;
    }
    // 4 threads with 200 reports each must give exactly 800 lines, so a lost or split line is
    // noticed even if the rest look whole.
    EXPECT_EQ(lines, static_cast<size_t>(kThreads * kReportsPerThread));
}
