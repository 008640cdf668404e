# What each profile compiles besides the code all profiles share: the reader
# versions that differ by profile live in files of their own.
set(TICKORA_COMMON_SOURCES
    src/core/walk.cpp
    src/frame/console.cpp
    src/frame/frame_exports.cpp
    src/frame/trace_file.cpp
    src/platform/text_file.cpp
    src/mbp/process_mbp.cpp
)

set(TICKORA_PROFILE_SOURCES_full "")
set(TICKORA_PROFILE_SOURCES_capture "")
set(TICKORA_PROFILE_SOURCES_capture-stub "")
set(TICKORA_PROFILE_SOURCES_ticker-lite "")
set(TICKORA_PROFILE_SOURCES_mbp-only "")
set(TICKORA_PROFILE_SOURCES_minimal "")
