// Interfaces other libraries call by slot keep their order.
#include <gtest/gtest.h>

#include "testing/support/vtable_slot.h"
#include "vx_utility/logging.h"
#include "zorvik/foundation/index_file.h"
#include "zorvik/foundation/ticket.h"
#include "zorvik/rtmp/quality.h"

namespace zorvik {
namespace {

TEST(KernelInterfacesTest, SlotsStayInPlace) {
  EXPECT_EQ(0, VtableSlot(&IQuality::GetQualityLevel));
  EXPECT_EQ(1, VtableSlot(&IQuality::QueryQoSLevel));
  EXPECT_EQ(0, VtableSlot(&ITicketManager::ReturnTicket));
  // The log engine calls the sink's third operation (after the two
  // destructor entries).
  EXPECT_EQ(2, VtableSlot(&vx_utility::LogSink::OnLogMessage));
  EXPECT_EQ(4u, sizeof(EQuality_Level));
}

}  // namespace
}  // namespace zorvik
