// JSON texts of the join road: the device information sent with every join,
// the join information appended to speed-test requests, and the viewer
// properties of webinar question sessions. All are jsoncpp's one-line form
// with sorted keys, ending with a line feed.
#ifndef DOVRA_SESSION_JOIN_TEXTS_H_
#define DOVRA_SESSION_JOIN_TEXTS_H_

#include <string>

#include "dovra/session/api/dovra_network.h"

namespace dovra {

struct DeviceTexts {
  std::string device_id;
  // "<name>:<version>" texts; one without ':' fills both keys of its pair.
  std::string os;
  std::string cpu;
  std::string gpu;
  std::string phone_model;
};

// Counts the texts it builds: "retry_times" is how many came before.
class DeviceInfoBuilder {
 public:
  std::string Build(const DeviceTexts& texts);

 private:
  int built_ = 0;
};

void AppendJoinInfoJson(std::string* text, const std::string& join_token, const std::string& event_id, int user_id,
                        const std::string& query_ip, const std::string& send_log);
void BuildCorpInfoJson(const Dovra_WebinarViewerInfo& info, std::string* text);

}  // namespace dovra

#endif  // DOVRA_SESSION_JOIN_TEXTS_H_
