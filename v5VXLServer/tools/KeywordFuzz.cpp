// The simulated controller's keywords under random requests, over both of the roads a host has to
// it: the server's simulated link (the controller inside the server program) and a card of the
// card driver that answers as the simulated controller (the controller inside the driver program).
// Each request is a random keyword (mostly one the controller carries, read or write) with random
// words: counts that are small, zero, negative or near 2^31, axis numbers, floats that are
// ordinary, huge, infinite or not a number, and raw bits, and sizes: random, near the limits the
// controller sets (its table heap, a packet's words, 16-bit counts) and near 2^31, often on the
// keywords that allocate (table sizes, the move ring). Every few requests keyword 0 is read on
// both roads: a program that died (a sanitizer report ends it) or a controller that stopped
// answering ends the run with the failure. At the end it tells the requests answered later than
// their road's time-out, and the resident memory of the server and the driver at the start and
// the end.
#include "KeywordFuzz.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "VornControls/protocol/ICMFrontStruct.h"
#include "common/host/VornServer.h"
#include "platform/com/DispatchCall.h"
#include "platform/com/SafeArray.h"
#include "platform/com/Variant.h"
#include "platform/com/remote/RemoteCom.h"
#include "platform/com/remote/UnixSocket.h"
#include "platform/kernel/DeviceProtocol.h"
#include "platform/sys/Folders.h"
#include "platform/sys/Process.h"

namespace vm::vxl::fuzz {

namespace {

using com::Variant;

constexpr uint16_t kKeywordBuild = 0;
constexpr uint16_t kKeywordNode = 353;  // a new node address would cut the road itself
// The system command waits as many milliseconds as a value of 1000 or more asks for, holding
// the controller's command server: a deliberate wait, kept short here (and off the card road,
// whose driver gives a request 500 ms).
constexpr uint16_t kKeywordSystemCommand = 383;
constexpr uint16_t kLastKeyword = 1172;
// One transaction longer than this is a hang (a link's own time-out is far shorter).
constexpr long kHangMs = 20000;
// Half the card driver's handshake: a request this slow is shown as it happens.
constexpr long kSlowMs = 250;
// "Invalid data field length for transaction": a reply longer than the fuzzed reply size, common.
constexpr long kCodeReplyTooLong = 1101;
// What a request may take on each road before it counts as late: the simulated controller's own
// wait for an answer (1000 ms) and the card driver's handshake (500 ms), each with room for a
// busy machine.
constexpr long kLateMs[2] = {1000 + 250, 500 + 250};
// The controller's table heap in words, and the size keywords that allocate.
constexpr uint32_t kTableHeapWords = 1u << 20;
constexpr uint16_t kKeywordTableSize = 127, kKeywordTableData = 476, kKeywordBufferSize = 343;
// The program machine's commands (code, count, values) and the system state (3: start).
constexpr uint16_t kKeywordVornCommand = 307, kKeywordSystemState = 856;

// One request of an order of program commands.
struct Step {
    uint16_t keyword;
    std::vector<uint32_t> words;
};

// Starts, stops and runs of the program machine in the orders a host sends them: a start (21)
// then a run in each of its forms ({0, 0}, {0, 1, 0} as the controller control's run member sends
// it, {4, 1, 0}), the reverse, with a reload (22) or a break between, and after a system start.
const std::vector<Step> kProgramOrders[] = {
    {{kKeywordVornCommand, {21, 0}}, {kKeywordVornCommand, {0, 0}}},
    {{kKeywordVornCommand, {21, 0}}, {kKeywordVornCommand, {0, 1, 0}}},
    {{kKeywordVornCommand, {21, 0}}, {kKeywordVornCommand, {4, 1, 0}}},
    {{kKeywordVornCommand, {0, 1, 0}}, {kKeywordVornCommand, {21, 0}}},
    {{kKeywordVornCommand, {21, 0}}, {kKeywordVornCommand, {21, 0}}, {kKeywordVornCommand, {0, 0}}},
    {{kKeywordVornCommand, {22, 0}}, {kKeywordVornCommand, {21, 0}}, {kKeywordVornCommand, {0, 0}}},
    {{kKeywordVornCommand, {21, 0}}, {kKeywordVornCommand, {22, 0}}, {kKeywordVornCommand, {4, 1, 0}}},
    {{kKeywordVornCommand, {21, 0}}, {kKeywordVornCommand, {2, 0}}, {kKeywordVornCommand, {0, 1, 0}}},
    {{kKeywordVornCommand, {22, 0}}, {kKeywordVornCommand, {0, 0}}},
    {{kKeywordSystemState, {3}}, {kKeywordVornCommand, {21, 0}}, {kKeywordVornCommand, {0, 0}}},
    {{kKeywordSystemState, {3}}, {kKeywordVornCommand, {0, 1, 0}}},
};

// The keywords the controller carries, from its vocabulary file.
std::vector<uint16_t> CarriedKeywords() {
    std::vector<uint16_t> keywords;
    std::ifstream in(SIMVANTA_KEYWORDS);
    for (std::string line; std::getline(in, line);) {
        char* end = nullptr;
        const unsigned long n = std::strtoul(line.c_str(), &end, 10);
        if (end != line.c_str() && *end == '\t' && n <= kLastKeyword) keywords.push_back(static_cast<uint16_t>(n));
    }
    return keywords;
}

class Requests {
public:
    Requests(unsigned seed, std::vector<uint16_t> carried) : m_random(seed), m_carried(std::move(carried)) {}

    uint32_t Below(uint32_t n) { return n ? std::uniform_int_distribution<uint32_t>(0, n - 1)(m_random) : 0; }
    bool Chance(int percent) { return Below(100) < static_cast<uint32_t>(percent); }

    uint16_t Keyword() {
        // The ones whose arguments were once trusted too far, then the table, then anything.
        // 882, 910, 402, 227 and 581 with 856: process-data maps and remote drives on the field bus.
        static const uint16_t kSharp[] = {505, 506, 89, 90, 726, 727, 249, 250, 827, 828, 829, 1003, 1, 924, 72, 307, 605,
                                          882, 910, 402, 227, 581, 856, kKeywordTableSize, kKeywordTableData,
                                          kKeywordBufferSize, kKeywordTableSize, 799, 800};
        uint16_t k;
        do {
            if (Chance(25))
                k = kSharp[Below(std::size(kSharp))];
            else if (Chance(90) && !m_carried.empty())
                k = m_carried[Below(static_cast<uint32_t>(m_carried.size()))];
            else
                k = static_cast<uint16_t>(Below(Chance(80) ? kLastKeyword + 1 : 65536));
        } while (k == kKeywordNode);
        return k;
    }

    uint32_t Word() {
        // Counts and bounds, then the field bus: its number, a node, flags of a receive and a
        // transmit mapping, a drive's objects and the controller's process-data objects.
        static const uint32_t kCounts[] = {0, 1, 2, 3, 8, 0x7FFFFFFE, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 240, 64,
                                           5, 255, 256, 0x8000, 0x4000, 0xA000, 0x6098, 0x5024, 0x3000, 0x3001,
                                           0x3003, 0x3005, 0x3016, 0x3045, 0x3F80};
        static const float kFloats[] = {0.0f, 1.0f, -1.0f, 90.0f, 360.0f, 1e6f, 8388607.0f, 8388608.0f, 1e30f, -1e30f,
                                        std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                                        std::numeric_limits<float>::quiet_NaN(), 1e-30f};
        switch (Below(5)) {
            case 0: return Below(10);  // axis numbers, selectors, small counts
            case 1: return kCounts[Below(std::size(kCounts))];
            case 2: return std::bit_cast<uint32_t>(kFloats[Below(std::size(kFloats))]);
            case 3: return Size();
            default: return static_cast<uint32_t>(m_random());
        }
    }

    // A size or count: random below a random power of two, or a few away from a limit: the table
    // heap, a packet's words, 16-bit and 2^31 bounds.
    uint32_t Size() {
        static const uint32_t kLimits[] = {kTableHeapWords, kTableHeapWords / 2, 251, 254, 1024, 0x7FFF, 0x8000,
                                           0xFFFF, 0x10000, 0x7FFFFFFF, 0x40000000, 0x20000000, 0x80000000};
        if (Chance(40)) return Below(1u << Below(32));
        const uint32_t limit = kLimits[Below(std::size(kLimits))];
        const uint32_t delta = Below(4);
        return Chance(50) ? limit + delta : limit - delta;
    }

    // The words of a request: usually a few, sometimes as many as a packet holds, or more. A size
    // keyword takes an axis or channel, a kind and a size most of the time.
    std::vector<uint32_t> Words(uint16_t keyword) {
        if ((keyword == kKeywordTableSize || keyword == kKeywordBufferSize) && Chance(70)) {
            if (keyword == kKeywordBufferSize) return {Below(10), Size()};
            return {Below(10), Chance(20) ? 13 : Below(5), Size()};
        }
        const uint32_t n = Chance(80) ? Below(8) : Chance(80) ? Below(260) : Below(400);
        std::vector<uint32_t> words(n);
        for (uint32_t& w : words) w = Word();
        // A batch: a sub-command count, the stop flag, then keyword words among the values.
        if (n >= 2 && Chance(10)) {
            words[0] = Below(300);
            for (uint32_t i = 2; i < n; i += 1 + Below(4)) words[i] = Keyword() | (Below(2) << 16) | 0xFFu << 24;
        }
        return words;
    }

    // Now and then, in place of one request of the program machine's commands, one of the orders.
    const std::vector<Step>* ProgramOrder(uint16_t keyword) {
        if (keyword != kKeywordVornCommand || !Chance(40)) return nullptr;
        return &kProgramOrders[Below(static_cast<uint32_t>(std::size(kProgramOrders)))];
    }

    uint16_t ReplyBytes() { return static_cast<uint16_t>(Chance(70) ? 4 * Below(12) : Below(2048)); }

private:
    std::mt19937 m_random;
    std::vector<uint16_t> m_carried;
};

struct Outcome {
    HRESULT hr = E_FAIL;
    long ms = 0;
    uint32_t first = 0;  // the reply's first word (0 without one)
};

// When the transaction under way started (0 when none runs): a watchdog ends the run if one never
// comes back, which a link's own time-out would have ended long before.
std::atomic<int64_t> g_callStartMs{0};

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void Watchdog() {
    for (;;) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const int64_t start = g_callStartMs.load();
        if (start != 0 && NowMs() - start > 3 * kHangMs) {
            std::fprintf(stderr, "a transaction has not come back for %lld ms: FAILED\n",
                         static_cast<long long>(NowMs() - start));
            std::fflush(nullptr);
            std::_Exit(1);
        }
    }
}

// One transaction through a server object's current link.
Outcome Transact(IDispatch* server, uint16_t keyword, bool write, const std::vector<uint32_t>& words,
                 uint16_t replyBytes) {
    vorn::ICMFrontStruct h;
    h.nKeywordId = keyword;
    h.bWrite = write ? 1 : 0;
    h.nRequestBytes = static_cast<uint16_t>(std::min<size_t>(4 * words.size(), 0xFFFF));
    h.nReplyBytes = replyBytes;
    uint8_t bytes[vorn::kICMFrontStructBytes];
    vorn::EncodeICMFrontStruct(h, bytes);
    Variant header = Variant::Array(SafeArrayCreateVector(VT_I1, 0, vorn::kICMFrontStructBytes));
    std::memcpy(header.parray->pvData, bytes, sizeof bytes);
    const size_t size = std::max<size_t>({size_t{h.nRequestBytes}, size_t{replyBytes}, 1});
    Variant data = Variant::Array(SafeArrayCreateVector(VT_I1, 0, static_cast<ULONG>(size)));
    auto* out = static_cast<uint8_t*>(data.parray->pvData);
    for (size_t i = 0; i < h.nRequestBytes; ++i) out[i] = static_cast<uint8_t>(words[i / 4] >> (8 * (i % 4)));
    const int64_t start = NowMs();
    g_callStartMs.store(start);
    Outcome o;
    o.hr = com::CallMethod(server, host::transmitICMCommand, {header, Variant::ByRef(VT_VARIANT, &data), Variant(LONG{0})});
    o.ms = static_cast<long>(NowMs() - start);
    g_callStartMs.store(0);
    if (SUCCEEDED(o.hr) && (data.vt & VT_ARRAY) && data.parray != nullptr && data.parray->rgsabound[0].cElements >= 4) {
        const auto* in = static_cast<const uint8_t*>(data.parray->pvData);
        o.first = uint32_t{in[0]} | uint32_t{in[1]} << 8 | uint32_t{in[2]} << 16 | uint32_t{in[3]} << 24;
    }
    return o;
}

long CodeOf(HRESULT hr) {
    const auto u = static_cast<uint32_t>(hr);
    if ((u & 0xFFFF0000u) == 0x80040000u) return static_cast<long>(static_cast<int16_t>((u & 0xFFFF) - 512));
    return static_cast<long>(hr);
}

struct Road {
    const char* name = "";
    com::ComPtr<IDispatch> server;
    long requests = 0;
    long answered = 0;  // status 0
    long slowest = 0;
    long late = 0;  // answered after the road's time-out
    long residentStartKiB = -1;
    pid_t pid = 0;  // the program that holds the road's controller
    uint32_t build = 0;  // keyword 0's answer at the start
    std::map<long, long> refusals;  // host code (or HRESULT) -> count
    std::deque<std::string> recent;  // the last requests, to tell what a failure followed

    void Record(uint16_t keyword, bool write, const std::vector<uint32_t>& words, const Outcome& o) {
        char line[160];
        int n = std::snprintf(line, sizeof line, "%s %u, %zu words [", write ? "write" : "read", keyword, words.size());
        for (size_t i = 0; i < words.size() && i < 6 && n < 120; ++i)
            n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n), " %08X", words[i]);
        std::snprintf(line + n, sizeof line - static_cast<size_t>(n), " ] -> %ld in %ld ms",
                      SUCCEEDED(o.hr) ? 0L : CodeOf(o.hr), o.ms);
        recent.emplace_back(line);
        if (recent.size() > 40) recent.pop_front();
    }
    void PrintRecent() const {
        std::fprintf(stderr, "the last requests on the %s road:\n", name);
        for (const std::string& r : recent) std::fprintf(stderr, "  %s\n", r.c_str());
    }
};

// The resident memory of a process in KiB ("VmRSS:"), -1 when it has gone.
long ResidentKiB(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

// Keyword 0 answers on the road (a few tries: a fuzzed request may keep the controller busy), and
// answers the build it answered at the start: another request's late answer taken as its own (a
// status 0 with no data, or that request's words) ends the run.
bool Answers(Road& road) {
    // The program that held the controller at the start holds it still: a driver the server had
    // to start again answers too, but its controller lost its state.
    if (road.pid != 0 && ResidentKiB(road.pid) < 0) {
        std::fprintf(stderr, "the program behind the %s road (process %d) has ended\n", road.name,
                     static_cast<int>(road.pid));
        return false;
    }
    for (int attempt = 0; attempt < 5; ++attempt) {
        const Outcome o = Transact(road.server.Get(), kKeywordBuild, false, {}, 4);
        if (SUCCEEDED(o.hr) && road.build == 0) road.build = o.first;
        if (SUCCEEDED(o.hr) && o.first != road.build) {
            std::fprintf(stderr, "keyword 0 on the %s road answered %u, not the build %u\n", road.name, o.first,
                         road.build);
            return false;
        }
        if (SUCCEEDED(o.hr) && o.ms < kHangMs) return true;
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    std::fprintf(stderr, "the %s road stopped answering keyword 0\n", road.name);
    return false;
}

// The process that serves a socket, 0 when none does.
pid_t ServingProcess(const std::filesystem::path& socket) {
    ipc::UniqueFd connection = ipc::ConnectUnixSocket(socket);
    const auto peer = ipc::GetPeerCredentials(connection.Get());
    return peer ? peer->pid : 0;
}

}  // namespace

int RunKeywordFuzz(int seconds, unsigned seed) {
    const auto bin = sys::ExecutablePath().parent_path();
    // Card 0 of the driver answers as the simulated controller.
    if (sys::RunProcess((bin / "TAVRIXPCI").string(), {"--register", "--idle-ms", "2000", "--cards", "1", "--simvanta", "0"}) != 0 ||
        sys::RunProcess((bin / "VXLServer5500").string(), {"/RegServer"}) != 0) {
        std::fprintf(stderr, "cannot register the programs beside %s\n", bin.c_str());
        return 1;
    }
    com::remote::InstallLocalActivator();
    Road roads[2];
    roads[0].name = "simulated link";
    roads[1].name = "card";
    for (Road& road : roads) {
        if (FAILED(CoCreateInstance(CLSID_v5VornServer, nullptr, CLSCTX_LOCAL_SERVER, IID_IDispatch,
                                    road.server.ReleaseAndGetVoidAddress()))) {
            std::fprintf(stderr, "the server does not start\n");
            return 1;
        }
    }
    const Variant node(SHORT{0}), card(SHORT{0});
    if (FAILED(com::CallMethod(roads[0].server.Get(), host::setSimvantaLink, {node, card})) ||
        FAILED(com::CallMethod(roads[1].server.Get(), host::setTavrixPCI1Link, {node, card}))) {
        std::fprintf(stderr, "a link cannot be set\n");
        return 1;
    }
    for (Road& road : roads)
        if (!Answers(road)) return 1;
    roads[0].pid = ServingProcess(com::remote::SocketPathForClass(CLSID_v5VornServer));
    roads[1].pid = ServingProcess(kernel::DriverSocketPath("TavrixPci"));
    for (Road& road : roads) road.residentStartKiB = road.pid ? ResidentKiB(road.pid) : -1;

    std::thread(Watchdog).detach();
    Requests fuzz(seed, CarriedKeywords());
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    bool ok = true;
    const int64_t runStart = NowMs();
    // One request on a road, counted and checked.
    auto request = [&](Road& road, uint16_t keyword, bool write, const std::vector<uint32_t>& words) {
        const Outcome o = Transact(road.server.Get(), keyword, write, words, fuzz.ReplyBytes());
        ++road.requests;
        road.Record(keyword, write, words, o);
        // A time-out of the road itself (a code of the host's, not the controller's refusal), or
        // a request slower than half the card driver's handshake: the request and the ones before
        // it on that road, with the time into the run, to tell a request that makes the road wait
        // from a machine that is busy (both roads slow at once).
        const long code = FAILED(o.hr) ? CodeOf(o.hr) : 0;
        if ((code >= 1000 && code != kCodeReplyTooLong) || o.ms >= kSlowMs) {
            std::fprintf(stderr, "%.1f s: request %ld on the %s road answered %ld in %ld ms:\n",
                         static_cast<double>(NowMs() - runStart) / 1000.0, road.requests, road.name, code, o.ms);
            for (size_t i = road.recent.size() > 4 ? road.recent.size() - 4 : 0; i < road.recent.size(); ++i)
                std::fprintf(stderr, "  %s\n", road.recent[i].c_str());
        }
        road.slowest = std::max(road.slowest, o.ms);
        if (o.ms > kLateMs[&road == &roads[0] ? 0 : 1]) ++road.late;
        if (SUCCEEDED(o.hr))
            ++road.answered;
        else
            ++road.refusals[CodeOf(o.hr)];
        if (o.ms >= kHangMs) {
            std::fprintf(stderr, "keyword %u (%s, %zu words) on the %s road took %ld ms\n", keyword,
                         write ? "write" : "read", words.size(), road.name, o.ms);
            ok = false;
        }
        if (road.requests % 50 == 0) ok = ok && Answers(road);
    };
    while (ok && std::chrono::steady_clock::now() < end) {
        Road& road = roads[fuzz.Below(2)];
        const uint16_t keyword = fuzz.Keyword();
        if (const std::vector<Step>* order = fuzz.ProgramOrder(keyword)) {
            for (size_t i = 0; ok && i < order->size(); ++i) request(road, (*order)[i].keyword, true, (*order)[i].words);
            continue;
        }
        const bool write = fuzz.Chance(60);
        std::vector<uint32_t> words = fuzz.Words(keyword);
        if (keyword == kKeywordSystemCommand && !words.empty() && static_cast<int32_t>(words[0]) >= 1000)
            words[0] = &road == &roads[0] ? 1000 + fuzz.Below(1000) : 0;
        request(road, keyword, write, words);
    }
    for (Road& road : roads) ok = ok && Answers(road);
    if (!ok)
        for (const Road& road : roads) road.PrintRecent();
    for (const Road& road : roads) {
        std::printf("%s (build %u): %ld requests, %ld answered with status 0, slowest %ld ms, %ld late; resident "
                    "memory of its program %ld KiB at the start, %ld KiB at the end; refusals:",
                    road.name, road.build, road.requests, road.answered, road.slowest, road.late, road.residentStartKiB,
                    road.pid ? ResidentKiB(road.pid) : -1L);
        for (const auto& [code, count] : road.refusals) std::printf(" %ld x%ld", code, count);
        std::printf("\n");
    }
    std::printf("%s\n", ok ? "both roads answer" : "FAILED");
    for (Road& road : roads) road.server = nullptr;
    return ok ? 0 : 1;
}

}  // namespace vm::vxl::fuzz
