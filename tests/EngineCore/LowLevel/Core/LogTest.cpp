#include "EngineCore/LowLevel/Core/Log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

using namespace Veltane::EngineCore;

namespace {

struct Report {
    char kind;
    int category;
    std::string text;
};

std::vector<Report> gReports;
FILE* gFileAtCallback = nullptr;
long gFileSizeAtCallback = -1;

void OnMessage(int category, const char* text) { gReports.push_back({'M', category, text}); }
void OnWarning(int category, const char* text) { gReports.push_back({'W', category, text}); }
void OnError(int category, const char* text) {
    gReports.push_back({'E', category, text});
    if (gFileAtCallback) gFileSizeAtCallback = std::ftell(gFileAtCallback);
}

std::string ReadAll(FILE* file) {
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
    for (int category = 1; category < 256; ++category) EXPECT_FALSE(Log::IsCategoryRegistered(category));

    Log::RegisterCategory(kLogCategoryScripting, "Scripting");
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
    std::snprintf(month, sizeof(month), "[%02d/", local.tm_mon);  // month counted from 0

    const std::regex line(R"(\[\d\d/\d\d \d\d:\d\d:\d\d\] (\.\.\.|!!!|XXX) (\w+)\n)");
    std::vector<std::string> markers, texts;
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
    const size_t split = content.find('\n') + 1;
    // Same line twice, up to the (shared) timestamp's seconds.
    EXPECT_EQ(content.substr(15, split - 15), content.substr(split + 15));
}

TEST_F(LogTest, LongFormattedTextIsCutNotOverrun) {
    Log::SetMessageCallback(&OnMessage);
    const std::string longText(5000, 'x');
    Log::MessageF(1, "%s", longText.c_str());
    ASSERT_EQ(gReports.size(), 1u);
    EXPECT_EQ(gReports[0].text.size(), static_cast<size_t>(Log::kBufferSize - 1));
}
