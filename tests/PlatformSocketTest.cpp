// The OS layer's socket calls on this system: a connect that succeeds or is refused, as a
// non-blocking caller sees it; addresses to and from text; numeric names resolved.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform_socket.h"

namespace netsock = ns_Zantor::netsock;

namespace {

// Waits until a non-blocking connect is done, then tells whether it connected.
bool ConnectTo(const sockaddr_in& addr) {
    const netsock::SocketHandle s = netsock::Open(AF_INET, SOCK_STREAM, 0, true);
    EXPECT_NE(s, netsock::kInvalidSocket);
    bool ok = netsock::Connect(s, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr));
    if (!ok) {
        const netsock::SockErr e = netsock::LastError();
        EXPECT_TRUE(e == netsock::SockErr::InProgress || e == netsock::SockErr::WouldBlock ||
                    e == netsock::SockErr::Refused);
        netsock::PollEntry p{s, POLLOUT, 0};
        ok = e != netsock::SockErr::Refused && netsock::Poll(&p, 1, 10000) == 1 && netsock::Connected(s);
    }
    netsock::Close(s);
    return ok;
}

TEST(PlatformSocketTest, ConnectReachesAListenerAndIsRefusedOnceItIsGone) {
    ASSERT_TRUE(netsock::Startup());
    const netsock::SocketHandle listener = netsock::Open(AF_INET, SOCK_STREAM, 0);
    ASSERT_NE(listener, netsock::kInvalidSocket);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    ASSERT_TRUE(netsock::ParseAddress(AF_INET, "127.0.0.1", &addr.sin_addr));
    ASSERT_TRUE(netsock::Bind(listener, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)));
    ASSERT_TRUE(netsock::Listen(listener, 4));
    socklen_t len = sizeof(addr);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    EXPECT_TRUE(ConnectTo(addr));
    // The port is still taken: a second bind to it fails.
    const netsock::SocketHandle other = netsock::Open(AF_INET, SOCK_STREAM, 0);
    EXPECT_FALSE(netsock::Bind(other, reinterpret_cast<const sockaddr*>(&addr), sizeof(addr)));
    netsock::Close(other);
    netsock::Close(listener);
    EXPECT_FALSE(ConnectTo(addr));
}

TEST(PlatformSocketTest, AddressesToAndFromText) {
    struct Case {
        int family;
        const char* text;
        bool valid;
    };
    const Case cases[] = {{AF_INET, "127.0.0.1", true},    {AF_INET, "203.0.113.255", true}, {AF_INET6, "::1", true},
                          {AF_INET6, "2001:db8::7", true}, {AF_INET, "256.1.1.1", false},    {AF_INET, "1.2.3", false},
                          {AF_INET, "::1", false},         {AF_INET6, "127.0.0.1", false},   {AF_INET, "", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        in6_addr raw{};
        ASSERT_EQ(netsock::ParseAddress(c.family, c.text, &raw), c.valid);
        if (!c.valid) continue;
        char text[INET6_ADDRSTRLEN];
        ASSERT_TRUE(netsock::FormatAddress(c.family, &raw, text, sizeof(text)));
        EXPECT_STREQ(text, c.text);
        // One byte short of the text and its terminator.
        EXPECT_FALSE(netsock::FormatAddress(c.family, &raw, text, std::strlen(c.text)));
    }
}

TEST(PlatformSocketTest, AddressListHoldsWhatANumericNameResolvesTo) {
    ASSERT_TRUE(netsock::Startup());
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    const netsock::AddressList found("127.0.0.1", "8080", hints);
    ASSERT_NE(found.first(), nullptr);
    ASSERT_EQ(found.first()->ai_family, AF_INET);
    const auto* addr = reinterpret_cast<const sockaddr_in*>(found.first()->ai_addr);
    EXPECT_EQ(ntohs(addr->sin_port), 8080);
    EXPECT_EQ(ntohl(addr->sin_addr.s_addr), INADDR_LOOPBACK);
    EXPECT_EQ(netsock::AddressList("not-a-number", "8080", hints).first(), nullptr);
}

}  // namespace
