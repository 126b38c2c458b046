// Quality interface of the live publisher (its second base), through which
// frame producers learn how well the stream keeps up.
#ifndef ZORVIK_RTMP_QUALITY_H_
#define ZORVIK_RTMP_QUALITY_H_

#include <cstdint>

namespace zorvik {

// 0 normal; 1 and 2 reduced (fewer frames wanted).
enum EQuality_Level : uint32_t {
  EQuality_Level_Normal = 0,
  EQuality_Level_Reduced1 = 1,
  EQuality_Level_Reduced2 = 2,
};

class IQuality {
 public:
  // The quality level (0 "30", 1 "15", 2 busy, 3 stuck) and its delay.
  virtual uint32_t GetQualityLevel(uint32_t* delay) = 0;
  // True with the current level, setting *flag when the encoder must start a
  // new group of pictures; false when no frame is wanted for now.
  virtual bool QueryQoSLevel(EQuality_Level* level, bool* flag, bool keep) = 0;

 protected:
  ~IQuality() = default;
};

}  // namespace zorvik

#endif  // ZORVIK_RTMP_QUALITY_H_
