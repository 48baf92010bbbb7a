// Peers written by hand against the peer host program: well-behaved players exchange numbered frames while
// strangers misbehave; every frame a player is sent must arrive whole and in order.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "ClientCore/Engine/ClientEngine.h"
#include "ClientCore/Game/GameManager.h"
#include "Support/Game/ListenerGame.h"
#include "tests/ClientCore/Engine/EngineTestSupport.h"
#include "tests/Support/Network/PeerFrames.h"
#include "tests/Support/Network/RawPeer.h"
#include "tests/Support/Network/TestSockets.h"

namespace Veltane {
namespace ClientCore {
namespace {

using Test::PeerFrame;
using Test::PeerRecord;
using Test::PeerWord;
using Test::RawPeer;
using Test::ReadPeerWord;

// Runs the peer host as a child process, with its stdin and stdout on pipes held by this object.
// The constructor returns once the child prints "ready" or the wait runs out, so the caller has to
// check ready. The destructor ends the child, then joins the reader.
struct HostProcess {
    HostProcess(uint16_t port) {
        int input[2], output[2];
        if (pipe(input) != 0 || pipe(output) != 0) return;
        pid = fork();
        if (pid == 0) {
            dup2(input[0], 0);
            dup2(output[1], 1);
            // The child must not keep the write end of its own stdin, or closing in from the
            // parent would never give it end of file.
            close(input[1]);
            close(output[0]);
            const std::string p = std::to_string(port);
            execl(VELTANE_PEER_HOST, VELTANE_PEER_HOST, p.c_str(), "1", "7", "listener", (char*)nullptr);
            // Reached only when execl fails. _exit skips the exit handlers and stdio buffers
            // copied from the test process; ready then stays false.
            _exit(127);
        }
        close(input[0]);
        // With this copy open in the parent, the reader would never see end of file and the join
        // in the destructor would hang.
        close(output[1]);
        in = input[1];
        out = output[0];
        // Drains its output in the background so that it never blocks on a full pipe.
        reader = std::thread([this] {
            char c;
            std::string line;
            while (read(out, &c, 1) == 1) {
                if (c != '\n') { line += c; continue; }
                if (line == "ready") ready = true;
                line.clear();
            }
        });
        // 6000 waits of 10 ms give the child about 60 s to start.
        for (int i = 0; i < 6000 && !ready; ++i) usleep(10000);
    }
    ~HostProcess() {
        // The child's stdin reaches end of file here. It then has 3000 waits of 10 ms, about 30 s,
        // to exit before it is killed.
        close(in);
        for (int i = 0; i < 3000; ++i) {
            // Once reaped, the process id may be reused by the system, so it is cleared to keep
            // the kill below from reaching another process.
            if (waitpid(pid, nullptr, WNOHANG) == pid) { pid = -1; break; }
            usleep(10000);
        }
        if (pid > 0) { kill(pid, SIGKILL); waitpid(pid, nullptr, 0); }
        // The reader ends when the child's side of the pipe closes, so the join follows the
        // child's exit, and out is closed only when no thread reads it any more.
        reader.join();
        close(out);
    }
    long Status(const char* field) {
        char path[64];
        snprintf(path, sizeof(path), "/proc/%d/status", pid);
        FILE* f = fopen(path, "r");
        if (!f) return -1;
        char line[256];
        long v = -1;
        while (fgets(line, sizeof(line), f))
            if (strncmp(line, field, strlen(field)) == 0) v = strtol(line + strlen(field) + 1, nullptr, 10);
        fclose(f);
        return v;
    }
    // Counts the child's open descriptors from a separate shell, whose own descriptors are not
    // part of the count. Gives -1 when the command cannot be run or its output is no number.
    int Descriptors() {
        char cmd[128];
        snprintf(cmd, sizeof(cmd), "ls /proc/%d/fd | wc -l", pid);
        FILE* p = popen(cmd, "r");
        int n = -1;
        if (p) { if (fscanf(p, "%d", &n) != 1) n = -1; pclose(p); }
        return n;
    }
    pid_t pid = -1;
    int in = -1, out = -1;
    std::atomic<bool> ready{false};
    std::thread reader;
};

// Set once by the test before any peer joins and only read afterwards, so the threads share it
// without a lock.
uint32_t gGameID = 0;

// Joins; the id and audio key (empty key when none came).
uint32_t Join(RawPeer& peer, std::string* key) {
    // The joining peer has no id yet and sends 0 as sender. The answer carries the new id in its
    // sender field at offset 9; a result of 0 means that no whole header came back.
    peer.Send(PeerFrame('S', 0, 4, PeerWord(gGameID)));
    const std::string answer = peer.ReadFrame(nullptr, 10000);
    if (answer.size() < 17) return 0;
    // The key frame is read even when the caller wants no key, so that it is not left in front of
    // later frames. A whole one is 33 bytes: 17 of header and 16 of key.
    const std::string k = peer.ReadFrame(nullptr, 10000);
    if (key && k.size() == 33) *key = k.substr(17);
    return ReadPeerWord(answer, 9);
}

// The bytes of a numbered payload: derived from sender, stream and number.
std::string Body(uint32_t sender, uint32_t stream, uint32_t number, uint32_t size) {
    // The three leading words let a receiver rebuild the whole payload and compare it, so a
    // changed, lost or shifted byte shows without a stored copy. Sender 1, stream 99, number 2
    // starts its pattern at (131 + 3069 + 14) & 0xFF = 142, then 143 and so on.
    std::string b = PeerWord(sender) + PeerWord(stream) + PeerWord(number);
    for (uint32_t i = 0; i < size; ++i) b += char((sender * 131 + stream * 31 + number * 7 + i) & 0xFF);
    return b;
}

// One well-behaved player with a message and an audio connection, each read by its own thread.
// user and key are set before those threads start; lock covers the results both threads write.
struct Good {
    std::unique_ptr<RawPeer> msg, audio;
    uint32_t user = 0;
    std::string key;
    std::thread readMsg, readAudio;
    // What arrived: by (sender, stream) the numbers, in order; damaged frames counted.
    std::mutex lock;
    // Stream 0 holds a sender's broadcasts, and a direct message uses its receiver's user id as
    // stream. Each stream is numbered from 0, so an intact one reads 0, 1, 2 and so on.
    std::map<std::pair<uint32_t, uint32_t>, std::vector<uint32_t>> got;
    std::map<uint32_t, std::vector<uint32_t>> voice;
    int damaged = 0;
    int flood = 0;
    std::mutex sendLock;  // the sender and the pong share the socket
    std::atomic<bool> stop{false};
};

// Reads frames until stop is set, sorting them into numbered messages, voice, flood and damage.
// The 17-byte header is magic, type, then payload length at 5, sender at 9 and word at 13.
void ReadLoop(Good* g, RawPeer* peer, bool audio) {
    while (!g->stop.load()) {
        // A short wait for a frame to start, then the hang bound for the rest of it: a slow host must not cut a
        // frame in two here.
        std::string f = peer->Read(1, nullptr, 200);
        if (f.empty()) continue;
        f += peer->Read(16, nullptr);
        if (f.size() == 17) f += peer->Read(ReadPeerWord(f, 5), nullptr);
        // Pings are answered before lock is taken, so a send that blocks does not hold up the
        // test's completion check.
        if (f.size() >= 17 && f[4] == 'S' && !audio && ReadPeerWord(f, 13) == 0x100) {
            std::lock_guard<std::mutex> s(g->sendLock);
            peer->Send(PeerFrame('S', g->user, 0x200, ""));
            continue;
        }
        std::lock_guard<std::mutex> l(g->lock);
        if (f.compare(0, 4, "KMN3") != 0 || f.size() < 17) { ++g->damaged; continue; }
        const char type = f[4];
        if (type == 'S') {
            if (!audio && ReadPeerWord(f, 13) == 0x100) {
                std::lock_guard<std::mutex> s(g->sendLock);
                peer->Send(PeerFrame('S', g->user, 0x200, ""));
            }
            continue;
        }
        if (type == 'N') {
            // 17 bytes of header, two words, and the 12 bytes that start each Body. This minimum
            // also keeps the size - 12 below from wrapping around.
            if (f.size() < 17 + 8 + 12) { ++g->damaged; continue; }
            const std::string audioBytes = f.substr(25);
            const uint32_t s = ReadPeerWord(audioBytes, 0), n = ReadPeerWord(audioBytes, 8);
            if (ReadPeerWord(f, 17) != audioBytes.size() || audioBytes != Body(s, 99, n, uint32_t(audioBytes.size() - 12))) {
                ++g->damaged;
                continue;
            }
            g->voice[s].push_back(n);
            continue;
        }
        if (type != 'M' && type != 'C') { ++g->damaged; continue; }
        // record: size(2) kind(1) target(4) body
        if (f.size() < 17 + 7 + 12) { ++g->damaged; continue; }
        const std::string body = f.substr(24);
        // Flooders' broadcasts reach the players too, but carry no numbers. They are counted apart
        // before the Body check would call them damaged.
        if (body == std::string(16000, 'f')) { ++g->flood; continue; }
        const uint32_t s = ReadPeerWord(body, 0), st = ReadPeerWord(body, 4), n = ReadPeerWord(body, 8);
        // The sender in the header must also match the one inside the body, so a frame passed on
        // under another player's id counts as damaged.
        if (body != Body(s, st, n, uint32_t(body.size() - 12)) || ReadPeerWord(f, 9) != s) {
            if (getenv("ORACLE_SHOW"))
                printf("damaged at %u: type %c len %zu sender %u word %u body s=%u st=%u n=%u\n", g->user, type, f.size(),
                       ReadPeerWord(f, 9), ReadPeerWord(f, 13), s, st, n);
            ++g->damaged;
            continue;
        }
        g->got[{s, st}].push_back(n);
    }
}

// Long (about 45 s) and tuned by ORACLE_SEED, ORACLE_SECONDS, ORACLE_FLOODERS, ORACLE_SLOW, ORACLE_NO_STRANGERS: run by
// hand with --gtest_also_run_disabled_tests.
TEST(StrangerOracleThreads, DISABLED_WellBehavedPeersGetEveryFrameWholeAndInOrder) {
    EngineTest::PlayerFolders folders;
    ClientEngine engine;
    ASSERT_TRUE(engine.Init());
    {
        // The game is loaded only to learn the id that every join must name, then unloaded again.
        Veltane::Test::ListenerGame game;
        engine.GetGameManager()->InitGame(game.pGame, String());
        gGameID = engine.GetGameManager()->GetGameID();
        engine.GetGameManager()->InitGame(nullptr, String());
    }
    const int seed = getenv("ORACLE_SEED") ? atoi(getenv("ORACLE_SEED")) : 1;
    const int seconds = getenv("ORACLE_SECONDS") ? atoi(getenv("ORACLE_SECONDS")) : 10;
    const int flooders = getenv("ORACLE_FLOODERS") ? atoi(getenv("ORACLE_FLOODERS")) : 2;
    const int slow = getenv("ORACLE_SLOW") ? atoi(getenv("ORACLE_SLOW")) : 2;
    const bool strangers = !getenv("ORACLE_NO_STRANGERS");
    const uint16_t port = Veltane::Test::TestSockets::RefusedPort();
    HostProcess host(port);
    ASSERT_TRUE(host.ready.load());
    // Taken before any player connects, so that the final count can be compared with this base
    // plus two connections for each player.
    const int baseFds = host.Descriptors();
    const long baseRss = host.Status("VmRSS:");

    const int kGood = 3;
    std::vector<std::unique_ptr<Good>> good;
    for (int i = 0; i < kGood; ++i) {
        good.emplace_back(new Good);
        Good& g = *good.back();
        g.msg.reset(new RawPeer(port));
        // The message connection joins first, because the audio connection has to present the user
        // id and key that the join returns.
        g.user = Join(*g.msg, &g.key);
        ASSERT_NE(g.user, 0u);
        ASSERT_EQ(g.key.size(), 16u);
        g.msg->Send(PeerFrame('S', g.user, 1, ""));
        g.audio.reset(new RawPeer(port));
        g.audio->Send(PeerFrame('S', g.user, 0x800, g.key));
    }
    for (auto& g : good) {
        // A zero word, the count of the other players, then their ids: among players 4, 5 and 6,
        // player 4 sends 0, 2, 5, 6.
        std::string list = PeerWord(0) + PeerWord(kGood - 1);
        for (auto& o : good)
            if (o->user != g->user) list += PeerWord(o->user);
        g->msg->Send(PeerFrame('S', g->user, 0x40, list));
        g->readMsg = std::thread(ReadLoop, g.get(), g->msg.get(), false);
        g->readAudio = std::thread(ReadLoop, g.get(), g->audio.get(), true);
    }
    // No answer to these frames is awaited, so the pause gives the host time to take them before
    // the traffic starts.
    usleep(300000);

    std::atomic<bool> stopBad{false};
    std::vector<std::thread> bad;
    // Flooders: join, broadcast big frames, read nothing; some die by reset midway.
    for (int i = 0; i < flooders; ++i)
        bad.emplace_back([&, i] {
            RawPeer p(port);
            const uint32_t me = Join(p, nullptr);
            if (!me) return;
            // A flooder reads nothing, so a blocking send could stall for good and miss both its
            // end time and stopBad.
            fcntl(p.Socket(), F_SETFL, O_NONBLOCK);
            const std::string frame = PeerFrame('C', me, 0, PeerRecord(0x11, 0, std::string(16000, 'f')));
            // Even flooders run the whole time and odd ones half of it: 10 s and 5 s by default.
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds * (i % 2 ? 1 : 2) / 2);
            size_t at = 0;
            while (!stopBad && std::chrono::steady_clock::now() < end) {
                const ssize_t n = send(p.Socket(), frame.data() + at, frame.size() - at, MSG_NOSIGNAL);
                // A send may take part of a frame. The next one resumes at that byte and wraps to
                // 0 at the end, so the stream remains a row of whole frames.
                if (n > 0) at = (at + size_t(n)) % frame.size();
                else usleep(1000);
            }
            if (i % 3 == 0) p.Reset();
        });
    // Slow readers: join, read 8 KiB a second.
    for (int i = 0; i < slow; ++i)
        bad.emplace_back([&] {
            RawPeer p(port);
            if (!Join(p, nullptr)) return;
            char buf[8192];
            while (!stopBad) {
                recv(p.Socket(), buf, sizeof(buf), MSG_DONTWAIT);
                usleep(1000000);
            }
        });
    if (strangers)
        bad.emplace_back([&] {
            // A fixed seed repeats the order of misdeeds, though not their timing against the
            // other threads.
            std::mt19937 r(seed * 7 + 1);
            while (!stopBad) {
                const uint32_t victim = good[r() % kGood]->user;
                RawPeer p(port);
                switch (r() % 9) {
                    case 0: p.Send(PeerFrame('S', victim, 4, PeerWord(gGameID))); break;  // claim a live id
                    case 1: p.Send(PeerFrame('S', victim, 0x800, std::string(16, char(r())))); break;  // guess a key
                    case 2: p.Send(PeerFrame('N', victim, 0, PeerWord(4) + PeerWord(8000) + "abcd")); break;
                    case 3: p.Send(std::string("KMN3M") + PeerWord(1u << 30) + PeerWord(victim)); break;  // huge
                    case 4: {  // a joined peer that sends a damaged message, then voice as another user
                        const uint32_t me = Join(p, nullptr);
                        p.Send(PeerFrame('C', me, 0, std::string(5, 'x')));
                        break;
                    }
                    case 5: {
                        std::string key;
                        const uint32_t me = Join(p, &key);
                        RawPeer a(port);
                        a.Send(PeerFrame('S', me, 0x800, key) + PeerFrame('N', victim, 0, PeerWord(4) + PeerWord(8000) + "abcd"));
                        // A reset can discard bytes the host has not read yet, so they get 20 ms
                        // to be taken first.
                        usleep(20000);
                        a.Reset();
                        break;
                    }
                    case 6: {  // joins and dies at once
                        Join(p, nullptr);
                        p.Reset();
                        break;
                    }
                    case 7: p.Send(std::string(40, char(r()))); break;  // noise
                    case 8: {  // half a frame, then gone
                        // 9 of the 21 bytes: magic, type and length arrive, the rest of the header
                        // does not.
                        p.Send(PeerFrame('S', 0, 4, PeerWord(gGameID)).substr(0, 9));
                        break;
                    }
                }
                usleep(5000);
            }
        });

    // The good players: numbered messages to each other, broadcasts and voice, from a fixed seed.
    std::vector<std::thread> senders;
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> sent[kGood];  // per receiver index: (sender, stream) -> count
    std::map<uint32_t, uint32_t> voiceSent;
    std::mutex sentLock;
    for (int i = 0; i < kGood; ++i)
        senders.emplace_back([&, i] {
            std::mt19937 r(seed * 100 + i);
            Good& g = *good[i];
            uint32_t bcast = 0, voiceN = 0;
            std::map<uint32_t, uint32_t> toUser;
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
            while (std::chrono::steady_clock::now() < end) {
                const int what = int(r() % 10);
                // About one payload in four may reach 19999 pattern bytes, the others 499. Zero is
                // possible and leaves the 12 leading bytes alone.
                const uint32_t size = r() % (r() % 4 == 0 ? 20000 : 500);
                if (what < 4) {
                    // Picks one of the other players and never the sender: with three players, i =
                    // 2 gives 3 % 3 = 0 or 4 % 3 = 1.
                    const int j = int((i + 1 + r() % (kGood - 1)) % kGood);
                    const uint32_t to = good[j]->user;
                    const uint32_t n = toUser[to]++;
                    std::lock_guard<std::mutex> s(g.sendLock);
                    g.msg->Send(PeerFrame('M', g.user, to, PeerRecord(0x11, to, Body(g.user, to, n, size))));
                } else if (what < 7) {
                    const uint32_t n = bcast++;
                    std::lock_guard<std::mutex> s(g.sendLock);
                    g.msg->Send(PeerFrame('C', g.user, 0, PeerRecord(0x11, 0, Body(g.user, 0, n, size))));
                } else {
                    const std::string a = Body(g.user, 99, voiceN++, size % 2000);
                    // Needs no sendLock, since ReadLoop sends pongs on the message connection only
                    // and this thread is the sole writer here.
                    g.audio->Send(PeerFrame('N', g.user, 0, PeerWord(uint32_t(a.size())) + PeerWord(8000) + a));
                }
                if (r() % 8 == 0) usleep(1000);
            }
            std::lock_guard<std::mutex> l(sentLock);
            for (int j = 0; j < kGood; ++j) {
                if (j == i) continue;
                sent[j][{g.user, good[j]->user}] = toUser[good[j]->user];
                sent[j][{g.user, 0}] = bcast;
            }
            voiceSent[g.user] = voiceN;
        });
    // After these joins the sent counts are final and are read without sentLock. Strangers and
    // slow readers carry on while the messages drain.
    for (auto& t : senders) t.join();
    const long peakDuring = host.Status("VmHWM:");
    // Everything sent arrives within the hang bound.
    const auto complete = [&] {
        // Voice is left out of this check. A stream of which nothing has arrived gets an empty
        // entry here and so counts as incomplete.
        for (int j = 0; j < kGood; ++j) {
            std::lock_guard<std::mutex> l(good[j]->lock);
            for (auto& e : sent[j])
                if (good[j]->got[e.first].size() < e.second) return false;
        }
        return true;
    };
    const auto start = std::chrono::steady_clock::now();
    while (!complete() && std::chrono::steady_clock::now() - start < std::chrono::seconds(60)) usleep(50000);
    const double drainSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    stopBad = true;
    for (auto& t : bad) t.join();
    // Reading on for a while lets surplus frames, such as a message delivered twice, show up in
    // the counts.
    usleep(1500000);
    for (auto& g : good) {
        // The results below are read without lock, which is sound only once both readers have been
        // joined.
        g->stop = true;
        g->readMsg.join();
        g->readAudio.join();
    }
    uint64_t total = 0;
    for (int j = 0; j < kGood; ++j) {
        Good& g = *good[j];
        EXPECT_EQ(g.damaged, 0) << "receiver " << g.user;
        printf("receiver %u: %d flooders' frames\n", g.user, g.flood);
        for (auto& e : sent[j]) {
            const std::vector<uint32_t>& got = g.got[e.first];
            total += got.size();
            EXPECT_EQ(got.size(), e.second) << "receiver " << g.user << " from " << e.first.first << " stream "
                                            << e.first.second;
            // Position k must hold number k, so a gap, a repeat or a swap is caught. Only the
            // first fault of a stream is reported.
            for (size_t k = 0; k < got.size(); ++k)
                if (got[k] != k) {
                    ADD_FAILURE() << "out of order at " << k << " receiver " << g.user;
                    break;
                }
        }
        // Voice may have gaps, but its numbers must strictly rise, so a repeated or late frame
        // fails.
        for (auto& v : g.voice) {
            bool ordered = true;
            for (size_t k = 1; k < v.second.size(); ++k) ordered = ordered && v.second[k] > v.second[k - 1];
            EXPECT_TRUE(ordered);
            printf("voice %u -> %u: %zu of %u\n", v.first, g.user, v.second.size(), voiceSent[v.first]);
        }
    }
    // Strangers gone: descriptors back to the players' own.
    int fds = -1;
    // The host gets up to 20 s to close the strangers' connections. The three players are still
    // connected, which leaves the base plus 6.
    for (int i = 0; i < 200; ++i) {
        fds = host.Descriptors();
        if (fds == baseFds + 2 * kGood) break;
        usleep(100000);
    }
    printf("seed %d: %llu messages delivered, drained in %.2f s, fds %d (base %d), rss base %ld KiB, peak %ld KiB\n",
           seed, (unsigned long long)total, drainSeconds, fds, baseFds, baseRss, peakDuring);
    EXPECT_EQ(fds, baseFds + 2 * kGood);
}

}  // namespace
}  // namespace ClientCore
}  // namespace Veltane
