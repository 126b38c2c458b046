#ifndef VXRTC_API_MESSAGE_CONVERTER_H_
#define VXRTC_API_MESSAGE_CONVERTER_H_

#include <cstdint>

namespace sentor {

// The host's end-to-end key object. The engine calls only these three, in
// this slot order. `*out_len` is the output capacity on entry and the length
// written on return.
class CMessageConverter {
public:
    virtual bool EncryptMessage(const uint8_t* in, const uint32_t* in_len, uint8_t* out, uint32_t* out_len) = 0;
    virtual bool DecryptMessage(const uint8_t* in, const uint32_t* in_len, uint8_t* out, uint32_t* out_len) = 0;
    virtual uint32_t GetEncryptBufferSize(uint32_t in_len) = 0;

protected:
    virtual ~CMessageConverter() {}
};

}  // namespace sentor

#endif  // VXRTC_API_MESSAGE_CONVERTER_H_
