/*
 * Starts a private OpenSSH server and agent for tests of the git client's SSH transport.
 * SshServer::start checks for sshd, makes host, user, CA and certified keys with ssh-keygen,
 * builds the repositories and ForceCommand scripts, picks loopback ports, writes an sshd_config
 * that gives the extra ports their own behaviour through Match LocalPort, then launches sshd
 * through Daemon and polls until every port accepts. Daemon runs a child in a new session with its
 * output appended to a log. SshAgent runs ssh-agent on a socket and loads keys with ssh-add.
 * drop_connections kills sshd's children to cut live sessions.
 */
#include "ssh_server.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

namespace git_client::test {

namespace {

using namespace std::chrono_literals;

// Returns the port the kernel actually bound, so port 0 yields a free ephemeral port; returns -1
// when bind fails.
int bind_port(const char* address, int port) {
    vesk_posix::Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(std::uint16_t(port));
    inet_pton(AF_INET, address, &a.sin_addr);
    int result = -1;
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
        socklen_t len = sizeof a;
        getsockname(fd.get(), reinterpret_cast<sockaddr*>(&a), &len);
        result = ntohs(a.sin_port);
    }
    return result;
}

// One connect attempt; true once something listens on address:port.
bool accepts_connections(const char* address, int port) {
    vesk_posix::Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(std::uint16_t(port));
    inet_pton(AF_INET, address, &a.sin_addr);
    return ::connect(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}

// `bits`: the size of an RSA key, the curve of an ECDSA key.
void keygen(const fs::path& path, const std::string& type, const std::string& bits = "") {
    // "-N" with an empty argument makes a key without a passphrase, and "-q" keeps ssh-keygen
    // quiet.
    std::vector<std::string> argv{"ssh-keygen", "-q", "-t", type, "-N",
                                  "",           "-C", "",   "-f", path.string()};
    if (!bits.empty()) {
        argv.push_back("-b");
        argv.push_back(bits);
    }
    run(argv);
}

// Keeps the key type and key data of a .pub line and drops any comment, e.g. "ssh-ed25519 AAAA c"
// gives "ssh-ed25519 AAAA".
std::string first_two_fields(const std::string& line) {
    std::istringstream in(line);
    std::string type, key;
    in >> type >> key;
    return type + " " + key;
}

// One pkt-line: four hexadecimal digits of length, then the payload.
std::string pkt(const std::string& payload) {
    // The length counts its own four bytes: payload "abc" gives "0007abc". head holds four digits
    // plus the terminator, so the payload must stay below 65532 bytes.
    char head[5];
    std::snprintf(head, sizeof head, "%04zx", payload.size() + 4);
    return head + payload;
}

// A shell word for `text` (which holds no single quote).
std::string shell_word(const std::string& text) {
    // Inside single quotes the shell expands nothing, so paths and packet bytes pass unchanged.
    return "'" + text + "'";
}

// Builds a sh script that picks a misbehaviour by the repository named in SSH_ORIGINAL_COMMAND:
// drip sends "00ff" one character per half second and then x forever; endless-refs sends a valid
// first advertisement line and then repeats one ref line forever; endless-messages sends a real
// advertisement and NAK, then side-band progress packets forever; slow-reader feeds a push to
// git-receive-pack in 64 KiB chunks with pauses.
std::string hostile_script(const fs::path& root, const fs::path& served,
                           const fs::path& push_target) {
    // Forty hexadecimal digits, the length of a SHA-1 object name.
    const std::string id(40, '1');
    // `yes` repeats its argument followed by a line feed: the line feed is
    // the end of each packet's payload.
    std::string first = pkt(id + " HEAD" + std::string(1, '\0') + "side-band-64k ofs-delta\n");
    std::string ref = pkt(id + " refs/heads/endless\n");
    // The trailing line feed goes, because yes appends one, so each repeated line is again the
    // whole packet its length header counts.
    ref.pop_back();
    std::string message = pkt("\x02progress\n");
    message.pop_back();
    // Writes every byte as a \NNN octal escape so the script's printf can emit the NUL and control
    // bytes that a shell string cannot hold.
    auto octal = [](const std::string& bytes) {
        std::string out;
        char buf[8];
        for (unsigned char c : bytes) {
            std::snprintf(buf, sizeof buf, "\\%03o", c);
            out += buf;
        }
        return out;
    };
    // slow-reader copies each chunk through this file; an empty file after dd means stdin ended,
    // and the loop stops.
    const std::string slow_chunk = (root / "slow-chunk").string();
    return "#!/bin/sh\n"
           "case \"$SSH_ORIGINAL_COMMAND\" in\n"
           "*drip.git*) for c in 0 0 f f; do printf $c; sleep 0.5; done\n"
           "  while :; do printf x; sleep 0.5; done ;;\n"
           "*endless-refs.git*) printf '" + octal(first) + "'; yes " + shell_word(ref) + " ;;\n"
           "*endless-messages.git*) git upload-pack --advertise-refs " + shell_word(served.string()) +
           "; printf '0008NAK\\n'; yes \"$(printf '" + octal(message) + "')\" ;;\n"
           "*slow-reader.git*) while :; do\n"
           "  dd bs=64k count=1 of=" + shell_word(slow_chunk) + " 2>/dev/null\n"
           "  [ -s " + shell_word(slow_chunk) + " ] || break\n"
           "  cat " + shell_word(slow_chunk) + "; sleep 0.05\n"
           "done | git-receive-pack " + shell_word(push_target.string()) + " ;;\n"
           "esac\n";
}

} // namespace

// When the log cannot be opened or the spawn fails, child_ stays empty and running() reports
// false.
Daemon::Daemon(const std::vector<std::string>& argv, const fs::path& log) {
    auto output = vesk_posix::Fd::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (!output)
        return;
    auto child = vesk_posix::spawn({.program = argv.at(0),
                                    .arguments = {argv.begin() + 1, argv.end()},
                                    .input = vesk_posix::Stream::null(),
                                    .output = vesk_posix::Stream::to(*output),
                                    .error_output = vesk_posix::Stream::to(*output),
                                    .group = vesk_posix::ProcessGroup::NewSession,
                                    .end_with_parent = true});
    if (child)
        child_.emplace(std::move(*child));
}

Daemon::~Daemon() {
    if (child_)
        child_->stop(2s);
}

// False when nothing was spawned or once try_wait reports that the child has ended.
bool Daemon::running() {
    return child_ && !child_->try_wait();
}

// "-D" keeps ssh-agent in the foreground under Daemon, and "-a" puts its socket in dir. The wait
// below allows up to 250 × 20 ms = 5 s for the socket to appear; if it never does, ssh-add fails
// and the expectation reports it.
SshAgent::SshAgent(const fs::path& dir, const std::string& name,
                   const std::vector<fs::path>& keys) {
    socket_ = (dir / (name + ".sock")).string();
    daemon_.emplace(std::vector<std::string>{"ssh-agent", "-D", "-a", socket_},
                    dir / (name + ".log"));
    for (int i = 0; i < 250 && !fs::exists(socket_); ++i)
        std::this_thread::sleep_for(20ms);
    for (const auto& key : keys) {
        RunOptions options;
        options.env["SSH_AUTH_SOCK"] = socket_;
        auto r = run({"ssh-add", "-q", key.string()}, options);
        EXPECT_EQ(r.status, 0) << r.err;
    }
}

void SshAgent::remove_plain_key(const fs::path& key) {
    RunOptions options;
    options.env["SSH_AUTH_SOCK"] = socket_;
    // Named by its .pub file, only the plain key goes (no "-cert.pub" beside that name).
    auto r = run({"ssh-add", "-q", "-d", key.string() + ".pub"}, options);
    EXPECT_EQ(r.status, 0) << r.err;
}

// On any failure this sets error and returns nullptr; the caller skips or fails the test with that
// text.
std::unique_ptr<SshServer> SshServer::start(std::string& error, Port22 port_22, HostKey host_key) {
    const fs::path sshd = "/usr/sbin/sshd";
    if (!fs::exists(sshd)) {
        error = "sshd is not installed (openssh-server)";
        return nullptr;
    }
    if (geteuid() == 0) {
        // sshd's privilege separation needs its empty directory.
        std::error_code ec;
        fs::create_directories("/run/sshd", ec);
        if (ec) {
            error = "cannot create /run/sshd: " + ec.message();
            return nullptr;
        }
    }
    std::unique_ptr<SshServer> server(new SshServer);
    const fs::path root = server->root();
    // Certificates and the sshd login use this name; "root" is used when the uid has no passwd
    // entry.
    passwd* pw = getpwuid(geteuid());
    server->user_ = pw ? pw->pw_name : "root";

    // EcdsaP384 gives a single host key; otherwise an Ed25519 key is offered together with an
    // ECDSA P-256 key, whose public line is kept for tests of the second host key.
    if (host_key == HostKey::EcdsaP384) {
        keygen(root / "host_key", "ecdsa", "384");
    } else {
        keygen(root / "host_key", "ed25519");
        keygen(root / "second_host_key", "ecdsa", "256");
        server->second_host_key_ = first_two_fields(read_file(root / "second_host_key.pub"));
    }
    keygen(server->ed25519_key(), "ed25519");
    keygen(server->rsa_key(), "rsa", "2048");
    // This key never goes into authorized_keys below, so the server refuses it.
    keygen(server->rejected_key(), "ed25519");
    keygen(root / "user_ca", "ed25519");
    keygen(server->certified_key(), "ed25519");
    // Signs the certified key with user_ca for principal user_; sshd accepts it through
    // TrustedUserCAKeys though authorized_keys does not list it.
    run({"ssh-keygen", "-q", "-s", (root / "user_ca").string(), "-I", "git-client-test", "-n",
         server->user_, server->certified_key().string() + ".pub"});
    server->host_key_ = first_two_fields(read_file(root / "host_key.pub"));
    write_file(root / "authorized_keys", read_file(server->ed25519_key().string() + ".pub") +
                                             read_file(server->rsa_key().string() + ".pub"));
    fs::create_directories(server->home());
    ::chmod(root.c_str(), 0755);

    // The stalling port serves this repository: advertisement, negotiation
    // and the first bytes of the pack, then silence.
    {
        GitRepo source;
        // A fixed seed gives the same 2 MiB (2 << 20 bytes) of random data each run; it hardly
        // compresses, so the pack stays far longer than the 30000 bytes stall.sh lets through.
        std::mt19937 random(7);
        std::string noise(2 << 20, '\0');
        for (auto& c : noise)
            c = char(random());
        source.commit_file("noise.bin", noise, "noise");
        run({"git", "clone", "-q", "--bare", source.path().string(),
             server->stall_repository().string()});
    }
    // head -c 30000 cuts the pack off partway, and sleep 8 keeps the session open but silent.
    write_file(root / "stall.sh", "#!/bin/sh\n"
                                  "git-upload-pack '" +
                                      server->stall_repository().string() +
                                      "' | head -c 30000\n"
                                      "sleep 8\n");
    ::chmod((root / "stall.sh").c_str(), 0755);
    // An empty bare repository that the slow-reader case pushes into.
    run({"git", "init", "-q", "--bare", server->push_repository().string()});
    write_file(root / "hostile.sh", hostile_script(root, server->stall_repository(),
                                                   server->push_repository()));
    ::chmod((root / "hostile.sh").c_str(), 0755);

    server->port_ = bind_port("127.0.0.1", 0);
    server->stall_port_ = bind_port("127.0.0.1", 0);
    server->signal_port_ = bind_port("127.0.0.1", 0);
    server->hostile_port_ = bind_port("127.0.0.1", 0);
    server->no_forwarding_port_ = bind_port("127.0.0.1", 0);
    server->port_22_ = port_22 == Port22::Try && geteuid() == 0 && bind_port("127.0.0.2", 22) == 22;
    std::ostringstream config;
    config << "ListenAddress 127.0.0.1:" << server->port_ << "\n"
           << "ListenAddress 127.0.0.1:" << server->stall_port_ << "\n"
           << "ListenAddress 127.0.0.1:" << server->signal_port_ << "\n"
           << "ListenAddress 127.0.0.1:" << server->hostile_port_ << "\n"
           << "ListenAddress 127.0.0.1:" << server->no_forwarding_port_ << "\n";
    if (server->port_22_)
        config << "ListenAddress 127.0.0.2:22\n";
    config << "HostKey " << (root / "host_key").string() << "\n";
    if (!server->second_host_key_.empty())
        config << "HostKey " << (root / "second_host_key").string() << "\n";
    // Global settings have to come before the first Match, because sshd applies every line after a
    // Match to that block. StrictModes no lets sshd use the key files in the temporary directory,
    // and only public keys and certificates authenticate.
    config
           << "PidFile none\n"
           << "AuthorizedKeysFile " << (root / "authorized_keys").string() << "\n"
           << "TrustedUserCAKeys " << (root / "user_ca.pub").string() << "\n"
           << "StrictModes no\n"
           << "UsePAM no\n"
           << "PasswordAuthentication no\n"
           << "KbdInteractiveAuthentication no\n"
           << "PubkeyAuthentication yes\n"
           << "PermitRootLogin prohibit-password\n"
           << "AcceptEnv none\n"
           << "LogLevel ERROR\n"
           << "SetEnv HOME=" << server->home().string() << "\n"
           << "Match LocalPort " << server->stall_port_ << "\n"
           << "  ForceCommand " << (root / "stall.sh").string() << "\n"
           << "Match LocalPort " << server->signal_port_ << "\n"
           << "  ForceCommand kill -KILL $$\n"
           << "Match LocalPort " << server->hostile_port_ << "\n"
           << "  ForceCommand " << (root / "hostile.sh").string() << "\n"
           << "Match LocalPort " << server->no_forwarding_port_ << "\n"
           << "  AllowTcpForwarding no\n";
    write_file(root / "sshd_config", config.str());
    // "-D" keeps sshd in the foreground for Daemon, and "-e" sends its log to stderr, which Daemon
    // appends to sshd.log.
    server->sshd_.emplace(
        std::vector<std::string>{sshd.string(), "-D", "-e", "-f", (root / "sshd_config").string()},
        root / "sshd.log");
    // Waits up to 250 × 20 ms = 5 s for all five ports, and stops early if sshd has already
    // exited, so the error carries its log.
    for (int i = 0; i < 250; ++i) {
        if (accepts_connections("127.0.0.1", server->port_) &&
            accepts_connections("127.0.0.1", server->stall_port_) &&
            accepts_connections("127.0.0.1", server->signal_port_) &&
            accepts_connections("127.0.0.1", server->hostile_port_) &&
            accepts_connections("127.0.0.1", server->no_forwarding_port_))
            return server;
        if (!server->sshd_->running())
            break;
        std::this_thread::sleep_for(20ms);
    }
    error = "sshd did not start: " + server->log();
    return nullptr;
}

SshServer::~SshServer() {
    // Stops sshd in the destructor body, before any member is destroyed.
    sshd_.reset();
}

// Each session has its own sshd process whose parent is the listener, so killing the listener's
// children ends open connections while new ones are still accepted.
void SshServer::drop_connections() {
    const pid_t server = sshd_->pid();
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        // "pid (comm) state ppid ...": the parent comes after the name's ")".
        std::ifstream in(entry.path() / "stat");
        // A process that exits before this read leaves stat empty, and the npos check below skips
        // it.
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The command name may hold spaces or ")", so the last ")" marks its end: "123 (sshd) S 45
        // ..." gives state S and parent 45.
        const auto close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream fields(stat.substr(close + 1));
        char state = 0;
        pid_t parent = 0;
        fields >> state >> parent;
        if (parent == server)
            ::kill(pid_t(std::stol(name)), SIGKILL);
    }
}

// The whole sshd log, or an empty string when the file does not exist.
std::string SshServer::log() const {
    std::ifstream in(root() / "sshd.log");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace git_client::test
