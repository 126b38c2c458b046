#include "vxrtc/e2ee/e2ee_message_handler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testing/message_converter/aes_gcm_message_converter.h"
#include "vx_utility/tests/buffer_log_capture.h"

namespace vxrtc {
namespace {

using vx_utility::testing::BufferLogCapture;

const std::vector<uint8_t> kKey(32, 0x42);
const std::vector<uint8_t> kMessage = {'h', 'e', 'l', 'l', 'o', 0, 0xff};

TEST(E2EEMessageHandlerTest, DisabledCopiesAndRefusesSmallBuffers) {
    BufferLogCapture log;
    E2EEMessageHandlerImp handler;
    uint8_t out[16] = {0};
    unsigned int out_size = sizeof out;
    EXPECT_FALSE(handler.ProcessOutboundMessage(kMessage.data(), 7, out, &out_size));
    EXPECT_TRUE(log.Has("non-inited", vx_utility::LS_ERROR));
    EXPECT_FALSE(handler.EnableE2EE(true));
    EXPECT_EQ(handler.OutboundBufferSize(7), 0u);

    ASSERT_TRUE(handler.Initialize(nullptr));
    EXPECT_EQ(handler.OutboundBufferSize(7), 7u);
    ASSERT_TRUE(handler.ProcessOutboundMessage(kMessage.data(), 7, out, &out_size));
    EXPECT_EQ(std::vector<uint8_t>(out, out + out_size), kMessage);

    uint8_t small[6] = {1, 1, 1, 1, 1, 1};
    unsigned int small_size = sizeof small;
    EXPECT_FALSE(handler.ProcessOutboundMessage(kMessage.data(), 7, small, &small_size));
    EXPECT_TRUE(log.Has("out_msg is too small", vx_utility::LS_ERROR));
    EXPECT_EQ(std::vector<uint8_t>(small, small + 6), std::vector<uint8_t>(6, 1));
    EXPECT_FALSE(handler.ProcessInboundMessage(kMessage.data(), 7, small, &small_size));
    EXPECT_TRUE(log.Has("input buffer is too small", vx_utility::LS_ERROR));

    // Enabled without a converter: refused silently, no buffer size.
    log.Reset();
    ASSERT_TRUE(handler.EnableE2EE(true));
    EXPECT_FALSE(handler.ProcessOutboundMessage(kMessage.data(), 7, out, &out_size));
    EXPECT_EQ(log.Count(), 0u);
    EXPECT_EQ(handler.OutboundBufferSize(7), 0u);
    EXPECT_TRUE(log.Has("non-inited", vx_utility::LS_WARNING));

    handler.Finalize();
    EXPECT_FALSE(handler.IsEnabled());
}

TEST(E2EEMessageHandlerTest, EnabledEncryptsThroughTheConverter) {
    BufferLogCapture log;
    vx_testing::AesGcmMessageConverter converter(kKey);
    E2EEMessageHandlerImp handler;
    ASSERT_TRUE(handler.Initialize(&converter));
    ASSERT_TRUE(handler.EnableE2EE(true));
    for (unsigned int size : {0u, 1u, 7u}) {
        std::vector<uint8_t> sealed(handler.OutboundBufferSize(size));
        ASSERT_EQ(sealed.size(), size + 28u);
        unsigned int sealed_size = static_cast<unsigned int>(sealed.size());
        ASSERT_TRUE(handler.ProcessOutboundMessage(kMessage.data(), size, sealed.data(), &sealed_size));
        ASSERT_EQ(sealed_size, size + 28u);
        std::vector<uint8_t> opened(sealed_size);
        unsigned int opened_size = sealed_size;
        ASSERT_TRUE(handler.ProcessInboundMessage(sealed.data(), sealed_size, opened.data(), &opened_size));
        EXPECT_EQ(std::vector<uint8_t>(opened.begin(), opened.begin() + opened_size),
                  std::vector<uint8_t>(kMessage.begin(), kMessage.begin() + size));
    }
    // A tampered message fails, logged only at the verbose level.
    std::vector<uint8_t> sealed(handler.OutboundBufferSize(7));
    unsigned int sealed_size = static_cast<unsigned int>(sealed.size());
    ASSERT_TRUE(handler.ProcessOutboundMessage(kMessage.data(), 7, sealed.data(), &sealed_size));
    sealed[15] ^= 1;
    std::vector<uint8_t> opened(sealed_size);
    unsigned int opened_size = sealed_size;
    EXPECT_FALSE(handler.ProcessInboundMessage(sealed.data(), sealed_size, opened.data(), &opened_size));
    EXPECT_TRUE(log.Has("failed in message_converter_->DecryptMessage", vx_utility::LS_VERBOSE));
    EXPECT_FALSE(log.Has("DecryptMessage", vx_utility::LS_ERROR));
}

}  // namespace
}  // namespace vxrtc
