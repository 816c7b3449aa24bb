// The ending signals' registry and its installer, each in a child that the signal ends: what
// was registered is gone, what was not stays, and the child ends by that signal.
#include "console/ending_signals.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "helpfiles/new_file.hpp"
#include "tests/support/temp_dir.hpp"

namespace {

using testsupport::TempDir;

struct Ending {
    int wait = 0;
    std::string told;  // what the child wrote to the test's pipe
};

int toldPipe = -1;

void tell(const char* what) {
    if (::write(toldPipe, what, std::strlen(what)) < 0) _exit(99);
}

// `body` in a child (without core files), which ends by a signal or by _exit(0) after it.
Ending inChild(const std::function<void()>& body) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    pid_t child = fork();
    if (child == 0) {
        ::close(fds[0]);
        toldPipe = fds[1];
        rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        body();
        _exit(0);
    }
    ::close(fds[1]);
    Ending ending;
    char buffer[256];
    for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
        ending.told.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    waitpid(child, &ending.wait, 0);
    return ending;
}

std::string endedBy(int wait) {
    if (WIFSIGNALED(wait)) return "signal " + std::to_string(WTERMSIG(wait));
    return "exit " + std::to_string(WEXITSTATUS(wait));
}

// The terminal's restore, as the handler runs it: last, after the files and folders went.
const char* watchedFile = nullptr;
const char* watchedFolder = nullptr;
void restoreAfterTheRest() {
    bool gone = access(watchedFile, F_OK) != 0 && access(watchedFolder, F_OK) != 0;
    tell(gone ? "restored after" : "restored before");
}

TEST(EndingSignals, ASignalRemovesWhatIsWatchedThenEndsTheProgram) {
    for (int sent : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGSEGV, SIGUSR1, SIGRTMIN, SIGRTMAX}) {
        std::string what = "signal " + std::to_string(sent);
        TempDir dir;
        dir.write("new.HTI", "half an index");
        dir.write("kept", "forgotten, so kept");
        std::filesystem::create_directory(dir.file("folder"));
        dir.write("folder/a.html", "a page");
        dir.write("folder/b.html", "another");
        const std::string file = dir.file("new.HTI");
        const std::string folder = dir.file("folder");
        Ending e = inChild([&] {
            int parent = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
            int read = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
            watchedFile = file.c_str();
            watchedFolder = folder.c_str();
            if (console::watchFile(AT_FDCWD, file.c_str()) < 0 ||
                console::watchFolder(parent, "folder", read) < 0) {
                _exit(98);
            }
            console::forgetFile(console::watchFile(parent, "kept"));
            console::setTerminalRestore(restoreAfterTheRest);
            // As the terminal takes them: a sanitizer's SIGSEGV handler too.
            console::installEndingSignals(console::Taking::kAllButIgnored);
            raise(sent);
        });
        EXPECT_EQ(endedBy(e.wait), what);
        EXPECT_EQ(e.told, "restored after") << what;
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"kept"}) << what;
    }
}

void tellHost(int) {
    tell("host ");
}

// What the installer takes: a signal ignored stays ignored, one a host handles stays the
// host's unless the program owns its process, and after the last release nothing is taken.
TEST(EndingSignals, TheInstallerTakesOnlyWhatItMay) {
    struct Case {
        const char* what;
        int before;  // SIGUSR1's disposition before: 0 default, 1 ignored, 2 a host's handler
        console::Taking taking;
        bool released;
        const char* ending;
        const char* told;
        bool fileGone;
    } cases[] = {
        {"at its default", 0, console::Taking::kDefaultOnly, false, "signal 10", "", true},
        {"ignored", 1, console::Taking::kAllButIgnored, false, "exit 0", "", false},
        {"a host's, default only", 2, console::Taking::kDefaultOnly, false, "exit 0", "host ",
         false},
        {"a host's, all but ignored", 2, console::Taking::kAllButIgnored, false, "signal 10", "",
         true},
        {"released", 0, console::Taking::kDefaultOnly, true, "signal 10", "", false},
        {"released, the host's again", 2, console::Taking::kAllButIgnored, true, "exit 0", "host ",
         false},
    };
    for (const Case& c : cases) {
        TempDir dir;
        dir.write("new.HTI", "half an index");
        const std::string file = dir.file("new.HTI");
        Ending e = inChild([&] {
            if (c.before == 1) signal(SIGUSR1, SIG_IGN);
            if (c.before == 2) signal(SIGUSR1, tellHost);
            console::watchFile(AT_FDCWD, file.c_str());
            console::installEndingSignals(c.taking);
            if (c.released) console::releaseEndingSignals();
            raise(SIGUSR1);
        });
        EXPECT_EQ(endedBy(e.wait), c.ending) << c.what;
        EXPECT_EQ(e.told, c.told) << c.what;
        EXPECT_EQ(!dir.exists("new.HTI"), c.fileGone) << c.what;
    }
}

// A signal while they are held waits until the last holder goes, then ends the program.
TEST(EndingSignals, HeldSignalsWaitForTheStepToEnd) {
    TempDir dir;
    dir.write("new.HTI", "half an index");
    const std::string file = dir.file("new.HTI");
    Ending e = inChild([&] {
        console::watchFile(AT_FDCWD, file.c_str());
        console::installEndingSignals(console::Taking::kDefaultOnly);
        {
            console::EndingSignalsHeld outer;
            {
                console::EndingSignalsHeld inner;
                raise(SIGTERM);
            }
            tell(access(file.c_str(), F_OK) == 0 ? "still there" : "gone early");
        }
        tell(", not ended");
    });
    EXPECT_EQ(endedBy(e.wait), "signal " + std::to_string(SIGTERM));
    EXPECT_EQ(e.told, "still there");
    EXPECT_FALSE(dir.exists("new.HTI"));
}

int sentToTheNewFile = 0;

// The builder's new file while it has a name, made under one (as without nameless files) or a
// nameless one linked in at the commit: a signal then leaves the old file alone beside it.
TEST(EndingSignals, ANewFileWithANameIsRemoved) {
    for (bool named : {true, false}) {
        for (int sent : {SIGTERM, SIGINT, SIGRTMAX}) {
            std::string what =
                std::string(named ? "named" : "nameless") + ", signal " + std::to_string(sent);
            TempDir dir;
            dir.write("KORVEX.HTI", "the old index\r\n");
            const std::string index = dir.file("KORVEX.HTI");
            Ending e = inChild([&] {
                sentToTheNewFile = sent;
                helpfiles::namedNewFileSeam = named;
                helpfiles::newFileNamedSeam = [] { raise(sentToTheNewFile); };
                console::installEndingSignals(console::Taking::kDefaultOnly);
                helpfiles::NewFile file;
                if (!file.create(index.c_str()) || !file.write("TOP 0\r\n", 7)) _exit(98);
                file.commit();
            });
            EXPECT_EQ(endedBy(e.wait), "signal " + std::to_string(sent)) << what;
            EXPECT_EQ(dir.entries(), std::vector<std::string>{"KORVEX.HTI"}) << what;
            EXPECT_EQ(dir.read("KORVEX.HTI"), "the old index\r\n") << what;
        }
    }
}

}  // namespace
