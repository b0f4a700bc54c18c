/*
 * Checks the hex dump layout, the error texts and a failing synchronous connect, mostly by
 * comparing captured output exactly.
 */
#include "net_test_support.h"

#include "net/winsock_layer.h"

namespace {

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

TEST(WinsockLayer, HexDumpRunsOfSixteenWithPrintableColumn)
{
    // Eighteen bytes make one full row of sixteen and a row of two, which is not padded before the
    // tab.
    std::vector<uint8_t> bytes(18);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t('A' + i);
    bytes[1] = 0x00;
    bytes[2] = ' ';
    CaptureStdout();
    DumpHex(bytes.data(), int32_t(bytes.size()));
    EXPECT_EQ(GetCapturedStdout(),
              "00000000 ::  41 00 20 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50\t A . . D E F G H I J K L M N O P\n"
              "00000010 ::  51 52\t Q R\n");
}

TEST(WinsockLayer, ErrorTextsOnlyForKnownCodes)
{
    EXPECT_STREQ(WinsockErrorText(10061), "Error (WSAECONNREFUSED): Connection refused.\n");
    EXPECT_STREQ(WinsockErrorText(10040), "Error (WSAEDESTADDRREQ): message too long\n");
    // Codes without a text give an empty string, not null, so the result can be printed directly.
    EXPECT_STREQ(WinsockErrorText(10044), "");
    EXPECT_STREQ(WinsockErrorText(10048), "");
}

TEST_F(NetTest, SynchronousConnectToClosedPortFails)
{
    OsSocketAddress freed;
    {
        // Bound but never listening, then closed: this yields a port number where a connect should
        // be refused.
        OsSocketHandle probe = OsSocket_Create(OsSocketFamily::IPv4, OsSocketKind::Stream);
        OsSocket_Bind(probe, OsSocketAddress_Loopback(OsSocketFamily::IPv4, 0));
        OsSocket_LocalAddress(probe, freed);
        OsSocket_Close(probe);
    }
    const int32_t client = int32_t(Net("network_create_socket", {0}));
    CaptureStdout();
    EXPECT_EQ(Net("network_connect", {client, "localhost", freed.port}), -1);
    const std::string log = GetCapturedStdout();
    EXPECT_NE(log.find("Socket error connecting\n"), std::string::npos);
    EXPECT_NE(log.find("Socket ConnectWrap failed error:-1\n"), std::string::npos);
    // The table entry outlives the failure, but its system socket must be gone.
    EXPECT_EQ(SocketTable[client].socket->mainSocket, kOsInvalidSocket);
}

} // namespace
