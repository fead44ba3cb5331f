// STUN client stand-in: against the loopback coturn servers of the stun_servers fixture
// (PellixStunTest), and against a scripted responder in this process (PellixResponderTest).

#include "pellix.h"

#include "loopback_ports.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using StunFunc = int (*)(const char*, unsigned short, const char*, unsigned short, char*, unsigned int*);
using Bytes = std::vector<uint8_t>;

// Host-order value of the STUN magic cookie. On the wire it is the bytes 21 12 A4 42, and its top
// half, 0x2112, is the mask for XOR-ed ports.
constexpr uint32_t kCookie = 0x2112A442u;
// Start value of Outputs::port. It equals 57005, a port that no scripted reply carries, so finding
// it after a call means the port was not written.
constexpr unsigned int kPortSentinel = 0xDEADu;

// Shifting gives network byte order whatever the host's own order is: 0x0020 becomes 00 20.
void put16(Bytes& b, uint16_t v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
}

// The high half goes first, so kCookie is appended as 21 12 A4 42.
void put32(Bytes& b, uint32_t v) {
    put16(b, static_cast<uint16_t>(v >> 16));
    put16(b, static_cast<uint16_t>(v));
}

// The probing socket is closed before the return, so the port is only likely to be free still when
// the caller binds it. The result is 0 when none could be had.
uint16_t freeUdpPort() { return standin_test::freeLoopbackPort(SOCK_DGRAM); }

// Address attribute value: family IPv4, port, address; XOR-ed with the cookie when asked.
Bytes addressAttr(uint16_t type, const char* ip, uint16_t port, bool xored, uint8_t family = 0x01) {
    in_addr a{};
    inet_pton(AF_INET, ip, &a);
    // The XOR below and put32 work on host-order numbers, so the network-order result of inet_pton
    // is converted first.
    uint32_t addr = ntohl(a.s_addr);
    if (xored) {
        port ^= static_cast<uint16_t>(kCookie >> 16);
        addr ^= kCookie;
    }
    Bytes b;
    put16(b, type);
    // The length counts the value only: a zero byte, the family, two port bytes and four address
    // bytes. With the 4-byte header the attribute takes 12 bytes, so it needs no padding.
    put16(b, 8);
    b.push_back(0);
    b.push_back(family);
    put16(b, port);
    put32(b, addr);
    return b;
}

Bytes xorMapped(const char* ip, uint16_t port) { return addressAttr(0x0020, ip, port, true); }
Bytes mapped(const char* ip, uint16_t port) { return addressAttr(0x0001, ip, port, false); }

// The length field holds the size before padding, and zeros then fill up to a multiple of four. A
// 5-byte value gives length 5 and 4 + 5 + 3 = 12 bytes in all. The caller may pass a value that is
// wrong for its type, which the hostile cases rely on.
Bytes rawAttr(uint16_t type, const Bytes& value) {
    Bytes b;
    put16(b, type);
    put16(b, static_cast<uint16_t>(value.size()));
    b.insert(b.end(), value.begin(), value.end());
    while (b.size() % 4 != 0) b.push_back(0);
    return b;
}

// A message answering `request` (its cookie and transaction ID echoed) with the given
// attributes; the length field is the attributes' size unless given.
Bytes message(uint16_t type, const Bytes& request, const std::vector<Bytes>& attrs, int lengthField = -1) {
    Bytes body;
    for (const Bytes& a : attrs) body.insert(body.end(), a.begin(), a.end());
    Bytes m;
    put16(m, type);
    // Any lengthField from 0 up replaces the true size, which lets a case send a header that
    // disagrees with its datagram.
    put16(m, static_cast<uint16_t>(lengthField >= 0 ? lengthField : static_cast<int>(body.size())));
    // Bytes 4 to 19 of a STUN header are the cookie (4) and the transaction ID (12). The request
    // must hold at least 20 bytes; serve() drops shorter ones before a script can get here.
    m.insert(m.end(), request.begin() + 4, request.begin() + 20);
    m.insert(m.end(), body.begin(), body.end());
    return m;
}

// 0x0101 is the Binding success response, the answer to the 0x0001 request.
Bytes success(const Bytes& request, const std::vector<Bytes>& attrs) { return message(0x0101, request, attrs); }

struct Reply {
    Bytes data;
    bool fromOtherSocket = false;  // sent from a second socket, i.e. another source port
};

// UDP responder on 127.0.0.1 answering each request with a scripted list of datagrams.
class ScriptedStunServer {
public:
    using Script = std::function<std::vector<Reply>(const Bytes& request)>;

    explicit ScriptedStunServer(Script script) : m_script(std::move(script)) {
        m_fd = standin_test::bindEphemeral(SOCK_DGRAM, &m_port);
        m_otherFd = standin_test::bindEphemeral(SOCK_DGRAM, nullptr);
        // The thread starts after both sockets are bound, so port() is valid once the constructor
        // returns, and a request sent before serve() first polls waits in the socket's queue.
        m_thread = std::thread([this] { serve(); });
    }
    // The order matters: the flag ends the loop, the join waits for it (an idle poll takes up to
    // 50 ms), and only then are the sockets closed, so serve() never uses a closed descriptor.
    ~ScriptedStunServer() {
        m_stop = true;
        m_thread.join();
        close(m_fd);
        close(m_otherFd);
    }
    uint16_t port() const { return m_port; }
    // Returns a copy under the lock, because the thread may still be appending while a test looks
    // at the list.
    std::vector<Bytes> requests() {
        std::lock_guard<std::mutex> lock(m_mtx);
        return m_requests;
    }

private:
    void serve() {
        while (!m_stop) {
            pollfd pfd{m_fd, POLLIN, 0};
            // The 50 ms limit exists so that m_stop is looked at again even when nothing arrives.
            if (poll(&pfd, 1, 50) <= 0) continue;
            uint8_t buf[2048];
            sockaddr_in from{};
            socklen_t len = sizeof(from);
            ssize_t n = recvfrom(m_fd, buf, sizeof(buf), 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n <= 0) continue;
            Bytes request(buf, buf + n);
            {
                std::lock_guard<std::mutex> lock(m_mtx);
                // Recorded before the size check, so a request too short to be answered still
                // shows up in requests().
                m_requests.push_back(request);
            }
            if (request.size() < 20) continue;
            // The script runs on this thread and outside the lock, once per request,
            // retransmissions included. Whatever it captures by reference must outlive the server.
            // Its datagrams are sent in list order, and an empty list means silence.
            for (const Reply& r : m_script(request)) {
                sendto(r.fromOtherSocket ? m_otherFd : m_fd, r.data.data(), r.data.size(), 0,
                       reinterpret_cast<sockaddr*>(&from), len);
            }
        }
    }

    Script m_script;
    int m_fd = -1;
    int m_otherFd = -1;
    uint16_t m_port = 0;
    // Written by the destroying thread and read by serve(), hence atomic.
    std::atomic<bool> m_stop{false};
    std::mutex m_mtx;
    std::vector<Bytes> m_requests;
    std::thread m_thread;
};

struct Outputs {
    char ip[PELLIX_ADDR_TEXT_LEN];
    unsigned int port = kPortSentinel;
    // The letter x cannot occur in a dotted IPv4 address, so any text written here shows. The fill
    // has no terminator: read ip as a string only after a call has succeeded.
    Outputs() { std::memset(ip, 'x', sizeof(ip)); }
    // Checks the whole buffer, so a partial write, or just a terminator stored at the start, also
    // counts as touched. Failing calls are held to leaving both outputs alone.
    bool untouched() const {
        for (char c : ip) {
            if (c != 'x') return false;
        }
        return port == kPortSentinel;
    }
};

// ---- Real STUN servers (coturn, started by the stun_servers fixture) ----

struct ServerCase {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    StunFunc func;
    unsigned short port;
};

class PellixStunTest : public ::testing::TestWithParam<ServerCase> {};

TEST_P(PellixStunTest, ReportsLoopbackAddressAndClientPort) {
    Outputs out;
    ASSERT_EQ(PELLIX_OK, GetParam().func("0.0.0.0", 0, "127.0.0.1", GetParam().port, out.ip, &out.port));
    EXPECT_STREQ("127.0.0.1", out.ip);
    // With local port 0 the system picks the port and the test cannot know it, so only the range 1
    // to 65535 is checked.
    EXPECT_NE(0u, out.port);
    EXPECT_LT(out.port, 65536u);
}

TEST_P(PellixStunTest, MappedPortIsTheBoundLocalPortAndNamesResolve) {
    // Nothing translates addresses on loopback, so the port the server reports must be the very
    // one the call was told to bind.
    const uint16_t local = freeUdpPort();
    Outputs out;
    ASSERT_EQ(PELLIX_OK, GetParam().func("127.0.0.1", local, "localhost", GetParam().port, out.ip, &out.port));
    EXPECT_STREQ("127.0.0.1", out.ip);
    EXPECT_EQ(local, out.port);
}

TEST_P(PellixStunTest, ParallelCallsEachGetTheirOwnPort) {
    // Each thread binds a port of its own, so a reply that reached another call's socket
    // would show as a mapped port that is not the thread's (ports the system hands out for 0
    // may be handed out again once a call has closed its socket).
    constexpr int kThreads = 8;
    // A set, because freeUdpPort() releases each port at once and may return the same one twice;
    // the loop goes on until eight different ports are held.
    std::set<uint16_t> chosen;
    while (chosen.size() < static_cast<size_t>(kThreads)) chosen.insert(freeUdpPort());
    const std::vector<uint16_t> locals(chosen.begin(), chosen.end());
    std::vector<std::thread> threads;
    // The result vectors get their full size before a thread starts, and each thread writes only
    // its own index, so no lock is needed. Growing them during the run would break that.
    std::vector<int> results(kThreads, -1);
    std::vector<unsigned int> ports(kThreads, 0);
    std::vector<std::string> ips(kThreads);
    for (int i = 0; i < kThreads; ++i) {
        // The index is captured by value, since the loop changes i while earlier threads are still
        // running.
        threads.emplace_back([&, i] {
            char ip[PELLIX_ADDR_TEXT_LEN] = {0};
            results[i] = GetParam().func("0.0.0.0", locals[i], "127.0.0.1", GetParam().port, ip, &ports[i]);
            ips[i] = ip;
        });
    }
    for (auto& t : threads) t.join();
    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ(PELLIX_OK, results[i]);
        EXPECT_EQ("127.0.0.1", ips[i]);
        EXPECT_EQ(locals[i], ports[i]);
    }
}

// Both entry points run against both server ports. They share the StunFunc signature, so the same
// test bodies serve for each pair.
INSTANTIATE_TEST_SUITE_P(Servers, PellixStunTest,
                         ::testing::Values(ServerCase{"Classic_4000", StunSendStunPackage, 4000},
                                           ServerCase{"V1_3478", StunSendStunPackageV1, 3478},
                                           ServerCase{"Classic_3478", StunSendStunPackage, 3478},
                                           ServerCase{"V1_4000", StunSendStunPackageV1, 4000}),
                         [](const ::testing::TestParamInfo<ServerCase>& info) { return info.param.name; });

// ---- Scripted responder ----

TEST(PellixResponderTest, SendsBindingRequestsWithFreshTransactionIdsAndRetransmitsTheSame) {
    // With no reply at all, both calls must run to their time limit, which leaves the complete
    // series of transmissions in the recorded requests.
    ScriptedStunServer silent([](const Bytes&) { return std::vector<Reply>{}; });
    Outputs out;
    EXPECT_EQ(PELLIX_ERR_TIMEOUT, StunSendStunPackage("0.0.0.0", 0, "127.0.0.1", silent.port(), out.ip, &out.port));
    EXPECT_TRUE(out.untouched());
    EXPECT_EQ(PELLIX_ERR_TIMEOUT, StunSendStunPackageV1("0.0.0.0", 0, "127.0.0.1", silent.port(), out.ip, &out.port));

    std::vector<Bytes> requests = silent.requests();
    ASSERT_GE(requests.size(), 6u);  // at least three transmissions per call
    std::set<Bytes> transactions;
    for (const Bytes& r : requests) {
        ASSERT_EQ(20u, r.size());
        EXPECT_EQ(0x00, r[0]);
        EXPECT_EQ(0x01, r[1]);  // Binding Request
        EXPECT_EQ(0x00, r[2]);
        EXPECT_EQ(0x00, r[3]);  // no attributes
        EXPECT_EQ(Bytes({0x21, 0x12, 0xA4, 0x42}), Bytes(r.begin() + 4, r.begin() + 8));
        // Bytes 8 to 19 are the transaction ID. Equal IDs collapse in the set, so two calls leave
        // exactly two entries only if each repeats its own ID and the calls differ.
        transactions.insert(Bytes(r.begin() + 8, r.end()));
    }
    // One transaction ID per call, kept across its retransmissions.
    EXPECT_EQ(2u, transactions.size());
}

struct ParseCase {
    const char* name;
    // Called afresh for each request, on the responder's thread.
    std::function<std::vector<Bytes>()> attrs;
    const char* ip;
    unsigned int port;
};

class PellixParseTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(PellixParseTest, ReadsTheMappedAddress) {
    const ParseCase& param = GetParam();
    ScriptedStunServer server([&param](const Bytes& req) { return std::vector<Reply>{{success(req, param.attrs())}}; });
    Outputs out;
    ASSERT_EQ(PELLIX_OK, StunSendStunPackageV1("0.0.0.0", 0, "127.0.0.1", server.port(), out.ip, &out.port));
    EXPECT_STREQ(GetParam().ip, out.ip);
    EXPECT_EQ(GetParam().port, out.port);
}

INSTANTIATE_TEST_SUITE_P(
    Attributes, PellixParseTest,
    ::testing::Values(
        ParseCase{"XorMapped", [] { return std::vector<Bytes>{xorMapped("203.0.113.9", 40123)}; }, "203.0.113.9",
                  40123},
        ParseCase{"Rfc3489Mapped", [] { return std::vector<Bytes>{mapped("192.0.2.44", 1234)}; }, "192.0.2.44", 1234},
        ParseCase{"XorWinsOverMapped",
                  [] {
                      return std::vector<Bytes>{mapped("192.0.2.1", 1111), xorMapped("198.51.100.7", 2222)};
                  },
                  "198.51.100.7", 2222},
        ParseCase{"UnknownAndPaddedAttributesSkipped",
                  [] {
                      // Five bytes of value are followed by three of padding. A parser that steps
                      // by the bare length would land inside the padding and miss the address
                      // behind it.
                      return std::vector<Bytes>{rawAttr(0x8022, Bytes{'c', 'o', 't', 'u', 'r'}),  // SOFTWARE, padded
                                                rawAttr(0x802B, Bytes(8, 0)),                     // RESPONSE-ORIGIN
                                                xorMapped("255.255.255.254", 65535)};
                  },
                  "255.255.255.254", 65535},
        ParseCase{"Ipv6XorSkippedForIpv4Mapped",
                  [] {
                      Bytes v6 = rawAttr(0x0020, Bytes(20, 0));
                      // Index 5 is the family byte, after the 4-byte attribute header and one zero
                      // byte; 0x02 means IPv6. The 20-byte value is the right size for that
                      // family.
                      v6[5] = 0x02;
                      return std::vector<Bytes>{v6, mapped("10.1.2.3", 5555)};
                  },
                  "10.1.2.3", 5555}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return info.param.name; });

// Responses that must be ignored; each is the only answer the responder gives.
struct HostileCase {
    const char* name;
    std::function<Reply(const Bytes& req)> reply;
};

Bytes withTxnByteFlipped(Bytes m) {
    // Byte 19 is the last one of the transaction ID, so a comparison that stops early would miss
    // the change. The message must be at least 20 bytes long.
    m[19] ^= 0xFF;
    return m;
}

const HostileCase kHostileCases[] = {
    {"Empty", [](const Bytes&) { return Reply{Bytes{}}; }},
    {"ShortJunk",
     [](const Bytes&) {
         return Reply{Bytes{0x01, 0x01, 0x00}};
     }},
    {"Junk", [](const Bytes&) { return Reply{Bytes(300, 0xA5)}; }},
    {"WrongTransactionId",
     [](const Bytes& req) { return Reply{withTxnByteFlipped(success(req, {xorMapped("6.6.6.6", 666)}))}; }},
    {"WrongCookie",
     [](const Bytes& req) {
         Bytes m = success(req, {xorMapped("6.6.6.6", 666)});
         // Turns the first cookie byte from 0x21 into 0x20; the rest of the message stays valid.
         m[4] ^= 0x01;
         return Reply{m};
     }},
    {"RequestTypeEchoed", [](const Bytes& req) { return Reply{message(0x0001, req, {xorMapped("6.6.6.6", 666)})}; }},
    {"IndicationType", [](const Bytes& req) { return Reply{message(0x0011, req, {xorMapped("6.6.6.6", 666)})}; }},
    {"TopBitsSet", [](const Bytes& req) { return Reply{message(0xC101, req, {xorMapped("6.6.6.6", 666)})}; }},
    {"LengthBeyondDatagram",
     [](const Bytes& req) { return Reply{message(0x0101, req, {xorMapped("6.6.6.6", 666)}, 64)}; }},
    {"LengthNotMultipleOfFour",
     [](const Bytes& req) { return Reply{message(0x0101, req, {xorMapped("6.6.6.6", 666)}, 10)}; }},
    {"AttributeBeyondMessage",
     [](const Bytes& req) {
         Bytes attr = xorMapped("6.6.6.6", 666);
         // Low byte of the attribute's length, 8 before. The message's own length field still says
         // 12, so only the attribute's claim is wrong.
         attr[3] = 200;  // attribute claims 200 bytes
         return Reply{success(req, {attr})};
     }},
    {"AttributeHeaderCut",
     [](const Bytes& req) {
         Bytes m = success(req, {xorMapped("6.6.6.6", 666)});
         m.push_back(0x00);
         m.push_back(0x20);
         m.push_back(0x00);
         m.push_back(0x08);  // header without value
         // The length is brought up to date: 20 + 12 + 4 = 36 bytes, so the field becomes 16 and
         // the header is consistent. A good address precedes the cut attribute, so the reply must
         // be refused although an address could already be read.
         m[3] = static_cast<uint8_t>(m.size() - 20);
         return Reply{m};
     }},
    {"AddressTooShort",
     [](const Bytes& req) {
         // The value holds the zero byte, the family and the port but no address. Its length
         // field, 4, is truthful, so the parser has to check the size this type needs.
         return Reply{success(req, {rawAttr(0x0020, Bytes{0, 1, 0x12, 0x34})})};
     }},
    {"NoAddress", [](const Bytes& req) { return Reply{success(req, {rawAttr(0x8022, Bytes{'x'})})}; }},
    {"Ipv6Only",
     [](const Bytes& req) {
         Bytes v6 = rawAttr(0x0020, Bytes(20, 0));
         v6[5] = 0x02;
         return Reply{success(req, {v6})};
     }},
    {"FromAnotherPort",
     [](const Bytes& req) {
         // The content is fully valid; only the source port is wrong.
         return Reply{success(req, {xorMapped("6.6.6.6", 666)}), true};
     }},
};

class PellixHostileTest : public ::testing::TestWithParam<HostileCase> {};

// The call says that the server answered, but never with a success for the request; an
// answer from another port never reaches the connected socket: silence.
TEST_P(PellixHostileTest, IsIgnoredAndTheCallFailsCleanly) {
    const HostileCase& param = GetParam();
    ScriptedStunServer server([&param](const Bytes& req) { return std::vector<Reply>{param.reply(req)}; });
    Outputs out;
    // The exception is matched by the case's name, so renaming that entry changes the result
    // expected here.
    const int expected = std::string(param.name) == "FromAnotherPort" ? PELLIX_ERR_TIMEOUT : PELLIX_ERR_BAD_REPLY;
    EXPECT_EQ(expected, StunSendStunPackage("0.0.0.0", 0, "127.0.0.1", server.port(), out.ip, &out.port));
    EXPECT_TRUE(out.untouched());
    EXPECT_GE(server.requests().size(), 2u);  // it kept asking instead of taking the answer
}

INSTANTIATE_TEST_SUITE_P(Responses, PellixHostileTest, ::testing::ValuesIn(kHostileCases),
                         [](const ::testing::TestParamInfo<HostileCase>& info) { return info.param.name; });

TEST(PellixResponderTest, ValidAnswerAfterHostileOnesIsTaken) {
    ScriptedStunServer server([](const Bytes& req) {
        std::vector<Reply> replies;
        // One request draws all the bad answers first and the good one last, so the client must go
        // on reading after each rejected datagram.
        for (const HostileCase& c : kHostileCases) replies.push_back(c.reply(req));
        replies.push_back(Reply{success(req, {xorMapped("198.51.100.20", 3478)})});
        return replies;
    });
    Outputs out;
    ASSERT_EQ(PELLIX_OK, StunSendStunPackage("0.0.0.0", 0, "127.0.0.1", server.port(), out.ip, &out.port));
    EXPECT_STREQ("198.51.100.20", out.ip);
    EXPECT_EQ(3478u, out.port);
}

TEST(PellixResponderTest, ErrorResponseFailsTheCall) {
    ScriptedStunServer server([](const Bytes& req) {
        // Two zero bytes, then the class 4 and the number 0, read as 4 * 100 + 0 = 400, then the
        // reason text. The 7 bytes are padded to 8 by rawAttr.
        Bytes errorCode{0, 0, 4, 0, 'B', 'a', 'd'};  // 400 Bad Request
        return std::vector<Reply>{{message(0x0111, req, {rawAttr(0x0009, errorCode)})}};
    });
    Outputs out;
    // Unlike the hostile replies, a well-formed error (type 0x0111) that echoes the transaction ID
    // is a real answer and has a code of its own.
    EXPECT_EQ(PELLIX_ERR_REJECTED, StunSendStunPackageV1("0.0.0.0", 0, "127.0.0.1", server.port(), out.ip, &out.port));
    EXPECT_TRUE(out.untouched());
}

TEST(PellixResponderTest, PortWithoutServerFails) {
    Outputs out;
    // The exact code is left open: a closed port may show as a refused connection or as plain
    // silence.
    EXPECT_NE(PELLIX_OK, StunSendStunPackage("0.0.0.0", 0, "127.0.0.1", freeUdpPort(), out.ip, &out.port));
    EXPECT_TRUE(out.untouched());
}

TEST(PellixResponderTest, BadArgumentsAreRefused) {
    Outputs out;
    // Each row spoils a single argument. The last one is well formed but names a host under
    // .invalid, a domain reserved so that it never resolves, and so expects the resolver's code.
    struct {
        const char* local;
        unsigned short localPort;
        const char* server;
        unsigned short port;
        char* ip;
        unsigned int* pport;
        int expected;
    } cases[] = {
        {"0.0.0.0", 0, nullptr, 3478, out.ip, &out.port, PELLIX_ERR_PARAM},
        {"0.0.0.0", 0, "", 3478, out.ip, &out.port, PELLIX_ERR_PARAM},
        {"0.0.0.0", 0, "127.0.0.1", 0, out.ip, &out.port, PELLIX_ERR_PARAM},
        {"0.0.0.0", 0, "127.0.0.1", 3478, nullptr, &out.port, PELLIX_ERR_PARAM},
        {"0.0.0.0", 0, "127.0.0.1", 3478, out.ip, nullptr, PELLIX_ERR_PARAM},
        {"not-an-address", 0, "127.0.0.1", 3478, out.ip, &out.port, PELLIX_ERR_PARAM},
        {"0.0.0.0", 0, "no-such-host.invalid", 3478, out.ip, &out.port, PELLIX_ERR_RESOLVE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.server != nullptr ? c.server : "(null)");
        EXPECT_EQ(c.expected, StunSendStunPackage(c.local, c.localPort, c.server, c.port, c.ip, c.pport));
        EXPECT_EQ(c.expected, StunSendStunPackageV1(c.local, c.localPort, c.server, c.port, c.ip, c.pport));
    }
    // All rows share one Outputs, so this single check covers every call above; a row that
    // succeeds would break it.
    EXPECT_TRUE(out.untouched());
}

TEST(PellixResponderTest, LocalPortInUseFails) {
    uint16_t port = 0;
    int fd = standin_test::bindEphemeral(SOCK_DGRAM, &port, INADDR_ANY);
    ASSERT_GE(fd, 0);
    Outputs out;
    EXPECT_EQ(PELLIX_ERR_SOCKET, StunSendStunPackage("0.0.0.0", port, "127.0.0.1", 3478, out.ip, &out.port));
    close(fd);
}

}  // namespace
