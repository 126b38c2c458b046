#include "zorvik/rtmp/tests/nginx_rtmp.h"

#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "testing/support/loopback_ports.h"
#include "zorvik/rtmp/tests/tool_runner.h"

namespace zorvik_rtmp_test {

namespace {

bool Run(const std::string& command) {
  int status = -1;
  RunTool(command + " >/dev/null 2>&1", &status);
  return status == 0;
}

}  // namespace

bool MakeTestCertificates(const std::string& dir, const std::string& prefix) {
  const std::string p = dir + "/" + prefix;
  WriteFile(p + "ext.cnf", "subjectAltName=DNS:localhost\n");
  return Run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=TestCA -keyout " + p +
             "ca.key -out " + p + "ca.pem") &&
         Run("openssl req -newkey rsa:2048 -nodes -subj /CN=localhost -keyout " + p + "key.pem -out " +
             p + "req.pem") &&
         Run("openssl x509 -req -days 2 -in " + p + "req.pem -CA " + p + "ca.pem -CAkey " + p +
             "ca.key -CAcreateserial -extfile " + p + "ext.cnf -out " + p + "cert.pem");
}

NginxRtmp::NginxRtmp() {
  dir_ = TempDir();
  mkdir(record_dir().c_str(), 0755);
  mkdir(play_dir().c_str(), 0755);
  if (!MakeTestCertificates(dir_, "") || !MakeTestCertificates(dir_, "other_")) return;
  // A free port may be taken again before nginx binds it; nginx then exits
  // and we try other ports.
  for (int attempt = 0; attempt < 3 && !ready_; ++attempt) Start();
}

void NginxRtmp::Start() {
  port_ = vx_testing::FreeLoopbackPort();
  tls_port_ = vx_testing::FreeLoopbackPort();
  untrusted_tls_port_ = vx_testing::FreeLoopbackPort();
  const std::string rtmp = "127.0.0.1:" + std::to_string(port_);
  const std::string conf =
      "load_module /usr/lib/nginx/modules/ngx_rtmp_module.so;\n"
      "load_module /usr/lib/nginx/modules/ngx_stream_module.so;\n"
      "daemon off;\nmaster_process off;\nworker_processes 1;\n"
      "pid " + dir_ + "/nginx.pid;\nerror_log " + dir_ + "/error.log info;\n"
      "events { worker_connections 64; }\n"
      // Debian's nginx otherwise logs into /var/log/nginx, which only root
      // may write.
      "rtmp { access_log " + dir_ + "/access.log;\n"
      "  server { listen " + rtmp + ";\n"
      "  application live { live on; record all; record_path " + record_dir() + "; }\n"
      "  application play { play " + play_dir() + "; } } }\n"
      "stream {\n"
      "  server { listen 127.0.0.1:" + std::to_string(tls_port_) + " ssl; proxy_pass " + rtmp + ";\n"
      "    ssl_certificate " + dir_ + "/cert.pem; ssl_certificate_key " + dir_ + "/key.pem; }\n"
      "  server { listen 127.0.0.1:" + std::to_string(untrusted_tls_port_) + " ssl; proxy_pass " + rtmp + ";\n"
      "    ssl_certificate " + dir_ + "/other_cert.pem; ssl_certificate_key " + dir_ + "/other_key.pem; }\n"
      "}\n";
  WriteFile(dir_ + "/nginx.conf", conf);
  process_ = std::make_unique<vx_testing::ChildProcess>(
      std::vector<std::string>{"/usr/sbin/nginx", "-e", dir_ + "/error.log", "-p", dir_ + "/", "-c",
                               dir_ + "/nginx.conf"});
  // Ready once every listener accepts; nginx opens them all before serving.
  for (int i = 0; i < 600 && process_->running() && !process_->Exited(); ++i) {
    if (vx_testing::CanConnect(port_) && vx_testing::CanConnect(tls_port_) &&
        vx_testing::CanConnect(untrusted_tls_port_)) {
      ready_ = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

NginxRtmp::~NginxRtmp() {
  if (process_) process_->Stop();
  RunTool("rm -rf " + dir_);
}

std::string NginxRtmp::ErrorLog() const { return ReadFile(dir_ + "/error.log"); }

}  // namespace zorvik_rtmp_test
