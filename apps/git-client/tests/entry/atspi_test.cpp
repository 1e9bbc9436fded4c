// The real window as assistive technologies see it: git-client under Xvfb in
// a desktop session of its own (a session bus, the accessibility bus and its
// registry), read and driven by an AT-SPI client through that bus.

#include "automation_client.h"
#include "posix/child.h"
#include "posix/fd.h"
#include "support/fixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <thread>

namespace git_client::test {
namespace {

using nlohmann::json;

constexpr const char* kBusLauncher = "/usr/libexec/at-spi-bus-launcher";
constexpr const char* kRegistry = "/usr/libexec/at-spi2-registryd";
constexpr const char* kPython = "/usr/bin/python3"; // the one Debian's pyatspi is for

// A child process ended with its process group (and so with what it started)
// when the test ends.
struct Running {
    std::optional<vesk_posix::Child> child;
    ~Running() {
        if (child)
            child->stop(std::chrono::seconds(5));
    }
};

// What is missing to run these tests; empty when nothing is.
std::string missing_tools() {
    std::string missing;
    for (const char* tool : {"Xvfb", "xprop", "xdotool", "dbus-run-session", "dbus-send"})
        if (!vesk_posix::find_program(tool))
            missing += std::string(" ") + tool;
    for (const char* path : {kBusLauncher, kRegistry, kPython})
        if (::access(path, X_OK) != 0)
            missing += std::string(" ") + path;
    if (missing.empty() && run({kPython, "-c", "import pyatspi"}).status != 0)
        missing += " pyatspi";
    return missing;
}

bool wait_until(const std::function<bool()>& ready, std::chrono::seconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (ready())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// An X server, a session bus and the accessibility bus with its registry,
// then the program's window in `cwd`, in that order (the order desktops
// start them in).
class Desktop {
public:
    explicit Desktop(const fs::path& cwd) {
        fs::permissions(runtime_dir_.path(), fs::perms::owner_all, fs::perm_options::replace);
        if (!start_x() || !start_session_bus())
            return;
        env_ = {{"DISPLAY", display_},
                {"DBUS_SESSION_BUS_ADDRESS", session_bus_},
                {"XDG_RUNTIME_DIR", runtime_dir_.path().string()}};
        // The launcher publishes the accessibility bus on the root window;
        // Qt finds the bus there.
        if (!start(launcher_, kBusLauncher, {"--launch-immediately"}) ||
            !wait_until([&] { return !accessibility_bus().empty(); }, std::chrono::seconds(15))) {
            problem_ = "the accessibility bus did not start";
            return;
        }
        if (!start(registry_, kRegistry, {}) ||
            !wait_until([&] { return registry_running(); }, std::chrono::seconds(15))) {
            problem_ = "the accessibility registry did not start";
            return;
        }
        if (!start(app_, git_client_binary().string(), {}, cwd, {{"QT_QPA_PLATFORM", "xcb"}}))
            problem_ = "git-client did not start";
    }

    // Empty when the desktop and the program are running.
    const std::string& problem() const { return problem_; }

    // Runs the AT-SPI client with `args`; its answer.
    json client(const std::vector<std::string>& args) const {
        std::vector<std::string> argv{kPython, ATSPI_CLIENT};
        argv.insert(argv.end(), args.begin(), args.end());
        RunOptions options;
        options.env = env_;
        options.timeout_seconds = 60;
        ProcessResult r = run(argv, options);
        json answer = json::parse(r.out, nullptr, false);
        if (r.status != 0 || answer.is_discarded() || answer.contains("error")) {
            ADD_FAILURE() << "the AT-SPI client " << args.at(0) << " failed (" << r.status
                          << "): " << r.out << r.err;
            return json::object();
        }
        return answer;
    }

    // Presses a key in the program's window, as a user would.
    void key(const std::string& name) const {
        RunOptions options;
        options.env = env_;
        options.timeout_seconds = 30;
        const std::string window =
            run({"xdotool", "search", "--sync", "--name", "Git Client$"}, options).out;
        run({"xdotool", "key", "--window", window.substr(0, window.find('\n')), name}, options);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }

private:
    // Starts `spec` in a process group of its own, kept in `running`, and
    // returns the first line it writes; nothing when it does not start.
    std::optional<std::string> start_reading_a_line(vesk_posix::Spawn spec, Running& running) {
        auto pipe = vesk_posix::make_pipe();
        if (!pipe)
            return std::nullopt;
        spec.output = vesk_posix::Stream::to(pipe->write);
        spec.group = vesk_posix::ProcessGroup::Own;
        auto started = vesk_posix::spawn(spec);
        pipe->write.reset();
        if (!started) {
            problem_ = spec.program + " did not start";
            return std::nullopt;
        }
        running.child.emplace(std::move(*started));
        return first_line(pipe->read);
    }

    bool start_x() {
        // Without -noreset the server resets when the launcher's connection
        // closes, and the bus address on the root window goes with it.
        auto line = start_reading_a_line({.program = "Xvfb",
                                          .arguments = {"-displayfd", "1", "-noreset", "-screen",
                                                        "0", "1280x800x24", "-nolisten", "tcp"}},
                                         xvfb_);
        if (!line)
            return false;
        display_ = ":" + *line;
        if (display_ == ":")
            problem_ = "Xvfb named no display";
        return display_ != ":";
    }

    bool start_session_bus() {
        auto line = start_reading_a_line(
            {.program = "dbus-run-session",
             .arguments = {"--", "sh", "-c", "echo \"$DBUS_SESSION_BUS_ADDRESS\"; exec sleep 3600"},
             .environment = {{"XDG_RUNTIME_DIR", runtime_dir_.path().string()}}},
            session_);
        if (!line)
            return false;
        session_bus_ = *line;
        if (session_bus_.empty())
            problem_ = "the session bus named no address";
        return !session_bus_.empty();
    }

    bool start(Running& slot, const std::string& program, std::vector<std::string> arguments,
               const fs::path& cwd = {}, std::map<std::string, std::string> extra = {}) {
        vesk_posix::Spawn spec{.program = program,
                               .arguments = std::move(arguments),
                               .output = vesk_posix::Stream::null(),
                               .error_output = vesk_posix::Stream::null(),
                               .group = vesk_posix::ProcessGroup::Own};
        if (!cwd.empty())
            spec.cwd = cwd.string();
        for (const auto& [k, v] : env_)
            spec.environment[k] = v;
        for (const auto& [k, v] : extra)
            spec.environment[k] = v;
        spec.environment["AT_SPI_BUS_ADDRESS"] = std::nullopt;
        auto started = vesk_posix::spawn(spec);
        if (started)
            slot.child.emplace(std::move(*started));
        return started.has_value();
    }

    // The address the launcher put on the root window, empty until it has.
    std::string accessibility_bus() const {
        RunOptions options;
        options.timeout_seconds = 10;
        std::string out = run({"xprop", "-display", display_, "-root", "AT_SPI_BUS"}, options).out;
        auto open = out.find('"');
        auto close = out.rfind('"');
        return open == std::string::npos || close <= open ? std::string()
                                                          : out.substr(open + 1, close - open - 1);
    }

    bool registry_running() const {
        RunOptions options;
        options.timeout_seconds = 10;
        ProcessResult r =
            run({"dbus-send", "--bus=" + accessibility_bus(), "--print-reply",
                 "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
                 "org.freedesktop.DBus.NameHasOwner", "string:org.a11y.atspi.Registry"},
                options);
        return r.out.find("boolean true") != std::string::npos;
    }

    static std::string first_line(const vesk_posix::Fd& fd) {
        std::string line;
        char c;
        while (::read(fd.get(), &c, 1) == 1 && c != '\n')
            line += c;
        return line;
    }

    TempDir runtime_dir_; // the session's XDG_RUNTIME_DIR, private to it
    std::string display_;
    std::string session_bus_;
    std::map<std::string, std::string> env_;
    std::string problem_;
    // Ended in reverse: the program first, the X server last.
    Running xvfb_;
    Running session_;
    Running launcher_;
    Running registry_;
    Running app_;
};

// The first node named `name`, depth first; null when there is none.
const json* named(const json& node, const std::string& name) {
    if (node.value("name", "") == name)
        return &node;
    auto children = node.find("children");
    if (children == node.end())
        return nullptr;
    for (const json& child : *children)
        if (const json* found = named(child, name))
            return found;
    return nullptr;
}

bool has(const json& list, const std::string& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// The names of the nodes `events` say were added to or removed from a parent.
std::vector<std::string> children_changed(const json& events, const std::string& how) {
    std::vector<std::string> names;
    for (const json& e : events)
        if (e.value("type", "") == "object:children-changed:" + how)
            names.push_back(e["data"].is_string() ? e["data"].get<std::string>() : "");
    return names;
}

// A committed file changed in the work tree and a new one beside it.
void make_changes(GitRepo& repo) {
    repo.commit_file("a.txt", "one\n", "first");
    repo.write("a.txt", "two\n");
    repo.write("b.txt", "new\n");
}

TEST(AtSpi, AScreenReaderReadsTheChangesAndStagesAFile) {
    if (std::string missing = missing_tools(); !missing.empty())
        GTEST_SKIP() << "missing for the accessibility bus:" << missing
                     << " (scripts/bootstrap installs them)";
    GitRepo repo;
    make_changes(repo);
    Desktop desktop(repo.path());
    ASSERT_EQ(desktop.problem(), "");

    json window = desktop.client({"tree"});
    EXPECT_EQ(window.value("role", ""), "frame");
    EXPECT_EQ(window.value("name", ""), "Git Client");
    EXPECT_EQ(window.value("description", ""), "Repository changes, history, branches and remotes");
    const json* status = named(window, "2 pending changes");
    ASSERT_NE(status, nullptr) << window.dump(1);
    EXPECT_EQ(status->value("role", ""), "status bar");
    EXPECT_EQ(status->value("text", ""), "2 pending changes");
    // The change list: one row per file, the first one selected.
    const json* a = named(window, "Open a.txt diff, M");
    const json* b = named(window, "Open b.txt diff, ?");
    ASSERT_TRUE(a && b) << window.dump(1);
    EXPECT_EQ(a->value("role", ""), "list item");
    EXPECT_TRUE(has((*a)["states"], "selected"));
    EXPECT_FALSE(has((*b)["states"], "selected"));
    const json* changes = named(window, "Changes");
    ASSERT_NE(changes, nullptr);
    EXPECT_EQ(changes->value("role", ""), "page tab");
    EXPECT_TRUE(has((*changes)["states"], "selected"));
    const json* stage = named(window, "Stage a.txt");
    ASSERT_NE(stage, nullptr) << window.dump(1);
    EXPECT_EQ(stage->value("role", ""), "push button");
    EXPECT_EQ((*stage)["actions"], json::array({"default"}));

    // Each press moves the file, and the window says what went and what
    // came, each new node under its own name (not one a listener remembers
    // from a node that went).
    auto press = [&](const std::string& button, const std::string& comes) {
        json pressed = desktop.client({"act", button, "default"});
        EXPECT_TRUE(pressed.value("done", false)) << pressed.dump();
        json after = desktop.client({"tree"});
        EXPECT_EQ(named(after, button), nullptr) << after.dump(1);
        EXPECT_NE(named(after, comes), nullptr) << after.dump(1);
        std::vector<std::string> added = children_changed(pressed["events"], "add");
        EXPECT_TRUE(std::find(added.begin(), added.end(), comes) != added.end()) << pressed.dump(1);
        for (const std::string& name : added)
            EXPECT_NE(named(after, name), nullptr)
                << "added under a name it does not have: " << name;
        EXPECT_FALSE(children_changed(pressed["events"], "remove").empty()) << pressed.dump(1);
    };
    press("Stage a.txt", "Unstage a.txt");
    EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}), "a.txt\n");
    EXPECT_EQ(repo.git({"status", "--porcelain"}), "M  a.txt\n?? b.txt\n");
    press("Unstage a.txt", "Stage a.txt");
    EXPECT_EQ(repo.git({"status", "--porcelain"}), " M a.txt\n?? b.txt\n");
}

TEST(AtSpi, FocusTextAndTogglesReachListeners) {
    if (std::string missing = missing_tools(); !missing.empty())
        GTEST_SKIP() << "missing for the accessibility bus:" << missing
                     << " (scripts/bootstrap installs them)";
    GitRepo repo;
    make_changes(repo);
    Desktop desktop(repo.path());
    ASSERT_EQ(desktop.problem(), "");

    auto has_event = [](const json& answer, const std::string& type, const std::string& source,
                        const json& data) {
        for (const json& e : answer.value("events", json::array()))
            if (e.value("type", "") == type && e.value("source", "") == source &&
                (data.is_null() || e["data"] == data))
                return true;
        return false;
    };

    json focused = desktop.client({"act", "Commit message", "focus"});
    EXPECT_TRUE(focused.value("done", false)) << focused.dump();
    EXPECT_TRUE(has_event(focused, "focus:", "Commit message", nullptr)) << focused.dump(1);

    // An edit through the editable-text interface is the field's new text.
    json typed = desktop.client({"edit", "Commit message", "Fix the parser"});
    EXPECT_TRUE(typed.value("done", false)) << typed.dump();
    EXPECT_TRUE(has_event(typed, "object:text-changed:insert", "Commit message", "Fix the parser"))
        << typed.dump(1);
    json window = desktop.client({"tree"});
    const json* field = named(window, "Commit message");
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->value("role", ""), "text");
    EXPECT_EQ(field->value("text", ""), "Fix the parser");
    EXPECT_TRUE(has((*field)["states"], "focused"));
    EXPECT_TRUE(has((*field)["states"], "editable"));
    EXPECT_EQ(field->value("caret", -1), 14) << "the caret after the text";

    // With nothing staged the Commit button is there and says it is disabled.
    const json* commit = named(window, "Commit staged changes");
    ASSERT_NE(commit, nullptr) << window.dump(1);
    EXPECT_FALSE(has((*commit)["states"], "enabled"));
    EXPECT_FALSE(has((*commit)["states"], "sensitive"));

    // A toggle is a check box that says when it is on.
    const json* amend = named(window, "Amend last commit");
    ASSERT_NE(amend, nullptr) << window.dump(1);
    EXPECT_EQ(amend->value("role", ""), "check box");
    EXPECT_FALSE(has((*amend)["states"], "checked"));
    json toggled = desktop.client({"act", "Amend last commit", "default"});
    EXPECT_TRUE(has_event(toggled, "object:state-changed:checked", "Amend last commit", nullptr))
        << toggled.dump(1);
    json later = desktop.client({"tree"});
    const json* on = named(later, "Amend last commit");
    ASSERT_NE(on, nullptr);
    EXPECT_TRUE(has((*on)["states"], "checked"));
}

// A context menu is a popup menu of menu items while it is open; choosing
// one through the bus acts and closes it.
TEST(AtSpi, AContextMenuIsReadAndChosenFrom) {
    if (std::string missing = missing_tools(); !missing.empty())
        GTEST_SKIP() << "missing for the accessibility bus:" << missing
                     << " (scripts/bootstrap installs them)";
    GitRepo repo;
    make_changes(repo);
    Desktop desktop(repo.path());
    ASSERT_EQ(desktop.problem(), "");
    ASSERT_NE(named(desktop.client({"tree"}), "Open a.txt diff, M"), nullptr);

    desktop.key("Menu");
    json window = desktop.client({"tree"});
    const json* menu = named(window, "Context menu");
    ASSERT_NE(menu, nullptr) << window.dump(1);
    EXPECT_EQ(menu->value("role", ""), "popup menu");
    std::vector<std::string> items;
    for (const json& item : menu->value("children", json::array())) {
        items.push_back(item.value("name", ""));
        EXPECT_EQ(item.value("role", ""), "menu item");
    }
    EXPECT_EQ(items,
              (std::vector<std::string>{"Stage the file a.txt", "Discard the changes of a.txt",
                                        "Copy path of a.txt"}));

    json chosen = desktop.client({"act", "Stage the file a.txt", "default"});
    EXPECT_TRUE(chosen.value("done", false)) << chosen.dump();
    EXPECT_EQ(repo.git({"diff", "--cached", "--name-only"}), "a.txt\n");
    EXPECT_EQ(named(desktop.client({"tree"}), "Context menu"), nullptr);
}

} // namespace
} // namespace git_client::test
