#include "testing/support/squid_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "testing/support/loopback_ports.h"

namespace vx_testing {
namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void ReplaceAll(std::string* text, const std::string& from, const std::string& to) {
    for (size_t pos = 0; (pos = text->find(from, pos)) != std::string::npos; pos += to.size()) {
        text->replace(pos, from.size(), to);
    }
}

}  // namespace

SquidProxy::SquidProxy(Auth auth, const std::string& user, const std::string& password) {
    char tmpl[] = "/tmp/vxsquidXXXXXX";
    if (!mkdtemp(tmpl)) return;
    dir_ = tmpl;
    // Squid started as root drops to its own user, which must reach these files.
    chmod(dir_.c_str(), 0777);
    const std::string squid_dir = SourceDir() + "/testing/squid/";
    std::string conf = ReadFile(squid_dir + "squid.conf.in");
    std::string auth_conf =
        ReadFile(squid_dir + (auth == Auth::kBasic ? "auth_basic.conf.in" : "auth_digest.conf.in"));
    ReplaceAll(&conf, "@AUTH@", auth_conf);
    ReplaceAll(&conf, "@DIR@", dir_);
    if (auth == Auth::kBasic) {
        RunWithInput({"/usr/bin/htpasswd", "-bc", dir_ + "/basic_passwd", user, password}, "");
    } else {
        std::ofstream(dir_ + "/digest_passwd") << user << ":" << password << "\n";
    }
    chmod((dir_ + "/basic_passwd").c_str(), 0644);
    chmod((dir_ + "/digest_passwd").c_str(), 0644);
    // The free port may be taken again before squid binds it (any outgoing
    // connection can draw it); squid then exits and we try another port.
    // Ready only once squid itself says it listens there: a connection alone
    // could reach whoever took the port.
    for (int attempt = 0; attempt < 3 && !ready_; ++attempt) {
        port_ = FreeLoopbackPort();
        std::string text = conf;
        ReplaceAll(&text, "@PORT@", std::to_string(port_));
        std::ofstream(dir_ + "/squid.conf") << text;
        std::remove((dir_ + "/cache.log").c_str());
        const std::string accepting = "local=127.0.0.1:" + std::to_string(port_) + " ";
        // A service name of its own: squids started together would share
        // their shared-memory segments' names and refuse to start.
        process_ = std::make_unique<ChildProcess>(std::vector<std::string>{
            "/usr/sbin/squid", "-N", "-n", dir_.substr(dir_.rfind('/') + 1), "-f", dir_ + "/squid.conf"});
        for (int i = 0; i < 400 && !ready_ && !process_->Exited(); ++i) {
            const std::string log = ReadFile(dir_ + "/cache.log");
            ready_ = log.find("Accepting HTTP Socket connections") != std::string::npos &&
                     log.find(accepting) != std::string::npos && CanConnect(port_);
            if (!ready_) usleep(50000);
        }
    }
    if (!ready_) fprintf(stderr, "squid did not start:\n%s\n", ReadFile(dir_ + "/cache.log").c_str());
}

SquidProxy::~SquidProxy() {
    process_.reset();
    if (dir_.empty()) return;
    RunWithInput({"/bin/rm", "-rf", dir_}, "");
    // A squid stopped mid-way leaves its segments behind.
    const std::string prefix = dir_.substr(dir_.rfind('/') + 1) + "-";
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", ec)) {
        if (entry.path().filename().string().rfind(prefix, 0) == 0) std::filesystem::remove(entry.path(), ec);
    }
}

std::string SquidProxy::AccessLog() const { return ReadFile(dir_ + "/access.log"); }

}  // namespace vx_testing
