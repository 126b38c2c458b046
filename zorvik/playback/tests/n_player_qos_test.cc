// The 480p/720p switching decisions on an injected clock: the player's
// side is a fake that records what the decisions ask of it.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "zorvik/playback/n_player_qos.h"

namespace zorvik {
namespace {

// Plays the switching decisions step by step with no network, thread or real time. The rig stands
// in for the player: it lends the decision object pointers to its own state and writes down each
// action asked of it as a short text. A script sets quality, wall time or a request, runs one
// step, and compares the texts, in order, and the state left behind. Time moves only when a script
// advances the clock, so limits can be tested to the millisecond.
constexpr uint32_t kLow = 0;
constexpr uint32_t kHigh = 1;
// The value an index has when there is no such record.
constexpr uint32_t kNone = 0xFFFFFFFFu;

class StepClock : public IPacingClock {
 public:
  // Clock units are 100 ns, 10000 to the millisecond; the start of 1000000 ms reads as
  // 10000000000.
  int64_t Now() override { return m_ms * 10000; }
  // Returns at once and leaves the time unchanged; only Advance moves it.
  void SleepMs(unsigned) override {}
  void Advance(int64_t ms) { m_ms += ms; }

 private:
  int64_t m_ms = 1000000;
};

// A player with the 480p record at 0 and the 720p record at 1.
class Rig : public IQosActions {
 public:
  Rig() : qos(View(), this, &clock) {
    // Index 0 gets 480 and index 1 gets 720. m_Index must equal the place in the vector, since the
    // recorded texts name records by it.
    for (uint32_t i = 0; i < 2; ++i) {
      records.emplace_back(new nPlayerURLInfo(L"srv", L"host", L"/live/a.flv", 80, i ? 3 : 6, i ? 720 : 480));
      records.back()->m_Index = i;
    }
  }

  QosPlayerView View() {
    // Pointers, not values: what a script writes is seen by the next step, and what a step changes
    // can be read back from the rig.
    return QosPlayerView{&kind, &read, &get, &indexH, &indexL, &drop, &layoutChanged, &updateDelayOffset,
                         &requested, &prevFeedVPts, &globalStart};
  }

  nPlayerURLInfo* QosRecord(uint32_t index) override {
    // kNone is beyond the vector, so a switched-off index yields null.
    return index < records.size() ? records[index].get() : nullptr;
  }
  void QosRelease(nPlayerURLInfo* record) override {
    calls.push_back("release " + std::to_string(record->m_Index));
    record->ReleaseResource();
  }
  bool QosStart(nPlayerURLInfo* record) override {
    calls.push_back("start " + std::to_string(record->m_Index));
    // Prepares the ring but connects nothing, so a started stream stays without data until a
    // script calls Fill.
    record->PrepareResource();
    return true;
  }
  void QosFlush() override { calls.push_back("flush"); }
  void QosNotifySwitch(bool started) override { calls.push_back(started ? "switch 1" : "switch 0"); }
  bool QosDisableLow() override {
    calls.push_back("disable");
    // Changes the state as well as recording the call, so the following steps see a player with
    // 720p alone.
    kind = vPlayer_Type_FLV_H;
    layoutChanged = true;
    return true;
  }

  nPlayerURLInfo& L() { return *records[kLow]; }
  nPlayerURLInfo& H() { return *records[kHigh]; }

  // Runs one decision step; what it asked of the player, in order.
  std::vector<std::string> Step(int64_t advanceMs = 0) {
    clock.Advance(advanceMs);
    // Cleared for each step, so a result never contains earlier actions; the list stays readable
    // until the next step.
    calls.clear();
    qos.QoSManager();
    return calls;
  }

  // Steady on one stream, that stream's ring prepared.
  void SteadyOn(uint32_t index) {
    read = get = index;
    records[index]->PrepareResource();
  }

  static void Fill(nPlayerURLInfo& record) {
    if (!record.m_pCRingBuf) record.PrepareResource();
    const unsigned char tag[15] = {};
    unsigned char* room = nullptr;
    // Fifteen zero bytes make the ring non-empty, which is what the scripts need to end a switch;
    // they clear drop beside it.
    ASSERT_EQ(sizeof(tag), record.m_pCRingBuf->LockWrite(sizeof(tag), &room));
    record.m_pCRingBuf->StoreData(tag, sizeof(tag));
    record.m_pCRingBuf->UnlockWrite(sizeof(tag));
  }

  // 720p bad: the down-switch starts; nothing of 480p arrives, so after
  // more than 10 s the player is forced back to 720p.
  void FailOneDownSwitch() {
    H().m_eQuality = 2;
    ASSERT_EQ((std::vector<std::string>{"start 0", "flush", "switch 1"}), Step());
    // This step only starts the wait. The next one stands at exactly 10000 ms and must still do
    // nothing; 1 ms more forces the return.
    ASSERT_TRUE(Step().empty());
    ASSERT_TRUE(Step(10000).empty());
    std::vector<std::string> forced = Step(1);
    // At least four, not exactly: the third failure adds "disable" at the end.
    ASSERT_GE(forced.size(), 4u);
    EXPECT_EQ("release 1", forced[0]);
    EXPECT_EQ("start 1", forced[1]);
    EXPECT_EQ(kHigh, read.load());
    EXPECT_EQ(kHigh, get.load());
    H().PrepareResource();
  }

  StepClock clock;
  std::atomic<EvPlayer_FileType> kind{vPlayer_Type_FLV_HL};
  std::atomic<uint32_t> read{kHigh};
  std::atomic<uint32_t> get{kHigh};
  std::atomic<uint32_t> indexH{kHigh};
  std::atomic<uint32_t> indexL{kLow};
  std::atomic<bool> drop{false};
  std::atomic<bool> layoutChanged{false};
  std::atomic<bool> updateDelayOffset{false};
  std::atomic<EvPlayerQuality> requested{vPlayer_Quality_Auto};
  std::atomic<uint32_t> prevFeedVPts{0};
  std::atomic<uint32_t> globalStart{0xFFFFFFFFu};
  std::vector<std::unique_ptr<nPlayerURLInfo>> records;
  std::vector<std::string> calls;
  // Declared last, so the clock and the state that View points to are constructed before it and
  // destroyed after it. The records are added only later, in the constructor's body.
  CQualitySwitch qos;
};

struct SwitchCase {
  const char* name;
  std::function<void(Rig&)> script;
};

const SwitchCase kCases[] = {
    {"DownSwitchWithout480pReturnsTo720pAfterTenSeconds",
     [](Rig& r) {
       r.SteadyOn(kHigh);
       r.H().m_eQuality = 2;
       EXPECT_EQ((std::vector<std::string>{"start 0", "flush", "switch 1"}), r.Step());
       // New data is taken from 480p at once, while reading stays on 720p until the switch
       // completes.
       EXPECT_EQ(kLow, r.get.load());
       EXPECT_EQ(kHigh, r.read.load());
       EXPECT_TRUE(r.H().m_bSwitching && r.L().m_bSwitching);
       EXPECT_TRUE(r.Step().empty());  // the wait starts
       EXPECT_TRUE(r.Step(10000).empty());
       EXPECT_EQ((std::vector<std::string>{"release 1", "start 1", "flush", "release 0"}), r.Step(1));
       EXPECT_EQ(kHigh, r.get.load());
       EXPECT_EQ(kHigh, r.read.load());
       EXPECT_TRUE(r.drop.load());
       EXPECT_TRUE(r.qos.forced720p());
       EXPECT_EQ(1u, r.qos.failedSwitches());
       // Back on 720p once its data flows again.
       EXPECT_TRUE(r.Step().empty());
       Rig::Fill(r.H());
       r.drop = false;
       EXPECT_EQ((std::vector<std::string>{"switch 0"}), r.Step());
       EXPECT_FALSE(r.qos.forced720p());
       EXPECT_FALSE(r.H().m_bSwitching);
     }},
    {"DownSwitchCompletesOnce480pDeliversAnd720pIsDrained",
     [](Rig& r) {
       r.SteadyOn(kHigh);
       r.requested = vPlayer_Quality_L;
       EXPECT_EQ((std::vector<std::string>{"start 0", "flush", "switch 1"}), r.Step());
       // A wall time above 0 is the sign that 480p delivers. Nothing was put into the 720p ring,
       // so it counts as drained.
       r.L().m_uWallTime = 500;
       EXPECT_EQ((std::vector<std::string>{"release 1", "switch 0"}), r.Step(300));
       EXPECT_EQ(kLow, r.read.load());
       EXPECT_EQ(kLow, r.get.load());
       EXPECT_EQ(vPlayer_Quality_Auto, r.requested.load());
       // The connect time takes the wall time at the switch, from which later waits on this stream
       // are counted.
       EXPECT_EQ(500u, r.L().m_uConnectWallTime.load());
     }},
    {"ThirdFailureDisables480pAndKeeps720p",
     [](Rig& r) {
       r.SteadyOn(kHigh);
       for (int failure = 1; failure <= 3; ++failure) {
         r.FailOneDownSwitch();
         EXPECT_EQ(static_cast<uint32_t>(failure), r.qos.failedSwitches());
         // The helper's last step is the forced return, so its list is still in calls.
         EXPECT_EQ(failure == 3, r.calls.back() == "disable") << failure;
         // Ten minutes pass, since no down-switch is allowed sooner after a forced return and the
         // next round must start one.
         r.clock.Advance(600000);
         r.drop = false;
         Rig::Fill(r.H());
         r.Step();  // the forced return ends
       }
       EXPECT_EQ(vPlayer_Type_FLV_H, r.kind.load());
       EXPECT_EQ(kHigh, r.read.load());
       // 720p alone now: bad quality no longer tries 480p.
       r.H().m_eQuality = 2;
       EXPECT_TRUE(r.Step(1000).empty());
       EXPECT_EQ(kHigh, r.get.load());
     }},
    {"Disabled480pWhilePlayingItMovesTo720p",
     [](Rig& r) {
       r.SteadyOn(kLow);
       r.kind = vPlayer_Type_FLV_H;
       EXPECT_EQ((std::vector<std::string>{"release 1", "start 1", "flush", "release 0"}), r.Step());
       EXPECT_EQ(kHigh, r.read.load());
       EXPECT_EQ(kHigh, r.get.load());
       // With the index cleared, nothing can choose 480p again.
       EXPECT_EQ(kNone, r.indexL.load());
       EXPECT_TRUE(r.H().m_bSwitching);
     }},
    {"TenMinutesAfterForcedReturnNoDownSwitchAndRequestCleared",
     [](Rig& r) {
       r.SteadyOn(kHigh);
       r.FailOneDownSwitch();
       Rig::Fill(r.H());
       r.drop = false;
       EXPECT_EQ((std::vector<std::string>{"switch 0"}), r.Step());
       r.H().m_eQuality = 2;
       r.requested = vPlayer_Quality_L;
       EXPECT_TRUE(r.Step(1000).empty());
       // The request is dropped, not kept for later: the switch at the end comes from the bad
       // quality alone.
       EXPECT_EQ(vPlayer_Quality_Auto, r.requested.load());
       EXPECT_TRUE(r.Step(598999).empty());  // 599,999 ms after the return
       // 1000 + 598999 + 1 = 600000 ms since the forced return, the first moment a down-switch is
       // allowed again.
       EXPECT_EQ((std::vector<std::string>{"start 0", "flush", "switch 1"}), r.Step(1));
     }},
    {"RequestedHighOn480pChecksAtOnceAndSkipsQuality",
     [](Rig& r) {
       r.SteadyOn(kLow);
       r.L().m_uWallTime = 5000;  // 5 s since 480p connected
       r.requested = vPlayer_Quality_H;
       // No flush and no notice: 480p goes on playing while 720p is started beside it for the
       // check.
       EXPECT_EQ((std::vector<std::string>{"start 1"}), r.Step());
       EXPECT_TRUE(r.L().m_bPairCheck && r.H().m_bPairCheck);
       r.H().m_FirstIDRPTS = 90000;
       // 90000 - 89917 = 83 is still too far from the key frame; 89918 leaves 82 and the switch is
       // made.
       r.prevFeedVPts = 89917;  // 83 ms short of the key frame
       EXPECT_TRUE(r.Step().empty());
       EXPECT_TRUE(r.L().m_bSwitching && r.H().m_bSwitching);
       EXPECT_EQ(kLow, r.read.load());
       r.prevFeedVPts = 89918;
       EXPECT_EQ((std::vector<std::string>{"release 0"}), r.Step());
       EXPECT_EQ(kHigh, r.read.load());
       EXPECT_EQ(kHigh, r.get.load());
       EXPECT_TRUE(r.drop.load());
       EXPECT_EQ(vPlayer_Quality_Auto, r.requested.load());
       EXPECT_FALSE(r.H().m_bPairCheck || r.H().m_bSwitching);
     }},
    {"UpCheckAfterAMinuteOfGood480pWaitsForBothGoodAndTheKeyFrame",
     [](Rig& r) {
       r.SteadyOn(kLow);
       r.L().m_eQuality = 1;
       r.L().m_uWallTime = 59999;
       EXPECT_TRUE(r.Step().empty());  // not a minute yet
       r.L().m_uWallTime = 60000;
       EXPECT_EQ((std::vector<std::string>{"start 1"}), r.Step());
       r.H().m_FirstIDRPTS = 1000;
       // Feeding is already past the key frame at 1000, so only the qualities hold the switch
       // back.
       r.prevFeedVPts = 2000;
       EXPECT_TRUE(r.Step().empty());  // both undecided: keeps checking
       EXPECT_EQ(kLow, r.read.load());
       // Starting the check set the qualities back to undecided, so 480p has to be found good a
       // second time.
       r.L().m_eQuality = 1;
       r.H().m_eQuality = 1;
       EXPECT_EQ((std::vector<std::string>{"release 0"}), r.Step());
       EXPECT_EQ(kHigh, r.read.load());
     }},
    {"UpCheckWithBad720pStopsIt",
     [](Rig& r) {
       r.SteadyOn(kLow);
       r.L().m_eQuality = 1;
       r.L().m_uWallTime = 61000;
       EXPECT_EQ((std::vector<std::string>{"start 1"}), r.Step());
       r.H().m_eQuality = 2;
       // Only the 720p being tried is released; 480p has played throughout and needs no restart.
       EXPECT_EQ((std::vector<std::string>{"release 1"}), r.Step());
       EXPECT_FALSE(r.L().m_bPairCheck);
       EXPECT_EQ(kLow, r.read.load());
       // The connect time moves up to now, so the minute before another check is counted afresh.
       EXPECT_EQ(61000u, r.L().m_uConnectWallTime.load());
     }},
    {"Bad480pAfterAMinuteReconnectsIt",
     [](Rig& r) {
       r.SteadyOn(kLow);
       r.L().m_eQuality = 2;
       r.L().m_uWallTime = 60000;
       // The same stream is closed and opened again, since there is nothing lower to switch to.
       EXPECT_EQ((std::vector<std::string>{"release 0", "start 0", "switch 1", "flush"}), r.Step());
       EXPECT_TRUE(r.L().m_bSwitching);
       EXPECT_TRUE(r.updateDelayOffset.load());
       Rig::Fill(r.L());
       r.drop = false;
       EXPECT_EQ((std::vector<std::string>{"switch 0"}), r.Step());
     }},
    {"Kind3Bad720pForAMinuteReconnectsIt",
     [](Rig& r) {
       r.kind = vPlayer_Type_FLV_H;
       // Without a 480p record bad quality can't lead down, and a reconnect is what remains.
       r.indexL = kNone;
       r.SteadyOn(kHigh);
       r.H().m_eQuality = 2;
       r.H().m_nState = kStreamReceiving;
       r.H().m_uWallTime = 59999;
       EXPECT_TRUE(r.Step().empty());
       r.H().m_uWallTime = 60000;
       EXPECT_EQ((std::vector<std::string>{"release 1", "start 1", "switch 1", "flush"}), r.Step());
       EXPECT_TRUE(r.drop.load());
       // The reconnected stream counts its time from 0 again.
       EXPECT_EQ(0u, r.H().m_uConnectWallTime.load());
       EXPECT_TRUE(r.Step().empty());  // no data yet
       Rig::Fill(r.H());
       r.drop = false;
       EXPECT_EQ((std::vector<std::string>{"switch 0"}), r.Step());
       EXPECT_FALSE(r.H().m_bSwitching);
     }},
};

TEST(NPlayerQualitySwitch, Cases) {
  for (const SwitchCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new rig for each case, so failure counts, clock and the ten-minute hold don't carry over.
    Rig rig;
    c.script(rig);
  }
}

}  // namespace
}  // namespace zorvik
