// One valid message of every incoming type with the reports it gives;
// shared by the tests, the fuzzer's seeds and the benchmark.
#ifndef DOVRA_PROTOCOLS_TESTS_RECEIVE_MESSAGES_H_
#define DOVRA_PROTOCOLS_TESTS_RECEIVE_MESSAGES_H_

#include <string>
#include <vector>

#include "dovra/protocols/tests/receive_test_support.h"

namespace receive_test {

inline Msg Relay(Msg m) { return m.I(2).T("10.0.0.1").I(0).I(1).I(3478).T("t1").T("t2"); }

// One 249 entry.
inline Msg& Entry(Msg& m, int uid, const std::string& name, const std::string& account, uint8_t mask, uint8_t quality,
           uint8_t recording, int32_t state, const std::string& keys = "", uint64_t stamp = 99) {
  return m.I(uid).T(name).T(account).B(mask).B(quality).B(recording).I(state).T(keys).L(stamp);
}

inline Msg Participant(int uid, const std::string& name, uint8_t recording = 0) {
  Msg m(249);
  m.I(1);
  return Entry(m, uid, name, "acc", 0, 0, recording, 2);
}

struct Row {
  Msg message;
  std::vector<Rec> reports;
  bool sweep;  // every cut that leaves a field incomplete is dropped
};

inline std::vector<Row> ValidMessages() {
  std::vector<Row> rows;
  for (int t : {35, 112, 278, 295, 329, 374}) rows.push_back({Msg(t), {{t, {}}}, false});
  for (int t : {26, 50, 55, 56, 63, 69, 70, 128, 135, 144, 152, 157, 159, 161, 164, 238, 251, 280, 294, 297, 326,
                331, 333}) {
    rows.push_back({Msg(t).I(7), {{t, {7}}}, true});
  }
  for (int t : {91, 153, 160, 218, 259}) rows.push_back({Msg(t).I(7).I(8), {{t, {7, 8}}}, true});
  for (int t : {95, 165, 187, 193, 258, 284, 314}) rows.push_back({Msg(t).T("hi"), {{t, {}}}, true});
  Msg ack137 = Msg(139).I(0).I(1).L(2).I(4);
  rows.insert(rows.end(), {
      {Msg(42).I(1).I(2).I(3), {{42, {1, 2, 3}}}, true},
      {Msg(332).I(5), {{332, {5}}}, true},
      {Relay(Msg(346).I(0).T("tok").T("skip").I(77)), {{346, {77}}}, true},
      {Relay(Msg(348).I(0).T("tok").T("").I(77)), {{346, {77}}}, true},
      // No relay address, no port, both relay texts empty.
      {Msg(346).I(1).T("tok").T("").I(42).I(0).I(0).T("").T(""), {{346, {42}}}, true},
      {Relay(Msg(349).I(3)), {{349, {3}}}, true},
      {Msg(198).I(1), {{198, {1}}}, true},
      {Msg(119).I(1).I(2), {{119, {}}}, false},
      {Msg(162).I(9), {{162, {9}}}, true},
      {Msg(219).I(2).I(3).I(4), {{219, {2, 3, 4}}}, true},
      {Msg(350).I(1).I(2).T("x").T("").B(1), {{350, {}}}, true},
      {Msg(351).I(1).I(1).T("x"), {{351, {}}}, true},
      {Msg(236).I(1).I(5).B(0x15), {{249, {0}}}, true},
      {Msg(207).I(1).I(5), {{207, {0}}}, true},
      {Participant(5, "ann"), {{249, {1}}}, true},
      {Msg(66).I(5).B(0), {{66, {5}}}, true},
      {Msg(80).I(1), {{80, {1}}}, true},
      {Msg(81).I(5).T("n"), {{81, {5}}}, true},
      {Msg(129).I(5).I(1).I(2).T("x"), {{129, {}}}, true},
      {Msg(133).I(3), {{133, {}}}, true},
      {Msg(136).I(1).B(1), {{136, {1}}}, true},
      {Msg(145).I(1).I(5).I(1), {{145, {}}}, true},
      {Msg(172).I(3).I(6), {{172, {3, 6}}}, true},
      {Msg(178).I(1).T("4"), {{178, {}}}, true},
      {Msg(216).I(5).T("k"), {{216, {5}}}, true},
      {Msg(223).I(1).I(9), {{223, {1, 9}}}, true},
      {Msg(248).I(0).I(1).I(1).I(2).I(3).I(4).I(5).I(2), {{248, {0, 2}}}, true},
      {Msg(261).I(1).I(3).T("v"), {{261, {}}}, true},
      {Msg(287).I(1).I(2), {{287, {1, 2}}}, true},
      {Msg(289).I(1).I(2), {{289, {1, 2}}}, true},
      {Msg(299).I(1).I(2), {{299, {1, 2}}}, true},
      {Msg(300).I(1).I(2), {{300, {1, 2}}}, true},
      {Msg(290).I(2).I(5).I(6), {{290, {}}}, true},
      {Msg(315).I(1).I(5).T("i"), {{315, {}}}, true},
      {Msg(24).I(0).I(5).I(6).L(7).T("hi"), {{24, {}}}, true},
      {Msg(226).I(0).I(5).I(6).L(7).T("ci"), {{226, {}}}, true},
      {Msg(48).I(0).I(1).L(2), {{48, {0}}}, true},
      {ack137, {{139, {0, 1}}}, true},
      {Msg(147).I(0).I(1).L(2).I(4), {{147, {0, 1}}}, true},
      {Msg(225).I(0).I(1).L(2).I(4), {{225, {0, 1}}}, true},
      {Msg(304).I(0).I(1).L(2).I(4), {{304, {0, 1}}}, true},
      {Msg(140).I(1).T("nm").I(2).L(3).T("hi"), {{140, {}}}, true},
      {Msg(142).I(1).I(1).I(5).L(2).T("hi").B(0).T("nm").I(0), {{142, {}}}, true},
      {Msg(229).I(1).I(1).I(5).L(2).T("ci").B(0).T("nm").I(0), {{229, {}}}, true},
      {Msg(337).I(1).I(1).I(1).B(0).I(5).L(2).T("hi").B(0).T("nm").I(0), {{337, {}}}, true},
      {Msg(305).I(1).I(0).I(0).I(5).T("nm").L(2).I(1).T("hi"), {{305, {}}}, true},
      {Msg(94).I(1).I(5).T("nm").T("acc"), {{94, {}}}, true},
      {Msg(281).I(1).T("ev").T("title").I(1).I(2).I(3).T("hostname"), {{281, {}}}, true},
      {Msg(282).I(1).T("ev").I(3), {{282, {}}}, true},
      {Msg(298).T("ev").T("title").I(9), {{298, {9}}}, true},
      {Msg(308).T("hello").T("bob"), {{308, {}}}, true},
      {Msg(318).I(1).I(2), {{318, {1, 2}}}, true},
      {Msg(319).I(1).I(2), {{319, {1, 2}}}, true},
      {Msg(327).I(1).I(2).I(3), {{327, {1, 2, 3}}}, true},
      {Msg(292).I(1).I(2).I(1).T("val").I(3).I(4), {{292, {}}}, true},
      {Msg(371).I(0).I(2).T("u").T("").T("exp").I(0), {{371, {0}}}, true},
      {Msg(373).I(0).T("f1url").T("t1url"), {{373, {0}}}, true},
  });
  return rows;
}

}  // namespace receive_test

#endif  // DOVRA_PROTOCOLS_TESTS_RECEIVE_MESSAGES_H_
