#include "app_state/document.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace app_state {
namespace {

namespace fs = std::filesystem;

class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "app-state-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void spit(const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(DocumentTree, MapsAndScalars) {
    Document doc;
    const MapId root = MapId::root();
    EXPECT_FALSE(doc.get(root, "settings"));

    ASSERT_TRUE(doc.put_text(root, "settings", "not a map"));
    auto settings = doc.put_map(root, "settings");
    ASSERT_TRUE(settings);
    EXPECT_EQ(doc.get(root, "settings"), Value(*settings));

    ASSERT_TRUE(doc.put_text(*settings, "diff_layout", "split"));
    ASSERT_TRUE(doc.put_bool(*settings, "wrap_lines", true));
    ASSERT_TRUE(doc.put_number(*settings, "width", 12.5));
    // An existing map is kept with its content.
    ASSERT_TRUE(doc.put_map(root, "settings"));
    EXPECT_EQ(doc.get_text(*settings, "diff_layout"), "split");
    EXPECT_EQ(doc.get_bool(*settings, "wrap_lines"), true);
    EXPECT_EQ(doc.get_number(*settings, "width"), 12.5);
    // Typed reads give nothing for another type.
    EXPECT_EQ(doc.get_bool(*settings, "diff_layout"), std::nullopt);
    EXPECT_EQ(doc.get_text(*settings, "wrap_lines"), std::nullopt);
    EXPECT_EQ(doc.get_map(root, "settings"), settings);

    // A scalar replaces a map, after which the old map id no longer resolves.
    ASSERT_TRUE(doc.put_bool(root, "settings", false));
    EXPECT_FALSE(doc.get(*settings, "diff_layout"));
    EXPECT_FALSE(doc.put_bool(*settings, "wrap_lines", true));
    EXPECT_FALSE(doc.put_map(*settings, "inner"));
}

TEST(DocumentTree, KeysAndRemoval) {
    Document doc(nlohmann::json::parse(R"({"m":{"b":1,"a":{"x":true}},"s":"text"})"));
    auto m = doc.get_map(MapId::root(), "m");
    ASSERT_TRUE(m);
    EXPECT_EQ(doc.keys(*m), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(doc.keys(MapId::root().child("s")).empty());

    doc.remove(*m, "missing");
    EXPECT_FALSE(doc.dirty());
    doc.remove(*m, "a");
    EXPECT_TRUE(doc.dirty());
    EXPECT_EQ(doc.keys(*m), std::vector<std::string>{"b"});
    EXPECT_FALSE(doc.get(m->child("a"), "x"));
}

TEST(DocumentTree, ForeignValuesAndInvalidText) {
    Document doc(nlohmann::json::parse(R"({"list":[1,2],"nothing":null,"n":3})"));
    EXPECT_EQ(doc.get(MapId::root(), "list"), Value(Opaque{}));
    EXPECT_EQ(doc.get(MapId::root(), "nothing"), Value(Opaque{}));
    EXPECT_EQ(doc.get_number(MapId::root(), "n"), 3.0);
    EXPECT_FALSE(doc.put_text(MapId::root(), "bad", std::string("\xff", 1)));
    EXPECT_FALSE(doc.put_text(MapId::root(), std::string("\xc0\x80", 2), "x"));
    EXPECT_FALSE(doc.get(MapId::root(), "bad"));

    Document not_a_map(nlohmann::json::array());
    EXPECT_TRUE(not_a_map.root().is_object());
}

TEST(DocumentFile, SavesAtomicallyAndReadsBack) {
    TempDir dir;
    const fs::path file = dir.path() / "nested" / "app" / "state.json";
    {
        Document doc = Document::open_file(file);
        EXPECT_FALSE(doc.load_problem());
        EXPECT_FALSE(doc.dirty());
        auto settings = doc.put_map(MapId::root(), "settings");
        ASSERT_TRUE(settings);
        ASSERT_TRUE(doc.put_text(*settings, "diff_layout", "split"));
        EXPECT_TRUE(doc.dirty());
        ASSERT_TRUE(doc.save());
        EXPECT_FALSE(doc.dirty());
        // Writing the same value again is not a change.
        ASSERT_TRUE(doc.put_text(*settings, "diff_layout", "split"));
        EXPECT_FALSE(doc.dirty());
    }
    // Only the document itself is left in the directory: no temporary files.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(file.parent_path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"state.json"});

    Document again = Document::open_file(file);
    EXPECT_FALSE(again.load_problem());
    auto settings = again.get_map(MapId::root(), "settings");
    ASSERT_TRUE(settings);
    EXPECT_EQ(again.get_text(*settings, "diff_layout"), "split");

    // Saving replaces the old content.
    ASSERT_TRUE(again.put_bool(*settings, "wrap_lines", true));
    ASSERT_TRUE(again.save());
    EXPECT_EQ(nlohmann::json::parse(slurp(file)),
              nlohmann::json::parse(R"({"settings":{"diff_layout":"split","wrap_lines":true}})"));
}

TEST(DocumentFile, CorruptFileIsSetAside) {
    const std::string cases[] = {
        "{\"settings\": {",                            // truncated
        "[1, 2, 3]",                                   // not a map
        "{\"a\": \"\xff\"}",                           // invalid UTF-8
        std::string(200, '[') + std::string(200, ']'), // absurd nesting
        "{\"a\": 1} trailing",
        "",
    };
    for (const auto& content : cases) {
        SCOPED_TRACE(content.substr(0, 30));
        TempDir dir;
        const fs::path file = dir.path() / "state.json";
        spit(file, content);
        Document doc = Document::open_file(file);
        EXPECT_TRUE(doc.load_problem());
        EXPECT_TRUE(doc.root().empty());
        EXPECT_FALSE(fs::exists(file));
        EXPECT_EQ(slurp(dir.path() / "state.json.bad"), content);

        // The defaults are saved over the set-aside file's old place.
        ASSERT_TRUE(doc.put_bool(MapId::root(), "ok", true));
        ASSERT_TRUE(doc.save());
        EXPECT_EQ(Document::open_file(file).get_bool(MapId::root(), "ok"), true);
        EXPECT_EQ(slurp(dir.path() / "state.json.bad"), content);
    }
}

TEST(DocumentFile, UnreadableLocationKeepsFileAlone) {
    TempDir dir;
    const fs::path file = dir.path() / "state.json";
    fs::create_directory(file); // not a regular file
    Document doc = Document::open_file(file);
    EXPECT_TRUE(doc.load_problem());
    EXPECT_TRUE(fs::is_directory(file));
    EXPECT_FALSE(fs::exists(dir.path() / "state.json.bad"));
    EXPECT_FALSE(doc.save());
}

TEST(DocumentLocation, ConfigDirectoryRules) {
    TempDir dir;
    const std::string home = (dir.path() / "home").string();
    ScopedEnv home_env("HOME", home.c_str());
    {
        ScopedEnv xdg("XDG_CONFIG_HOME", (dir.path() / "xdg").c_str());
        EXPECT_EQ(Document::default_path("so.vesk.app"),
                  dir.path() / "xdg" / "so.vesk.app" / "state.json");
    }
    for (const char* ignored : {static_cast<const char*>(nullptr), "", "relative/dir"}) {
        ScopedEnv xdg("XDG_CONFIG_HOME", ignored);
        EXPECT_EQ(Document::default_path("so.vesk.app"),
                  fs::path(home) / ".config" / "so.vesk.app" / "state.json");
    }
    for (const char* bad : {"", ".", "..", "a/b", "../x"})
        EXPECT_EQ(Document::default_path(bad), std::nullopt) << bad;

    ScopedEnv xdg("XDG_CONFIG_HOME", (dir.path() / "xdg").c_str());
    Document doc = Document::open("so.vesk.app");
    ASSERT_TRUE(doc.put_bool(MapId::root(), "x", true));
    ASSERT_TRUE(doc.save());
    EXPECT_TRUE(fs::exists(dir.path() / "xdg" / "so.vesk.app" / "state.json"));

    Document memory = Document::open("../escape");
    EXPECT_FALSE(memory.file());
    EXPECT_TRUE(memory.save());
}

} // namespace
} // namespace app_state
