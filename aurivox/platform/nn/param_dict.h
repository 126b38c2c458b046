#ifndef AURIVOX_PLATFORM_NN_PARAM_DICT_H_
#define AURIVOX_PLATFORM_NN_PARAM_DICT_H_

#include <string>
#include <vector>

namespace aurivox {
namespace nn {

// The "id=value" settings of one layer line. Ids 0..31; an id written as
// -23300 - id holds an array "count,v1,v2,...". Values with '.', 'e' or 'E'
// are floats, others integers.
class ParamDict {
 public:
  static constexpr int kMaxKeys = 32;
  static constexpr int kArrayBase = -23300;
  static constexpr int kMaxArray = 4096;

  // Parses one token; false (with *error) for anything malformed.
  bool Parse(const std::string& token, std::string* error);

  int get(int id, int fallback) const;
  float get(int id, float fallback) const;
  // The array of an id, empty when absent.
  const std::vector<int>& get_array(int id) const { return entries_[Index(id)].array; }
  bool has(int id) const { return id >= 0 && id < kMaxKeys && entries_[id].set; }

 private:
  struct Entry {
    bool set = false;
    bool is_float = false;
    int i = 0;
    float f = 0;
    std::vector<int> array;
  };
  static int Index(int id) { return id >= 0 && id < kMaxKeys ? id : 0; }
  Entry entries_[kMaxKeys];
};

}  // namespace nn
}  // namespace aurivox

#endif  // AURIVOX_PLATFORM_NN_PARAM_DICT_H_
