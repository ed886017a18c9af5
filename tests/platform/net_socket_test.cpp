// The platform socket layer: a peer that hung up must not kill the process,
// and the loopback names the connection check trusts.
#include "platform/net_socket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

TEST(NetSocket, SendToAClosedPeerFailsWithoutSignal) {
    // A connected loopback pair whose far end resets the connection.
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    socklen_t len = sizeof addr;
    getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);

    TNxSocket client;
    const TNxDeadline deadline = std::chrono::steady_clock::now() + 5s;
    ASSERT_EQ(client.Connect("127.0.0.1", ntohs(addr.sin_port), deadline), nsOk);
    const int peer = accept(listener, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    linger hard{1, 0};
    setsockopt(peer, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    close(peer);
    close(listener);

    // Without MSG_NOSIGNAL one of these sends would end the test program.
    const char data[512] = {};
    TNxNetStatus s = nsOk;
    for (int i = 0; i < 100 && s == nsOk; ++i) {
        size_t sent = 0;
        s = client.Send(data, sizeof data, sent, deadline);
    }
    EXPECT_EQ(s, nsError);
    char buf[16];
    size_t got = 0;
    EXPECT_EQ(client.Recv(buf, sizeof buf, got, deadline), nsClosed);
}

TEST(NetSocket, LoopbackHosts) {
    for (const char* h : {"localhost", "LOCALHOST", "localhost.", "rank.localhost", "127.0.0.1", "127.8.9.10", "::1"})
        EXPECT_TRUE(NxIsLoopbackHost(h)) << h;
    for (const char* h : {"", "localhost.example", "mylocalhost", "128.0.0.1", "10.0.0.1", "::2", "example.org"})
        EXPECT_FALSE(NxIsLoopbackHost(h)) << h;
    EXPECT_TRUE(NxIsIpAddress("10.1.2.3"));
    EXPECT_TRUE(NxIsIpAddress("::1"));
    EXPECT_FALSE(NxIsIpAddress("localhost"));
}

}  // namespace
