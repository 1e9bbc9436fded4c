// libFuzzer harness: what a Git server sends over the smart protocol (the
// reference advertisement in pkt-lines, negotiation answers, side-band frames
// with the pack and progress, push status reports), read by the program's own
// fetch, pull and push through the adapter its SSH and HTTP transports use.
//
// Input: one byte of mode (fetch, pull or push; bit 2: one persistent channel
// as over SSH instead of request/response pairs as over HTTP), two bytes of
// big-endian advertisement length, the advertisement, then the server's answer
// to every later request.

#include "repository/detail/git_handles.h"
#include "repository/detail/smart_subtransport.h"
#include "transport/remote_ops.h"

#include <git2/sys/transport.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace git_client;

struct Exchange {
    std::string_view advertisement;
    std::string_view answer;
    Rpc rpc = Rpc::On;
};
// Over one persistent channel the advertisement and the answers arrive as one
// stream; with request/response pairs each request gets its own stream.
Exchange current;

class ServerStream final : public SmartStream {
public:
    explicit ServerStream(std::string_view bytes) : bytes_(bytes) {}
    Result<std::size_t> read(char* buffer, std::size_t capacity) override {
        const std::size_t n = std::min(capacity, bytes_.size());
        std::copy_n(bytes_.data(), n, buffer);
        bytes_.remove_prefix(n);
        return n;
    }
    Status write(const char*, std::size_t) override { return {}; }

private:
    std::string_view bytes_;
};

class Server final : public SmartSubtransport {
public:
    Result<std::unique_ptr<SmartStream>> action(const std::string&,
                                                git_smart_service_t service) override {
        const bool advertisement =
            service == GIT_SERVICE_UPLOADPACK_LS || service == GIT_SERVICE_RECEIVEPACK_LS;
        if (!advertisement)
            return std::make_unique<ServerStream>(current.answer);
        if (current.rpc == Rpc::Off)
            return std::make_unique<ServerStream>(std::string_view(
                current.advertisement.data(), current.advertisement.size() + current.answer.size()));
        return std::make_unique<ServerStream>(current.advertisement);
    }
    Status close() override { return {}; }
};

int server_transport(git_transport** out, git_remote* owner, void*) {
    return make_smart_transport(out, owner, std::make_unique<Server>(), current.rpc);
}

void must(int code) {
    if (code < 0)
        std::abort();
}

// A repository on branch main with one commit, whose remote "origin" is
// served by this harness and is main's upstream.
fs::path make_template(const fs::path& root) {
    const fs::path path = root / "template";
    git_repository* made = nullptr;
    must(git_repository_init(&made, path.c_str(), false));
    RepositoryPtr repository(made);
    git_config* raw_config = nullptr;
    must(git_repository_config(&raw_config, repository.get()));
    ConfigPtr config(raw_config);
    must(git_config_set_string(config.get(), "branch.main.remote", "origin"));
    must(git_config_set_string(config.get(), "branch.main.merge", "refs/heads/main"));
    git_remote* remote = nullptr;
    must(git_remote_create(&remote, repository.get(), "origin", "fuzz://server/repo.git"));
    git_remote_free(remote);

    git_oid blob, tree, commit;
    const std::string content = "hello\n";
    must(git_blob_create_from_buffer(&blob, repository.get(), content.data(), content.size()));
    git_treebuilder* builder = nullptr;
    must(git_treebuilder_new(&builder, repository.get(), nullptr));
    must(git_treebuilder_insert(nullptr, builder, "README", &blob, GIT_FILEMODE_BLOB));
    must(git_treebuilder_write(&tree, builder));
    git_treebuilder_free(builder);
    git_tree* tree_object = nullptr;
    must(git_tree_lookup(&tree_object, repository.get(), &tree));
    TreePtr tree_owned(tree_object);
    git_signature* signature = nullptr;
    must(git_signature_new(&signature, "Fuzz", "fuzz@example.org", 1700000000, 0));
    SignaturePtr signature_owned(signature);
    must(git_repository_set_head(repository.get(), "refs/heads/main"));
    must(git_commit_create(&commit, repository.get(), "refs/heads/main", signature, signature,
                           nullptr, "first\n", tree_object, 0, nullptr));
    git_checkout_options checkout = GIT_CHECKOUT_OPTIONS_INIT;
    checkout.checkout_strategy = GIT_CHECKOUT_FORCE;
    must(git_checkout_head(repository.get(), &checkout));
    return path;
}

struct Folders {
    fs::path root;
    fs::path templ;
    fs::path work;
};

const Folders& folders() {
    static const Folders made = [] {
        ensure_libgit2();
        // No system or user configuration reaches the fuzzed operations.
        for (auto level : {GIT_CONFIG_LEVEL_SYSTEM, GIT_CONFIG_LEVEL_XDG, GIT_CONFIG_LEVEL_GLOBAL,
                           GIT_CONFIG_LEVEL_PROGRAMDATA})
            git_libgit2_opts(GIT_OPT_SET_SEARCH_PATH, level, "");
        must(git_transport_register("fuzz", server_transport, nullptr));
        std::string pattern = fs::exists("/dev/shm") ? "/dev/shm" : fs::temp_directory_path().string();
        pattern += "/smart-protocol-fuzz.XXXXXX";
        if (!::mkdtemp(pattern.data()))
            std::abort();
        std::atexit([] { fs::remove_all(folders().root); });
        Folders f{pattern, {}, fs::path(pattern) / "work"};
        f.templ = make_template(f.root);
        return f;
    }();
    return made;
}

// The work repository made anew from the template. The copy is tried again
// when a signal interrupts it (libFuzzer's timers, a pack process ending).
void fresh_copy(const Folders& f) {
    for (;;) {
        std::error_code error;
        fs::remove_all(f.work, error);
        fs::copy(f.templ, f.work, fs::copy_options::recursive, error);
        if (!error)
            return;
        if (error != std::errc::interrupted)
            throw fs::filesystem_error("cannot copy the template", f.templ, f.work, error);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3)
        return 0;
    const Folders& f = folders();
    std::string_view rest(reinterpret_cast<const char*>(data) + 3, size - 3);
    const std::size_t length = std::min<std::size_t>((data[1] << 8) | data[2], rest.size());
    current = Exchange{rest.substr(0, length), rest.substr(length),
                       (data[0] & 4) ? Rpc::Off : Rpc::On};

    fresh_copy(f);
    std::uint64_t reports = 0;
    ProgressSink progress = [&](const TransferProgress&) { ++reports; };
    switch (data[0] % 4) {
    case 0:
    case 3:
        (void)fetch(f.work.string(), std::nullopt, progress);
        break;
    case 1:
        (void)pull(f.work.string(), std::nullopt, progress);
        break;
    case 2:
        (void)push(f.work.string(), std::string("origin"), progress);
        break;
    }
    git_error_clear();
    return 0;
}
