// Test helper of the recorded client runs: what every such run shares.
// The child processes (the program, Xvfb, xdotool, each in a process group
// of its own, killed on every way out), the session fixture (a folder of
// its own under /tmp with the program linked beside the archive the run
// writes, a display of its own, the xdotool and log helpers), the account
// data the preferences send, the archive's strings and fonts, the
// connection block of a map connect, and the replay's captured frames
// (read, compared, shrunk, found by the log line they precede).
//
// The fixture skips where Xvfb or xdotool is missing, unless CI is set:
// there it fails. VH_KEEP_RUN=1 keeps the run's folder with screenshots.
#pragma once

#include "Vh/Const/Const.h"
#include "Vh/Const/ConstText.h"
#include "Vh/Mission/Cli/MissionSummary.h"
#include "Vh/Mission/MissionCli.h"
#include "Vh/Pref/Pref.h"
#include "tests/TestUtil/Event/GameThread.h"
#include "tests/TestUtil/Gr/PixelImage.h"
#include "tests/TestUtil/Main/MainRunText.h"
#include "tests/TestUtil/NetPeer/NetPeer.h"
#include "tests/TestUtil/Pref/PrefFakes.h"
#include "tests/TestUtil/Text/TextFiles.h"

#include "Engine/Gr/Fnt/FntBuiltIn.inc"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

// A child process in a process group of its own: killed with its group
// when the owner goes, unless it has been waited for.
class CMainRunChild {
public:
    CMainRunChild() = default;
    CMainRunChild(const CMainRunChild&) = delete;
    CMainRunChild& operator=(const CMainRunChild&) = delete;
    ~CMainRunChild() {
        Kill();
    }

    // argv[0] is a path; env entries are added to this process's. stdinText
    // (when given) is written to its standard input, then closed; fd3 (>= 0)
    // becomes its descriptor 3.
    bool Start(const std::vector<std::string>& argv, const std::vector<std::string>& env,
               const std::string& stdinText = {}, int fd3 = -1, const std::string& outPath = {}) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        int in[2] = {-1, -1};
        if (pipe2(in, O_CLOEXEC) != 0)
            return false;
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        if (fd3 >= 0)
            posix_spawn_file_actions_adddup2(&actions, fd3, 3);
        const std::string out = outPath.empty() ? "/dev/null" : outPath;
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attr, 0);
        std::vector<std::string> envText;
        for (char** e = environ; *e; ++e)
            envText.emplace_back(*e);
        envText.insert(envText.end(), env.begin(), env.end());
        std::vector<char*> args, envp;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        for (const std::string& e : envText)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        const int rc =
            posix_spawnp(&m_pid, argv[0].c_str(), &actions, &attr, args.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        close(in[0]);
        if (rc != 0) {
            m_pid = -1;
            close(in[1]);
            return false;
        }
        if (!stdinText.empty() &&
            write(in[1], stdinText.data(), stdinText.size()) != ssize_t(stdinText.size())) {
            close(in[1]);
            return false;
        }
        close(in[1]);
        return true;
    }
    // Waits up to the time for the child's end; its exit code, or -1.
    int Wait(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (m_pid > 0) {
            int status = 0;
            const pid_t done = waitpid(m_pid, &status, WNOHANG);
            if (done == m_pid) {
                m_pid = -1;
                if (WIFEXITED(status))
                    return WEXITSTATUS(status);
                return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
            }
            if (std::chrono::steady_clock::now() > end)
                return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return -1;
    }
    void Signal(int sig) const {
        if (m_pid > 0)
            kill(m_pid, sig);
    }
    void Kill() {
        if (m_pid > 0) {
            kill(-m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            m_pid = -1;
        }
    }
    bool Running() const {
        return m_pid > 0;
    }

private:
    pid_t m_pid = -1;
};

inline bool MainRunHasProgram(const char* name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path ? path : "/usr/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0)
            return true;
    return false;
}

inline std::string MainRunRead(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Polls until the check holds or the time is up (the child runs on its own
// clock: a short poll is the only way to see it).
inline bool MainRunWaitUntil(const std::function<bool()>& check, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!check()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

class CMainRunSession : public ::testing::Test {
protected:
    // The run's data archive at the path (the program's folder).
    virtual bool WriteArchive(const std::string& path) = 0;

    void SetUp() override {
        if (!MainRunHasProgram("Xvfb") || !MainRunHasProgram("xdotool")) {
            if (std::getenv("CI"))
                FAIL() << "Xvfb or xdotool is missing (tools/packages.txt)";
            GTEST_SKIP() << "Xvfb or xdotool is not installed";
        }
        char pattern[] = "/tmp/vh-recorded-runXXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        for (const char* sub : {"data", "config", "run", "play/Capture"})
            fs::create_directories(m_dir / sub);
        fs::permissions(m_dir / "run", fs::perms::owner_all, fs::perm_options::replace);
        // The program beside its archive: a link, a copy across file systems.
        std::error_code error;
        fs::create_hard_link(VH_PROGRAM, m_dir / "vh", error);
        if (error)
            fs::copy_file(VH_PROGRAM, m_dir / "vh");
        fs::create_hard_link(m_dir / "vh", m_dir / "play/vh");
        ASSERT_TRUE(WriteArchive((m_dir / "Vh.dat").string()));
        fs::copy_file(m_dir / "Vh.dat", m_dir / "play/Vh.dat");
        StartDisplay();
    }
    void TearDown() override {
        m_vh.Kill();
        m_xvfb.Kill();
        if (!m_dir.empty() && !std::getenv("VH_KEEP_RUN"))
            fs::remove_all(m_dir);
    }

    void StartDisplay() {
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        ASSERT_TRUE(m_xvfb.Start({"Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24",
                                  "-nolisten", "tcp", "-noreset"},
                                 {}, {}, ready[1], (m_dir / "xvfb.log").string()));
        close(ready[1]);
        std::string number;
        char c = 0;
        while (read(ready[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(ready[0]);
        ASSERT_FALSE(number.empty()) << MainRunRead(m_dir / "xvfb.log");
        m_display = ":" + number;
    }
    std::vector<std::string> Env() const {
        return {"DISPLAY=" + m_display, "XDG_DATA_HOME=" + (m_dir / "data").string(),
                "XDG_CONFIG_HOME=" + (m_dir / "config").string(),
                "XDG_RUNTIME_DIR=" + (m_dir / "run").string(), "SDL_AUDIODRIVER=dummy"};
    }
    // xdotool on the display; true when it exits with 0.
    bool Xdo(const std::vector<std::string>& args) {
        std::vector<std::string> argv{"xdotool"};
        argv.insert(argv.end(), args.begin(), args.end());
        CMainRunChild xdo;
        if (!xdo.Start(argv, Env(), {}, -1, (m_dir / "xdotool.log").string()))
            return false;
        return xdo.Wait(std::chrono::seconds(10)) == 0;
    }
    std::string Log(const char* folder = "") const {
        return MainRunRead(m_dir / folder / "Vh.log");
    }
    bool WaitForLog(const std::string& line, const char* folder = "",
                    std::chrono::milliseconds limit = std::chrono::seconds(90)) {
        // A step's limit is what it needs on a quiet machine; a loaded one (CI, parallel ctest)
        // can take several times that, and a line that does come costs no waiting.
        limit = std::max<std::chrono::milliseconds>(limit, std::chrono::seconds(30));
        return MainRunWaitUntil([&] { return Log(folder).find(line) != std::string::npos; }, limit);
    }
    void Screenshot(const std::string& name) {
        if (std::getenv("VH_KEEP_RUN")) {
            CMainRunChild shot;
            if (shot.Start({"import", "-window", "root", (m_dir / name).string()}, Env()))
                shot.Wait(std::chrono::seconds(10));
        }
    }

    fs::path m_dir;
    std::string m_display;
    CMainRunChild m_xvfb;
    CMainRunChild m_vh;
};

// The account data the preferences send after `prefs` set them up (on the
// game thread, with the preferences started on a file in the folder).
inline std::string MainRunAccountData(const fs::path& folder, const std::function<void()>& prefs) {
    CPrefFakeRemote remote;
    if (!CGameThread::Start())
        return {};
    CGameThread::Run([&] {
        PrefSetLocalPath((folder / "Prefs.ini").u16string().c_str());
        PrefStartup();
        prefs();
        PrefFlush();
        PrefResetRemote();
        PrefReset();
        PrefSetLocalPath(nullptr);
    });
    CGameThread::Stop();
    if (remote.account.empty())
        return {};
    return std::string(remote.account.back().begin(), remote.account.back().end());
}

// The string files of every registered language and the fonts' Latin
// ranges (the built-in font's glyph records) into the archive.
template <class Archive>
void MainRunPutStringsAndFonts(Archive* archive,
                               const std::map<unsigned, std::map<unsigned, TextBytes>>& files) {
    uint32_t languages = 0;
    const uint32_t* registered = ConstTextGetRegisteredLanguages(&languages);
    for (uint32_t i = 0; i < languages; ++i) {
        const ConstArchiveName* names = ConstTextGetFileIds(registered[i]);
        for (const auto& [file, records] : files)
            archive->Put(ConstArchiveNameFileId(names[file].chars), 0, TextStringFile(records));
    }
    uint32_t rangeCount = 0;
    const ConstGlyphRange* ranges = ConstFontGetGlyphRanges(&rangeCount);
    const std::vector<uint8_t> latin(std::begin(FNT_BUILTIN_DATA), std::end(FNT_BUILTIN_DATA));
    for (uint32_t font = 0; font < CONST_FONTS; ++font)
        for (uint32_t column = 0; column < CONST_FONT_COLUMNS && column < rangeCount; ++column) {
            const uint32_t id = ConstArchiveNameFileId(ConstFontGetData(font)->files[column].chars);
            if (id && ranges[column].first == FNT_BUILTIN_FIRST)
                archive->Put(id, 0,
                             MainRunScaledFontFile(latin, ConstFontGetData(font)->secondSize));
        }
}

inline std::string MainRunReply(const std::string& inner) {
    return "<?xml version=\"1.0\"?>\n<Reply>" + inner + "</Reply>";
}

inline std::vector<uint8_t> MainRunSummary(uint32_t map, uint32_t appearance = 0) {
    uint32_t words[MISSION_SUMMARY_WORDS] = {};
    words[0] = appearance;
    words[23] = map;
    TArray<uint8_t> out;
    MissionCliSummaryWrite(words, &out);
    return std::vector<uint8_t>(out.Ptr(), out.Ptr() + out.Count());
}

inline size_t MainRunReceivedCount(const CNetPeer& peer, uint32_t id) {
    size_t count = 0;
    for (const NetPeerMsg& msg : peer.Received())
        count += msg.id == id;
    return count;
}
inline bool MainRunReceived(const CNetPeer& peer, uint32_t id) {
    return MainRunReceivedCount(peer, id) != 0;
}

// The connection block of the map-connect reply: the game server's address
// (loopback; its port gives way to the client's game port).
inline std::string MainRunLoopbackBlock() {
    std::string block(24, '\0');
    block[0] = 2;  // AF_INET
    block[4] = 0x7f;
    block[7] = 1;
    return block;
}

inline size_t MainRunFrames(const fs::path& folder) {
    size_t frames = 0;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
        frames += entry.path().extension() == ".bmp";
    return frames;
}

// A captured frame's pixels (24-bit bitmap rows after the 56 header bytes
// the capture writes); empty when unreadable.
inline std::vector<uint8_t> MainRunFrame(const fs::path& folder, int index) {
    char name[16];
    std::snprintf(name, sizeof(name), "%08d.bmp", index);
    const std::string bytes = MainRunRead(folder / name);
    if (bytes.size() != 56 + 640 * 480 * 3)
        return {};
    return std::vector<uint8_t>(bytes.begin() + 56, bytes.end());
}

// The mean difference of two frames' colour bytes (0..255).
inline double MainRunFrameDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.empty() || a.size() != b.size())
        return -1;
    uint64_t sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += uint64_t(a[i] > b[i] ? a[i] - b[i] : b[i] - a[i]);
    return double(sum) / double(a.size());
}

// A captured frame (bottom-up rows of blue, green, red) shrunk by 4 each
// way to 160 x 120, each pixel the mean of its block, rows from the top.
inline CPixelImage MainRunShrunkFrame(const std::vector<uint8_t>& frame) {
    CPixelImage image;
    if (frame.size() != 640 * 480 * 3)
        return image;
    image.width = 160;
    image.height = 120;
    image.rgb.resize(size_t(image.width) * image.height * 3);
    for (uint32_t y = 0; y < image.height; ++y)
        for (uint32_t x = 0; x < image.width; ++x)
            for (uint32_t c = 0; c < 3; ++c) {
                uint32_t sum = 0;
                for (uint32_t dy = 0; dy < 4; ++dy)
                    for (uint32_t dx = 0; dx < 4; ++dx) {
                        const size_t row = 479 - (4 * y + dy);
                        sum += frame[(row * 640 + 4 * x + dx) * 3 + (2 - c)];
                    }
                image.rgb[(size_t(y) * image.width + x) * 3 + c] = uint8_t((sum + 8) / 16);
            }
    return image;
}

// The mean difference of two frames over a rectangle of the 640 x 480
// capture {x0, y0, x1, y1}, y down.
inline double MainRunRegionDifference(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b,
                                      const int rect[4]) {
    if (a.size() != 640 * 480 * 3 || a.size() != b.size())
        return -1;
    // Only the part of the rectangle inside the frame counts (a label may stand off its edge).
    const int x0 = std::max(rect[0], 0), y0 = std::max(rect[1], 0);
    const int x1 = std::min(rect[2], 640), y1 = std::min(rect[3], 480);
    uint64_t sum = 0, count = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            for (int c = 0; c < 3; ++c) {
                // Bitmap rows run bottom up.
                const size_t at = (size_t(479 - y) * 640 + size_t(x)) * 3 + size_t(c);
                sum += uint64_t(a[at] > b[at] ? a[at] - b[at] : b[at] - a[at]);
                ++count;
            }
    return count ? double(sum) / double(count) : -1;
}

// The frame captured last before the line in the replay's log (-1: none).
inline int MainRunFrameBefore(const std::string& log, const std::string& text) {
    const size_t end = log.find(text);
    if (end == std::string::npos)
        return -1;
    const size_t at = log.rfind("Frame capture: ", end);
    return at == std::string::npos ? -1 : std::atoi(log.c_str() + at + 15);
}
// The frame captured last before a place in the replay's log (-1: none).
inline int MainRunFrameBeforeAt(const std::string& log, size_t end) {
    const size_t at = log.rfind("Frame capture: ", end);
    return at == std::string::npos ? -1 : int(std::strtol(log.c_str() + at + 15, nullptr, 10));
}

// The selected character's preview in a shrunk selection frame: within the
// middle half of the screen, the pixels of a clear colour (a spread of at
// least 70 between the strongest and the weakest channel), the classes
// of their strong channels with at least 6 pixels each (the preview's
// parts differ in hue, the backdrop behind them is a dull blue-grey), and
// the near-white pixels (the model system's placeholder is white).
struct MainRunFigure {
    uint32_t coloured = 0;
    uint32_t hues = 0;
    uint32_t white = 0;
};
inline MainRunFigure MainRunFindFigure(const CPixelImage& image) {
    MainRunFigure figure;
    uint32_t perClass[8] = {};
    for (uint32_t y = 0; y < image.height; ++y)
        for (uint32_t x = image.width / 4; x < image.width * 3 / 4; ++x) {
            const uint8_t* p = &image.rgb[(size_t(y) * image.width + x) * 3];
            const uint8_t high = std::max({p[0], p[1], p[2]});
            const uint8_t low = std::min({p[0], p[1], p[2]});
            if (low > 235) {
                ++figure.white;
                continue;
            }
            if (high - low < 70)
                continue;
            ++figure.coloured;
            uint32_t strong = 0;
            for (uint32_t c = 0; c < 3; ++c)
                strong |= uint32_t(p[c] * 2 > high + low) << c;
            ++perClass[strong];
        }
    for (uint32_t count : perClass)
        figure.hues += count >= 6;
    return figure;
}
