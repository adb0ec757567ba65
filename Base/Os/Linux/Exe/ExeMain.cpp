// The program entry: start-up, run step and shutdown step of the program,
// with SIGINT and SIGTERM turned into the program's quit request.
//
// The two signals are blocked before any thread of the program exists, so
// every thread inherits the mask and only the signal thread receives them
// (sigwait): the quit request then runs as ordinary code, not inside a
// signal handler. A second signal ends the process at once, the way a user
// expects a second Ctrl+C to work when the first one did not finish the run.
#include "Base/Os/Io.h"

#include "Base/Os/ErrDump.h"
#include "Base/Os/Linux/Exe/ExeInternal.h"
#include "Base/Os/OsRtl.h"
#include "Base/Os/OsWindow.h"

#include <pthread.h>
#include <atomic>
#include <csignal>
#include <cstring>

static sigset_t s_quitSignals;
static std::atomic<bool> s_exiting{false};
static std::atomic<int> s_exitCode{0};

static void* SignalThreadProc(void*) {
    pthread_setname_np(pthread_self(), "OsSignal");
    bool requested = false;
    for (;;) {
        int sig = 0;
        if (sigwait(&s_quitSignals, &sig) != 0)
            continue;
        if (!requested && !s_exiting.load()) {
            requested = true;
            OsRequestQuit();
            continue;
        }
        // Default action: the process ends by this signal.
        std::signal(sig, SIG_DFL);
        pthread_sigmask(SIG_UNBLOCK, &s_quitSignals, nullptr);
        raise(sig);
    }
    return nullptr;
}

void OsSetExitCode(int code) {
    s_exitCode.store(code);
}

int OsGetExitCode() {
    return s_exitCode.load();
}

int OsMain(int argc, char** argv, char**, void (*startup)(), void (*shutdown)()) {
    ASSERT(startup);
    // The crash dialog's helper is this program run again with one argument.
    if (argc == 2 && std::strcmp(argv[1], ERRDUMP_HELPER_ARG) == 0)
        return ErrDumpHelperMain();
    OsRtlInstall();
    AssertSetFatalProc(ErrDumpAssertReport);
    ErrDumpEnableDialog();
    OsSetArgs(argc, argv);
    sigemptyset(&s_quitSignals);
    sigaddset(&s_quitSignals, SIGINT);
    sigaddset(&s_quitSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &s_quitSignals, nullptr);
    pthread_t signalThread;
    if (pthread_create(&signalThread, nullptr, SignalThreadProc, nullptr) == 0)
        pthread_detach(signalThread);

    // The timer period of the system this program came from has no Linux
    // counterpart (OsTimerPeriodCalc keeps its rule): nothing to set or
    // restore around the run.
    startup();
    IoWaitForExit();
    if (shutdown)
        shutdown();
    // The program is done with its windows.
    OsWindowVideoShutdown();
    s_exiting.store(true);
    return s_exitCode.load();
}
