// A private nginx with the RTMP module on loopback: "live" records every
// published stream, "play" serves files, and two TLS front ends (a
// certificate for localhost from a trusted test CA, one from a CA nobody
// trusts) forward to the RTMP port.
#ifndef ZORVIK_RTMP_TESTS_NGINX_RTMP_H_
#define ZORVIK_RTMP_TESTS_NGINX_RTMP_H_

#include <cstdint>
#include <memory>
#include <string>

#include "testing/support/child_process.h"

namespace zorvik_rtmp_test {

class NginxRtmp {
 public:
  NginxRtmp();
  ~NginxRtmp();
  bool ready() const { return ready_; }
  uint16_t port() const { return port_; }
  uint16_t tls_port() const { return tls_port_; }
  uint16_t untrusted_tls_port() const { return untrusted_tls_port_; }
  const std::string& dir() const { return dir_; }
  std::string record_dir() const { return dir_ + "/rec"; }
  std::string play_dir() const { return dir_ + "/play"; }
  std::string ca_file() const { return dir_ + "/ca.pem"; }
  std::string ErrorLog() const;

 private:
  void Start();

  std::string dir_;
  uint16_t port_ = 0;
  uint16_t tls_port_ = 0;
  uint16_t untrusted_tls_port_ = 0;
  bool ready_ = false;
  std::unique_ptr<vx_testing::ChildProcess> process_;
};

// Makes a CA and a certificate for localhost signed by it in `dir`
// (<prefix>ca.pem, <prefix>cert.pem, <prefix>key.pem); false on failure.
bool MakeTestCertificates(const std::string& dir, const std::string& prefix);

}  // namespace zorvik_rtmp_test

#endif  // ZORVIK_RTMP_TESTS_NGINX_RTMP_H_
