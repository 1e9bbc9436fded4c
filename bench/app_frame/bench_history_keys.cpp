// Frame times while the down arrow is held on the history screen of a whole
// window on the large generated repository (5,000 commits over 20,000 files):
// 100 presses, one frame drawn after each as the window system delivers a
// held key, and frames in between while the files are read off the UI thread,
// so no frame waits for them (goal: every frame under 16 ms). The counters
// give the slowest frame, the mean frame after a press, and how many frames
// of all drawn took longer than 16 ms.

#include "app/git_client_app.h"
#include "app/localisation.h"
#include "repository/snapshot.h"
#include "settings/view_settings.h"

#include "../repository/bench_support.h"

#include "vesk_ui/harness.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

namespace {

using namespace git_client;
using Clock = std::chrono::steady_clock;

vesk_ui::FrameHarness open_window(const std::string& path) {
    auto loaded = load_snapshot(path);
    if (!loaded) {
        std::fprintf(stderr, "load failed: %s\n", loaded.error().chain().c_str());
        std::exit(1);
    }
    auto app = std::make_unique<GitClientApp>(std::move(*loaded), path, false, "");
    auto harness = vesk_ui::FrameHarness::new_with_theme(
        std::move(app), 1280, 800, vesk_ui::state::State::create(vesk_ui::ThemeKind::Dark));
    register_settings_decoder(harness.app().action_registry_mut());
    harness.render();
    return harness;
}

double press(vesk_ui::FrameHarness& harness, vesk_ui::Key key, std::string text = {}) {
    const auto start = Clock::now();
    vesk_ui::KeyEvent event;
    event.key = key;
    event.text = std::move(text);
    harness.send(event);
    harness.render();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void BM_HoldDownThroughHistory(benchmark::State& state) {
    const std::string& repo = bench::large_repository();
    (void)vesk_ui::i18n::I18nManager::install_system(localisation_resources());
    double slowest = 0, total = 0;
    std::size_t frames = 0, over = 0, drawn = 0;
    auto count = [&](double ms) {
        slowest = std::max(slowest, ms);
        over += ms > 16.0;
        ++drawn;
    };
    for (auto _ : state) {
        state.PauseTiming();
        auto harness = open_window(repo);
        press(harness, vesk_ui::Key::None, "2"); // the History screen
        // Let the navigation's slide and the first commit's files settle.
        for (int i = 0; i < 100; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            harness.render();
        }
        state.ResumeTiming();
        for (int i = 0; i < 100; ++i) {
            const double ms = press(harness, vesk_ui::Key::ArrowDown);
            count(ms);
            total += ms;
            ++frames;
            // A held key repeats about every 30 ms; frames drawn in between
            // show whatever the worker has finished.
            const auto until = Clock::now() + std::chrono::milliseconds(30);
            while (Clock::now() < until) {
                std::this_thread::sleep_for(std::chrono::milliseconds(8));
                const auto start = Clock::now();
                harness.render();
                count(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
            }
        }
    }
    state.counters["slowest_frame_ms"] = slowest;
    state.counters["mean_press_frame_ms"] = frames ? total / double(frames) : 0;
    state.counters["frames"] = double(drawn);
    state.counters["frames_over_16ms"] = double(over);
}
BENCHMARK(BM_HoldDownThroughHistory)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
