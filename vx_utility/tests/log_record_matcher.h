#ifndef VX_UTILITY_TESTS_LOG_RECORD_MATCHER_H_
#define VX_UTILITY_TESTS_LOG_RECORD_MATCHER_H_

#include <regex.h>

#include <string>
#include <vector>

namespace vx_utility {
namespace testing_support {

// A POSIX extended regular expression over one whole file record:
//   sequence TAB seconds TAB [thread id] SPACE line TAB
// followed by the caller's pattern for the line. Groups: 1 sequence,
// 2 seconds, 3 thread id, 4 the line, then the caller's own groups.
class LogRecordMatcher {
 public:
  explicit LogRecordMatcher(const std::string& line_pattern) {
    const std::string pattern = "^([0-9]{8})\t( *[0-9]+\\.[0-9]{9})\t\\[([0-9]+)\\] (" +
                                line_pattern + ")\t$";
    m_ok = regcomp(&m_regex, pattern.c_str(), REG_EXTENDED) == 0;
  }
  ~LogRecordMatcher() {
    if (m_ok) regfree(&m_regex);
  }
  LogRecordMatcher(const LogRecordMatcher&) = delete;
  LogRecordMatcher& operator=(const LogRecordMatcher&) = delete;

  bool ok() const { return m_ok; }

  // True when the record matches; groups then holds the whole match and
  // every group (empty for groups that did not take part).
  bool Match(const std::string& record, std::vector<std::string>* groups) const {
    if (!m_ok) return false;
    regmatch_t matches[16];
    if (regexec(&m_regex, record.c_str(), 16, matches, 0) != 0) return false;
    groups->clear();
    for (size_t i = 0; i <= m_regex.re_nsub && i < 16; ++i) {
      if (matches[i].rm_so < 0) {
        groups->emplace_back();
      } else {
        groups->push_back(record.substr(
            static_cast<size_t>(matches[i].rm_so),
            static_cast<size_t>(matches[i].rm_eo - matches[i].rm_so)));
      }
    }
    return true;
  }

 private:
  regex_t m_regex;
  bool m_ok = false;
};

}  // namespace testing_support
}  // namespace vx_utility

#endif  // VX_UTILITY_TESTS_LOG_RECORD_MATCHER_H_
