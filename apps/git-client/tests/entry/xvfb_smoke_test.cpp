// The real window: git-client under Xvfb on a fixture repository, driven
// with xdotool and grabbed from the X server.

#include "automation_client.h"
#include "posix/child.h"
#include "posix/fd.h"
#include "support/fixture.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace git_client::test {
namespace {

// A child process asked to end (and killed if it does not) when the test ends.
struct Running {
    std::optional<vesk_posix::Child> child;
    ~Running() {
        if (child)
            child->stop(std::chrono::seconds(5));
    }
    pid_t pid() const { return child ? child->pid() : -1; }
};

std::uint64_t cpu_ticks(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    auto fields = text.substr(text.rfind(')') + 2);
    std::istringstream in(fields);
    std::string f;
    std::uint64_t utime = 0, stime = 0;
    for (int i = 3; i <= 15 && in >> f; ++i) {
        if (i == 14)
            utime = std::stoull(f);
        if (i == 15)
            stime = std::stoull(f);
    }
    return utime + stime;
}

std::string xdotool(const std::string& display, std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    RunOptions options;
    options.env = {{"DISPLAY", display}};
    options.timeout_seconds = 30;
    return run(args, options).out;
}

struct Point {
    double x = -1, y = -1;
};

// An X server of its own and the program's window on it, opened in `cwd`.
struct RealWindow {
    vesk_posix::Fd xvfb_output; // kept open while Xvfb runs
    Running xvfb;
    Running app;
    std::string display;
    std::string window; // xdotool's window id

    explicit RealWindow(const fs::path& cwd) {
        // Xvfb picks a free display and writes its number to its standard
        // output, a pipe.
        auto pipe = vesk_posix::make_pipe();
        if (!pipe)
            return;
        auto xvfb_started = vesk_posix::spawn(
            {.program = "Xvfb",
             .arguments = {"-displayfd", "1", "-screen", "0", "1400x900x24", "-nolisten", "tcp"},
             .output = vesk_posix::Stream::to(pipe->write)});
        pipe->write.reset();
        if (!xvfb_started)
            return;
        xvfb.child.emplace(std::move(*xvfb_started));
        std::string number;
        char c;
        xvfb_output = std::move(pipe->read);
        while (::read(xvfb_output.get(), &c, 1) == 1 && c != '\n')
            number += c;
        if (number.empty())
            return;
        display = ":" + number;
        auto app_started =
            vesk_posix::spawn({.program = git_client_binary().string(),
                               .cwd = cwd.string(),
                               .environment = {{"DISPLAY", display}, {"QT_QPA_PLATFORM", "xcb"}}});
        if (app_started)
            app.child.emplace(std::move(*app_started));
        // The title names the repository the window shows.
        window = xdotool(display, {"search", "--sync", "--name",
                                   "^" + cwd.filename().string() + " .* Git Client$"});
        window = window.substr(0, window.find('\n'));
    }
    bool ok() const { return !display.empty() && !window.empty(); }

    // Clicks (twice in quick succession: a double click) at a point of the
    // window, then lets the window answer.
    void click(Point p, int count = 1) {
        xdotool(display, {"mousemove", "--window", window, std::to_string(int(p.x)),
                          std::to_string(int(p.y)), "click", "--repeat", std::to_string(count),
                          "--delay", "60", "1"});
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
    }
    void right_click(Point p) {
        xdotool(display, {"mousemove", "--window", window, std::to_string(int(p.x)),
                          std::to_string(int(p.y)), "click", "3"});
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
    }
    void type(const std::string& key) {
        xdotool(display, {"key", "--window", window, key});
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
    }
};

bool have_x_tools() {
    return run({"sh", "-c", "command -v Xvfb && command -v xdotool"}).status == 0;
}

// The centre of a control as the window at its default size draws it, read
// through the automation channel.
Point centre_of(const nlohmann::json& node, const std::string& id) {
    if (node.value("id", "") == id) {
        const auto& r = node["rect"];
        return {(r[0].get<double>() + r[2].get<double>()) / 2,
                (r[1].get<double>() + r[3].get<double>()) / 2};
    }
    for (const auto& child : node.value("children", nlohmann::json::array()))
        if (auto p = centre_of(child, id); p.x >= 0)
            return p;
    return {-1, -1};
}

TEST(RealWindow, ADoubleClickActsOnceOnWhatWasUnderThePointer) {
    if (!have_x_tools())
        GTEST_SKIP() << "Xvfb or xdotool missing (scripts/bootstrap installs them)";
    GitRepo repo;
    repo.commit_file("a.txt", "one\n", "first");
    for (const char* b : {"b1", "b2", "b3"})
        repo.git({"branch", b});
    repo.write("a.txt", "changed\n");

    // Where the controls are, from the same program at the same size.
    Point discard, delete_b1;
    {
        AutomationClient client(repo.path());
        discard = centre_of(client.call("accessibility"), "git.discard-file");
        client.call("key", {{"text", "3"}});
        delete_b1 = centre_of(client.call("accessibility"), "git.branch.delete:b1");
    }
    ASSERT_GE(discard.x, 0);
    ASSERT_GE(delete_b1.x, 0);

    RealWindow shown(repo.path());
    ASSERT_TRUE(shown.ok()) << "no window titled with the repository";
    // The first click arms the discard; the second click of the same double
    // click must not confirm it.
    shown.click(discard, 2);
    EXPECT_EQ(repo.read("a.txt"), "changed\n");
    // The next branch moves up under the pointer after the first click.
    shown.type("3");
    shown.click(delete_b1, 2);
    EXPECT_EQ(repo.git({"branch", "--format=%(refname:short)"}), "b2\nb3\nmain\n");
}

// The right button, the menu key and Shift+F10 reach the window as the X
// server sends them; an open menu leaves the window idle.
TEST(RealWindow, TheRightButtonAndTheMenuKeysOpenContextMenus) {
    if (!have_x_tools())
        GTEST_SKIP() << "Xvfb or xdotool missing (scripts/bootstrap installs them)";
    GitRepo repo;
    repo.commit_file("a.txt", "one\n", "first");
    repo.write("a.txt", "changed\n");
    Point row;
    {
        AutomationClient client(repo.path());
        row = centre_of(client.call("accessibility"), "git.change.open:Unstaged:a.txt");
    }
    ASSERT_GE(row.x, 0);

    RealWindow shown(repo.path());
    ASSERT_TRUE(shown.ok()) << "no window titled with the repository";
    auto staged = [&] { return repo.git({"diff", "--cached", "--name-only"}); };
    shown.right_click(row);
    shown.type("Return"); // the first item: Stage
    EXPECT_EQ(staged(), "a.txt\n");
    shown.type("Menu"); // on the selection, which followed the file
    shown.type("Return");
    EXPECT_EQ(staged(), "");

    shown.type("shift+F10");
    std::uint64_t start = cpu_ticks(shown.app.pid());
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_LE(cpu_ticks(shown.app.pid()) - start, 5u) << "an open menu should not use the CPU";
    shown.type("Return");
    EXPECT_EQ(staged(), "a.txt\n");
    EXPECT_EQ(repo.read("a.txt"), "changed\n");
}

TEST(RealWindow, OpensClicksATabAndIdlesWithoutCpu) {
    if (!have_x_tools())
        GTEST_SKIP() << "Xvfb or xdotool missing (scripts/bootstrap installs them)";
    GitRepo repo;
    repo.commit_file("a.txt", "one\ntwo\n", "first");
    repo.commit_file("a.txt", "one\n2\n", "second");
    repo.write("a.txt", "one\nthree\n");

    RealWindow shown(repo.path());
    ASSERT_TRUE(shown.ok()) << "no window titled with the repository";
    const std::string& display = shown.display;
    const std::string& window = shown.window;
    Running& app = shown.app;

    setenv("DISPLAY", display.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    int argc = 1;
    char name[] = "grab";
    char* argv[] = {name, nullptr};
    QGuiApplication qt(argc, argv);
    auto grab = [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        return QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    };
    QImage before = grab();
    ASSERT_FALSE(before.isNull());
    std::set<QRgb> colours;
    for (int y = 0; y < before.height(); y += 9)
        for (int x = 0; x < before.width(); x += 9)
            colours.insert(before.pixel(x, y));
    EXPECT_GT(colours.size(), 8u) << "the window looks blank";

    // Idle: no input, no animation, no remote work.
    std::uint64_t start = cpu_ticks(app.pid());
    std::this_thread::sleep_for(std::chrono::seconds(2));
    EXPECT_LE(cpu_ticks(app.pid()) - start, 5u) << "an idle window should not use the CPU";

    // The "History" tab sits in the top bar, right of "Changes".
    xdotool(display, {"mousemove", "--window", window, "837", "28", "click", "1"});
    QImage after = grab();
    if (const char* dir = std::getenv("GC_SMOKE_SHOTS")) { // for a look by eye
        before.save(QString::fromStdString((fs::path(dir) / "window-before.png").string()));
        after.save(QString::fromStdString((fs::path(dir) / "window-after.png").string()));
    }
    EXPECT_NE(before, after) << "the click changed nothing";

    // A file written by another program shows up without any input.
    repo.write("written-elsewhere.txt", "new\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    QImage reloaded = grab();
    EXPECT_NE(after, reloaded) << "the window did not notice the change on disk";
}

} // namespace
} // namespace git_client::test
