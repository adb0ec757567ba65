// Test helper for I/O fault loops: makes every Nth file operation of one
// kind fail through the file layer's fault seam (CIoFaultPlan) or the
// whole-file reads and writes' seam (COsFileFaultPlan, Base/Os/OsFile.h),
// counting the operations it sees, the way a run with a failing disk would.
//
// A loop runs its workload with N = 1, 2, 3, ... until a run no longer
// reaches the Nth operation: then every operation of the workload has been
// failed at least once, alone or with later ones.
#pragma once

#include "Base/Os/Linux/Exe/Nt/NtFile.h"
#include "Base/Os/OsFile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <ostream>
#include <string>

enum class EIoFaultKind { Read, Write, Flush };

inline const char* IoFaultKindName(EIoFaultKind kind) {
    return kind == EIoFaultKind::Read    ? "reads"
           : kind == EIoFaultKind::Write ? "writes"
                                         : "flushes";
}

inline void PrintTo(EIoFaultKind kind, std::ostream* out) {
    *out << IoFaultKindName(kind);
}

// The seams a plan can drive: each installs a fault procedure that maps its
// operations to a kind and asks the plan's counter.
struct CNtFileFaultSeam {
    template <int (*Hit)(EIoFaultKind)>
    static void Install(bool on) {
        NtFileSetFaultProc(on ? +[](NtConn*, uint32_t opType, uint64_t, uint32_t) {
            return opType == OP_FILE_READ    ? Hit(EIoFaultKind::Read)
                   : opType == OP_FILE_WRITE ? Hit(EIoFaultKind::Write)
                   : opType == OP_FILE_FLUSH ? Hit(EIoFaultKind::Flush)
                                             : 0;
        } : nullptr);
    }
};
struct COsFileFaultSeam {
    template <int (*Hit)(EIoFaultKind)>
    static void Install(bool on) {
        OsFileSetFaultProc(on ? +[](OsFileFaultOp op) {
            return Hit(op == OS_FILE_FAULT_READ    ? EIoFaultKind::Read
                       : op == OS_FILE_FAULT_WRITE ? EIoFaultKind::Write
                                                   : EIoFaultKind::Flush);
        } : nullptr);
    }
};

// One fault plan at a time, installed for the lifetime of the object.
template <class Seam>
class TIoFaultPlan {
public:
    TIoFaultPlan(EIoFaultKind kind, unsigned every, int error = EIO) {
        s_kind = kind;
        s_every = every;
        s_error = error;
        s_seen = 0;
        s_failed = 0;
        Seam::template Install<Hit>(true);
    }
    ~TIoFaultPlan() {
        Seam::template Install<Hit>(false);
    }
    TIoFaultPlan(const TIoFaultPlan&) = delete;
    TIoFaultPlan& operator=(const TIoFaultPlan&) = delete;

    // Operations of the kind seen, and how many of them were failed.
    unsigned Seen() const {
        return s_seen;
    }
    unsigned Failed() const {
        return s_failed;
    }

private:
    static int Hit(EIoFaultKind kind) {
        if (kind != s_kind)
            return 0;
        unsigned n = ++s_seen;
        if (n % s_every)
            return 0;
        ++s_failed;
        return s_error;
    }

    static inline std::atomic<EIoFaultKind> s_kind{EIoFaultKind::Read};
    static inline std::atomic<unsigned> s_every{1};
    static inline std::atomic<int> s_error{EIO};
    static inline std::atomic<unsigned> s_seen{0};
    static inline std::atomic<unsigned> s_failed{0};
};

// The file layer's overlapped files, and the whole-file reads and writes of
// Base/Os/OsFile.h.
using CIoFaultPlan = TIoFaultPlan<CNtFileFaultSeam>;
using COsFileFaultPlan = TIoFaultPlan<COsFileFaultSeam>;

// Every kind, for INSTANTIATE_TEST_SUITE_P, and the case names they print as.
inline auto IoFaultKinds() {
    return testing::Values(EIoFaultKind::Read, EIoFaultKind::Write, EIoFaultKind::Flush);
}
inline std::string IoFaultCaseName(const testing::TestParamInfo<EIoFaultKind>& info) {
    return IoFaultKindName(info.param);
}

// The loop: for N = 1, 2, ...: prepare() on a sound disk, outcome = work()
// with every Nth operation of the kind failing, check(outcome) on a sound
// disk again; until a run fails no operation or a check fails. Plan picks
// the seam (RunIoFaultLoop<COsFileFaultPlan>(...) for the whole-file calls).
template <class Plan = CIoFaultPlan, class Prepare, class Work, class Check>
void RunIoFaultLoop(EIoFaultKind kind, Prepare prepare, Work work, Check check) {
    for (unsigned every = 1;; ++every) {
        SCOPED_TRACE(testing::Message() << "every " << every << " " << IoFaultKindName(kind));
        prepare();
        if (testing::Test::HasFatalFailure())
            return;
        unsigned failed;
        decltype(work()) outcome;
        {
            Plan plan(kind, every);
            outcome = work();
            failed = plan.Failed();
        }
        check(outcome);
        if (testing::Test::HasFailure() || !failed)
            return;
    }
}
