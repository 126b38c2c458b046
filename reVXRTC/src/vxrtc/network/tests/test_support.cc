#include "vxrtc/network/tests/test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "vx_utility/stringencode.h"

namespace vxrtc {
namespace test {
namespace {

std::vector<char*> CStrings(const std::vector<std::string>& v) {
    std::vector<char*> out;
    for (const auto& s : v) out.push_back(const_cast<char*>(s.c_str()));
    out.push_back(nullptr);
    return out;
}

}  // namespace

std::string SourceDir() {
    const char* dir = std::getenv("VX_SOURCE_DIR");
    return dir ? dir : VX_DEFAULT_SOURCE_DIR;
}

std::string PythonPath() {
    const char* py = std::getenv("VX_PYTHON");
    return py ? py : "/usr/bin/python3";
}

std::string ToHex(const void* data, size_t len) {
    return vx_utility::hex_encode(static_cast<const char*>(data), static_cast<uint32_t>(len));
}

std::vector<uint8_t> FromHex(const std::string& hex) {
    if (hex.size() < 2) return {};
    std::vector<uint8_t> out(hex.size() / 2);
    out.resize(vx_utility::hex_decode(reinterpret_cast<char*>(out.data()), static_cast<uint32_t>(out.size()), hex));
    return out;
}

std::string RunWithInput(const std::vector<std::string>& argv, const std::string& input,
                         const std::vector<std::string>& env) {
    int in_pipe[2];
    int out_pipe[2];
    if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0) return "";
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        dup2(in_pipe[0], 0);
        dup2(out_pipe[1], 1);
        close(in_pipe[1]);
        close(out_pipe[0]);
        for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
        auto args = CStrings(argv);
        execv(args[0], args.data());
        _exit(127);
    }
    close(in_pipe[0]);
    close(out_pipe[1]);
    // Inputs are small; the child reads all of stdin before writing.
    if (!input.empty() && write(in_pipe[1], input.data(), input.size()) < 0) {
        close(in_pipe[1]);
    }
    close(in_pipe[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(out_pipe[0], buf, sizeof(buf))) > 0) out.append(buf, static_cast<size_t>(n));
    close(out_pipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return out;
}

Json::Value StunTool(const Json::Value& ops) {
    Json::StreamWriterBuilder writer;
    writer["indentation"] = "";
    const std::string out =
        RunWithInput({PythonPath(), "-m", "relay_peer.stun_tool"}, Json::writeString(writer, ops),
                     {"PYTHONPATH=" + SourceDir() + "/testing/relay_peer"});
    Json::Value result;
    Json::CharReaderBuilder reader;
    std::istringstream in(out);
    std::string errors;
    Json::parseFromStream(reader, in, &result, &errors);
    return result;
}

ChildProcess::ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                           const std::string& cwd) {
    int out_pipe[2];
    if (pipe(out_pipe) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
        // A test that dies (a sanitizer halt) must not leave its peers running:
        // they hold the test's output open and ctest would wait for them.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        dup2(out_pipe[1], 1);
        close(out_pipe[0]);
        setpgid(0, 0);
        for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
        auto args = CStrings(argv);
        execv(args[0], args.data());
        _exit(127);
    }
    close(out_pipe[1]);
    out_fd_ = out_pipe[0];
}

ChildProcess::~ChildProcess() { Stop(); }

bool ChildProcess::Exited() {
    if (pid_ <= 0) return true;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return true;
    }
    return false;
}

void ChildProcess::Stop() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        for (int i = 0; i < 200; ++i) {
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            usleep(10000);
        }
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            pid_ = -1;
        }
    }
    if (out_fd_ >= 0) {
        close(out_fd_);
        out_fd_ = -1;
    }
}

bool ChildProcess::ReadLine(std::string* line, int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (true) {
        const size_t nl = pending_.find('\n');
        if (nl != std::string::npos) {
            *line = pending_.substr(0, nl);
            pending_.erase(0, nl + 1);
            return true;
        }
        if (out_fd_ < 0) return false;
        const auto left = std::max<int64_t>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                   .count());
        pollfd pfd{out_fd_, POLLIN, 0};
        if (poll(&pfd, 1, static_cast<int>(left)) <= 0) {
            if (left == 0) return false;
            continue;
        }
        char buf[4096];
        const ssize_t n = read(out_fd_, buf, sizeof(buf));
        if (n <= 0) {
            close(out_fd_);
            out_fd_ = -1;
            continue;
        }
        pending_.append(buf, static_cast<size_t>(n));
    }
}

RelayPeer::RelayPeer(const std::vector<std::string>& args)
    : process_(
          [&] {
              std::vector<std::string> argv = {PythonPath(), "-u", "-m", "relay_peer"};
              argv.insert(argv.end(), args.begin(), args.end());
              return argv;
          }(),
          {"PYTHONPATH=" + SourceDir() + "/testing/relay_peer"}) {
    std::string line;
    while (process_.ReadLine(&line, 10000)) {
        if (line.rfind("PORT ", 0) == 0) {
            port_ = static_cast<uint16_t>(std::stoi(line.substr(5)));
            break;
        }
    }
}

Json::Value RelayPeer::WaitForEvent(const std::string& name, int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    std::string line;
    while (true) {
        const auto left = std::max<int64_t>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                   .count());
        if (!process_.ReadLine(&line, static_cast<int>(left))) return Json::Value();
        if (line.rfind("EVENT ", 0) != 0) continue;
        Json::Value event;
        Json::CharReaderBuilder reader;
        std::istringstream in(line.substr(6));
        std::string errors;
        if (!Json::parseFromStream(reader, in, &event, &errors)) continue;
        events_.push_back(event);
        if (name.empty() || event["event"].asString() == name) return event;
    }
}

uint16_t FreeLoopbackPort() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    uint16_t port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
        port = ntohs(addr.sin_port);
    }
    close(s);
    return port;
}

RefusingLoopbackPort::RefusingLoopbackPort() : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
        port_ = ntohs(addr.sin_port);
    }
}

RefusingLoopbackPort::~RefusingLoopbackPort() {
    if (fd_ >= 0) close(fd_);
}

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

bool CanConnect(uint16_t port) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    const bool ok = connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    close(s);
    return ok;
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
        process_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{"/usr/sbin/squid", "-N", "-f", dir_ + "/squid.conf"});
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
    if (!dir_.empty()) RunWithInput({"/bin/rm", "-rf", dir_}, "");
}

std::string SquidProxy::AccessLog() const { return ReadFile(dir_ + "/access.log"); }

}  // namespace test
}  // namespace vxrtc
