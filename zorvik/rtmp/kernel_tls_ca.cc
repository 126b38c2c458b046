// Inside the kernel the RTMP client trusts the CA file of the kernel's
// socket library: one setting for every TLS user of the kernel.
#include "zorvik/net/base_net.h"
#include "zorvik/rtmp/rtmp.h"

namespace {

const zorvik::rtmp::CaFileStore kKernelStore = {&zorvik::net::SetDefaultTLSCAFile,
                                                &zorvik::net::GetDefaultTLSCAFile};

struct Register {
  Register() { zorvik::rtmp::UseCaFileStore(&kKernelStore); }
} g_register;

}  // namespace
