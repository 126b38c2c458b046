#ifndef TELD_TELDDEF_H_
#define TELD_TELDDEF_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "teld/api/teld.h"

namespace teld {

inline constexpr char kModuleName[] = "Teld.framework";
inline constexpr char kTeldVersion[] = "1.0.0.0205";
inline constexpr char kHiddenRoot[] = "/.Velmora/.ZQX";
inline constexpr char kDumpMsgMarker[] = "DumpMsg";
inline constexpr char kSettingsFileName[] = "Teld.json";
inline constexpr char kSendLogPath[] = "/nuvix/sendlog.jsp";
inline constexpr char kGetConfigPath[] = "/nuvix/getconfig.jsp";

inline constexpr int64_t kDefaultInterval = 180;    // seconds
inline constexpr int64_t kDefaultInitInterval = 5;  // seconds
inline constexpr int64_t kDefaultSize = 4;          // units of 1024 bytes
inline constexpr int64_t kMaxSizeLimit = 4;  // cap on the server's "Size_Limit"
// The largest settings file read: four integer members fit in some 80 bytes;
// the rest is room for hand-edited spacing.
inline constexpr size_t kMaxSettingsFileBytes = 64u << 10;

// Lower bounds applied where the settings are used, so a zero or negative
// value from the server or the settings file cannot make the timer spin or
// close a log after every event: the timer ticks at most once a second, the
// first-use flush never runs before Teld_Init, a log holds at least 1 KiB.
inline constexpr int64_t kMinInterval = 1;
inline constexpr int64_t kMinInitInterval = 0;
inline constexpr int64_t kMinSize = 1;

// Scrambler alphabets: a character of the first is replaced by the one at
// the same position of the second.
inline constexpr char kHashTableSource[] =
    "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-_.@";
inline constexpr char kHashTableTarget[] =
    "K7Q2X9M4A0ZT_R5W1.HJ3@BV8YC-N6EGLPFUSDIO";
static_assert(sizeof(kHashTableSource) == 41 && sizeof(kHashTableTarget) == 41,
              "both alphabets hold 40 characters");

// The settings record of Teld.json; an absent value is distinct from any
// number.
struct J_Teld {
  std::optional<int64_t> init_Flsuh;
  std::optional<int64_t> interval;
  std::optional<int64_t> init_interval;
  std::optional<int64_t> size;

  // Compact JSON object with one member per present value.
  std::string Encode() const;
  // Nothing when the text is not a JSON object or a member of the four keys
  // is not an integer.
  static std::optional<J_Teld> Decode(const std::string& text);
};

bool operator==(const J_Teld& a, const J_Teld& b);

}  // namespace teld

#endif  // TELD_TELDDEF_H_
