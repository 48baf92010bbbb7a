/*
 * Drives the cache through its callback functions, which take the manager as their last argument,
 * and checks the outcome on disk, in the entry and in the HTTP queue. The tests play the network
 * themselves: SendFileRequest makes the entry, then CacheProcessFile is handed the body in pieces,
 * or CacheSendProcessFile the count of bytes sent. Files the engine creates lie behind four magic
 * bytes, so opens report an offset of 4 while sizes leave them out. Disk writes finish during file
 * manager updates, so a test that needs the finished file waits with Settle or UpdateUntil. The
 * thread tests call the open callback from a second thread while the main one feeds or queries the
 * same entry.
 */
#include "ClientCore/Cache/CacheCallbacks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "EngineCore/LowLevel/Core/File.h"
#include "EngineCore/LowLevel/Core/FileManagerTestSupport.h"
#include "tests/ClientCore/Cache/CacheTestSupport.h"

using namespace CacheTest;
using Veltane::ClientCore::CacheCloseFile;
using Veltane::ClientCore::CacheCreateFile;
using Veltane::ClientCore::CacheGetFileStatus;
using Veltane::ClientCore::CacheOpenFile;
using Veltane::ClientCore::CacheProcessFile;
using Veltane::ClientCore::CacheRemoveFile;
using Veltane::ClientCore::CacheSendFile;
using Veltane::ClientCore::CacheSendFileStatus;
using Veltane::ClientCore::CacheSendProcessFile;
using Veltane::EngineCore::File;
using Veltane::EngineCore::FileManagerTestSupport::PatternBytes;

namespace {

// The count comes from the string's size and not from a terminator, so zero bytes inside the data
// are kept and an empty string adds none.
Buffer BufferOf(const std::string& bytes) {
    Buffer buffer;
    buffer.AddData(u32(bytes.size()), bytes.data());
    return buffer;
}

// Adds a shorthand for opens to the shared fixture, which holds the cache manager, the file
// manager and the temporary folders.
class CacheCallbacksTest : public CacheFixture {
protected:
    // Opens a name through the open callback as an ordinary open does.
    bool Open(String& name, Buffer* data, unsigned int& offset, unsigned int& size, float wanted = 1.0f) {
        // The callback takes this value in and out: 1 on entry accepts whole files, so a running
        // download is refused, while the stream readers below pass 0 to take what has arrived so
        // far. The name is a reference because a successful open rewrites it to the local path.
        float progress = wanted;
        return CacheOpenFile(name, data, &progress, offset, size, &oCache);
    }
};

TEST_F(CacheCallbacksTest, EngineFilesAreStoredBehindTheirMagic) {
    const struct {
        const char* name;
        std::string data;
        // False for the name below temp/, which is kept in memory and leaves no file behind.
        bool onDisk;
    } cases[] = {
        {"Resources/Textures/shot.jpg", "jpeg bytes", true},
        {"extra.zvk", "pack bytes", true},
        {"Resources/empty.bin", "", true},
        {"temp/scratch.bin", "memory only", false},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(CacheCreateFile(String(c.name), BufferOf(c.data), &oCache)) << c.name;
        // An empty engine file still leaves the four bytes KEC2 on disk, which tells it apart from
        // a file that was not written.
        EXPECT_EQ(ReadFile(PathOf(c.name)), c.onDisk ? "KEC2" + c.data : "<missing>") << c.name;
        CacheFileEntry* entry = oCache.GetGameEntry()->GetCacheFile(String(c.name));
        EXPECT_EQ(entry->iHeaderSize, c.onDisk ? 4 : 0) << c.name;
        // For shot.jpg the file is 14 bytes long: 4 of magic, counted in iHeaderSize, and 10 of
        // data, counted here.
        EXPECT_EQ(entry->iTotal.load(), c.data.size()) << "the reported size leaves the magic out: " << c.name;
    }
    EXPECT_FLOAT_EQ(CacheGetFileStatus(String("temp/scratch.bin"), &oCache), 1.0f) << "complete at once";

    // The same name again reuses its entry and replaces the data.
    CacheFileEntry* entry = oCache.GetGameEntry()->GetCacheFile(String("extra.zvk"));
    // The new data is shorter than the old, so the exact comparison below also shows that no tail
    // of "pack bytes" is left.
    ASSERT_TRUE(CacheCreateFile(String("extra.zvk"), BufferOf("new"), &oCache));
    // The entry keeps its address when its data is replaced, so a pointer taken before the second
    // create can still be used.
    EXPECT_EQ(oCache.GetGameEntry()->GetCacheFile(String("extra.zvk")), entry);
    EXPECT_EQ(ReadFile(PathOf("extra.zvk")), "KEC2new");

    // The engine reads the file back through File, behind its magic.
    File file;
    ASSERT_TRUE(file.OpenForLoad("Resources/Textures/shot.jpg", true, nullptr, false, nullptr, false));
    EXPECT_EQ(BytesOf(file.GetStream()), "jpeg bytes");
    file.Close();

    // Without a game entry nothing is stored; a callback without a manager refuses.
    EXPECT_FALSE(CacheCreateFile(String("x.bin"), Buffer(), nullptr));
}

TEST_F(CacheCallbacksTest, AnUnwritableEngineFileIsStillServedThisRun) {
    // The cache folder is a file: nothing can be written below it.
    ASSERT_TRUE(WriteFile(oFolders.oFolder.Path() + "/blocked", "a file"));
    // A folder cannot be made below a plain file whatever rights the user has, so the write fails
    // even where a read-only folder would still be writable, as for root.
    oCache.SetCachePath(String((oFolders.oFolder.Path() + "/blocked/cache").c_str()));
    // The recorder has to exist before the create call, whose warning it must catch.
    EngineTest::LogRecorder warnings(EngineTest::LogRecorder::kWarnings);
    // The create reports success although its write cannot succeed, because the data can still be
    // served from memory.
    ASSERT_TRUE(oCache.CreateCacheFile(String("a.bin"), BufferOf("data")));
    bool warned = false;
    // Compares the number and not the text, and keeps an earlier match, so other warnings before
    // or after this one do no harm.
    for (const auto& line : EngineTest::LogRecorder::Lines()) warned = warned || line.first == 102;
    EXPECT_TRUE(warned) << "the failed write is logged";
    String name("a.bin");
    Buffer data;
    unsigned int offset = 0, size = 0;
    ASSERT_TRUE(Open(name, &data, offset, size));
    // The open has renamed the file to its local path, and the precache is asked under that path.
    // No file can exist there, so finding it shows that the data is held in memory.
    String local = name;
    EXPECT_TRUE(oFiles.OpenFileInPrecache(local, &data, offset, 0));
    EXPECT_EQ(BytesOf(data), "data");
}

TEST_F(CacheCallbacksTest, OpensFindCompleteFilesBehindFoldersAndTheWorkPath) {
    ASSERT_TRUE(oCache.CreateCacheFile(String("Resources/t.jpg"), BufferOf("texture")));
    const std::string workPath = oFolders.WorkPath();
    // An asked name may have more folders in front than the cached one, but none fewer:
    // Game/Pack/Resources/t.jpg finds Resources/t.jpg, while the bare t.jpg finds nothing.
    const struct {
        std::string name;
        bool found;
    } cases[] = {
        {"Resources/t.jpg", true},
        {workPath + "Resources/t.jpg", true},
        {"Game/Pack/Resources/t.jpg", true},
        {"Resources/other.jpg", false},
        {"t.jpg", false},
    };
    for (const auto& c : cases) {
        String name(c.name.c_str());
        unsigned int offset = 0, size = 0;
        // With no buffer given, the open still settles the local path and the offset of the data.
        EXPECT_EQ(Open(name, nullptr, offset, size), c.found) << c.name;
        if (!c.found) continue;
        EXPECT_EQ(std::string(name.CStr()), PathOf("Resources/t.jpg")) << "renamed to the local file: " << c.name;
        // The reader has to skip the four magic bytes, whichever spelling of the name led to the
        // file.
        EXPECT_EQ(offset, 4u) << c.name;
    }
    EXPECT_TRUE(CacheCloseFile(String((workPath + "Resources/t.jpg").c_str()), &oCache));
    EXPECT_FALSE(CacheCloseFile(String("Game/Resources/t.jpg"), &oCache)) << "only an open looks behind folders";

    // A download still running is not opened by an ordinary open.
    oCache.SendFileRequest(String("b.jpg"), String("http://host/b.jpg"), String(), String(), nullptr, nullptr,
                           nullptr, false);
    CacheFileEntry* entry = oCache.GetGameEntry()->GetCacheFile(String("b.jpg"));
    const char header[] = "HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\n";
    // Two of the four announced bytes are in and the fourth argument, done, is false, so the
    // progress is below the 1 that Open asks for. The response header comes with the first piece;
    // the second passes an empty one.
    CacheProcessFile("ab", 2, 4, false, header, entry, &oCache);
    String name("b.jpg");
    unsigned int offset = 0, size = 0;
    EXPECT_FALSE(Open(name, nullptr, offset, size));
    CacheProcessFile("cd", 2, 4, true, "", entry, &oCache);
    // The last piece still has to pass through the file manager, so the open is tried again
    // between updates until the copy is whole.
    EXPECT_TRUE(UpdateUntil(oFiles, [&] { return Open(name, nullptr, offset, size); }));

    // Removed files are not opened again.
    EXPECT_TRUE(CacheRemoveFile(String("Resources/t.jpg"), &oCache));
    String removed("Resources/t.jpg");
    EXPECT_FALSE(Open(removed, nullptr, offset, size));
    // Removing takes the copy on disk as well as the entry; a file left there could be found again
    // later.
    EXPECT_EQ(ReadFile(PathOf("Resources/t.jpg")), "<missing>");
}

TEST_F(CacheCallbacksTest, SendsPostMemoryAndUploadOtherFiles) {
    ASSERT_TRUE(oCache.CreateCacheFile(String("temp/score.txt"), BufferOf("42")));
    ASSERT_TRUE(oCache.CreateCacheFile(String("Resources/Pics/shot.jpg"), BufferOf("jpeg")));
    ASSERT_TRUE(CacheSendFile(String("temp/score.txt"), String("http://host/post"), &oCache));
    ASSERT_TRUE(CacheSendFile(String("Resources/Pics/shot.jpg"), String("http://host/up"), &oCache));
    // No network frame is run in this test, so both requests stay queued in the order they were
    // sent and can be read by index.
    ASSERT_EQ(Http().GetRequestInQueueCount(), 2u);
    const Veltane::ClientCore::HTTPRequest* form = Http().GetRequestInQueueAt(0);
    // Data held in memory goes out as a form field, not as a file upload.
    EXPECT_EQ(BytesOf(form->GetRequestBody()), "ZVContent=42");
    EXPECT_FALSE(form->IsUpload());
    const Veltane::ClientCore::HTTPRequest* upload = Http().GetRequestInQueueAt(1);
    const std::string uploaded = BytesOf(upload->GetRequestBody());
    EXPECT_TRUE(upload->IsUpload());
    // The upload names the last part of the path; the folders Resources/Pics are left out.
    EXPECT_NE(uploaded.find("filename=\"shot.jpg\""), std::string::npos) << uploaded;
    // An empty line ends the headers of a multipart section and a line break closes its data.
    // Finding jpeg directly between the two shows that KEC2 was not sent in front of it.
    EXPECT_NE(uploaded.find("\r\n\r\njpeg\r\n"), std::string::npos) << "the file without its magic: " << uploaded;
    EXPECT_FLOAT_EQ(CacheSendFileStatus(String("temp/score.txt"), &oCache), 0.0f);

    // The upload's answers move the sent count; a failure reads -2.
    CacheFileEntry* shot = oCache.GetGameEntry()->GetCacheFile(String("Resources/Pics/shot.jpg"));
    // The file's data is 4 bytes, so a sent count of 2 reads as 2 / 4 = 0.5.
    EXPECT_EQ(CacheSendProcessFile(nullptr, 2, 0, false, "", shot, &oCache), 2 + 3u);
    EXPECT_FLOAT_EQ(CacheSendFileStatus(String("Resources/Pics/shot.jpg"), &oCache), 0.5f);
    // A full count without the done mark reads 0.99 in SetSendProgress, so the 1 below means that
    // the callback marked the upload as done, even though its fourth argument is false.
    EXPECT_EQ(CacheSendProcessFile(nullptr, 4, 0, false, "", shot, &oCache), 0u);
    EXPECT_FLOAT_EQ(CacheSendFileStatus(String("Resources/Pics/shot.jpg"), &oCache), 1.0f);
}

TEST_F(CacheCallbacksTest, CopiesOnlyMemoryAndEngineFilesBelowTheWorkPath) {
    ASSERT_TRUE(oCache.CreateCacheFile(String("temp/m.txt"), BufferOf("memory")));
    ASSERT_TRUE(oCache.CreateCacheFile(String("e.txt"), BufferOf("engine")));
    oCache.SendFileRequest(String("d.txt"), String("http://host/d.txt"), String(), String(), nullptr, nullptr,
                           nullptr, false);
    CacheFileEntry* downloaded = oCache.GetGameEntry()->GetCacheFile(String("d.txt"));
    CacheProcessFile("zvc2", 4, 4, true, "HTTP/1.0 200 OK\r\nContent-Length: 4\r\n\r\n", downloaded, &oCache);
    // Lets the download reach the disk first, so that the refusal below comes from the kind of
    // file and not from a write still running.
    Settle(downloaded);

    const std::string work = oFolders.WorkPath();
    // Destinations without a folder are taken as below the work path. A destination with ".." is
    // refused even behind the correct work path, so comparing the start of the path is not enough.
    // For refused rows, written names the place where a copy would have landed.
    const struct {
        const char* name;
        std::string url;
        bool copied;
        std::string written;  // the destination below the work path
    } cases[] = {
        {"temp/m.txt", "file://" + work + "m.txt", true, "m.txt"},
        {"e.txt", "file://e-copy.txt", true, "e-copy.txt"},
        {"d.txt", "file://" + work + "d.txt", false, "d.txt"},
        {"e.txt", "file://../escape.txt", false, "../escape.txt"},
        {"e.txt", "file://" + work + "../escape.txt", false, "../escape.txt"},
        {"e.txt", "file://" + oFolders.oFolder.Path() + "/outside.txt", false, "../outside.txt"},
        {"missing.txt", "file://" + work + "x.txt", false, "x.txt"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(oCache.SendCacheFile(String(c.name), String(c.url.c_str())), c.copied) << c.url;
        // The disk is checked besides the return value, since a refusal that had already written
        // the file would otherwise pass.
        const std::string written = ReadFile(work + c.written);
        EXPECT_EQ(written != "<missing>", c.copied) << c.url;
    }
    EXPECT_EQ(ReadFile(work + "m.txt"), "memory");
    // The copy holds the plain data, without the KEC2 that stands before it in the cache.
    EXPECT_EQ(ReadFile(work + "e-copy.txt"), "engine");
    // Progress is asked under the cached name. The three refused sends of e.txt that follow its
    // one copy do not disturb the finished state.
    EXPECT_FLOAT_EQ(oCache.GetSendCacheFileProgress(String("e.txt")), 1.0f);
}

// The reader of a stream drains it from its own thread while the main thread receives.
class CacheStreamThreads : public CacheFixture {};

TEST_F(CacheStreamThreads, AReaderThreadDrainsAStreamWhileItArrives) {
    const std::string body = PatternBytes(3 * 0x480000 + 12345);
    // The last argument asks for a stream; with false the entry becomes kKindFile, as the progress
    // test below shows.
    oCache.SendFileRequest(String("music.ogg"), String("http://host/music.ogg"), String(), String(), nullptr, nullptr,
                           nullptr, true);
    CacheFileEntry* entry = oCache.GetGameEntry()->GetCacheFile(String("music.ogg"));
    ASSERT_EQ(entry->iKind, CacheEntry::kKindStream);

    std::string drained;
    std::thread reader([&] {
        Buffer window;
        // Gives up after 200,000 rounds in a row without data, so the thread ends even if the rest
        // of the stream does not come. Each window that brings data starts the count anew.
        for (int idle = 0; drained.size() < body.size() && idle < 200000; ++idle) {
            String name("music.ogg");
            // Zero accepts a file that is still arriving; 1 would wait for the whole of it.
            float progress = 0.0f;
            unsigned int offset = 0, size = 0;
            if (CacheOpenFile(name, &window, &progress, offset, size, &oCache) && window.GetSize()) {
                drained += BytesOf(window);
                // These bytes are now in drained. Left in the window, they would be added again by
                // a later round that brings nothing new.
                window.SetDataSize(0);
                idle = 0;
            }
            std::this_thread::yield();
        }
    });
    // The body has 14,168,121 bytes: 216 full chunks and a last one of 12,345, the one sent with
    // done set.
    const u32 chunk = 0x10000;
    for (size_t sent = 0; sent < body.size(); sent += chunk) {
        const std::string piece = body.substr(sent, chunk);
        const bool done = sent + piece.size() == body.size();
        // An answer of kBodyNotTaken means that the same piece has to be offered again. The loop
        // spins until the reader thread has made room, so it depends on that thread draining.
        while (CacheProcessFile(piece.data(), u32(piece.size()), u32(body.size()), done, "", entry, &oCache) ==
               Veltane::ClientCore::kBodyNotTaken) {
        }
    }
    // The reader fills drained without a lock, so the main thread may not look at it before the
    // join.
    reader.join();
    // Comparing inside EXPECT_TRUE keeps a failure from printing megabytes of body.
    EXPECT_TRUE(drained == body) << "drained " << drained.size() << " of " << body.size();
    EXPECT_EQ(ReadFile(PathOf("music.ogg")), "<missing>") << "a stream never reaches the disk";
}

TEST_F(CacheStreamThreads, AStreamWhoseReaderEmptiesTwoBuffersAtOnceStillGivesTheRest) {
    // Arrivals of 4, 1, 4 and 4 MiB fill four buffers before the reader drains: its second drain empties the
    // second and the third, and the fourth must still come.
    oCache.SendFileRequest(String("movie.ogv"), String("http://host/movie.ogv"), String(), String(), nullptr, nullptr,
                           nullptr, true);
    CacheFileEntry* entry = oCache.GetGameEntry()->GetCacheFile(String("movie.ogv"));
    const u32 mebibyte = 0x100000;
    const u32 sizes[] = {4 * mebibyte, mebibyte, 4 * mebibyte, 4 * mebibyte};
    const std::string body = PatternBytes(13 * mebibyte);
    u32 sent = 0;
    for (u32 size : sizes) {
        const bool done = sent + size == body.size();
        // Each piece is offered once, with no reader running, so all four must be taken; a refused
        // one would leave a gap in the stream.
        ASSERT_NE(CacheProcessFile(body.data() + sent, size, u32(body.size()), done, "", entry, &oCache),
                  Veltane::ClientCore::kBodyNotTaken);
        sent += size;
    }
    std::string drained;
    Buffer window;
    // Three drains are enough: 4 MiB, then 1 + 4, then 4. The limit of ten ends the loop if the
    // fourth buffer does not come.
    for (int drain = 0; drain < 10 && drained.size() < body.size(); ++drain) {
        String name("movie.ogv");
        float progress = 0.0f;
        unsigned int offset = 0, size = 0;
        ASSERT_TRUE(CacheOpenFile(name, &window, &progress, offset, size, &oCache));
        drained += BytesOf(window);
        window.SetDataSize(0);
    }
    EXPECT_TRUE(drained == body) << "drained " << drained.size() << " of " << body.size();
}

TEST_F(CacheStreamThreads, TheFrameAsksTheProgressOfADownloadTheFileManagerRefillsFrom) {
    // A file streamed from its local copy is refilled by the file manager's thread, which asks the open callback
    // about it (as a refill does, past the header); the frame asks its progress meanwhile. Whichever finds the file
    // whole first moves the entry's download lock, the other looks at it after.
    const struct {
        const char* name;
        // Chooses which side looks first. Each order uses its own name, and so a fresh entry whose
        // download lock has not been moved yet.
        bool refillFirst;
    } cases[] = {{"clip.ogv", true}, {"intro.ogv", false}};
    for (const auto& c : cases) {
        const String name(c.name);
        oCache.SendFileRequest(name, String("http://host/") + name, String(), String(), nullptr, nullptr, nullptr,
                               false);
        CacheFileEntry* entry = oCache.GetGameEntry()->GetCacheFile(name);
        ASSERT_EQ(entry->iKind, CacheEntry::kKindFile) << c.name;
        ASSERT_GE(entry->iLockFile, 0) << "the download holds the lock: " << c.name;
        const char header[] = "HTTP/1.0 200 OK\r\nContent-Length: 6\r\n\r\n";
        CacheProcessFile("frames", 6, 6, true, header, entry, &oCache);
        Settle(entry);
        // The first query after the download asks for the copy to be preloaded.
        EXPECT_LT(CacheGetFileStatus(name, &oCache), 1.0f) << c.name;
        const String local = entry->sLocalPath;
        // Waits for that preload to end; until then the progress asked below could still be under
        // 1.
        ASSERT_TRUE(UpdateUntil(oFiles, [&] { return !oFiles.IsFilePreloading(local); })) << c.name;

        // Each side hands its turn over without any ordering of its own: only the cache's lock may order the two
        // looks at the download lock.
        std::atomic<int> turnsTaken{0};
        float refilled = -1.0f;
        std::thread refill([&] {
            while (!c.refillFirst && turnsTaken.load(std::memory_order_relaxed) == 0) std::this_thread::yield();
            String asked(name);
            Buffer window;
            // Starts at 0 so that no progress is too low, and comes back as the progress the
            // callback found. It is copied out after a successful open, so a refilled of -1 means
            // that the open was refused.
            float accepted = 0.0f;
            unsigned int offset = 1, size = 0;
            if (CacheOpenFile(asked, &window, &accepted, offset, size, &oCache)) refilled = accepted;
            // Passed on even after a refused open, since the main thread would otherwise spin for
            // ever.
            turnsTaken.fetch_add(1, std::memory_order_relaxed);
        });
        while (c.refillFirst && turnsTaken.load(std::memory_order_relaxed) == 0) std::this_thread::yield();
        // An EXPECT and not an ASSERT: returning here would destroy a thread that was not joined,
        // which ends the whole program.
        EXPECT_FLOAT_EQ(CacheGetFileStatus(name, &oCache), 1.0f) << c.name;
        // Has to come before the join: when the frame goes first, the refill thread is still
        // waiting for this turn.
        turnsTaken.fetch_add(1, std::memory_order_relaxed);
        refill.join();
        EXPECT_FLOAT_EQ(refilled, 1.0f) << "the refill found the file whole: " << c.name;
    }
}

}  // namespace
