# Runs vhtool dialog-demo as a process without a display: it fails with one
# line naming the cause; its usage and argument errors as every command's.

include("${CMAKE_CURRENT_LIST_DIR}/VhtoolRun.cmake")

unset(ENV{DISPLAY})
unset(ENV{WAYLAND_DISPLAY})
unset(ENV{SDL_VIDEODRIVER})

run(NONZERO dialog-demo)
expect_err("no display to open a window on")
run(NONZERO dialog-demo --kind choice --text "Continue?")
expect_err("no display")
run(0 dialog-demo --help)
if(NOT RUN_OUT MATCHES "dialog-demo")
  message(FATAL_ERROR "no usage printed:\n${RUN_OUT}")
endif()
run(NONZERO dialog-demo --kind sideways)
expect_err("--kind 'sideways'")
run(NONZERO dialog-demo extra)
expect_err("too many arguments")
