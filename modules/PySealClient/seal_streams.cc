#include "modules/PySealClient/seal_streams.h"

#include "modules/common/debug_print.h"

namespace seal {

namespace {

using VXE2EE::LibRef;
using VXE2EE::BaseObject::IBlob;
using VXE2EE::BaseObject::ICharString;

// A written count the loop can go on with: something, and no more than the
// step it was given.
bool WrittenFits(int32_t written, int32_t given, bool final_step) {
  if (written < 0 || written > given || (written == 0 && !final_step)) {
    dprintf("[PYSEAL][ERROR] stream step reported %d bytes written of %d", written, given);
    return false;
  }
  return true;
}

// Update in |step|-byte pieces while more than one step is left; |offset|
// ends where Final starts.
template <typename Stream>
bool RunSteps(Stream* stream, const uint8_t* data, int32_t size, int32_t step, uint8_t* out, int32_t* offset) {
  *offset = 0;
  while (size > step && *offset < size - step) {
    int32_t written = 0;
    if (stream->Update(data + *offset, step, out + *offset, &written) < 0) return false;
    if (!WrittenFits(written, step, false)) return false;
    *offset += written;
  }
  return true;
}

bool EncodeParameter(VXE2EE::Core::E2EEHelper* helper, IBlob* blob, std::string* out) {
  if (!blob) return false;
  LibRef<ICharString> text;
  if (helper->Base64Encode(blob->Data(), blob->Size(), text.out()) < 0 || !text) return false;
  const char* s = text->Text();
  out->assign(s ? s : "");
  return true;
}

}  // namespace

bool EncryptStream(VXE2EE::Core::IVXE2EEClient* client, VXE2EE::Core::E2EEHelper* helper, const uint8_t* data,
                   int32_t size, EncryptedStream* out) {
  if (size < 0) return false;
  out->data.assign(static_cast<size_t>(size), '\0');
  auto* output = reinterpret_cast<uint8_t*>(&out->data[0]);
  LibRef<VXE2EE::CryptoObject::StreamEncryptor> encryptor;
  if (client->CreateStreamEncryptor(encryptor.out()) < 0 || !encryptor) return false;
  int32_t offset = 0;
  if (!RunSteps(encryptor.get(), data, size, kEncryptStep, output, &offset)) return false;
  int32_t written = 0;
  LibRef<IBlob> first;
  LibRef<IBlob> second;
  if (encryptor->Final(data + offset, size - offset, output + offset, &written, first.out(), second.out()) < 0) {
    return false;
  }
  if (!WrittenFits(written, size - offset, true)) return false;
  return EncodeParameter(helper, first.get(), &out->first) && EncodeParameter(helper, second.get(), &out->second);
}

bool DecryptStream(VXE2EE::Core::IVXE2EEClient* client, VXE2EE::CryptoObject::CryptoObjectFactory* objects,
                   VXE2EE::Core::E2EEHelper* helper, const uint8_t* data, int32_t size, const char* first,
                   const char* second, std::string* out) {
  if (size < 0) return false;
  out->assign(static_cast<size_t>(size), '\0');
  auto* output = reinterpret_cast<uint8_t*>(&(*out)[0]);
  LibRef<IBlob> key_bytes;
  LibRef<IBlob> parameter_bytes;
  if (helper->Base64Decode(first, key_bytes.out()) < 0 || !key_bytes) return false;
  if (helper->Base64Decode(second, parameter_bytes.out()) < 0 || !parameter_bytes) return false;
  LibRef<VXE2EE::CryptoObject::ICryptoKey> key;
  LibRef<IBlob> parameter;
  if (objects->CreateKey(1, key_bytes->Data(), key_bytes->Size(), key.out()) < 0) return false;
  if (objects->CreateStreamParameter(parameter_bytes->Data(), parameter_bytes->Size(), parameter.out()) < 0) {
    return false;
  }
  LibRef<VXE2EE::CryptoObject::StreamDecryptor> decryptor;
  if (client->CreateStreamDecryptor(key.get(), parameter.get(), decryptor.out()) < 0 || !decryptor) return false;
  int32_t offset = 0;
  if (!RunSteps(decryptor.get(), data, size, kDecryptStep, output, &offset)) return false;
  int32_t written = 0;
  if (decryptor->Final(data + offset, size - offset, output + offset, &written) < 0) return false;
  return WrittenFits(written, size - offset, true);
}

}  // namespace seal
