// libFuzzer harness: the application document as found on disk. The file is
// read the way the program starts (a corrupt one is set aside), the view
// settings are read from it and written back, and a saved document must read
// back as the same content.

#include "app_state/document.h"
#include "settings/view_settings.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

const fs::path& folder() {
    static const fs::path made = [] {
        std::string pattern = (fs::exists("/dev/shm") ? "/dev/shm" : fs::temp_directory_path().string());
        pattern += "/app-document-fuzz.XXXXXX";
        if (!::mkdtemp(pattern.data()))
            std::abort();
        std::atexit([] { fs::remove_all(folder()); });
        return fs::path(pattern);
    }();
    return made;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path file = folder() / "state.json";
    fs::remove(file);
    fs::remove(folder() / "state.json.bad");
    {
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    app_state::Document document = app_state::Document::open_file(file);
    const bool corrupt = document.load_problem().has_value();
    if (corrupt != fs::exists(folder() / "state.json.bad") || !document.root().is_object())
        std::abort();
    (void)git_client::read_settings(document);
    (void)git_client::load_settings(document);
    if (!document.save())
        std::abort();
    app_state::Document again = app_state::Document::open_file(file);
    if (again.load_problem() || again.root() != document.root())
        std::abort();
    return 0;
}
