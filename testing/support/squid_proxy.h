// A private squid on loopback, configured from testing/squid/.
#ifndef TESTING_SUPPORT_SQUID_PROXY_H_
#define TESTING_SUPPORT_SQUID_PROXY_H_

#include <cstdint>
#include <memory>
#include <string>

#include "testing/support/child_process.h"

namespace vx_testing {

// Basic or Digest authentication and one user; its config, password files
// and logs live in a fresh temp directory.
class SquidProxy {
public:
    enum class Auth { kBasic, kDigest };
    SquidProxy(Auth auth, const std::string& user, const std::string& password);
    ~SquidProxy();
    bool ready() const { return ready_; }
    uint16_t port() const { return port_; }
    std::string AccessLog() const;

private:
    std::string dir_;
    uint16_t port_ = 0;
    bool ready_ = false;
    std::unique_ptr<ChildProcess> process_;
};

}  // namespace vx_testing

#endif  // TESTING_SUPPORT_SQUID_PROXY_H_
