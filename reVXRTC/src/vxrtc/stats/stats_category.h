#ifndef VXRTC_STATS_STATS_CATEGORY_H_
#define VXRTC_STATS_STATS_CATEGORY_H_

#include <json/json.h>

#include <algorithm>
#include <map>
#include <type_traits>
#include <utility>

#include "vx_utility/Clock.h"

namespace vxrtc {

// Accumulated-record type of the categories that keep none.
struct NoAccumulated {};

template <typename Key>
using LifetimeWatches = std::map<Key, vx_utility::StopWatch>;

// The period, window and accumulated records of one statistics category,
// keyed and ordered by Key, with the reporter functions of its records.
// Touched by the center's worker thread only.
template <typename Key, typename LatestRecord, typename Accumulated = NoAccumulated>
class StatsCategory {
 public:
  using Latest = LatestRecord;
  static constexpr bool kHasAccumulated = !std::is_same<Accumulated, NoAccumulated>::value;

  struct Functions {
    void (*init_latest)(Latest&);
    void (*latest_to_json)(const Latest&, Json::Value&);
    Key Latest::*latest_key;  // null for the one unkeyed category
    void (*init_accumulated)(Accumulated&);
    void (*accumulated_to_json)(const Accumulated&, Json::Value&);
    Key Accumulated::*accumulated_key;
  };

  explicit StatsCategory(const Functions& functions) : f_(functions) {}

  // Creates the key's records from their starting values and restarts its
  // lifetime watch, unless the key has records already. True when created.
  bool Ensure(const Key& key, LifetimeWatches<Key>& watches) {
    if (period.count(key) != 0) return false;
    Latest latest;
    f_.init_latest(latest);
    SetKey(latest, f_.latest_key, key);
    period[key] = latest;
    window[key] = latest;
    if constexpr (kHasAccumulated) {
      Accumulated& acc = accumulated[key];
      f_.init_accumulated(acc);
      SetKey(acc, f_.accumulated_key, key);
    }
    watches[key].Restart();
    return true;
  }

  // One report: per key, ascending, the period's duration is the shorter of
  // the period and the key's lifetime; the period is folded into the window,
  // its derived values computed, and its object appended and reset, followed
  // by the accumulated object.
  template <typename Fold, typename Derive>
  void Generate(Json::Value& document, int64_t period_ms, const LifetimeWatches<Key>& watches,
                Fold fold, Derive derive) {
    for (auto& entry : period) {
      const Key& key = entry.first;
      Latest& latest = entry.second;
      SetKey(latest, f_.latest_key, key);
      const auto watch = watches.find(key);
      const int64_t lifetime_ms = watch == watches.end() ? 0 : watch->second.TimeInMilliseconds();
      latest.duration_ms = std::min(period_ms, lifetime_ms);
      fold(window[key], latest);
      derive(latest);
      Append(document, f_.latest_to_json, latest);
      f_.init_latest(latest);
      if constexpr (kHasAccumulated) {
        Accumulated& acc = accumulated[key];
        SetKey(acc, f_.accumulated_key, key);
        acc.duration_ms = lifetime_ms;
        Append(document, f_.accumulated_to_json, acc);
      }
    }
  }

  bool empty() const { return period.empty(); }
  void Clear() {
    period.clear();
    window.clear();
    accumulated.clear();
  }
  void InitLatest(Latest& record) const { f_.init_latest(record); }

  std::map<Key, Latest> period;
  std::map<Key, Latest> window;
  std::map<Key, Accumulated> accumulated;

 private:
  template <typename Record>
  static void SetKey(Record& record, Key Record::*member, const Key& key) {
    if (member != nullptr) record.*member = key;
  }
  template <typename Record>
  static void Append(Json::Value& document, void (*to_json)(const Record&, Json::Value&),
                     const Record& record) {
    Json::Value object;
    to_json(record, object);
    document.append(std::move(object));
  }

  Functions f_;
};

}  // namespace vxrtc

#endif  // VXRTC_STATS_STATS_CATEGORY_H_
