# Runs vhtool sign as a process: a key pair made for this run only, an image
# signed and verified, then the refusals (another key, an unsigned image,
# existing key files, bad key files, missing options).

include("${CMAKE_CURRENT_LIST_DIR}/VhtoolRun.cmake")

run(0 sign --help)
run(0 sign keygen "${WORK}/test.secret" "${WORK}/test.public")
run(0 sign keygen "${WORK}/other.secret" "${WORK}/other.public")
file(READ "${WORK}/test.public" public)
if(NOT public MATCHES "^[0-9a-f]+\n$")
  message(FATAL_ERROR "public key file: '${public}'")
endif()
string(LENGTH "${public}" length)
if(NOT length EQUAL 65)
  message(FATAL_ERROR "public key file holds ${length} characters")
endif()
file(WRITE "${WORK}/image" "an executable image")
run(0 sign image --key "${WORK}/test.secret" "${WORK}/image" "${WORK}/image.signed")
file(SIZE "${WORK}/image.signed" size)
if(NOT size EQUAL 91)  # 19 bytes, the 64-byte signature and the 8-byte trailer
  message(FATAL_ERROR "signed image holds ${size} bytes")
endif()
run(0 sign verify --key "${WORK}/test.public" "${WORK}/image.signed")
if(NOT RUN_OUT MATCHES "good signature \\(19 bytes of image\\)")
  message(FATAL_ERROR "verify printed '${RUN_OUT}'")
endif()

run(NONZERO sign verify --key "${WORK}/other.public" "${WORK}/image.signed")
expect_err("is not signed by the key")
run(NONZERO sign verify --key "${WORK}/test.public" "${WORK}/image")

run(NONZERO sign keygen "${WORK}/test.secret" "${WORK}/new.public")
expect_err("already exists")
run(NONZERO sign image --key "${WORK}/test.public" "${WORK}/image" "${WORK}/x")
expect_err("is not a key file")
run(NONZERO sign image "${WORK}/image" "${WORK}/x")
expect_err("--key is required")
run(NONZERO sign image --key "${WORK}/test.secret" "${WORK}/image" "${WORK}/image")
run(NONZERO sign frobnicate)
run(NONZERO sign keygen "${WORK}/only-one")
