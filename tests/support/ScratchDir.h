#pragma once

// A scratch folder for one test: a fresh folder under /tmp that is also the user's home and XDG
// folders while the object lives, so nothing a test runs can touch the real user's settings.
//
//   zyn::test::ScratchDir scratch;
//   scratch.write("cfg/tool.ini", "[S]\nk=v\n");  // parent folders are made
//   IniFile ini(scratch.path("cfg/tool.ini"));
//
// While it lives: HOME is the folder, and XDG_CONFIG_HOME, XDG_DATA_HOME, XDG_CACHE_HOME and
// XDG_RUNTIME_DIR are its "config", "data", "cache" and "runtime" sub-folders. None of them is
// made in advance (the folder starts empty, so a test may list it): whoever needs one makes it,
// or the test calls makeFolder() (mode 0700, as Qt asks of the runtime folder).
// The destructor puts every one of those variables back as it found it (set or unset) and removes
// the folder with everything in it.
//
// Never done: following a symbolic link out of the folder when removing it. ok() is false when the
// folder could not be made; the environment is then left alone.
//
// Threading: the environment is process-wide. Make and drop the object on the test's thread
// while no other thread reads the environment.

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>

namespace zyn::test {

class ScratchDir final
{
public:
    explicit ScratchDir(const std::string& prefix = "zyn_test")
    {
        std::string pattern = "/tmp/" + prefix + "_XXXXXX";
        if (!mkdtemp(pattern.data()))
            return;
        m_path = pattern;
        for (std::size_t i = 0; i < kVariables.size(); ++i) {
            const char* old = std::getenv(kVariables[i]);
            if (old)
                m_saved[i] = std::string(old);
        }
        setenv("HOME", m_path.c_str(), 1);
        setenv("XDG_CONFIG_HOME", path("config").c_str(), 1);
        setenv("XDG_DATA_HOME", path("data").c_str(), 1);
        setenv("XDG_CACHE_HOME", path("cache").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", path("runtime").c_str(), 1);
    }

    ~ScratchDir()
    {
        if (m_path.empty())
            return;
        for (std::size_t i = 0; i < kVariables.size(); ++i) {
            if (m_saved[i])
                setenv(kVariables[i], m_saved[i]->c_str(), 1);
            else
                unsetenv(kVariables[i]);
        }
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }

    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    bool ok() const { return !m_path.empty(); }

    // The folder itself, without a trailing '/'.
    const std::string& path() const { return m_path; }

    // A path inside the folder; `relative` may name sub-folders ("a/b.txt").
    std::string path(const std::string& relative) const { return m_path + "/" + relative; }

    // Writes `bytes` to the file, replacing it, after making its parent folders. False on failure.
    bool write(const std::string& relative, const std::string& bytes) const
    {
        const std::filesystem::path file = path(relative);
        std::error_code error;
        std::filesystem::create_directories(file.parent_path(), error);
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << bytes;
        out.close();
        return !error && out.good();
    }

    // The file's bytes; empty when it cannot be read.
    std::string read(const std::string& relative) const
    {
        std::ifstream in(path(relative), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // Makes a sub-folder (and its parents), readable by the owner only; true when it exists.
    bool makeFolder(const std::string& relative) const
    {
        std::error_code error;
        std::filesystem::create_directories(path(relative), error);
        std::filesystem::permissions(path(relative), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace, error);
        return std::filesystem::is_directory(path(relative), error);
    }

private:
    static constexpr std::array<const char*, 5> kVariables = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME",
                                                              "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"};

    std::string m_path;
    std::array<std::optional<std::string>, kVariables.size()> m_saved;
};

} // namespace zyn::test
