// Test helper: a fresh folder per test that stands in for the user's home
// (HOME and the XDG folders point into it) and holds both registry roots,
// so nothing a test does reaches the real user's files or settings. The
// environment and the registry roots are restored afterwards.
#pragma once

#include "Base/Os/OsPath.h"
#include "Base/Os/Registry.h"
#include "Base/Os/UserData.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

class COsTempHome {
public:
    // machineWritable: whether this process may change the machine root.
    explicit COsTempHome(bool machineWritable = false) {
        std::string pattern = (std::filesystem::temp_directory_path() / "vhhomeXXXXXX").string();
        EXPECT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_RUNTIME_DIR"}) {
            const char* value = getenv(name);
            m_saved.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
        }
        setenv("HOME", (m_root / "home").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (m_root / "home/.config").c_str(), 1);
        setenv("XDG_DATA_HOME", (m_root / "home/.local/share").c_str(), 1);
        std::filesystem::create_directories(m_root / "home");
        // A private runtime folder: per-user lock files of the test stay here.
        std::filesystem::create_directories(m_root / "run");
        std::filesystem::permissions(m_root / "run", std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
        setenv("XDG_RUNTIME_DIR", (m_root / "run").c_str(), 1);
        std::filesystem::create_directories(m_root / "etc");
        OsRegSetRootFolder(false, (m_root / "reg-user").c_str(), true);
        OsRegSetRootFolder(true, (m_root / "etc/reg-machine").c_str(), machineWritable);
    }
    ~COsTempHome() {
        OsRegSetRootFolder(false, nullptr, false);
        OsRegSetRootFolder(true, nullptr, false);
        for (const auto& [name, value] : m_saved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        std::error_code ec;
        std::filesystem::remove_all(m_root, ec);
    }
    COsTempHome(const COsTempHome&) = delete;
    COsTempHome& operator=(const COsTempHome&) = delete;

    const std::filesystem::path& Root() const {
        return m_root;
    }
    std::filesystem::path Path(const std::string& relative) const {
        return m_root / relative;
    }
    // The program form of a path inside the folder.
    std::u16string Program(const std::string& relative) const {
        char16_t out[4096];
        EXPECT_TRUE(OsPathFromNative(out, (m_root / relative).c_str(), 4096));
        return out;
    }
    // Every file and folder below the folder (relative names; a trailing
    // '/' marks a folder), leaving out those below the given prefixes.
    std::set<std::string> Snapshot(const std::vector<std::string>& except = {}) const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(m_root)) {
            std::string name = std::filesystem::relative(entry.path(), m_root).string();
            bool skip = false;
            for (const std::string& prefix : except)
                skip |= name.rfind(prefix, 0) == 0;
            if (!skip)
                names.insert(name + (entry.is_directory() ? "/" : ""));
        }
        return names;
    }

private:
    std::filesystem::path m_root;
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

inline std::string ReadWhole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteWhole(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}
