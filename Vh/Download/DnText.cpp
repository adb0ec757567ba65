// The download windows' texts.
#include "Vh/Download/DnText.h"

#include "Base/Rtl/Assert.h"

namespace {

// Long texts are split over lines as adjacent literals.
// NOLINTBEGIN(bugprone-suspicious-missing-comma)
const char* const s_texts[DN_TEXTS] = {
    "Verdanthold is currently installed at this location:",
    "What would you like to do?",
    "Internet Cafe Setup",
    "> Run Verdanthold from its current location",
    "> Reinstall Verdanthold to its current location",
    "> Uninstall Verdanthold",
    "> Patch Verdanthold",
    "Repairing data archive...",
    "Unable To Connect\n\nVerdanthold is unable to connect to the Corvantis network. Please verify "
    "that your "
    "Internet connection is working, or try again in a few minutes.",
    "Unable To Install\n\nThe installer could not write Verdanthold to the specified directory. "
    "Please check that "
    "you have administrative access, that you have permission to install programs in the specified "
    "directory, and "
    "that there is sufficient space available on the drive.",
    "Unable To Open Archive File\n\nVerdanthold is unable to access its archive file %S. Please "
    "verify that this "
    "file is accessible and writeable, and that no other program is currently using it.",
    "Already Running\n\nVerdanthold is unable to start because another copy is already running on "
    "this computer, "
    "or because the application has insufficient rights to successfully detect whether another "
    "copy is already "
    "running on this computer.",
    "Change...",
    "OK",
    "Connecting to Corvantis",
    "Connecting to Corvantis...",
    "Downloading...",
    "Downloading %u.%uMB (%uKB/sec)",
    "Downloading %uKB (%uKB/sec)",
    "Decompressing",
    "Loading",
    "Download failed!",
    "%u file remaining",
    "%u files remaining",
    "Installing data archive...",
    "Please insert disc %u.",
    "Disable virus scanner if you experience installation issues.",
};
// NOLINTEND(bugprone-suspicious-missing-comma)

}  // namespace

// Uses the id as a plain index into s_texts, so the order of the literals must match EDnText: id 8
// yields the ninth entry, the connection error. A new text needs its enumerator, its literal at
// the same position and a larger DN_TEXTS; with too few literals the array still compiles and ends
// in null pointers. The result points to a literal that lives as long as the program, so callers
// must not free it. Some texts are printf-style formats: DN_TEXT_DOWNLOADING_MB takes three
// unsigned values, DN_TEXT_DOWNLOADING_KB two.
const char* DnTextGet(uint32_t id) {
    // The id is unsigned, so only the upper bound needs a test; 26 is the last valid index.
    ASSERT_TEXT(id < DN_TEXTS, "id < DN_TEXTS");
    return s_texts[id];
}
